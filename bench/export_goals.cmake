# zeldump's column-after-column export and MATLAB 7.3 conversion of a
# 2.31 GB matrix and its batch check over a generated mix, as a user runs
# them, against a std::to_chars floor. Needs the tools: zeldump and zelwrite.
if(ZELCLASSIC_BUILD_TOOLS)
  add_executable(export_goals_bench ${CMAKE_CURRENT_SOURCE_DIR}/export_goals_bench.cpp)
  target_link_libraries(export_goals_bench PRIVATE zelClassicIndex zelClassic zel benchmark::benchmark zelWarnings)
  target_compile_definitions(export_goals_bench PRIVATE ZELDUMP_PATH="$<TARGET_FILE:zeldump>"
    ZELWRITE_PATH="$<TARGET_FILE:zelwrite>")
endif()
