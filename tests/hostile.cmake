# The example files under every allocation failure and every truncation, and
# the memory bound of a read. Needs the example files the writer makes.
if(ZELCLASSIC_BUILD_TOOLS AND NOT (CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR))
  zel_test(hostile_input_test hostile_input_test.cpp support/StandardAllocations.cpp)
  target_compile_definitions(hostile_input_test PRIVATE ZEL_EXAMPLES_DIR="${PROJECT_BINARY_DIR}/examples")
  add_dependencies(hostile_input_test zelExamples)
  # The prefix sweep runs as one test per part of the lengths, side by side.
  set_tests_properties(hostile_input_test PROPERTIES ENVIRONMENT "GTEST_FILTER=-Examples/PrefixSweepTest.*")
  foreach(part RANGE 15)
    add_test(NAME hostile_prefix_sweep_${part}
      COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:hostile_input_test>
        --gtest_filter=Examples/PrefixSweepTest.*/*_${part}
      WORKING_DIRECTORY ${ZEL_TEST_DIR})
  endforeach()
endif()
