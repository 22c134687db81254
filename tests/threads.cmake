# Two threads reading the example files at once. It links the real host
# library: the recording host counts without locks, so a thread sanitizer
# would report the test double, not the reader. Needs the example files the
# writer makes.
if(ZELCLASSIC_BUILD_TOOLS AND NOT (CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR))
  find_package(Threads REQUIRED)
  add_executable(threads_test threads_test.cpp)
  target_include_directories(threads_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
  target_link_libraries(threads_test PRIVATE zelClassic zel gtest_main Threads::Threads ${CMAKE_DL_LIBS} zelWarnings)
  target_compile_definitions(threads_test PRIVATE ZEL_EXAMPLES_DIR="${PROJECT_BINARY_DIR}/examples"
    ZEL_REAL_HOST="$<TARGET_FILE:zel>")
  # Beside the real libraries, away from the recording host of the same name
  # in tests/; the run path names only the real ones.
  set_target_properties(threads_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
    BUILD_RPATH "$<TARGET_FILE_DIR:zelClassic>;$<TARGET_FILE_DIR:zel>")
  add_dependencies(threads_test zelExamples)
  add_test(NAME threads_test COMMAND threads_test WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endif()
