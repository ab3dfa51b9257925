# Installing QMXDESK (cmake --install) and its Debian package (cpack -G DEB, or
# scripts/package.sh). The simulator's GPIB library goes into a folder of its
# own, /usr/lib/qmxdesk/sim, so that it can never be taken for the system's
# libgpib.so.0 (and no ldconfig run is wanted for it); the window module
# qmxwindow.so goes into /usr/lib/qmxdesk/frontend.

set(QMXDESK_PRIVATE_LIBDIR lib/qmxdesk/sim)
set(QMXDESK_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/qmxdesk)

install(TARGETS qmxdesk qmxsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS qmxgpib LIBRARY DESTINATION ${QMXDESK_PRIVATE_LIBDIR})
# The window front end, where qmxdesk looks for it: ../lib/qmxdesk/frontend
# from the folder of the executable (a folder below lib/qmxdesk, since CPack
# would call ldconfig for a shared object right in it).
install(TARGETS qmxwindow LIBRARY DESTINATION lib/qmxdesk/frontend)
# The report plot's renderer (cairo), where qmxdesk looks for it:
# ../lib/qmxdesk/draw from the folder of the executable.
install(TARGETS qmxdraw LIBRARY DESTINATION lib/qmxdesk/draw)

# Debian keeps manual pages and changelogs compressed, without time stamps.
set(packdir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${packdir})
foreach(page qmxdesk.1 qmxsim.1)
  add_custom_command(OUTPUT ${packdir}/${page}.gz
    COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/packaging/${page} > ${packdir}/${page}.gz
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/${page})
  list(APPEND packfiles ${packdir}/${page}.gz)
endforeach()
add_custom_command(OUTPUT ${packdir}/changelog.Debian.gz
  COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog.Debian > ${packdir}/changelog.Debian.gz
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog.Debian)
list(APPEND packfiles ${packdir}/changelog.Debian.gz)

# The desktop icon, drawn from the logo by qmxicon at build time.
add_executable(qmxicon packaging/qmxicon.cpp)
target_link_libraries(qmxicon PRIVATE qmxprog PNG::PNG)
add_custom_command(OUTPUT ${packdir}/qmxdesk.png COMMAND qmxicon ${packdir}/qmxdesk.png 64 DEPENDS qmxicon)
list(APPEND packfiles ${packdir}/qmxdesk.png)
add_custom_target(packfiles ALL DEPENDS ${packfiles})

install(FILES ${packdir}/qmxdesk.1.gz ${packdir}/qmxsim.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/qmxdesk.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packdir}/qmxdesk.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
install(FILES README.md DESTINATION ${QMXDESK_DOCDIR})
install(FILES sim/README.md DESTINATION ${QMXDESK_DOCDIR} RENAME README.qmxsim.md)
install(FILES packaging/copyright ${packdir}/changelog.Debian.gz DESTINATION ${QMXDESK_DOCDIR})
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME qmxdesk)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qmxdesk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "QMXDESK developers <qmxdesk@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator program of the QMX7300 digital integrator")
# CPack puts the summary first and indents every line by one blank itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "QMXDESK runs a QMX7300 two-channel digital integrator over an RS-232-C
serial line or an IEEE-488 bus: it sets up the link, configures channels,
gains and triggers, runs acquisitions, reads the data back, shows them as a
table and as a graph with markers, averages and drift correction, prints
them and keeps them in data files. From the command line it exports a data
file as CSV and draws its curves as PNG, SVG or PDF for reports.
.
The package also holds qmxsim, a simulator of the instrument, with a GPIB
library that talks to it, for training and for trying the program without
the instrument.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QMXDESK_PORT_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "unifont, console-setup-linux, cups-client")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "linux-gpib")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/qmxdesk")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The private library folder is no public library path: no shlibs file, no
# ldconfig trigger for it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
