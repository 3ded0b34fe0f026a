# Each host is optional at build time. Its option is AUTO by default (built when its
# libraries are found), ON (its libraries must be found) or OFF (left out, and its
# libraries not looked for).

# traffic_signal_host_option(VAR DESCRIPTION WANTED): declares the option VAR;
# WANTED is true unless it says OFF, in which case the host is said to be left out.
function(traffic_signal_host_option var description wanted)
  set(${var} AUTO CACHE STRING "${description}: AUTO (where its libraries are found), ON or OFF")
  set_property(CACHE ${var} PROPERTY STRINGS AUTO ON OFF)
  string(TOUPPER "${${var}}" value)
  if(NOT value MATCHES "^(AUTO|ON|OFF|YES|NO|TRUE|FALSE|1|0)$")
    message(FATAL_ERROR "${var} is AUTO, ON or OFF, not \"${${var}}\"")
  endif()
  if(value STREQUAL "AUTO" OR ${var})
    set(${wanted} TRUE PARENT_SCOPE)
  else()
    message(STATUS "${var}: left out")
    set(${wanted} FALSE PARENT_SCOPE)
  endif()
endfunction()

# traffic_signal_host_found(VAR RESULT FOUND_VARS... PACKAGES text): RESULT is
# true when every FOUND_VAR is; a host asked for with ON whose libraries are missing
# stops the configuration with what to install.
function(traffic_signal_host_found var result)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "PACKAGES" "")
  set(found TRUE)
  foreach(found_var IN LISTS arg_UNPARSED_ARGUMENTS)
    if(NOT ${found_var})
      set(found FALSE)
    endif()
  endforeach()
  string(TOUPPER "${${var}}" value)
  if(NOT found AND NOT value STREQUAL "AUTO")
    message(FATAL_ERROR "${var}=ON, but its libraries were not found (Debian: ${arg_PACKAGES})")
  endif()
  if(found)
    message(STATUS "${var}: built")
  else()
    message(STATUS "${var}: left out, its libraries were not found (Debian: ${arg_PACKAGES})")
  endif()
  set(${result} ${found} PARENT_SCOPE)
endfunction()
