# What every Linux cross-build shares, given HORVANE_TRIPLET (Debian's name
# of the cross compilers, as aarch64-linux-gnu) and CMAKE_SYSTEM_PROCESSOR:
# the compilers, and the cross C library as the only root for libraries and
# headers.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${HORVANE_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${HORVANE_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${HORVANE_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
