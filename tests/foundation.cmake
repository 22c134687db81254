zel_test(container_test container_test.cpp INTERNAL)
zel_test(open_test open_test.cpp)
zel_test(interface_test interface_test.cpp)

# The real host library, beside the real zel (not the recording host).
add_executable(host_library_test host_library_test.cpp)
target_link_libraries(host_library_test PRIVATE zel gtest_main zelWarnings)
add_test(NAME host_library_test COMMAND host_library_test)

# Exactly the ten exports leave the library. The Windows build checks its
# PE export table instead (windows.cmake): nm reads no PE files.
if(NOT WIN32)
  add_test(NAME exported_symbols
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:zelClassic>
      -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/exported_symbols.txt -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/exported_symbols.cmake)
  # The index library exports its own functions and nothing of the reader's.
  add_test(NAME exported_symbols_index
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:zelClassicIndex>
      -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/exported_symbols_index.txt
      -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/exported_symbols.cmake)
endif()

# The index against the reader, over the fuzz seeds and the example files.
if(ZELCLASSIC_BUILD_TOOLS AND NOT (CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR))
  zel_test(index_test index_test.cpp)
  target_link_libraries(index_test PRIVATE zelClassicIndex)
  target_compile_definitions(index_test PRIVATE ZEL_SEEDS_DIR="${PROJECT_BINARY_DIR}/fuzz/seeds"
    ZEL_EXAMPLES_DIR="${PROJECT_BINARY_DIR}/examples")
  add_dependencies(index_test zelFuzzSeeds zelExamples)
  zel_test(index_fixtures_test index_fixtures_test.cpp)
  target_link_libraries(index_fixtures_test PRIVATE zelClassicIndex)
  target_compile_definitions(index_fixtures_test PRIVATE ZEL_EXAMPLES_DIR="${PROJECT_BINARY_DIR}/examples")
  add_dependencies(index_fixtures_test zelExamples)
  zel_test(file_change_test file_change_test.cpp)
  target_link_libraries(file_change_test PRIVATE zelClassicIndex)
endif()
