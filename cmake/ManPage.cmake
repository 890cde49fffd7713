# Writes one program's manual page from its --help with help2man, in English or, with LOCALE
# and LOCPATH, in the language of that locale, and compresses it as Debian wants it.
# The page names the installed copy of the JSON event reference, not the source tree's.
# cmake -DHELP2MAN=... -DGZIP=... -DPROGRAM=... -DSUMMARY=... -DVERSION=... -DOUTPUT=PAGE.1
#       -DDOC_DIR=... [-DLOCALE=ru_RU.UTF-8 -DLOCPATH=DIR -DLANGUAGE=ru -DNAME_SECTION=ИМЯ]
#       -P ManPage.cmake
foreach(variable HELP2MAN GZIP PROGRAM SUMMARY VERSION OUTPUT DOC_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "ManPage.cmake needs -D${variable}=...")
  endif()
endforeach()

set(environment -E env)
set(locale_option)
if(LOCALE)
  list(APPEND environment "LOCPATH=${LOCPATH}" "LC_ALL=${LOCALE}" "LANGUAGE=${LANGUAGE}")
  # Without its locale a program answers in English and help2man still writes a page, an
  # English one under the other language's name: refuse instead.
  execute_process(COMMAND ${CMAKE_COMMAND} ${environment} locale charmap
                  OUTPUT_VARIABLE charmap ERROR_VARIABLE complaint
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT charmap STREQUAL "UTF-8" OR complaint)
    message(FATAL_ERROR "The locale ${LOCALE} cannot be loaded from ${LOCPATH} (${complaint}): "
                        "the ${LANGUAGE} manual page of ${PROGRAM} would not be in ${LANGUAGE}.")
  endif()
  set(locale_option "--locale=${LOCALE}")
endif()

# help2man takes --name as Latin-1 and would garble a Russian summary; an include file is read in
# the locale's encoding.
if(NAME_SECTION)
  get_filename_component(program_name ${PROGRAM} NAME)
  file(WRITE ${OUTPUT}.h2m "[${NAME_SECTION}]\n${program_name} \\- ${SUMMARY}\n")
  set(name_option "--include=${OUTPUT}.h2m")
else()
  set(name_option "--name=${SUMMARY}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} ${environment} ${HELP2MAN} ${locale_option} --no-info
          --no-discard-stderr --section=1 ${name_option} "--version-string=${VERSION}"
          "--output=${OUTPUT}" ${PROGRAM}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM} (${status})")
endif()

file(READ ${OUTPUT} page)
if(NAME_SECTION AND NOT page MATCHES "\n\\.SH \"?${NAME_SECTION}")
  message(FATAL_ERROR "help2man wrote ${OUTPUT} without the section ${NAME_SECTION}: its "
                      "translations for ${LOCALE} are missing (the package help2man has them).")
endif()
string(REPLACE "docs/JSON.md" "${DOC_DIR}/JSON.md" page "${page}")
file(WRITE ${OUTPUT} "${page}")

execute_process(COMMAND ${GZIP} -9 -n -f ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${OUTPUT}")
endif()
