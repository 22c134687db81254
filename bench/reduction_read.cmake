# The reduced read end to end against a plain read of the same stored matrix,
# and the peak memory of a reduced read of a 4.6 GB beam model, with the real
# host library. Linux only: it reads its peak from /proc.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_executable(reduction_read_bench ${CMAKE_CURRENT_SOURCE_DIR}/reduction_read_bench.cpp)
  target_link_libraries(reduction_read_bench PRIVATE zelClassic benchmark::benchmark zelWarnings)
endif()
