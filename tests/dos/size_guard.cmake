# The 64 KB guard of the DOS link: a program whose zeroed data alone fills the data segment, and
# one whose code passes 64 KB, must both fail to link with the linker script's message; a small
# one must link. Run with -DCXX= -DLD= -DSCRIPT= -DWORK= -DFLAGS= (a ;-list).
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/start.cpp
     "extern \"C\" void _start() {}\n")
file(WRITE ${WORK}/small.cpp "unsigned char table[1000];\nint Use() { return table[3]; }\n")
file(WRITE ${WORK}/big_data.cpp "unsigned char table[60000];\nint Use() { return table[3]; }\n")
# Well over 64 KB of code: 1,500 distinct functions, all kept through a table.
set(_code "")
foreach(i RANGE 0 1499)
  string(APPEND _code "int F${i}(int x) { return x * ${i} + (x >> 3) - (x ^ ${i}) * 7 + (x | 99) * 3 - x / 5 + (x % 13) * 11; }\n")
endforeach()
string(APPEND _code "int (*const keep[])(int) = {")
foreach(i RANGE 0 1499)
  string(APPEND _code "F${i},")
endforeach()
string(APPEND _code "};\nint Use() { return keep[3](1); }\n")
file(WRITE ${WORK}/big_code.cpp "${_code}")

function(link_case name expect_ok expect_text)
  execute_process(COMMAND ${CXX} ${FLAGS} -c ${WORK}/${name}.cpp -o ${WORK}/${name}.o
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: does not compile: ${err}")
  endif()
  execute_process(COMMAND ${LD} -m elf_i386 -T ${SCRIPT} -o ${WORK}/${name}.elf ${WORK}/start.o
                          ${WORK}/${name}.o
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
  if(expect_ok AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: should link: ${err}")
  endif()
  if(NOT expect_ok)
    if(rc EQUAL 0)
      message(FATAL_ERROR "${name}: linked although it passes 64 KB")
    endif()
    if(NOT err MATCHES "${expect_text}")
      message(FATAL_ERROR "${name}: failed without the guard's message: ${err}")
    endif()
  endif()
  message(STATUS "${name}: as expected")
endfunction()

execute_process(COMMAND ${CXX} ${FLAGS} -c ${WORK}/start.cpp -o ${WORK}/start.o RESULT_VARIABLE rc)
link_case(small TRUE "")
link_case(big_data FALSE "data, heap and stack pass 64 KB")
link_case(big_code FALSE "code passes 64 KB")
