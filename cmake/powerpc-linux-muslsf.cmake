# The receivers' own toolchain, made by scripts/build-receiver-toolchain.sh: soft float throughout
# (the daemon, musl, the C++ library, libgcc), static programs only. Its programs run on every
# 32-bit PowerPC core, with or without a floating-point unit, and on Linux 2.6 kernels.
# QUILP_TOOLCHAIN in the environment names another place than /opt/quilp-receiver-toolchain.
if(DEFINED ENV{QUILP_TOOLCHAIN})
    set(QUILP_TOOLCHAIN_DIR $ENV{QUILP_TOOLCHAIN})
else()
    set(QUILP_TOOLCHAIN_DIR /opt/quilp-receiver-toolchain)
endif()
set(QUILP_TARGET_TRIPLE powerpc-linux-muslsf)
set(QUILP_TARGET_PREFIX ${QUILP_TOOLCHAIN_DIR}/${QUILP_TARGET_TRIPLE})
set(QUILP_TARGET_C_LIBRARY musl)
set(CMAKE_C_COMPILER ${QUILP_TOOLCHAIN_DIR}/bin/${QUILP_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUILP_TOOLCHAIN_DIR}/bin/${QUILP_TARGET_TRIPLE}-g++)

# Static programs only, the tests among them; the settings plug-in, a shared library loaded by the
# GUI host, is built with a toolchain for the host's own libraries instead.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(QUILP_STATIC_ONLY ON)

# The cores without a floating-point unit of the receivers (405, 8xx) and one with it (603).
set(QUILP_QEMU_COMMAND qemu-ppc)
set(QUILP_RECEIVER_CPUS 405 mpc8xx 603)
include(${CMAKE_CURRENT_LIST_DIR}/powerpc-target.cmake)
