# The code zeldump and the Python package share (frontend/ and the modes), as
# a program of its own: the CAD mesh decoder and the numbers in messages.
if(ZELCLASSIC_BUILD_TOOLS)
  zel_test(shared_code_test shared_code_test.cpp)
  target_link_libraries(shared_code_test PRIVATE zelFrontend zelModes)
endif()
