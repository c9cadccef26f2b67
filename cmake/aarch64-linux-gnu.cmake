# Cross-build for 64-bit ARM Linux (arm64, as on a 64-bit Raspberry Pi or an
# ARM server) with Debian's g++-aarch64-linux-gnu. Run it with
# qemu-aarch64 -L /usr/aarch64-linux-gnu.
set(HORVANE_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
