# moc through a cache shared by every clone on the machine (moc_cache.py):
# without it a fresh clone spends most of its build's first minute in moc.
# Call once, after every target is defined.
function(kelvara_cache_moc)
  # The system's Python first: it starts in a tenth of the time a version
  # manager's shim takes, and moc runs once per header.
  find_program(KELVARA_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(KELVARA_PYTHON3 python3)
  if(NOT KELVARA_PYTHON3 OR NOT TARGET Qt6::moc)
    return()
  endif()
  set(_launcher "${CMAKE_BINARY_DIR}/moc_cached")
  file(GENERATE OUTPUT "${_launcher}"
       CONTENT "#!/bin/sh\nexec '${KELVARA_PYTHON3}' '${CMAKE_SOURCE_DIR}/cmake/moc_cache.py' '$<TARGET_FILE:Qt6::moc>' '${CMAKE_SOURCE_DIR}' '${CMAKE_BINARY_DIR}' \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(_dirs "${CMAKE_SOURCE_DIR}")
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    get_property(_subdirs DIRECTORY "${_dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_subdirs})
    get_property(_targets DIRECTORY "${_dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_target IN LISTS _targets)
      get_target_property(_automoc ${_target} AUTOMOC)
      if(_automoc)
        set_property(TARGET ${_target} PROPERTY AUTOMOC_EXECUTABLE "${_launcher}")
      endif()
    endforeach()
  endwhile()
endfunction()
