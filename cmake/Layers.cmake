# kelvara_layer(<name> [UI] DIR <dir> BELOW <layer dir>... DEPS <target>...)
#
# One static library per layer from every .cpp/.h under src/<dir>, recursively,
# so a new subfolder cannot be left out. BELOW names the layers (by folder) this
# one may use: it links exactly their libraries, and the include check
# (cmake/check_layer_includes.cmake) refuses an include of any other layer.
# A layer without sources yet is built from an empty stub so others can link it.
function(kelvara_layer name)
  cmake_parse_arguments(L "UI" "DIR" "BELOW;DEPS" ${ARGN})
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS
       "${CMAKE_SOURCE_DIR}/src/${L_DIR}/*.cpp" "${CMAKE_SOURCE_DIR}/src/${L_DIR}/*.h")
  set(_has_cpp FALSE)
  foreach(_s IN LISTS _sources)
    if(_s MATCHES "\\.cpp$")
      set(_has_cpp TRUE)
    endif()
  endforeach()
  if(NOT _has_cpp)
    set(_empty "${CMAKE_BINARY_DIR}/layer_stubs/${name}.cpp")
    file(WRITE "${_empty}" "// ${name} has no sources yet.\n")
    list(APPEND _sources "${_empty}")
  endif()

  set(_below_targets "")
  foreach(_dir IN LISTS L_BELOW)
    get_property(_target GLOBAL PROPERTY KELVARA_LAYER_TARGET_${_dir})
    if(NOT _target)
      message(FATAL_ERROR "layer ${name}: '${_dir}' is not a layer defined before it")
    endif()
    list(APPEND _below_targets ${_target})
  endforeach()

  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${_below_targets} ${L_DEPS} Threads::Threads)
  kelvara_apply_warnings(${name})
  if(NOT L_UI)
    kelvara_apply_layer_guard(${name})
  endif()
  if(KELVARA_PCH AND L_UI)
    target_precompile_headers(${name} PRIVATE <QtWidgets/QtWidgets> <memory> <string> <vector>)
  endif()

  set_property(GLOBAL PROPERTY KELVARA_LAYER_TARGET_${L_DIR} ${name})
  string(REPLACE ";" "," _below_text "${L_BELOW}")
  set_property(GLOBAL APPEND PROPERTY KELVARA_LAYER_RULES "${L_DIR}:${_below_text}")
endfunction()

# The layer rules as one argument for the include check: "dir:below,below|...".
function(kelvara_layer_rules out)
  get_property(_rules GLOBAL PROPERTY KELVARA_LAYER_RULES)
  set(_text "")
  foreach(_rule IN LISTS _rules)
    if(_text)
      string(APPEND _text "|")
    endif()
    string(APPEND _text "${_rule}")
  endforeach()
  set(${out} "${_text}" PARENT_SCOPE)
endfunction()
