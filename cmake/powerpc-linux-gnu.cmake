# The receivers' processor with Debian's cross compiler. Its C library is built for hard float
# and Linux 3.2, so what it builds runs on cores with a floating-point unit and current kernels
# only; the receivers' own toolchain is cmake/powerpc-linux-muslsf.cmake. Shared libraries built
# with it (the settings plug-in) run on images with glibc 2.7 and GCC 5's C++ library or later.
set(QUILP_TARGET_TRIPLE powerpc-linux-gnu)
set(QUILP_TARGET_PREFIX /usr/${QUILP_TARGET_TRIPLE})
set(QUILP_TARGET_C_LIBRARY glibc)
set(CMAKE_C_COMPILER ${QUILP_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUILP_TARGET_TRIPLE}-g++)

# Test programs run under qemu, which finds the target's dynamic loader and libraries there.
set(QUILP_QEMU_COMMAND qemu-ppc -L ${QUILP_TARGET_PREFIX})
set(QUILP_RECEIVER_CPUS 603)
include(${CMAKE_CURRENT_LIST_DIR}/powerpc-target.cmake)
