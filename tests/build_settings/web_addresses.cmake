# The build refuses web addresses the program may not use: each case is an
# address and the reason expected ("" for an address that is accepted).
include(${ROOT}/cmake/WebAddress.cmake)

set(cases
  "https://kelvara.example/api/releases/latest.json|"
  "HTTPS://Kelvara.Example|"
  "https://user@kelvara.example:8443/x|"
  "http://127.0.0.1:8080/latest.json|"
  "http://localhost/x|"
  "http://[::1]:9000/x|"
  "http://kelvara.example/api/releases/latest.json|is not an https address"
  "http://127.0.0.1.evil.example/x|is not an https address"
  "http://localhost@evil.example/x|is not an https address"
  "http://[::2]/x|is not an https address"
  "ftp://kelvara.example/x|is not an https address"
  "file:///etc/passwd|is not an https address"
  "https:///x|names no host"
  "/srv/releases/latest.json|is not a web address (no \"://\")"
  "kelvara.example/latest.json|is not a web address (no \"://\")")

set(failures "")
foreach(entry IN LISTS cases)
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} url)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${entry}" ${after} -1 expected)
  kelvara_web_address_problem("${url}" got)
  if(NOT got STREQUAL expected)
    string(APPEND failures "\n  ${url}: got \"${got}\", expected \"${expected}\"")
  endif()
endforeach()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "web address rule:${failures}")
endif()
