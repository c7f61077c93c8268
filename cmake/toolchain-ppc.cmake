# Cross toolchain: 32-bit big-endian PowerPC, scheduled for the G4 / 7450,
# the class of CPU the library ships for.  The library also runs on boards
# without AltiVec (PowerPC 440 and 460, e500, e5500), so the compiler may
# not use vector instructions anywhere (it would auto-vectorise portable
# loops with them): -mno-altivec here, and -maltivec only on the sources of
# the AltiVec paths (the ISA ppc "-maltivec" files of the components), which
# run only when the capability word has AltiVec.  tools/ci/check-vector-isa.py
# checks the built library for vector instructions outside those files.
# Uses Debian's powerpc-linux-gnu cross compilers and runs target binaries
# (tests, gtest discovery) under qemu-ppc.
#
#   cmake -S . -B build-ppc -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-ppc.cmake
#
# Packages: g++-powerpc-linux-gnu binutils-powerpc-linux-gnu qemu-user

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)

set(VNR_PPC_TRIPLE powerpc-linux-gnu)
set(VNR_PPC_SYSROOT /usr/${VNR_PPC_TRIPLE})

set(CMAKE_C_COMPILER   ${VNR_PPC_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VNR_PPC_TRIPLE}-g++)
set(CMAKE_AR           ${VNR_PPC_TRIPLE}-ar     CACHE FILEPATH "")
set(CMAKE_RANLIB       ${VNR_PPC_TRIPLE}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP        ${VNR_PPC_TRIPLE}-strip  CACHE FILEPATH "")
set(CMAKE_OBJDUMP      ${VNR_PPC_TRIPLE}-objdump CACHE FILEPATH "")
set(CMAKE_NM           ${VNR_PPC_TRIPLE}-nm     CACHE FILEPATH "")
set(CMAKE_READELF      ${VNR_PPC_TRIPLE}-readelf CACHE FILEPATH "")

set(CMAKE_C_FLAGS_INIT   "-mcpu=7450 -mno-altivec")
set(CMAKE_CXX_FLAGS_INIT "-mcpu=7450 -mno-altivec")

# Debian's cross libc, libstdc++ and ld.so.1 live under /usr/powerpc-linux-gnu.
set(CMAKE_FIND_ROOT_PATH ${VNR_PPC_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Target programs run under user-mode qemu with a 7450 CPU model; -L points
# the emulated loader at the cross sysroot (ld.so.1, libc.so.6, libstdc++).
set(CMAKE_CROSSCOMPILING_EMULATOR "qemu-ppc;-cpu;7450;-L;${VNR_PPC_SYSROOT}")
set(ENV{QEMU_LD_PREFIX} ${VNR_PPC_SYSROOT})
