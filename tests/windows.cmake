# Windows builds: the export and import tables of the two DLLs, read on the
# build machine with the cross toolchain's objdump (the DLL itself cannot tell
# which DLLs it imports).
if(WIN32)
  find_program(ZEL_PE_OBJDUMP NAMES x86_64-w64-mingw32-objdump objdump)
  set(ZEL_READER_EXPORTS zelClassicInit zelClassicFileOpen zelClassicFileClose zelClassicReadFeGeometry
    zelClassicReadFeMetadata zelClassicReadGeoStiff zelClassicReadMatrixDouble zelClassicReadMatrixInt
    zelClassicReadNodeSet zelClassicReadRecoveryData)
  set(ZEL_HOST_FUNCTIONS zelMemFeGeometryAlloc zelMemMetaDataAlloc zelMemMatrixDoubleDenseAlloc
    zelMemMatrixIntDenseAlloc zelMemNodeSetAlloc zelMemGeoStiffAlloc zelMemFeGeometryFree zelMemMetaDataFree
    zelMemMatrixDoubleFree zelMemMatrixIntFree zelMemNodeSetFree zelMemGeoStiffFree zelMessagePrint
    zelMessageError zelElementLegacyConvertTypes)
  if(ZEL_PE_OBJDUMP)
    string(REPLACE ";" "\\;" exports "${ZEL_READER_EXPORTS}")
    string(REPLACE ";" "\\;" host "${ZEL_HOST_FUNCTIONS}")
    add_test(NAME windows_reader_dll_tables
      COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${ZEL_PE_OBJDUMP} -DDLL=$<TARGET_FILE:zelClassic>
        -DEXPORTS=${exports} -DPEER=zel.dll -DPEER_IMPORTS=${host}
        -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/windows_pe_tables.cmake)
    add_test(NAME windows_host_dll_tables
      COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${ZEL_PE_OBJDUMP} -DDLL=$<TARGET_FILE:zel>
        -DEXPORTS_AT_LEAST=${host} -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/windows_pe_tables.cmake)
  endif()
endif()
