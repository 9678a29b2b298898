# The arm64-qemu preset's toolchain: Debian's aarch64 cross compilers, the arm64 dependencies unpacked by
# scripts/deps-arm64.sh into build/arm64-sysroot (or KOR_ARM64_SYSROOT), and qemu-user-static to run the test
# programs (ctest and the tests' discovery run them through CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

if(DEFINED ENV{KOR_ARM64_SYSROOT})
    set(KOR_ARM64_SYSROOT $ENV{KOR_ARM64_SYSROOT})
else()
    get_filename_component(KOR_ARM64_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build/arm64-sysroot ABSOLUTE)
endif()
if(NOT EXISTS ${KOR_ARM64_SYSROOT}/.packages)
    message(FATAL_ERROR "no arm64 sysroot at ${KOR_ARM64_SYSROOT}: run scripts/deps-arm64.sh")
endif()
set(_kor_cross_root /usr/aarch64-linux-gnu)
# Mono's packages install outside the multiarch folders, in /usr/lib.
set(_kor_libdirs ${KOR_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu ${KOR_ARM64_SYSROOT}/lib/aarch64-linux-gnu
                 ${KOR_ARM64_SYSROOT}/usr/lib)

# Libraries, headers and packages come from the sysroot and the cross toolchain only; programs from the host.
set(CMAKE_FIND_ROOT_PATH ${KOR_ARM64_SYSROOT} ${_kor_cross_root})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${KOR_ARM64_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR}
    "${KOR_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${KOR_ARM64_SYSROOT}/usr/lib/pkgconfig:${KOR_ARM64_SYSROOT}/usr/share/pkgconfig")

# Headers of the multiarch folder (openssl/opensslconf.h, ...), which the cross compiler looks for in its own root.
set(CMAKE_C_FLAGS_INIT "-isystem ${KOR_ARM64_SYSROOT}/usr/include/aarch64-linux-gnu")
set(CMAKE_CXX_FLAGS_INIT "-isystem ${KOR_ARM64_SYSROOT}/usr/include/aarch64-linux-gnu")
# The sysroot's libraries depend on each other: the linker finds those dependencies there.
string(REPLACE ";" ":" _kor_libpath "${_kor_libdirs}")
foreach(_kind EXE SHARED MODULE)
    set(CMAKE_${_kind}_LINKER_FLAGS_INIT "-Wl,-rpath-link,${_kor_libpath}")
endforeach()

# The programs see the sysroot as their root (absolute paths are looked up there first, then on the host): Mono
# opens its native libraries by absolute path. The C library is the cross toolchain's.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L ${KOR_ARM64_SYSROOT} -E
    LD_LIBRARY_PATH=${_kor_cross_root}/lib:${_kor_libpath})
