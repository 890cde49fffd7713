# Installing Corvane (`cmake --install`) and its Debian package (`cpack -G DEB`): the programs,
# their manual pages made from their own --help, the udev rule for the device's port, the desktop
# entry with its icon, and bash completion for corvane-cli.
include(GNUInstallDirs)

set(CORVANE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS corvane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET corvane-sim)
  install(TARGETS corvane-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET corvane)
  install(TARGETS corvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CORVANE_PACKAGING_DIR}/corvane.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CORVANE_PACKAGING_DIR}/corvane.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

if(NOT WIN32)
  install(FILES ${CORVANE_PACKAGING_DIR}/60-corvane.rules DESTINATION lib/udev/rules.d)
  install(FILES ${CORVANE_PACKAGING_DIR}/corvane-cli.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME corvane-cli)
endif()

# Manual pages, written by help2man from each program's --help at build time so that they say
# what the programs do. Built where the programs run (not when cross-compiling).
find_program(CORVANE_HELP2MAN help2man)
find_program(CORVANE_GZIP gzip)
if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  if(CORVANE_HELP2MAN AND CORVANE_GZIP)
    set(man_dir ${PROJECT_BINARY_DIR}/man)
    file(MAKE_DIRECTORY ${man_dir})
    set(man_pages)
    foreach(entry
        "corvane-cli|service PIC32MZ devices from the command line: settings backup, firmware, restore"
        "corvane-sim|emulate the bootloader of a PIC32MZ device on a pseudo-terminal"
        "corvane|service PIC32MZ devices: settings backup, firmware update, settings restore")
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 program)
      list(GET entry 1 summary)
      if(NOT TARGET ${program})
        continue()
      endif()
      set(page ${man_dir}/${program}.1)
      add_custom_command(
        OUTPUT ${page}.gz
        COMMAND ${CORVANE_HELP2MAN} --no-info --no-discard-stderr --section=1
                "--name=${summary}" "--version-string=${PROJECT_VERSION}"
                --output=${page} $<TARGET_FILE:${program}>
        COMMAND ${CORVANE_GZIP} -9 -n -f ${page}
        DEPENDS ${program}
        COMMENT "Writing the manual page of ${program}"
        VERBATIM)
      list(APPEND man_pages ${page}.gz)
    endforeach()
    add_custom_target(corvane_man_pages ALL DEPENDS ${man_pages})
    install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    message(STATUS "help2man or gzip not found: no manual pages (scripts/setup.sh installs them)")
  endif()
endif()

# The Debian package. Its dependencies come from the libraries the programs link
# (dpkg-shlibdeps); Qt's own translations make the stock dialogs Russian.
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_CONTACT "Corvane developers <corvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service tool for PIC32MZ devices (USB 04d8:000a)")
set(CPACK_PACKAGE_DESCRIPTION
    "Backs the settings of a PIC32MZ device up, loads new firmware into its flash and writes \
the settings back, through the device's bootloader on its USB serial port. Contains the \
desktop program (corvane), the command-line program (corvane-cli, with a `doctor` command \
that checks the system's setup), the device emulator (corvane-sim) and a udev rule that gives \
the user at the seat and the dialout group access to the port and keeps ModemManager away \
from it.")
# The package installs where the build was configured to (the installed desktop program knows
# that folder); scripts/package-deb.sh configures /usr.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, udev")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CORVANE_PACKAGING_DIR}/debian/postinst ${CORVANE_PACKAGING_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
include(CPack)

# The udev rule as udev would read it, and with what the device's port needs.
if(CORVANE_BUILD_TESTS AND NOT WIN32)
  find_package(Python3 COMPONENTS Interpreter QUIET)
  if(Python3_Interpreter_FOUND)
    add_test(NAME packaging.udev_rule
             COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/check-udev-rules.py
                     ${CORVANE_PACKAGING_DIR}/60-corvane.rules --device 04d8:000a)
  endif()
endif()
