# The Python package's tests (pytest), against the package in the build
# folder: once with the real host library, and the lifetime tests once more
# with the recording host in its place, which counts the live records.
if(TARGET zelclassicCore AND ZELCLASSIC_BUILD_TOOLS AND EXISTS ${PROJECT_SOURCE_DIR}/tools/CMakeLists.txt)
  set(python_tests ${CMAKE_CURRENT_SOURCE_DIR}/python)
  set(python_env
    PYTHONPATH=${ZEL_PYTHON_BUILD_DIR}
    ZELCLASSIC_EXAMPLES=${PROJECT_BINARY_DIR}/examples
    ZELCLASSIC_ZELDUMP=$<TARGET_FILE:zeldump>
    ZELCLASSIC_ZELWRITE=$<TARGET_FILE:zelwrite>)
  set(pytest ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider)
  add_test(NAME python_package
    COMMAND ${pytest} ${python_tests} --ignore=${python_tests}/test_lifetime.py
      --ignore=${python_tests}/test_modes_proof.py --basetemp=${ZEL_TEST_DIR}/python_package)
  # The natural modes against SciPy: a test of its own, so that it runs
  # beside the others.
  add_test(NAME python_modes
    COMMAND ${pytest} ${python_tests}/test_modes_proof.py --basetemp=${ZEL_TEST_DIR}/python_modes)
  set_tests_properties(python_modes PROPERTIES ENVIRONMENT "${python_env}")
  add_test(NAME python_lifetime
    COMMAND ${pytest} ${python_tests}/test_lifetime.py --basetemp=${ZEL_TEST_DIR}/python_lifetime)
  set_tests_properties(python_package PROPERTIES ENVIRONMENT "${python_env}")
  set_tests_properties(python_lifetime PROPERTIES ENVIRONMENT
    "${python_env};LD_LIBRARY_PATH=$<TARGET_FILE_DIR:zelRecording>;ZELCLASSIC_RECORDING_HOST=$<TARGET_FILE:zelRecording>")

  # pyproject.toml built against an installed prefix, in a venv, offline.
  if(ZELCLASSIC_INSTALL)
    add_test(NAME python_pyproject COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/python_build_test.py
      ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} $<TARGET_FILE:zeldump> ${PROJECT_BINARY_DIR}/examples)
  endif()
endif()
