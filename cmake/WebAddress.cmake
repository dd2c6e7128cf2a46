# Which web addresses a build may name for the program to fetch from or send
# to: https with a host, or plain http to this machine (127.0.0.1, localhost,
# [::1]) for a local test server. The program applies the same rule when it
# uses an address.

# Sets out_var to "" when url may be used, else to why not.
function(kelvara_web_address_problem url out_var)
  string(TOLOWER "${url}" _lower)
  if(NOT _lower MATCHES "^([a-z][a-z0-9+.-]*)://([^/?#]*)")
    set(${out_var} "is not a web address (no \"://\")" PARENT_SCOPE)
    return()
  endif()
  set(_scheme "${CMAKE_MATCH_1}")
  set(_authority "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "^.*@" "" _authority "${_authority}")
  if(_authority MATCHES "^(\\[[^]]*\\])")
    set(_host "${CMAKE_MATCH_1}")
  else()
    string(REGEX REPLACE ":.*$" "" _host "${_authority}")
  endif()
  if(_scheme STREQUAL "https")
    if(_host STREQUAL "")
      set(${out_var} "names no host" PARENT_SCOPE)
    else()
      set(${out_var} "" PARENT_SCOPE)
    endif()
  elseif(_scheme STREQUAL "http" AND _host MATCHES "^(127\\.0\\.0\\.1|localhost|\\[::1\\])$")
    set(${out_var} "" PARENT_SCOPE)
  else()
    set(${out_var} "is not an https address" PARENT_SCOPE)
  endif()
endfunction()

# Stops the configure step when the cache setting names an address that may
# not be used; an empty setting is allowed (the feature is then off).
function(kelvara_require_web_address setting)
  if("${${setting}}" STREQUAL "")
    return()
  endif()
  kelvara_web_address_problem("${${setting}}" _problem)
  if(NOT _problem STREQUAL "")
    message(FATAL_ERROR "${setting} \"${${setting}}\" ${_problem}: the program fetches and sends over https only "
                        "(plain http only to 127.0.0.1, localhost or [::1]).")
  endif()
endfunction()
