# Cross-build for 32-bit ARM Linux (armhf, as on a Raspberry Pi) with
# Debian's g++-arm-linux-gnueabihf. Run it with
# qemu-arm -L /usr/arm-linux-gnueabihf.
set(HORVANE_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
