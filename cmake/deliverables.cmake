# What goes onto a receiver, laid out as there: the daemon in /var/bin and the settings plug-in
# with its descriptor in the GUI host's plug-in folder. `cmake --install` (with DESTDIR) gives
# that layout for any build; a build for the receiver also packs it into a tarball and an .ipk.
# CMake's default prefix, /usr/local, has no place on a receiver (a build folder configured
# before this rule keeps it in its cache, hence the second test).
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
    set(CMAKE_INSTALL_PREFIX / CACHE PATH "Installation root: the receiver's file tree" FORCE)
endif()

install(TARGETS quilp_text RUNTIME DESTINATION var/bin COMPONENT daemon)
set(QUILP_DELIVERED var/bin/quilp_text:755 var/tuxbox/plugins/quilp_text_setup.so:644
    var/tuxbox/plugins/quilp_text_setup.cfg:644)

# The plug-in's descriptor, which tells the GUI host about it, sits beside the plug-in's sources.
if(TARGET quilp_text_setup)
    get_target_property(QUILP_PLUGIN_SOURCE_DIR quilp_text_setup SOURCE_DIR)
    set(QUILP_PLUGIN_DESCRIPTOR ${QUILP_PLUGIN_SOURCE_DIR}/quilp_text_setup.cfg)
    if(NOT EXISTS ${QUILP_PLUGIN_DESCRIPTOR})
        message(FATAL_ERROR "The plug-in's descriptor ${QUILP_PLUGIN_DESCRIPTOR} is missing")
    endif()
    install(TARGETS quilp_text_setup LIBRARY DESTINATION var/tuxbox/plugins COMPONENT plugin)
    install(FILES ${QUILP_PLUGIN_DESCRIPTOR} DESTINATION var/tuxbox/plugins COMPONENT plugin)

    # On the receiver the GUI host provides everything the plug-in leaves open. A sanitizer's
    # build leaves its run-time's symbols open too, for the program that loads it.
    # A plug-in for the receiver needs no run-time versions later than the README promises.
    if(CMAKE_CROSSCOMPILING)
        set(QUILP_PLUGIN_RUNTIME_VERSIONS ${CMAKE_SOURCE_DIR}/tests/package/plugin_runtime_versions.txt)
    endif()
    if(QUILP_SANITIZE STREQUAL "")
        add_test(NAME plugin_undefined_symbols
                 COMMAND sh ${CMAKE_SOURCE_DIR}/tests/package/plugin_symbols_test.sh ${CMAKE_NM}
                         $<TARGET_FILE:quilp_text_setup>
                         ${CMAKE_SOURCE_DIR}/tests/package/plugin_host_symbols.txt
                         ${QUILP_PLUGIN_RUNTIME_VERSIONS})
    endif()
endif()

if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME install_layout
             COMMAND sh ${CMAKE_SOURCE_DIR}/tests/package/layout_test.sh install
                     ${CMAKE_BINARY_DIR} ${QUILP_DELIVERED})
    return()
endif()

# The plug-in of the package: this build's, or, where this toolchain makes static programs only,
# that of a build with a toolchain for the GUI host's libraries.
if(TARGET quilp_text_setup)
    set(QUILP_PLUGIN_BUILD_DIR ${CMAKE_BINARY_DIR})
    set(QUILP_PLUGIN_BUILT quilp_text_setup)
else()
    set(QUILP_PLUGIN_BUILD_DIR "" CACHE PATH
        "A receiver build (cmake/powerpc-linux-gnu.cmake) whose settings plug-in the package takes")
    if(NOT QUILP_PLUGIN_BUILD_DIR)
        message(WARNING "No package: this toolchain makes no plug-in and QUILP_PLUGIN_BUILD_DIR "
                        "names no build that does")
        return()
    endif()
    set(QUILP_PLUGIN_BUILT ${QUILP_PLUGIN_BUILD_DIR}/lib/quilp_text_setup.so)
endif()

# The receiver's packages: what `cmake --install` lays out, stripped, and only that; a tarball to
# unpack at the root, and the same files for the receivers' package manager. The .ipk's name is
# that manager's NAME_VERSION_ARCHITECTURE, which leaves no room for an underscore in NAME.
file(STRINGS ${CMAKE_SOURCE_DIR}/daemon/version.h QUILP_VERSION_LINE REGEX "define QUILP_VERSION ")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" QUILP_VERSION ${QUILP_VERSION_LINE})
set(QUILP_PACKAGE ${CMAKE_BINARY_DIR}/quilp_text-${QUILP_VERSION}-${CMAKE_SYSTEM_PROCESSOR}.tar.gz)
set(QUILP_IPK ${CMAKE_BINARY_DIR}/quilp-text_${QUILP_VERSION}_${CMAKE_SYSTEM_PROCESSOR}.ipk)
set(QUILP_PACKAGE_ROOT ${CMAKE_BINARY_DIR}/package-root)
set(QUILP_PACKAGE_FILES ${QUILP_DELIVERED})
list(TRANSFORM QUILP_PACKAGE_FILES REPLACE ":.*" "")
add_custom_command(
    OUTPUT ${QUILP_PACKAGE} ${QUILP_IPK}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${QUILP_PACKAGE_ROOT}
    COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${QUILP_PACKAGE_ROOT}
            ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --strip --component daemon
    COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${QUILP_PACKAGE_ROOT}
            ${CMAKE_COMMAND} --install ${QUILP_PLUGIN_BUILD_DIR} --strip --component plugin
    COMMAND tar -C ${QUILP_PACKAGE_ROOT} --owner=0 --group=0 --numeric-owner -czf ${QUILP_PACKAGE}
            ${QUILP_PACKAGE_FILES}
    COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/pack_ipk.sh ${QUILP_PACKAGE_ROOT} ${QUILP_IPK} quilp-text
            ${QUILP_VERSION} ${CMAKE_SYSTEM_PROCESSOR} ${QUILP_PACKAGE_FILES}
    DEPENDS quilp_text ${QUILP_PLUGIN_BUILT} ${CMAKE_SOURCE_DIR}/plugin/quilp_text_setup.cfg
            ${CMAKE_SOURCE_DIR}/cmake/pack_ipk.sh
    COMMENT "Packing ${QUILP_PACKAGE} and ${QUILP_IPK}"
    VERBATIM)
add_custom_target(quilp_package ALL DEPENDS ${QUILP_PACKAGE} ${QUILP_IPK})

add_test(NAME receiver_package
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/package/layout_test.sh package ${QUILP_PACKAGE}
                 ${QUILP_DELIVERED})
add_test(NAME receiver_ipk
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/package/layout_test.sh ipk ${QUILP_IPK}
                 ${QUILP_DELIVERED})
set_tests_properties(receiver_package receiver_ipk PROPERTIES ENVIRONMENT READELF=${CMAKE_READELF})
