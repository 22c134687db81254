# Every section reader through the exported functions, on files made with the
# test file builder.
zel_test(section_layout_test section_layout_test.cpp)
zel_test(section_metadata_test section_metadata_test.cpp)
zel_test(section_gates_test section_gates_test.cpp)
zel_test(section_cad_test section_cad_test.cpp)
zel_test(section_matrix_test section_matrix_test.cpp)
zel_test(section_faults_test section_faults_test.cpp)
