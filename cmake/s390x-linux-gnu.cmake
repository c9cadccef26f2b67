# Cross-build for big-endian 64-bit IBM Z Linux (s390x) with Debian's
# g++-s390x-linux-gnu. Run it with qemu-s390x -L and a sysroot that holds
# that machine's C library, its character set converters and big-endian
# locales.
set(HORVANE_TRIPLET s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
