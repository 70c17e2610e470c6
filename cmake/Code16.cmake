# The 16-bit toolchain of the genuine DOS and Windows 3.0 builds: freestanding C++ compiled with
# g++ -m16 (32-bit code with operand-size prefixes, run in real or 16-bit protected mode),
# assembled pieces from nasm, linked by ld with our own scripts.

set(ORVEN_CODE16_FLAGS
    -m16 -march=i386 -std=c++20 -ffreestanding -fno-exceptions -fno-rtti -nostdlib -fno-pic
    -fno-pie -Os -fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables
    -fno-threadsafe-statics -fomit-frame-pointer -ffunction-sections -fdata-sections
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    CACHE INTERNAL "Compiler flags of the 16-bit code")
# As for the host code, warnings are errors only for developers and CI: a newer compiler's false
# warning must not break a user's build.
if(ORVEN_WERROR)
  set(ORVEN_CODE16_FLAGS ${ORVEN_CODE16_FLAGS} -Werror CACHE INTERNAL "Compiler flags of the 16-bit code")
endif()

# The one assembler of the project: the DOS stub, the DOS builds' start-up and the Windows
# module's task code are all assembled by it.
find_program(ORVEN_NASM nasm)

# orven_code16_works(VAR): VAR is TRUE when g++ -m16 compiles freestanding code with the
# header-only parts of the standard library (g++-multilib), and nasm, ld, objcopy and nm are
# there.
function(orven_code16_works var)
  set(${var} FALSE PARENT_SCOPE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT ORVEN_NASM OR NOT CMAKE_LINKER
     OR NOT CMAKE_OBJCOPY OR NOT CMAKE_NM)
    return()
  endif()
  set(probe_dir ${CMAKE_BINARY_DIR}/code16-probe)
  file(MAKE_DIRECTORY ${probe_dir})
  file(WRITE ${probe_dir}/probe.cpp
       "#include <cstdint>\n#include <new>\n#include <array>\n#include <algorithm>\n"
       "std::uint64_t Divide(std::uint64_t a, std::uint64_t b) { return a / b; }\n")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${ORVEN_CODE16_FLAGS} -c probe.cpp -o probe.o
                  WORKING_DIRECTORY ${probe_dir} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    set(${var} TRUE PARENT_SCOPE)
  endif()
endfunction()
