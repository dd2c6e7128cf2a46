# Script mode: cmake -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=... -P write_build_info.cmake
find_package(Git QUIET)
set(_commit "")
set(_dirty false)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse HEAD
                  WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE _commit
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    set(_commit "")
  endif()
  execute_process(COMMAND "${GIT_EXECUTABLE}" status --porcelain --untracked-files=no
                  WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE _status
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(_status)
    set(_dirty true)
  endif()
endif()
string(SUBSTRING "${_commit}" 0 7 _commit_short)
string(TIMESTAMP _built_at "%Y-%m-%dT%H:%M:%SZ" UTC)
set(_json "{\n  \"version\": \"${VERSION}\",\n  \"commit\": \"${_commit}\",\n  \"commit_short\": \"${_commit_short}\",\n  \"built_at\": \"${_built_at}\",\n  \"channel\": \"${CHANNEL}\",\n  \"pipeline\": \"${PIPELINE}\",\n  \"platform\": \"${PLATFORM}\",\n  \"dirty\": ${_dirty}\n}\n")
# The build time is only refreshed when something else changed, so that an
# unchanged tree keeps an unchanged record.
set(_old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" _old)
endif()
string(REGEX REPLACE "\"built_at\": \"[^\"]*\"" "" _old_cmp "${_old}")
string(REGEX REPLACE "\"built_at\": \"[^\"]*\"" "" _new_cmp "${_json}")
if(NOT _old_cmp STREQUAL _new_cmp)
  file(WRITE "${OUTPUT}" "${_json}")
endif()
