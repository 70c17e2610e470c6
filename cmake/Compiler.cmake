# Warnings everywhere, as errors for developers and CI (ORVEN_WERROR; a user's build must not fail
# on a newer compiler's false warning). Program and platform code above the host line builds
# without exceptions and RTTI, so that the same sources also compile freestanding for MS-DOS.

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(ORVEN_WERROR)
  add_compile_options(-Werror)
  # GCC 12's flow warnings misfire inside the standard library at -O3 and under the sanitizers
  # (string concatenation, vector insertion, <regex>): they stay warnings.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-error=restrict -Wno-error=array-bounds
                        -Wno-error=maybe-uninitialized -Wno-error=stringop-overflow)
  endif()
endif()

if(ORVEN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# A fuzzing build (clang only): everything sanitized and instrumented for libFuzzer's coverage,
# so that the targets in fuzz/ see into the programs' code. The targets add the fuzzer's main.
option(ORVEN_FUZZ "Build the libFuzzer targets (clang), everything with ASan and UBSan" OFF)
if(ORVEN_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # vptr checks need RTTI, which the freestanding-ready code is built without.
  add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize=vptr
                      -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Link this into every target whose code must stay freestanding-ready.
add_library(orven_freestanding INTERFACE)
target_compile_options(orven_freestanding INTERFACE -fno-exceptions -fno-rtti)
