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

# Where the package's documentation goes (/usr/share/doc/corvane): Debian names the folder
# after the package, whatever the project is called.
set(CORVANE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/corvane)
if(IS_ABSOLUTE ${CORVANE_DOC_DIR})
  set(CORVANE_DOC_FULL_DIR ${CORVANE_DOC_DIR})
else()
  set(CORVANE_DOC_FULL_DIR ${CMAKE_INSTALL_PREFIX}/${CORVANE_DOC_DIR})
endif()

find_program(CORVANE_HELP2MAN help2man)
find_program(CORVANE_GZIP gzip)
if(NOT WIN32)
  # README and the JSON event reference, which the manual page of corvane-cli points to; the
  # copyright file and the Debian changelog, which Debian wants in every package.
  install(FILES README.md docs/JSON.md ${CORVANE_PACKAGING_DIR}/debian/copyright
          DESTINATION ${CORVANE_DOC_DIR})
  install(FILES ${CORVANE_PACKAGING_DIR}/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME corvane)
  if(CORVANE_GZIP)
    set(changelog ${PROJECT_BINARY_DIR}/doc/changelog.Debian)
    add_custom_command(
      OUTPUT ${changelog}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${CORVANE_PACKAGING_DIR}/debian/changelog ${changelog}
      COMMAND ${CORVANE_GZIP} -9 -n -f ${changelog}
      DEPENDS ${CORVANE_PACKAGING_DIR}/debian/changelog
      VERBATIM)
    add_custom_target(corvane_changelog ALL DEPENDS ${changelog}.gz)
    install(FILES ${changelog}.gz DESTINATION ${CORVANE_DOC_DIR})
  endif()
endif()

# Manual pages, written by help2man from each program's --help at build time so that they say
# what the programs do: in English (man1) and from the programs' Russian help (ru/man1). Built
# where the programs run (not when cross-compiling).
if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  if(CORVANE_HELP2MAN AND CORVANE_GZIP)
    set(man_dir ${PROJECT_BINARY_DIR}/man)
    # The Russian help needs the locale ru_RU.UTF-8. It is made into the build folder (no root,
    # nothing changed on the machine) from the system's locale sources.
    find_program(CORVANE_LOCALEDEF localedef)
    set(man_locales ${man_dir}/locales)
    set(ru_locale ${man_locales}/ru_RU.UTF-8/LC_CTYPE)
    set(man_languages en)
    if(CORVANE_LOCALEDEF AND EXISTS /usr/share/i18n/locales/ru_RU)
      list(APPEND man_languages ru)
      add_custom_command(
        OUTPUT ${ru_locale}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${man_locales}
        COMMAND ${CORVANE_LOCALEDEF} -i ru_RU -f UTF-8 ${man_locales}/ru_RU.UTF-8
        COMMENT "Making the locale ru_RU.UTF-8 for the Russian manual pages"
        VERBATIM)
    else()
      message(WARNING "No Russian manual pages: localedef or the locale source ru_RU is missing "
                      "(the package locales has both; scripts/setup.sh installs it)")
    endif()
    set(man_pages_en)
    set(man_pages_ru)
    foreach(entry
        "corvane-cli|service PIC32MZ devices from the command line: settings backup, firmware, restore|обслуживание устройств на PIC32MZ из командной строки: резервная копия настроек, прошивка, восстановление настроек"
        "corvane-sim|emulate the bootloader of a PIC32MZ device on a pseudo-terminal|эмулятор загрузчика устройства на PIC32MZ на псевдотерминале"
        "corvane|service PIC32MZ devices: settings backup, firmware update, settings restore|обслуживание устройств на PIC32MZ: резервная копия настроек, обновление прошивки, восстановление настроек")
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 program)
      list(GET entry 1 summary_en)
      list(GET entry 2 summary_ru)
      if(NOT TARGET ${program})
        continue()
      endif()
      foreach(language ${man_languages})
        set(language_options)
        set(depends ${program})
        if(language STREQUAL "ru")
          set(page ${man_dir}/ru/man1/${program}.1)
          set(language_options -DLOCALE=ru_RU.UTF-8 -DLOCPATH=${man_locales} -DLANGUAGE=ru
                               -DNAME_SECTION=ИМЯ)
          list(APPEND depends ${ru_locale})
        else()
          set(page ${man_dir}/man1/${program}.1)
        endif()
        get_filename_component(page_dir ${page} DIRECTORY)
        file(MAKE_DIRECTORY ${page_dir})
        add_custom_command(
          OUTPUT ${page}.gz
          COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${CORVANE_HELP2MAN} -DGZIP=${CORVANE_GZIP}
                  -DPROGRAM=$<TARGET_FILE:${program}> "-DSUMMARY=${summary_${language}}"
                  -DVERSION=${PROJECT_VERSION} -DOUTPUT=${page} -DDOC_DIR=${CORVANE_DOC_FULL_DIR}
                  ${language_options} -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
          DEPENDS ${depends} ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
          COMMENT "Writing the ${language} manual page of ${program}"
          VERBATIM)
        list(APPEND man_pages_${language} ${page}.gz)
      endforeach()
    endforeach()
    add_custom_target(corvane_man_pages ALL DEPENDS ${man_pages_en} ${man_pages_ru})
    install(FILES ${man_pages_en} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    if(man_pages_ru)
      install(FILES ${man_pages_ru} DESTINATION ${CMAKE_INSTALL_MANDIR}/ru/man1)
    endif()
  else()
    message(STATUS "help2man or gzip not found: no manual pages (scripts/setup.sh installs them)")
  endif()
endif()

# The Debian package. Its dependencies come from the libraries the programs link
# (dpkg-shlibdeps), and for the desktop program Qt's platform plugins, which Qt loads at run time
# and without which it cannot open a window; Qt's own translations make the stock dialogs
# Russian.
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_CONTACT "Corvane developers <corvane@corvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service tool for PIC32MZ devices (USB 04d8:000a)")
# Debian shows the long description as written: lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Backs the settings of a PIC32MZ device up, loads new firmware into its flash
and writes the settings back, through the device's bootloader on its USB serial
port. Contains the desktop program (corvane), the command-line program
(corvane-cli, with a `doctor` command that checks the system's setup), the
device emulator (corvane-sim) and a udev rule that gives the user at the seat
and the dialout group access to the port and keeps ModemManager away from it.")
# The package installs where the build was configured to (the installed desktop program knows
# that folder); scripts/package-deb.sh configures /usr.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# The Debian revision: packaging/debian/changelog has an entry for every VERSION-REVISION.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET corvane)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()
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
  # The bash completion, sourced as bash does, and its options against each command's --help.
  add_test(NAME packaging.bash_completion
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/completion_test.sh
                   ${CORVANE_PACKAGING_DIR}/corvane-cli.bash $<TARGET_FILE:corvane-cli>)
endif()
