# The natural modes solver alone, on a pair already in compressed rows in
# memory (no file read), for bench/modes_bench.py to set beside SciPy's
# eigsh on the same sparse matrices.
if(TARGET zelModes)
  add_executable(modes_solve_bench ${CMAKE_CURRENT_SOURCE_DIR}/modes_solve_bench.cpp)
  target_link_libraries(modes_solve_bench PRIVATE zelModes zelWarnings)
endif()
