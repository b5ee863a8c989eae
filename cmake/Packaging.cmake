# The Debian package of the Station: `cpack -G DEB` in a build tree (see
# scripts/package-test.sh) gives station_<version>_<arch>.deb.
#
# Layout of the installation (prefix /usr):
#   lib/station/                 station, station-sim, make_ticket_templates and
#                                the marker station.installed; this is also the
#                                camera plug-in folder (plug-ins are loaded from
#                                beside the executable and nowhere else)
#   bin/station, bin/station-sim symbolic links into lib/station; the programs
#                                find their real folder through /proc/self/exe
#   share/applications/          the desktop entry "自助称重系统"
#   share/icons/hicolor/scalable/apps/station.svg
#   share/station/templates/     a copy of the sample ticket templates
#   share/doc/station/           the operator's guide
#   /etc/xdg/autostart/          an autostart entry, off until a site turns it on
#
# A station's own program folder is never part of the package: an installed
# Station keeps it in the user's data folder (~/.local/share/station), so an
# upgrade or a removal never touches settings, logs or templates.

include(GNUInstallDirs)

# Not the multiarch library folder: the programs live in lib/station on every
# architecture.
set(STATION_PACKAGE_LIBDIR "lib/station")

# `cpack` installs into its staging folder first; it must not build the whole
# tree (tests, benchmarks) for that. The programs it takes are built on
# purpose before (scripts/package-test.sh names them).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS station station-sim make_ticket_templates
        RUNTIME DESTINATION ${STATION_PACKAGE_LIBDIR} COMPONENT station)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/station.installed
        DESTINATION ${STATION_PACKAGE_LIBDIR} COMPONENT station)
# The links in bin/ are relative, so the tree works under any root.
foreach(program station station-sim)
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK \"../${STATION_PACKAGE_LIBDIR}/${program}\" \"\${link}\" SYMBOLIC)
    " COMPONENT station)
endforeach()

# The sample ticket templates, written by the tool just built.
install(CODE "
  set(templates \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/station/templates\")
  file(MAKE_DIRECTORY \"\${templates}\")
  execute_process(COMMAND \"$<TARGET_FILE:make_ticket_templates>\" \"\${templates}\"
                  RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR \"make_ticket_templates failed: \${rc}\")
  endif()
  file(GLOB written \"\${templates}/*\")
  if(NOT written)
    message(FATAL_ERROR \"make_ticket_templates wrote no templates\")
  endif()
  " COMPONENT station)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/station.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT station)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/station.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT station)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/autostart/station.desktop
        DESTINATION /etc/xdg/autostart COMPONENT station)
install(FILES ${PROJECT_SOURCE_DIR}/docs/operator-guide.md ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/station COMPONENT station)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME station)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Station developers <station@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Operator-free client of a truck weighbridge")
set(CPACK_PACKAGE_DESCRIPTION "The Station runs beside one or two truck weighbridges: it reads plates,
weights, light curtains and scanned codes, asks the metering back office
whether a truck may weigh, commits both weighings with photos, prints the
ticket and drives lights, LED texts, speech and barriers. station-sim plays
the back office and every device for commissioning without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://localhost/station")

# Named one by one rather than guessed by dpkg-shlibdeps: several are loaded
# at run time and no linker sees them (the SQLite and speech-dispatcher
# plug-ins of Qt, the office and its Python bridge, the voice, the font).
# scripts/package-test.sh checks that every library the programs link is
# covered by this list.
set(STATION_DEBIAN_DEPENDS
  "libc6 (>= 2.36)" "libstdc++6 (>= 12)" "libgcc-s1"
  "libqt6core6 (>= 6.4)" "libqt6gui6 (>= 6.4)" "libqt6widgets6 (>= 6.4)" "libqt6network6 (>= 6.4)"
  "libqt6sql6 (>= 6.4)" "libqt6sql6-sqlite (>= 6.4)" "libqt6serialport6 (>= 6.4)"
  "libqt6texttospeech6 (>= 6.4)" "qt6-speech-speechd-plugin (>= 6.4)"
  "libcurl4" "libssl3" "libmodbus5" "libqrencode4" "libquazip1-qt6-1" "libcups2"
  "speech-dispatcher" "speech-dispatcher-espeak-ng" "espeak-ng"
  "libreoffice-calc-nogui" "python3-uno" "python3"
  "fonts-wqy-microhei")
list(JOIN STATION_DEBIAN_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# A local printer needs the scheduler; a site printing through a print server does not.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups")
# The autostart entry is a configuration file: a site that turns it on keeps
# its choice through upgrades.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

# The package test: builds the package from this tree, installs it into a
# fresh root and runs the installed programs (scripts/package-test.sh). It
# runs beside the other tests in ctest's pool; 77 means "not root: skipped".
if(STATION_BUILD_TESTS)
  add_test(NAME PackageTest
           COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/package-test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(PackageTest PROPERTIES LABELS package TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
