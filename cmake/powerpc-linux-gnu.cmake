# The receivers' processor: 32-bit big-endian PowerPC, built with Debian's cross compiler and run
# here under user-mode emulation.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)

set(QUILP_TARGET_TRIPLE powerpc-linux-gnu)
set(QUILP_TARGET_PREFIX /usr/${QUILP_TARGET_TRIPLE})
set(CMAKE_C_COMPILER ${QUILP_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUILP_TARGET_TRIPLE}-g++)

# Libraries and headers come from the target's folder only; programs (flex) from this machine.
set(CMAKE_FIND_ROOT_PATH ${QUILP_TARGET_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under qemu, which finds the target's dynamic loader and libraries there.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc -L ${QUILP_TARGET_PREFIX})
