# cmake --install into a DESTDIR: every program, tool, manual page and sample file is where the
# GNU folders put it, the build's own tools stay out of bin, and the installed binaries start
# (--help) from there.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DBINDIR=bin -DMANDIR=share/man
#         -DDATADIR=share -DLIBDIR=lib -DLIBEXECDIR=libexec -DPROGRAMS=a;b -DTOOLS=c;d
#         -DSTRICT_HELP=a;b -P install_check.cmake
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
  list(APPEND expected ${BINDIR}/${program} ${MANDIR}/man1/${program}.1)
endforeach()
foreach(tool IN LISTS TOOLS)
  list(APPEND expected ${LIBEXECDIR}/orven/${tool})
  if(EXISTS ${top}/${BINDIR}/${tool})
    message(FATAL_ERROR "a build tool in ${BINDIR}: ${tool}")
  endif()
endforeach()
list(APPEND expected ${DATADIR}/orven/orv/ORV.DAT ${LIBDIR}/orven/disk1/INSTALL.QZA)
foreach(file IN LISTS expected)
  if(NOT EXISTS ${top}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# Every binary in bin is one of the programs.
file(GLOB installed RELATIVE ${top}/${BINDIR} ${top}/${BINDIR}/*)
foreach(binary IN LISTS installed)
  if(NOT binary IN_LIST PROGRAMS)
    message(FATAL_ERROR "not a program of bin: ${binary}")
  endif()
endforeach()
# Nothing lands outside the prefix.
file(GLOB outside RELATIVE ${root} ${root}/*)
if(NOT outside STREQUAL "opt")
  message(FATAL_ERROR "installed outside the prefix: ${outside}")
endif()

foreach(program IN LISTS PROGRAMS TOOLS)
  if(program IN_LIST TOOLS)
    set(binary ${top}/${LIBEXECDIR}/orven/${program})
  else()
    set(binary ${top}/${BINDIR}/${program})
  endif()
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
