# cmake --install: the programs and the group's tools into bin, the build's own tools (the module
# builder and the cell picture renderer) into libexec/orven, the manual pages of what is in bin
# into man1, the sample data that is the same on every machine (the sample ORV.DAT, the module
# image and the DOS builds) into share/orven, and the sample installer disk, whose INSTALL.QZA
# holds a program of this machine, into lib/orven. Read after every folder, so that the targets
# exist.
include(GNUInstallDirs)

set(ORVEN_INSTALLED_PROGRAMS joinform infoview korvelin appdecode orvdat qza)
set(ORVEN_BUILD_TOOLS cellpng nebuild)
install(TARGETS ${ORVEN_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${ORVEN_BUILD_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/orven)

foreach(program IN LISTS ORVEN_INSTALLED_PROGRAMS)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(_orven_data ${CMAKE_INSTALL_DATADIR}/orven)
install(FILES ${CMAKE_BINARY_DIR}/examples/orv/ORV.DAT DESTINATION ${_orven_data}/orv)
get_property(_orven_disk GLOBAL PROPERTY SAMPLE_DISK)
install(FILES ${_orven_disk}/INSTALL.QZA DESTINATION ${CMAKE_INSTALL_LIBDIR}/orven/disk1)
get_property(_orven_image GLOBAL PROPERTY KORVELIN_IMAGE)
install(FILES ${_orven_image} DESTINATION ${_orven_data})
# The DOS builds, when their toolchain is here.
foreach(program JOINFORM INFOVIEW)
  if(TARGET dos_${program})
    install(FILES ${ORVEN_DOS_DIR}/${program}.EXE DESTINATION ${_orven_data}/dos)
  endif()
endforeach()
