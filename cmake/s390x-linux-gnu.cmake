# Cross-compiles for big-endian s390x Linux, linked statically so that
# qemu-s390x runs the programs without a target root file system. The
# emulator is needed to build as well: the test programs are asked for
# their tests once built.
include(${CMAKE_CURRENT_LIST_DIR}/programs.cmake)
d88_find_program(D88_S390X_CXX s390x-linux-gnu-g++ g++-s390x-linux-gnu)
d88_find_program(D88_QEMU_S390X qemu-s390x qemu-user)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_CXX_COMPILER ${D88_S390X_CXX})
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR ${D88_QEMU_S390X})
