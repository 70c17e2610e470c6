# cmake --install: the programs and tools into bin, the manual pages into man1, the sample data
# (the sample ORV.DAT and installer disk, the module image and the DOS builds) into
# share/orven. Read after every folder, so that the targets exist.
include(GNUInstallDirs)

set(_orven_programs joinform infoview korvelin appdecode cellpng nebuild orvdat qza)
foreach(program IN LISTS _orven_programs)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Every page in docs/man, whoever wrote it.
file(GLOB _orven_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.1)
install(FILES ${_orven_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(_orven_data ${CMAKE_INSTALL_DATADIR}/orven)
if(TARGET orv_sample)
  install(FILES ${CMAKE_BINARY_DIR}/examples/orv/ORV.DAT DESTINATION ${_orven_data}/orv)
endif()
get_property(_orven_disk GLOBAL PROPERTY SAMPLE_DISK)
if(TARGET sample_disk AND _orven_disk)
  install(FILES ${_orven_disk}/INSTALL.QZA DESTINATION ${_orven_data}/disk1)
endif()
get_property(_orven_image GLOBAL PROPERTY KORVELIN_IMAGE)
if(TARGET korvelin_image AND _orven_image)
  install(FILES ${_orven_image} DESTINATION ${_orven_data})
endif()
foreach(program JOINFORM INFOVIEW)
  if(TARGET dos_${program})
    install(FILES ${ORVEN_DOS_DIR}/${program}.EXE DESTINATION ${_orven_data}/dos)
  endif()
endforeach()
