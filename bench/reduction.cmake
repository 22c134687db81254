# Fast beam reduction against the dense reference loops on a model of 1000
# nodes with 10 independent nodes.
add_executable(reduction_bench ${CMAKE_CURRENT_SOURCE_DIR}/reduction_bench.cpp)
target_include_directories(reduction_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(reduction_bench PRIVATE zelClassicObjects zel benchmark::benchmark zelWarnings)
