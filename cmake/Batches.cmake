# kelvara_batch_sources(<target> ROOT <folder> [UNDER <subfolder>] [SIZE <n>])
#
# Compiles a target's sources in batches: one generated source includes up to
# SIZE sources of one folder, so the headers they share are parsed, and the
# inline code they share is generated, once a batch instead of once a source
# (a batch of four window tests compiles in less than half the time of the
# four alone). The sources stay in the target, marked header-only, so AUTOMOC
# still scans them and their headers.
#
# A batch includes each source by its path under ROOT, a folder on the
# target's include path: the generated text is the same in every clone, so a
# compiler cache shared between clones serves it.
#
# Left out of batches: sources with compile definitions or options of their
# own (they would leak into the rest of the batch), and sources outside ROOT
# (or outside UNDER, a folder under ROOT: sources other targets share stay
# out, since a source's header-only mark holds for every target).
# Sources in one batch share one translation unit: names in their anonymous
# namespaces and their file-level macros must not clash.
option(KELVARA_BATCH "Compile the sources of the large targets in batches" ON)
set(KELVARA_BATCH_SIZE 6 CACHE STRING "Sources a batch holds at the most")

function(kelvara_batch_sources target)
  cmake_parse_arguments(B "" "ROOT;UNDER;SIZE" "" ${ARGN})
  if(NOT KELVARA_BATCH)
    return()
  endif()
  if(NOT B_SIZE)
    set(B_SIZE ${KELVARA_BATCH_SIZE})
  endif()
  get_target_property(_sources ${target} SOURCES)
  get_target_property(_source_dir ${target} SOURCE_DIR)

  # Batchable sources, grouped by folder (relative to ROOT).
  set(_folders "")
  foreach(_source IN LISTS _sources)
    if(NOT _source MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(_path "${_source}" ABSOLUTE BASE_DIR "${_source_dir}")
    file(RELATIVE_PATH _relative "${B_ROOT}" "${_path}")
    if(_relative MATCHES "^\\.\\./")
      continue()
    endif()
    if(B_UNDER AND NOT _relative MATCHES "^${B_UNDER}/")
      continue()
    endif()
    get_source_file_property(_definitions "${_path}" COMPILE_DEFINITIONS)
    get_source_file_property(_options "${_path}" COMPILE_OPTIONS)
    if(_definitions OR _options)
      continue()
    endif()
    get_filename_component(_folder "${_relative}" DIRECTORY)
    string(MAKE_C_IDENTIFIER "f_${_folder}" _key)
    if(NOT DEFINED _members_${_key})
      list(APPEND _folders ${_key})
      set(_members_${_key} "")
    endif()
    list(APPEND _members_${_key} "${_relative}")
  endforeach()

  set(_out_dir "${CMAKE_CURRENT_BINARY_DIR}/batches/${target}")
  set(_written "")
  foreach(_key IN LISTS _folders)
    list(SORT _members_${_key})
    set(_count 0)
    set(_index 0)
    set(_text "")
    set(_batched "")
    list(LENGTH _members_${_key} _total)
    foreach(_relative IN LISTS _members_${_key})
      string(APPEND _text "#include \"${_relative}\"\n")
      list(APPEND _batched "${B_ROOT}/${_relative}")
      math(EXPR _count "${_count} + 1")
      math(EXPR _total "${_total} - 1")
      if(_count EQUAL B_SIZE OR _total EQUAL 0)
        # A folder's last source alone is compiled as itself.
        if(_count GREATER 1)
          string(REGEX REPLACE "^f_" "" _name "${_key}")
          set(_file "${_out_dir}/${_name}_${_index}.cpp")
          set(_old "")
          if(EXISTS "${_file}")
            file(READ "${_file}" _old)
          endif()
          set(_new "// Generated: one batch of ${target}'s sources.\n${_text}")
          if(NOT _old STREQUAL _new)
            file(WRITE "${_file}" "${_new}")
          endif()
          list(APPEND _written "${_file}")
          target_sources(${target} PRIVATE "${_file}")
          set_source_files_properties(${_batched} PROPERTIES HEADER_FILE_ONLY ON)
          math(EXPR _index "${_index} + 1")
        endif()
        set(_count 0)
        set(_text "")
        set(_batched "")
      endif()
    endforeach()
  endforeach()

  # Batches of an earlier configure that no longer exist.
  file(GLOB _existing "${_out_dir}/*.cpp")
  foreach(_file IN LISTS _existing)
    if(NOT _file IN_LIST _written)
      file(REMOVE "${_file}")
    endif()
  endforeach()
endfunction()
