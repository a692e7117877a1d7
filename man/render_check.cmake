# One manual page through groff with every warning on and through man -l: neither may say
# anything on standard error, and the text must carry the page's NAME and SYNOPSIS sections
# naming the command.
get_filename_component(page ${PAGE} NAME)
string(REGEX REPLACE "\\.[0-9]$" "" command ${page})
set(ENV{LC_ALL} C.UTF-8)
set(ENV{MANWIDTH} 80)

execute_process(COMMAND groff -ww -z -man ${PAGE} RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "groff -ww -z -man ${page} (status ${status}):\n${errors}")
endif()

execute_process(COMMAND man --warnings=w -l ${PAGE} RESULT_VARIABLE status OUTPUT_VARIABLE text
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "man -l ${page} (status ${status}):\n${errors}")
endif()
foreach(section NAME SYNOPSIS)
  if(NOT text MATCHES "\n${section}\n")
    message(FATAL_ERROR "man -l ${page}: no ${section} section in:\n${text}")
  endif()
endforeach()
if(NOT text MATCHES "\n       ${command} - ")
  message(FATAL_ERROR "man -l ${page}: the NAME section does not name ${command}:\n${text}")
endif()
