# Back-end layers link Qt Core only. Linking alone does not stop an
# `#include <QtWidgets/QWidget>`, because every Qt module's headers sit under
# one include root. This guard mirrors each non-Core module's header names into
# a folder searched first by back-end targets; every mirrored header is an
# #error, so such an include fails the build with a clear message.
get_target_property(_qt_core_includes Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
set(_qt_include_root "")
foreach(_dir IN LISTS _qt_core_includes)
  if(_dir MATCHES "^(.*)/QtCore$")
    set(_qt_include_root "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT _qt_include_root)
  message(FATAL_ERROR "Could not find the Qt include root from Qt6::Core")
endif()

set(KELVARA_LAYER_GUARD_DIR "${CMAKE_BINARY_DIR}/layer_guard")
set(_guard_text "back-end layers (shared, core, processing, logging_setup, acquisition, services) may use Qt Core only")
set(_guard_stamp "${KELVARA_LAYER_GUARD_DIR}/.stamp")
set(_stamped "")
if(EXISTS "${_guard_stamp}")
  file(READ "${_guard_stamp}" _stamped)
endif()
if(NOT _stamped STREQUAL _guard_text)
  file(GLOB _qt_modules LIST_DIRECTORIES true RELATIVE "${_qt_include_root}" "${_qt_include_root}/Qt*")
  foreach(_module IN LISTS _qt_modules)
    if(_module STREQUAL "QtCore" OR NOT IS_DIRECTORY "${_qt_include_root}/${_module}")
      continue()
    endif()
    file(GLOB _headers RELATIVE "${_qt_include_root}/${_module}" "${_qt_include_root}/${_module}/*")
    foreach(_header IN LISTS _headers)
      if(IS_DIRECTORY "${_qt_include_root}/${_module}/${_header}")
        continue()
      endif()
      file(WRITE "${KELVARA_LAYER_GUARD_DIR}/${_module}/${_header}"
        "#error \"${_module}/${_header}: ${_guard_text}\"\n")
    endforeach()
  endforeach()
  file(WRITE "${_guard_stamp}" "${_guard_text}")
endif()

function(kelvara_apply_layer_guard target)
  target_include_directories(${target} BEFORE PRIVATE "${KELVARA_LAYER_GUARD_DIR}")
endfunction()
