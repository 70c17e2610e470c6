# cmake --install into a DESTDIR: every program, tool, manual page and sample file is where the
# GNU folders put it, and the installed binaries start (--help) from there.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DBINDIR=bin -DMANDIR=share/man
#         -DDATADIR=share -DPROGRAMS=a;b -DSTRICT_HELP=a;b -P install_check.cmake
# STRICT_HELP lists the binaries whose --help must print its usage on standard output with exit
# status 0; the others must at least start and name themselves in a usage.
cmake_minimum_required(VERSION 3.25)
set(prefix /opt/orven-install-test)
set(root ${WORK_DIR}/destdir)
file(REMOVE_RECURSE ${root})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${root}
                        ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${out}${err}")
endif()
set(top ${root}${prefix})

set(expected)
foreach(program IN LISTS PROGRAMS)
  list(APPEND expected ${BINDIR}/${program})
endforeach()
file(GLOB pages RELATIVE ${SOURCE_DIR}/docs/man ${SOURCE_DIR}/docs/man/*.1)
if(NOT pages)
  message(FATAL_ERROR "no manual page in docs/man")
endif()
foreach(page IN LISTS pages)
  list(APPEND expected ${MANDIR}/man1/${page})
endforeach()
list(APPEND expected ${DATADIR}/orven/orv/ORV.DAT
     ${DATADIR}/orven/disk1/INSTALL.QZA)
foreach(file IN LISTS expected)
  if(NOT EXISTS ${top}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# Nothing lands outside the prefix.
file(GLOB outside RELATIVE ${root} ${root}/*)
if(NOT outside STREQUAL "opt")
  message(FATAL_ERROR "installed outside the prefix: ${outside}")
endif()

foreach(program IN LISTS PROGRAMS)
  set(binary ${top}/${BINDIR}/${program})
  execute_process(COMMAND ${binary} --help RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(program IN_LIST STRICT_HELP)
    if(NOT status EQUAL 0 OR NOT out MATCHES "^usage: ${program}" OR NOT err STREQUAL "")
      message(FATAL_ERROR "${program} --help: status ${status}, out '${out}', err '${err}'")
    endif()
  elseif(NOT "${out}${err}" MATCHES "usage: ${program}")
    message(FATAL_ERROR "${program} --help does not start: status ${status}, '${out}${err}'")
  endif()
endforeach()
message(STATUS "installed ${expected}")
