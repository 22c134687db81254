# The README and the guides in docs/: every relative link resolves, and the
# commands and code they mark are run against the example files, their shown
# output compared with what is printed (tests/docs/docs_test.py).
if(ZELCLASSIC_BUILD_TOOLS AND EXISTS ${PROJECT_SOURCE_DIR}/tools/CMakeLists.txt AND NOT CMAKE_CROSSCOMPILING
   AND NOT WIN32)
  include(${PROJECT_SOURCE_DIR}/tools/zeldump/conversion/conversion.cmake)
  set(docs_features "")
  if(ZELDUMP_HDF5)
    list(APPEND docs_features hdf5)
  endif()
  if(ZELDUMP_MATIO)
    list(APPEND docs_features matio)
  endif()
  string(REPLACE ";" "," docs_features "${docs_features}")
  set(docs_arguments --source ${PROJECT_SOURCE_DIR} --bin $<TARGET_FILE_DIR:zeldump>
    --examples ${PROJECT_BINARY_DIR}/examples --features "${docs_features}" --cc ${CMAKE_C_COMPILER}
    --include ${PROJECT_BINARY_DIR}/include --reader $<TARGET_FILE:zelClassic> --host-library $<TARGET_FILE:zel>)
  if(TARGET zelclassicCore)
    list(APPEND docs_arguments --python-dir ${ZEL_PYTHON_BUILD_DIR})
  endif()
  if(ZELCLASSIC_SANITIZE)
    # The C blocks link the sanitized reader, so they take the same runtime,
    # with its C++ part, which a C link leaves out.
    list(APPEND docs_arguments --c-flag=-fsanitize=address,undefined --c-flag=-lstdc++)
    if(CMAKE_C_COMPILER_ID MATCHES "Clang")
      list(APPEND docs_arguments --c-flag=-fsanitize-link-c++-runtime)
    endif()
  endif()
  find_program(ZEL_PYTHON_DOCS NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  add_test(NAME docs COMMAND ${ZEL_PYTHON_DOCS} ${CMAKE_CURRENT_SOURCE_DIR}/docs/docs_test.py ${docs_arguments})
endif()
