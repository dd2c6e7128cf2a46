# Refuses an include of a layer a source may not use.
#
#   cmake -D ROOT=<tree> -D RULES=<rules> [-D FOLDERS=src;tests] -P check_layer_includes.cmake
#
# RULES is "dir:below,below|dir:below|..." (kelvara_layer_rules). Every .h and
# .cpp under <tree>/<folder>/<dir> may include files of <dir> and <below>
# only. Each include is resolved as the compiler would find it, whatever its
# spelling ("x/y.h", <x/y.h>, "../x/y.h"); one that lands in any other
# layer's folder is reported with the file and line, and the check fails.
# Tests follow the layer they test (tests/<dir>).
cmake_policy(VERSION 3.25)
if(NOT ROOT OR NOT RULES)
  message(FATAL_ERROR "check_layer_includes: ROOT and RULES are required")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
if(NOT FOLDERS)
  set(FOLDERS src tests)
endif()

string(REPLACE "|" ";" _rules "${RULES}")
set(_layers "")
foreach(_rule IN LISTS _rules)
  string(REGEX MATCH "^[^:]+" _dir "${_rule}")
  list(APPEND _layers ${_dir})
endforeach()

set(_faults "")
foreach(_rule IN LISTS _rules)
  string(FIND "${_rule}" ":" _colon)
  string(SUBSTRING "${_rule}" 0 ${_colon} _dir)
  math(EXPR _rest "${_colon} + 1")
  string(SUBSTRING "${_rule}" ${_rest} -1 _below)
  string(REPLACE "," ";" _allowed "${_below}")
  list(APPEND _allowed ${_dir})
  set(_files "")
  foreach(_folder IN LISTS FOLDERS)
    file(GLOB_RECURSE _found "${ROOT}/${_folder}/${_dir}/*.h" "${ROOT}/${_folder}/${_dir}/*.cpp")
    list(APPEND _files ${_found})
  endforeach()
  foreach(_file IN LISTS _files)
    get_filename_component(_here "${_file}" DIRECTORY)
    file(STRINGS "${_file}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(_line IN LISTS _lines)
      if(NOT _line MATCHES "#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
        continue()
      endif()
      set(_quote "${CMAKE_MATCH_1}")
      set(_spelled "${CMAKE_MATCH_2}")
      # Where the compiler finds it: beside the source for a quoted include
      # that names a file there or starts with ./ or ../, else under src/
      # (the include root), whatever the quotes.
      set(_resolved "${_here}/${_spelled}")
      if(NOT _quote STREQUAL "\"" OR (NOT _spelled MATCHES "^\\.\\.?/" AND NOT EXISTS "${_resolved}"))
        set(_resolved "${ROOT}/src/${_spelled}")
      endif()
      cmake_path(NORMAL_PATH _resolved)
      # The layer is the folder right under src/ or tests/ that the file lies in.
      set(_target "")
      foreach(_top IN ITEMS src tests)
        set(_base "${ROOT}/${_top}/")
        cmake_path(NORMAL_PATH _base)
        string(FIND "${_resolved}" "${_base}" _at)
        if(_at EQUAL 0)
          string(LENGTH "${_base}" _skip)
          string(SUBSTRING "${_resolved}" ${_skip} -1 _inside)
          string(REGEX MATCH "^[^/]+" _target "${_inside}")
          break()
        endif()
      endforeach()
      if(_target IN_LIST _layers AND NOT _target IN_LIST _allowed)
        file(RELATIVE_PATH _rel "${ROOT}" "${_file}")
        string(STRIP "${_line}" _line)
        list(JOIN _allowed ", " _may)
        list(APPEND _faults "  ${_rel}: ${_line} (layer ${_dir} may include only ${_may})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_faults)
  list(JOIN _faults "\n" _text)
  message(FATAL_ERROR "A source includes a layer above its own:\n${_text}")
endif()
