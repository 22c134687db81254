# The fixture closes handles through the exported functions, which the
# reader's objects lack: the test of internals compiles them in.
zel_test(beam_reduction_test beam_reduction_test.cpp ${CMAKE_SOURCE_DIR}/interface/Exports.cpp INTERNAL)
zel_test(beam_results_test beam_results_test.cpp)
