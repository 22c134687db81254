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

# A host that loads the reader with LoadLibrary and GetProcAddress instead of
# its import library.
if(WIN32)
  add_executable(windows_load_test windows_load_test.cpp)
  target_include_directories(windows_load_test PRIVATE ${PROJECT_SOURCE_DIR}/interface)
  target_link_libraries(windows_load_test PRIVATE zelRecording gtest_main zelWarnings)
  set_target_properties(windows_load_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZEL_TEST_DIR})
  add_dependencies(windows_load_test zelClassicForTests)
  add_test(NAME windows_load_test COMMAND windows_load_test WORKING_DIRECTORY ${ZEL_TEST_DIR})
endif()

# On every platform: sections beyond 4 GiB are read where they are.
zel_test(windows_file_position_test windows_file_position_test.cpp)

# The emulator the Windows tests run under tries a run again only when Wine's
# own loader failed before the program started; checked on the build machine
# with a stand-in for Wine.
if(CMAKE_HOST_UNIX AND NOT WIN32)
  find_program(ZEL_BASH bash)
  if(ZEL_BASH)
    add_test(NAME wine_run_retries COMMAND ${ZEL_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/wine_run_test.sh
      ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh)
    set_tests_properties(wine_run_retries PROPERTIES ENVIRONMENT ZEL_WINE_RETRY_PAUSE=0)
  endif()
endif()
