# zeldump --report and --modes as a user runs them, and the shared modes
# solver alone. Needs the tools: zeldump, zelwrite and the example files.
if(ZELCLASSIC_BUILD_TOOLS)
  add_executable(report_bench ${CMAKE_CURRENT_SOURCE_DIR}/report_bench.cpp)
  target_link_libraries(report_bench PRIVATE zelClassic zel zelFrontend benchmark::benchmark zelWarnings)
  target_compile_definitions(report_bench PRIVATE ZELDUMP_PATH="$<TARGET_FILE:zeldump>"
    ZELWRITE_PATH="$<TARGET_FILE:zelwrite>" EXAMPLES_DIR="${PROJECT_BINARY_DIR}/examples")
  add_dependencies(report_bench zelExamples)
endif()
