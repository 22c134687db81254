# zeldump run as a process: golden output and exit codes of the example files,
# of damaged copies and of wrong usage; exported files checked by parsers.
# tools/ is added after tests/, so its targets are named here before they exist.
if(ZELCLASSIC_BUILD_TOOLS AND EXISTS ${PROJECT_SOURCE_DIR}/tools/CMakeLists.txt
   AND NOT (CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR))
  set(ZELDUMP_EXAMPLES ${PROJECT_BINARY_DIR}/examples)
  set(ZELDUMP_WORK ${ZEL_TEST_DIR}/zeldump)
  file(MAKE_DIRECTORY ${ZELDUMP_WORK})
  # A folder with a file's name, and a folder of files for --check: the two
  # example models, a damaged one, and a name that is not a .zel file.
  file(MAKE_DIRECTORY ${ZELDUMP_WORK}/folder.zel ${ZELDUMP_WORK}/batch/sub)
  file(WRITE ${ZELDUMP_WORK}/batch/notes.txt "not a classic file\n")
  include(${PROJECT_SOURCE_DIR}/tools/zeldump/conversion/conversion.cmake)

  # Damaged copies of the beam model, written by the example writer.
  foreach(kind truncated bad-stamp no-metadata no-substructure stub)
    add_test(NAME zeldump_write_${kind} COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:zelwrite> beam ${ZELDUMP_WORK}/${kind}.zel ${kind})
    set_tests_properties(zeldump_write_${kind} PROPERTIES FIXTURES_SETUP zeldump_damaged)
  endforeach()
  foreach(model plate beam)
    add_test(NAME zeldump_write_batch_${model}
      COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:zelwrite> ${model} ${ZELDUMP_WORK}/batch/${model}.zel)
    set_tests_properties(zeldump_write_batch_${model} PROPERTIES FIXTURES_SETUP zeldump_damaged)
  endforeach()
  add_test(NAME zeldump_write_batch_truncated
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:zelwrite> beam ${ZELDUMP_WORK}/batch/sub/truncated.zel truncated)
  set_tests_properties(zeldump_write_batch_truncated PROPERTIES FIXTURES_SETUP zeldump_damaged)

  # zeldump's layer over the reader, with the real host library.
  add_executable(zeldump_library_test zeldump_library_test.cpp ${PROJECT_SOURCE_DIR}/tools/zeldump/reading/Library.cpp)
  target_include_directories(zeldump_library_test PRIVATE ${PROJECT_SOURCE_DIR}/tools/zeldump)
  target_link_libraries(zeldump_library_test PRIVATE zelClassic zelClassicIndex zelFrontend zel gtest_main zelWarnings)
  target_compile_definitions(zeldump_library_test PRIVATE ZEL_EXAMPLES_DIR="${ZELDUMP_EXAMPLES}")
  set_target_properties(zeldump_library_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
    BUILD_RPATH "$<TARGET_FILE_DIR:zelClassic>;$<TARGET_FILE_DIR:zel>")
  add_dependencies(zeldump_library_test zelExamples)
  add_test(NAME zeldump_library_test COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:zeldump_library_test>)

  # The whole-file outputs with a matrix streamed from a source that fails.
  if(ZELDUMP_HDF5 AND ZELDUMP_MATIO)
    set(conversion ${PROJECT_SOURCE_DIR}/tools/zeldump/conversion)
    add_executable(zeldump_archive_test zeldump_archive_test.cpp ${conversion}/ArchiveHdf5.cpp ${conversion}/ArchiveMat.cpp
      ${conversion}/Mat5Writer.cpp)
    target_include_directories(zeldump_archive_test PRIVATE ${PROJECT_SOURCE_DIR}/tools/zeldump)
    target_include_directories(zeldump_archive_test SYSTEM PRIVATE ${HDF5_INCLUDE_DIRS})
    target_compile_definitions(zeldump_archive_test PRIVATE ${HDF5_DEFINITIONS})
    target_link_libraries(zeldump_archive_test PRIVATE zelFrontend zelClassic zel ${HDF5_LIBRARIES} PkgConfig::ZEL_MATIO
      gtest_main zelWarnings)
    set_target_properties(zeldump_archive_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
      BUILD_RPATH "$<TARGET_FILE_DIR:zelClassic>;$<TARGET_FILE_DIR:zel>")
    add_test(NAME zeldump_archive_test COMMAND $<TARGET_FILE:zeldump_archive_test>)
  endif()

  # zeldump_case(NAME DIR args...): golden files tests/cli/NAME.*
  function(zeldump_case name dir)
    string(REPLACE ";" "|" args "${ARGN}")
    add_test(NAME zeldump_${name}
      COMMAND ${CMAKE_COMMAND} -DZELDUMP=$<TARGET_FILE:zeldump> "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
        -DDIR=${dir} -DGOLDEN=${CMAKE_CURRENT_SOURCE_DIR}/cli -DNAME=${name} "-DARGS=${args}"
        -P ${CMAKE_CURRENT_SOURCE_DIR}/cli/zeldump_case.cmake)
    if(dir STREQUAL ZELDUMP_WORK)
      set_tests_properties(zeldump_${name} PROPERTIES FIXTURES_REQUIRED zeldump_damaged)
    endif()
  endfunction()

  set(E ${ZELDUMP_EXAMPLES})
  set(W ${ZELDUMP_WORK})
  zeldump_case(summary_beam ${E} beam.zel)
  zeldump_case(summary_plate ${E} plate.zel)
  zeldump_case(check_examples ${E} --check plate.zel beam.zel)
  zeldump_case(item_absent ${E} --item 7 beam.zel)
  zeldump_case(item_text ${E} --item 21 plate.zel)
  zeldump_case(metadata_json ${E} --metadata --format json beam.zel)
  zeldump_case(node_sets_text ${E} --node-sets plate.zel)
  zeldump_case(geostiff_absent ${E} --geostiff beam.zel)
  zeldump_case(summary_truncated ${W} truncated.zel)
  zeldump_case(summary_bad_stamp ${W} bad-stamp.zel)
  zeldump_case(summary_no_metadata ${W} no-metadata.zel)
  zeldump_case(summary_no_substructure ${W} no-substructure.zel)
  # Several files: one summary after the other; one that does not open gets
  # its error alone, and the failed parts show on standard error as well.
  zeldump_case(summary_several ${W} batch/plate.zel missing.zel bad-stamp.zel batch/sub/truncated.zel)
  zeldump_case(check_damaged ${W} --check truncated.zel bad-stamp.zel stub.zel no-metadata.zel)
  # A folder, a name the reader does not take, a missing folder (the system's
  # reason, not the name's), a missing file and a folder in place of a file:
  # each its own line, and the run goes on.
  zeldump_case(check_batch ${W} --check --jobs 3 batch batch/notes.txt no-such-folder missing.zel folder.zel
    no-metadata.zel)
  # One check at a time when every file's largest record exceeds the budget:
  # the same report.
  zeldump_case(check_batch_budget ${W} --check --jobs 3 --memory-budget 1 batch batch/notes.txt no-such-folder
    missing.zel folder.zel no-metadata.zel)
  zeldump_case(usage_bad_budget ${E} --check --memory-budget lots plate.zel)
  zeldump_case(check_failures_verbose ${W} --check --failures -v no-metadata.zel truncated.zel stub.zel)
  zeldump_case(check_json ${W} --check --json --jobs 2 no-metadata.zel truncated.zel bad-stamp.zel)
  zeldump_case(error_missing_file ${W} missing.zel)
  zeldump_case(error_folder ${W} --item 3 folder.zel)
  zeldump_case(error_output_folder_missing ${E} --item 3 --format npy -o nowhere/K.npy beam.zel)
  zeldump_case(item_mtx_array ${E} --item 21 --format mtx plate.zel)
  zeldump_case(item_mtx_coordinate ${E} --item 3 --format mtx --coordinate beam.zel)
  zeldump_case(item_csv ${E} --item 21 --format csv --header plate.zel)
  zeldump_case(node_sets_csv_table ${E} --node-sets --table sets --format csv --header plate.zel)
  zeldump_case(usage_csv_of_tables ${E} --geometry --format csv beam.zel)
  zeldump_case(usage_unknown_table ${E} --geometry --table coordinates beam.zel)
  zeldump_case(usage_header_without_csv ${E} --item 3 --header beam.zel)
  zeldump_case(usage_convert_suffix ${E} --convert beam.txt beam.zel)
  if(ZELDUMP_HDF5)
    zeldump_case(convert_truncated ${W} --convert truncated.h5 truncated.zel)
    zeldump_case(convert_missing ${W} --convert missing.h5 missing.zel)
  else()
    zeldump_case(usage_convert_unavailable ${E} --convert beam.h5 beam.zel)
  endif()
  zeldump_case(usage_no_file ${E})
  zeldump_case(usage_bad_format ${E} --format xml --item 3 beam.zel)
  zeldump_case(usage_two_modes ${E} --item 3 --geometry beam.zel)
  zeldump_case(error_not_zel ${W} --item 3 batch/notes.txt)
  zeldump_case(error_missing_not_zel ${E} --item 3 beam.txt)
  zeldump_case(usage_one_file_mode ${E} --item 3 beam.zel plate.zel)
  zeldump_case(usage_mtx_of_metadata ${E} --metadata --format mtx beam.zel)
  # Natural modes: text (frequencies to the microhertz, which every build
  # agrees on), and the pairs that have none.
  zeldump_case(modes_beam ${E} --modes 12 beam.zel)
  zeldump_case(modes_plate ${E} --modes 4 plate.zel)
  zeldump_case(modes_not_square ${E} --modes 3 --mass 26 --stiffness 26 beam.zel)
  zeldump_case(modes_item_absent ${E} --modes 3 --mass 7 beam.zel)
  zeldump_case(usage_mass_without_modes ${E} --mass 2 beam.zel)
  zeldump_case(usage_modes_zero ${E} --modes 0 beam.zel)
  zeldump_case(usage_modes_not_a_number ${E} --modes 1e3 beam.zel)
  zeldump_case(modes_beyond_every_mode ${E} --modes 99999999999999999999 beam.zel)
  # A report never replaces the file it reports on.
  zeldump_case(report_onto_input ${W} --report batch/beam.zel batch/beam.zel)
  zeldump_case(usage_mtx_of_geostiff ${E} --geostiff --format mtx plate.zel)
  zeldump_case(usage_npy_of_node_sets ${E} --node-sets --format npy plate.zel)
  zeldump_case(usage_offset_with_int ${E} --item 19 --int --offset 204 beam.zel)
  # A kind the reader's answer fixes cannot be read as the other kind.
  zeldump_case(item_int_of_reduced ${E} --item 3 --int beam.zel)
  zeldump_case(item_double_of_cad_list ${E} --item 21 --double plate.zel)
  zeldump_case(help ${E} --help)
  zeldump_case(version ${E} --version)

  if(CMAKE_CROSSCOMPILING OR WIN32)
    message(STATUS "zeldump_exports not registered: it runs the build machine's python with numpy, "
      "which cannot start the cross-built zeldump")
  else()
    find_program(ZEL_PYTHON_NUMPY NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
    add_test(NAME zeldump_exports COMMAND ${ZEL_PYTHON_NUMPY} ${CMAKE_CURRENT_SOURCE_DIR}/zeldump_test.py
      $<TARGET_FILE:zeldump> ${ZELDUMP_EXAMPLES} ${ZELDUMP_WORK})
    set_tests_properties(zeldump_exports PROPERTIES FIXTURES_REQUIRED zeldump_damaged)
    # The bash completion, where bash-completion is installed.
    if(EXISTS /usr/share/bash-completion/bash_completion)
      add_test(NAME zeldump_completion COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cli/completion_test.sh
        ${PROJECT_SOURCE_DIR}/tools/zeldump/cli/zeldump.bash-completion $<TARGET_FILE_DIR:zeldump>)
    endif()
    # The manual page, where help2man makes it (tools/CMakeLists.txt).
    find_program(ZEL_HELP2MAN help2man)
    if(ZEL_HELP2MAN)
      add_test(NAME zeldump_manual COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cli/manual_test.sh
        ${PROJECT_BINARY_DIR}/man/zeldump.1.gz $<TARGET_FILE:zeldump>)
    endif()
    # Full file systems and standard output, outputs that are inputs, odd
    # texts, failed parts, parallel checks and wrong usage.
    # Planted faults (a failed rename, a read failing part-way, a stall for
    # a signal) come from a preloaded library; a build with the sanitizers
    # resolves fread in the program itself, before any preloaded library.
    set(fault_shim none)
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT ZELCLASSIC_SANITIZE)
      add_library(zelFaultShim MODULE support/FaultShim.c)
      target_link_libraries(zelFaultShim PRIVATE ${CMAKE_DL_LIBS})
      set_target_properties(zelFaultShim PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ZEL_TEST_DIR})
      set(fault_shim $<TARGET_FILE:zelFaultShim>)
    endif()
    add_test(NAME zeldump_faults COMMAND ${ZEL_PYTHON_NUMPY} ${CMAKE_CURRENT_SOURCE_DIR}/zeldump_faults_test.py
      $<TARGET_FILE:zeldump> $<TARGET_FILE:zelwrite> ${ZELDUMP_EXAMPLES} ${ZELDUMP_WORK}/faults ${fault_shim})
    # Conversions read back with h5py, h5dump, SciPy and Octave, against the
    # library's own answers (through ctypes, which cannot load a library built
    # with the sanitizers into python).
    if(ZELDUMP_HDF5 AND ZELDUMP_MATIO AND NOT ZELCLASSIC_SANITIZE)
      add_test(NAME zeldump_convert COMMAND ${ZEL_PYTHON_NUMPY} ${CMAKE_CURRENT_SOURCE_DIR}/zeldump_convert_test.py
        $<TARGET_FILE:zeldump> $<TARGET_FILE:zelClassic> $<TARGET_FILE:zel> ${ZELDUMP_EXAMPLES} ${ZELDUMP_WORK}
        $<TARGET_FILE:zelwrite>)
      set_tests_properties(zeldump_convert PROPERTIES FIXTURES_REQUIRED zeldump_damaged)
    endif()
  endif()
endif()
