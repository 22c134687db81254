# Every section reader through the exported functions, on files made with the
# test file builder.
zel_test(section_layout_test section_layout_test.cpp)
