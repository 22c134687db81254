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
endif()
