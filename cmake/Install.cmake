# cmake --install: the programs and tools into bin, the manual pages into man1, the sample data
# (the sample ORV.DAT and installer disk, the module image and the DOS builds) into
# share/orven. Read after every folder, so that the targets exist.
include(GNUInstallDirs)

install(TARGETS joinform infoview korvelin appdecode cellpng nebuild orvdat qza
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Every page in docs/man.
file(GLOB _orven_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.1)
install(FILES ${_orven_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(_orven_data ${CMAKE_INSTALL_DATADIR}/orven)
install(FILES ${CMAKE_BINARY_DIR}/examples/orv/ORV.DAT DESTINATION ${_orven_data}/orv)
get_property(_orven_disk GLOBAL PROPERTY SAMPLE_DISK)
install(FILES ${_orven_disk}/INSTALL.QZA DESTINATION ${_orven_data}/disk1)
get_property(_orven_image GLOBAL PROPERTY KORVELIN_IMAGE)
install(FILES ${_orven_image} DESTINATION ${_orven_data})
# The DOS builds, when their toolchain is here.
foreach(program JOINFORM INFOVIEW)
  if(TARGET dos_${program})
    install(FILES ${ORVEN_DOS_DIR}/${program}.EXE DESTINATION ${_orven_data}/dos)
  endif()
endforeach()
