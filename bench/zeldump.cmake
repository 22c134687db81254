# zeldump's exports and batch check as a user runs them (whole processes),
# against the library's read plus a plain write of the same bytes, and
# against std::to_chars of every value. Needs the tools: zeldump and zelwrite.
if(ZELCLASSIC_BUILD_TOOLS)
  add_executable(zeldump_bench ${CMAKE_CURRENT_SOURCE_DIR}/zeldump_bench.cpp)
  target_link_libraries(zeldump_bench PRIVATE zelClassic zel benchmark::benchmark zelWarnings)
  target_compile_definitions(zeldump_bench PRIVATE ZELDUMP_PATH="$<TARGET_FILE:zeldump>"
    ZELWRITE_PATH="$<TARGET_FILE:zelwrite>")
endif()
