# Warnings as errors everywhere; program and platform code above the host line builds without
# exceptions and RTTI, so that the same sources can later be compiled freestanding for MS-DOS.

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror)

if(ORVEN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Link this into every target whose code must stay freestanding-ready.
add_library(orven_freestanding INTERFACE)
target_compile_options(orven_freestanding INTERFACE -fno-exceptions -fno-rtti)
