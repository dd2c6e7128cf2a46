# Compiler warnings and sanitizers shared by every target of the project.
add_compile_definitions(RAPIDJSON_WRITE_DEFAULT_FLAGS=kWriteNanAndInfFlag
                        H5_USE_110_API)

if(KELVARA_SANITIZE)
  # The test build optimises for debugging (-Og) and keeps line tables only
  # (-g1): the sanitizers' reports keep their files and lines, while compiles
  # take about half the time of -O2 -g and objects a third of the space.
  # These come after the build type's flags on every compile line and win.
  add_compile_options(-Og -g1)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(KELVARA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Thread contracts (shared/threading/thread_contract.h) are checked at run time in the
# sanitizer builds the tests run under, and compiled away elsewhere. Set for
# every target alike: the checking and the plain ThreadOwner differ in layout.
if(KELVARA_SANITIZE OR KELVARA_TSAN)
  set(_kelvara_thread_checks_default ON)
else()
  set(_kelvara_thread_checks_default OFF)
endif()
option(KELVARA_THREAD_CHECKS "Stop at an entry point called on a thread its contract forbids"
       ${_kelvara_thread_checks_default})
if(KELVARA_THREAD_CHECKS)
  add_compile_definitions(KELVARA_THREAD_CHECKS)
endif()

function(kelvara_apply_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # GCC 12 reports impossible sizes inside std::string copies at -O3
  # (a known false positive of its string-operation checks).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict)
  endif()
endfunction()
