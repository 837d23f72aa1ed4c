# What `cmake --install` puts where, and the Debian package CPack builds
# from it:
#   bin/                         the run-time and the four tools
#   include/zot32run/            the plug-in header
#   lib/pkgconfig/               zot32run-plugin.pc (cflags for plug-ins)
#   lib/cmake/zot32run/          the CMake package (tools, zgfx_asset())
#   share/man/man1/              a manual page for each program
#   share/doc/zot32run/          README, the reference and guides
#   share/zot32run/examples/     the bundled games' sources and the plug-in examples
#   share/applications/, share/icons/   the desktop entry and its icon
include(GNUInstallDirs)

install(TARGETS zot32run zasm_cli zdis_cli zgfx_cli zpack_cli zcmp_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/plugins/zot_plugin.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zot32run)

# Both files find the prefix from their own place, so a moved install works.
file(RELATIVE_PATH ZOT_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ZOT_PC_TO_PREFIX "${ZOT_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/zot32run-plugin.pc.in ${CMAKE_BINARY_DIR}/zot32run-plugin.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/zot32run-plugin.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(ZOT_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zot32run)
file(RELATIVE_PATH ZOT_CONFIG_TO_PREFIX /prefix/${ZOT_CONFIG_DIR} /prefix)
configure_file(${CMAKE_SOURCE_DIR}/cmake/zot32run-config.cmake.in ${CMAKE_BINARY_DIR}/zot32run-config.cmake @ONLY)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/zot32run-config-version.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/zot32run-config.cmake ${CMAKE_BINARY_DIR}/zot32run-config-version.cmake
              ${CMAKE_SOURCE_DIR}/tools/zgfx/zgfx.cmake
        DESTINATION ${ZOT_CONFIG_DIR})

file(GLOB ZOT_MAN_PAGES ${CMAKE_SOURCE_DIR}/docs/man/*.1)
install(FILES ${ZOT_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}
        PATTERN man EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/tools/zasm/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME zasm.md)
install(FILES ${CMAKE_SOURCE_DIR}/tools/zgfx/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME zgfx.md)
install(FILES ${CMAKE_SOURCE_DIR}/tools/zpack/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME zpack.md)
install(FILES ${CMAKE_SOURCE_DIR}/plugins/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME plugins.md)
install(FILES ${CMAKE_SOURCE_DIR}/examples/race.zasm ${CMAKE_SOURCE_DIR}/examples/make_palette.py
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zot32run/examples)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/demo DESTINATION ${CMAKE_INSTALL_DATADIR}/zot32run/examples)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/plugins/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zot32run/examples/plugins)

install(FILES ${CMAKE_SOURCE_DIR}/data/zot32run.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/zot32run.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# cpack -G DEB (in the build directory) writes zot32run_VERSION_ARCH.deb; its
# dependencies are the shared libraries the programs link, found by
# dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME zot32run)
set(CPACK_PACKAGE_VENDOR "zot32run developers")
set(CPACK_PACKAGE_CONTACT "zot32run developers <zot32run@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "run-time for a process-oriented 2D game language")
set(CPACK_PACKAGE_DESCRIPTION
    "zot32run runs program images of a small process-oriented 2D game language in an 8-bit SDL window, with sound, and comes with an assembler, a disassembler, an asset tool and a game packer.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY zot32run)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://localhost/zot32run")
include(CPack)
