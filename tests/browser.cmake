# zeldump --report in a real browser: Debian's chromium, headless, driven by
# python3-selenium through chromium-driver (tests/browser/report_test.py).
# The browser is found on PATH, or given with -DZELCLASSIC_CHROMIUM=...;
# the beam example's screenshot for docs/report.md is left in the test's folder.
if(ZELCLASSIC_BUILD_TOOLS AND EXISTS ${PROJECT_SOURCE_DIR}/tools/CMakeLists.txt AND NOT CMAKE_CROSSCOMPILING)
  find_program(ZELCLASSIC_CHROMIUM NAMES chromium chromium-browser)
  find_program(ZELCLASSIC_CHROMEDRIVER NAMES chromedriver PATHS /usr/lib/chromium)
  find_program(ZEL_PYTHON_SELENIUM NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(ZELCLASSIC_CHROMIUM AND ZELCLASSIC_CHROMEDRIVER)
    set(folder ${PROJECT_BINARY_DIR}/tests/tmp/zeldump_report_browser)
    add_test(NAME zeldump_report_browser COMMAND ${ZEL_PYTHON_SELENIUM} ${CMAKE_CURRENT_SOURCE_DIR}/browser/report_test.py
      $<TARGET_FILE:zeldump> $<TARGET_FILE:zelwrite> ${PROJECT_BINARY_DIR}/examples ${folder} ${folder}/report-beam.png)
    set_tests_properties(zeldump_report_browser PROPERTIES ENVIRONMENT
      "ZELCLASSIC_CHROMIUM=${ZELCLASSIC_CHROMIUM};ZELCLASSIC_CHROMEDRIVER=${ZELCLASSIC_CHROMEDRIVER}")
  else()
    message(STATUS "zeldump_report_browser not registered: chromium and chromedriver (packages chromium, "
      "chromium-driver) not found")
  endif()
endif()
