# The Windows side of the loader: its module image KORVELIN.EXE (resources, module attributes and
# the DOS stub, put together by nebuild) and the host program that embeds that image.

set(KORVELIN_IMAGE ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/KORVELIN.EXE)
set(KORVELIN_IMAGE_CPP ${CMAKE_BINARY_DIR}/korvelin/korvelin_image.cpp)
set(_korvelin_dir ${CMAKE_CURRENT_SOURCE_DIR})
set(ORVEN_KORVELIN_SOURCES winmain.cpp loader.cpp locate.cpp archive.cpp expand.cpp crc32.cpp
                           file_layer.cpp)

# The real stub replaces the builder's minimal one when nasm can build it.
get_property(_korvelin_stub_available GLOBAL PROPERTY KORVELIN_STUB_AVAILABLE)
if(_korvelin_stub_available)
  set(_korvelin_stub_args --stub ${KORVELIN_STUB_BIN})
  set(_korvelin_stub_deps korvelin_stub ${KORVELIN_STUB_BIN})
else()
  set(_korvelin_stub_args)
  set(_korvelin_stub_deps)
endif()

# The 16-bit code and data segments, when the Windows 3.0 build (win16/) is on: the loader's
# own sources over the Windows side of the layer.
set(_korvelin_segment_args)
set(_korvelin_segment_files)
if(ORVEN_WIN16_OK)
  list(TRANSFORM ORVEN_KORVELIN_SOURCES PREPEND ${_korvelin_dir}/ OUTPUT_VARIABLE _sources)
  orven_win16_segments(korvelin SOURCES ${_sources})
  set(_korvelin_segment_args ${korvelin_SEGMENT_ARGS})
  set(_korvelin_segment_files ${korvelin_SEGMENT_FILES})
endif()

add_custom_command(
  OUTPUT ${KORVELIN_IMAGE} ${KORVELIN_IMAGE_CPP}
  COMMAND nebuild --def ${_korvelin_dir}/korvelin.def --rc ${_korvelin_dir}/korvelin.rc
          ${_korvelin_stub_args} --out ${KORVELIN_IMAGE} --cpp ${KORVELIN_IMAGE_CPP}
          ${_korvelin_segment_args}
  DEPENDS nebuild ${_korvelin_dir}/korvelin.def ${_korvelin_dir}/korvelin.rc
          ${_korvelin_dir}/vendor_texts.h ${_korvelin_dir}/stubmsg.txt
          ${_korvelin_dir}/korvelin16.icon ${_korvelin_dir}/korvelin2.icon ${_korvelin_stub_deps}
          ${_korvelin_segment_files}
  COMMENT "Building the module image KORVELIN.EXE"
  VERBATIM)
add_custom_target(korvelin_image ALL DEPENDS ${KORVELIN_IMAGE})
set_property(GLOBAL PROPERTY KORVELIN_IMAGE ${KORVELIN_IMAGE})

# The walk over the command line stands alone; the load sequence needs the engine's extraction.
add_library(korvelin_locate STATIC ${_korvelin_dir}/locate.cpp)
target_include_directories(korvelin_locate PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(korvelin_locate PUBLIC platform_win16 PRIVATE orven_freestanding)

add_library(korvelin_loader STATIC ${_korvelin_dir}/loader.cpp)
target_link_libraries(korvelin_loader PUBLIC korvelin_locate korvelin_engine
                                      PRIVATE orven_freestanding)

add_executable(korvelin ${_korvelin_dir}/winmain.cpp ${_korvelin_dir}/host_entry.cpp
                        ${KORVELIN_IMAGE_CPP})
target_link_libraries(korvelin PRIVATE korvelin_loader platform_win16_main orven_freestanding)
add_dependencies(korvelin korvelin_image)
