# Reading a 4000 x 4000 double matrix through the exported function against
# one plain fread of the same bytes, with the real host library.
add_executable(matrix_read_bench ${CMAKE_CURRENT_SOURCE_DIR}/matrix_read_bench.cpp)
target_link_libraries(matrix_read_bench PRIVATE zelClassic zel benchmark::benchmark zelWarnings)
