# A plain-http setting stops the configure step with a message naming it
# (the test passes on that message).
include(${ROOT}/cmake/WebAddress.cmake)
set(KELVARA_RELEASE_DOCUMENT_URL "${URL}")
kelvara_require_web_address(KELVARA_RELEASE_DOCUMENT_URL)
message(STATUS "accepted: ${URL}")
