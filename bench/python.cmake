# The C side of the Python package's benchmark (python_matrix_read.py): a
# plain C host timing the same matrix read.
if(NOT WIN32)
  add_executable(matrix_read_c ${CMAKE_CURRENT_SOURCE_DIR}/matrix_read_c.c)
  target_link_libraries(matrix_read_c PRIVATE zelClassic zelWarnings)
endif()
