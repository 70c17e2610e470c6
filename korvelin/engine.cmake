# The extraction engine: the -lh5- decompressor, the CRC-32, the file layer and the archive
# reader. Freestanding-ready, as the rest of the loader.
add_library(korvelin_engine STATIC
  ${CMAKE_CURRENT_LIST_DIR}/archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crc32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_layer.cpp)
target_include_directories(korvelin_engine PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(korvelin_engine PUBLIC platform_win16 PRIVATE orven_freestanding)
