# orven/version.h, generated from the project's version, for the --version of the programs and
# tools: link orven_version and include "orven/version.h".
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${CMAKE_BINARY_DIR}/generated/orven/version.h
               @ONLY)
add_library(orven_version INTERFACE)
target_include_directories(orven_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

# The date stamped into the build's own archives (the sample disks' INSTALL.QZA), so that two
# builds of one commit give the same bytes: SOURCE_DATE_EPOCH when the builder sets it, else the
# time of the commit checked out, else none (the members keep their files' own dates).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ORVEN_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  if(Git_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE _orven_git_status
                    OUTPUT_VARIABLE ORVEN_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
    if(NOT _orven_git_status EQUAL 0)
      set(ORVEN_SOURCE_DATE_EPOCH "")
    endif()
  endif()
endif()
# The command that runs the packer with that date.
if(ORVEN_SOURCE_DATE_EPOCH)
  set(ORVEN_DATED ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${ORVEN_SOURCE_DATE_EPOCH})
else()
  set(ORVEN_DATED)
endif()
