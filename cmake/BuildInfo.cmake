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
