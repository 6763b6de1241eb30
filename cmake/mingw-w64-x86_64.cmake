# Cross-compiles for 64-bit Windows with mingw-w64 (POSIX threads variant).
# The programs it builds run here under Wine, the emulator of the tests.
include(${CMAKE_CURRENT_LIST_DIR}/programs.cmake)
d88_find_program(D88_MINGW_CXX x86_64-w64-mingw32-g++-posix
  g++-mingw-w64-x86-64-posix)
d88_find_program(D88_WINE64 wine64 wine64 OPTIONAL HINTS /usr/lib/wine)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER ${D88_MINGW_CXX})
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Runs on a bare Windows: the C++ and threads runtimes are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Without Wine the tests that need it fail, naming it; the rest builds.
if(D88_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${D88_WINE64})
endif()
