# aarch64-linux-gnu.cmake — cross-building for 64-bit ARM with Debian's g++-aarch64-linux-gnu.
# The arm64 libraries come from PALUNE_SYSROOT, a directory of unpacked Debian packages; the C
# library from the cross toolchain. Tests run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PALUNE_SYSROOT)
set(CMAKE_FIND_ROOT_PATH ${PALUNE_SYSROOT} /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libpng and zlib where the packages have them: the programs then need nothing at run
# time beyond what qemu's -L gives them.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .so)

set(ENV{PKG_CONFIG_SYSROOT_DIR} ${PALUNE_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR}
    ${PALUNE_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${PALUNE_SYSROOT}/usr/share/pkgconfig)
