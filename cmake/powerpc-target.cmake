# What the toolchain files for the receivers' 32-bit big-endian PowerPC share. The including file
# names QUILP_TARGET_PREFIX (the target's libraries and headers), QUILP_QEMU_COMMAND (qemu's user
# mode with what it needs for the target's programs) and QUILP_RECEIVER_CPUS (the processor models
# the tests run the daemon on; the first one also runs the unit tests).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)

# Libraries and headers come from the target's folder only; programs (flex) from this machine.
set(CMAKE_FIND_ROOT_PATH ${QUILP_TARGET_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

list(GET QUILP_RECEIVER_CPUS 0 QUILP_UNIT_TEST_CPU)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILP_QEMU_COMMAND} -cpu ${QUILP_UNIT_TEST_CPU})
