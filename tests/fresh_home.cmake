# The check of .ci/run's newcomer run: a home that a test wrote into fails it.
if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  add_test(NAME fresh_home_check COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/fresh_home_test.sh
    ${PROJECT_SOURCE_DIR}/scripts/fresh-home.sh ${ZEL_TEST_DIR}/tmp/fresh_home_check)
endif()
