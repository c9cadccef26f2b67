# Cross-build for 32-bit x86 Linux with Debian's g++-i686-linux-gnu. The
# result runs natively on an x86-64 kernel, given the i386 C library.
set(HORVANE_TRIPLET i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
