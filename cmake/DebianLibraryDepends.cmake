# Read by cpack before it makes the packages: the Depends of the library
# package, from dpkg-shlibdeps on the built libraries (CPack's own run is
# off for that package, see cmake/DebianPackages.cmake).
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_ZEL_SHARED_LIBRARIES_LIST)
  file(STRINGS ${CPACK_ZEL_SHARED_LIBRARIES_LIST} libraries)
  # dpkg-shlibdeps wants a source package folder to run in.
  set(folder ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps)
  file(REMOVE_RECURSE ${folder})
  file(WRITE ${folder}/debian/control "")
  # --ignore-missing-info: the host library the reader and the index need is
  # in the same package.
  execute_process(COMMAND dpkg-shlibdeps -O --ignore-missing-info ${libraries}
    WORKING_DIRECTORY ${folder} OUTPUT_VARIABLE depends ERROR_VARIABLE errors RESULT_VARIABLE result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0 OR NOT depends MATCHES "^shlibs:Depends=")
    message(FATAL_ERROR "dpkg-shlibdeps on ${libraries} failed: ${errors}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=" "" CPACK_DEBIAN_LIBZELCLASSIC_PACKAGE_DEPENDS "${depends}")
  file(REMOVE_RECURSE ${folder})
endif()
