# kelvara_layer(<name> [UI] DIRS <dir>... DEPS <target>...)
#
# One static library per layer, from every .cpp/.h directly in src/<dir> for
# each listed dir (a UI layer takes its dirs recursively). A layer without
# sources yet is an interface library so that others can already link it.
function(kelvara_layer name)
  cmake_parse_arguments(L "UI" "" "DIRS;DEPS" ${ARGN})
  set(_sources "")
  foreach(_dir IN LISTS L_DIRS)
    if(L_UI)
      file(GLOB_RECURSE _found CONFIGURE_DEPENDS
           "${CMAKE_SOURCE_DIR}/src/${_dir}/*.cpp" "${CMAKE_SOURCE_DIR}/src/${_dir}/*.h")
    else()
      file(GLOB _found CONFIGURE_DEPENDS
           "${CMAKE_SOURCE_DIR}/src/${_dir}/*.cpp" "${CMAKE_SOURCE_DIR}/src/${_dir}/*.h")
    endif()
    list(APPEND _sources ${_found})
  endforeach()
  set(_has_cpp FALSE)
  foreach(_s IN LISTS _sources)
    if(_s MATCHES "\\.cpp$")
      set(_has_cpp TRUE)
    endif()
  endforeach()
  if(NOT _has_cpp)
    # A layer without sources yet still builds, so that the others can link it.
    set(_empty "${CMAKE_BINARY_DIR}/layer_stubs/${name}.cpp")
    file(WRITE "${_empty}" "// ${name} has no sources yet.\n")
    list(APPEND _sources "${_empty}")
  endif()

  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${L_DEPS} Threads::Threads)
  set_target_properties(${name} PROPERTIES LINK_INTERFACE_MULTIPLICITY 3)
  kelvara_apply_warnings(${name})
  if(NOT L_UI)
    kelvara_apply_layer_guard(${name})
  endif()
  if(KELVARA_PCH AND L_UI)
    target_precompile_headers(${name} PRIVATE <QtWidgets/QtWidgets> <memory> <string> <vector>)
  endif()
endfunction()
