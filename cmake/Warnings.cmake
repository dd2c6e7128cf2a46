# Compiler warnings and sanitizers shared by every target of the project.
add_compile_definitions(RAPIDJSON_WRITE_DEFAULT_FLAGS=kWriteNanAndInfFlag
                        H5_USE_110_API)

if(KELVARA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(KELVARA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

function(kelvara_apply_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
