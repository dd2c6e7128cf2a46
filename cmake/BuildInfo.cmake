# Writes build_info.json beside the executable at every build (only when its
# content changes): version, commit, build time, channel, platform, dirty flag.
set(KELVARA_BUILD_CHANNEL "dev" CACHE STRING "Build channel written into build_info.json (dev or release)")
set(KELVARA_BUILD_PIPELINE "" CACHE STRING "Pipeline run written into build_info.json")
add_custom_target(kelvara_build_info ALL
  COMMAND ${CMAKE_COMMAND}
          -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DOUTPUT=${CMAKE_BINARY_DIR}/build_info.json
          -DVERSION=${PROJECT_VERSION}
          -DCHANNEL=${KELVARA_BUILD_CHANNEL}
          -DPIPELINE=${KELVARA_BUILD_PIPELINE}
          -DPLATFORM=${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}
          -P ${CMAKE_SOURCE_DIR}/cmake/write_build_info.cmake
  BYPRODUCTS ${CMAKE_BINARY_DIR}/build_info.json
  COMMENT "Writing build_info.json"
  VERBATIM)

# A run from the build tree finds its resources in the source tree and its
# build record in the build folder: the program looks for this file in its
# executable's folder and the folders above it (shared/program/resources.h),
# and reads the source tree from it. An installed build has no such file.
# Handed over in a file rather than a compile definition, so that no compile
# line carries the clone's path and a compiler cache shared between clones
# serves every one of them. Written only when its content changes.
set(_source_tree_file "${CMAKE_BINARY_DIR}/kelvara_source_tree.txt")
set(_source_tree_old "")
if(EXISTS "${_source_tree_file}")
  file(READ "${_source_tree_file}" _source_tree_old)
endif()
if(NOT _source_tree_old STREQUAL "${CMAKE_SOURCE_DIR}\n")
  file(WRITE "${_source_tree_file}" "${CMAKE_SOURCE_DIR}\n")
endif()
