# Builds WebAssembly modules for WASI with Debian's clang and its wasm32-wasi
# sysroot (wasi-libc, libc++-dev-wasm32, libclang-rt-dev-wasm32, lld). The
# programs run here under tests/wasi_run.mjs, Node's WASI, the emulator of the
# tests, and in a browser under the page's WASI shim.
include(${CMAKE_CURRENT_LIST_DIR}/programs.cmake)
d88_find_program(D88_WASM_CXX clang++ clang)
d88_find_program(D88_WASM_LD wasm-ld lld)
if(NOT EXISTS /usr/lib/wasm32-wasi/libc.a)
  message(FATAL_ERROR
    " wasi-libc not found; it comes with the Debian package wasi-libc")
endif()
if(NOT EXISTS /usr/lib/wasm32-wasi/libc++.a)
  message(FATAL_ERROR " libc++ for wasm32-wasi not found; it comes with the \
Debian package libc++-dev-wasm32")
endif()
d88_find_program(D88_NODE node nodejs OPTIONAL)

list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_CXX_COMPILER ${D88_WASM_CXX})
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_FIND_ROOT_PATH /usr/lib/wasm32-wasi /usr/include/wasm32-wasi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# Without Node the tests that need it fail, naming it; the rest builds.
if(D88_NODE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/wasi_run.mjs)
endif()
# The modules travel inside the page: no names or debug sections.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--strip-all")
