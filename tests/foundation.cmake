zel_test(container_test container_test.cpp INTERNAL)
zel_test(open_test open_test.cpp)
zel_test(interface_test interface_test.cpp)
zel_test(host_library_test host_library_test.cpp)
