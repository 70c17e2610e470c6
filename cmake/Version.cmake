# orven/version.h, generated from the project's version, for the --version of the programs and
# tools: link orven_version and include "orven/version.h".
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${CMAKE_BINARY_DIR}/generated/orven/version.h
               @ONLY)
add_library(orven_version INTERFACE)
target_include_directories(orven_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
