# Read by cpack before it makes the packages: the Depends of each package
# that holds ELF files, from dpkg-shlibdeps on the files of the build tree
# (CPack's own runs are off, see cmake/DebianPackages.cmake), after the
# relations the package names by hand.
#
# The project's own libraries are resolved against the build tree whatever
# is installed: dpkg-shlibdeps finds them in the build folders first, where
# no package owns them (--ignore-missing-info), and then in /usr/lib when an
# earlier build of the packages is installed, whose symbols file would add
# libzelclassic (>= VERSION) of that build; -x drops every relation to the
# library package, which the packages name by hand at the version built,
# and which the library package must not name at all.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_ZEL_ELF_FILES_LIST)
  file(STRINGS ${CPACK_ZEL_ELF_FILES_LIST} lines)
  # dpkg-shlibdeps wants a source package folder to run in.
  set(folder ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps)
  file(REMOVE_RECURSE ${folder})
  file(WRITE ${folder}/debian/control "")
  foreach(line IN LISTS lines)
    # PACKAGE, then its files, separated by tabs.
    string(REPLACE "\t" ";" fields "${line}")
    list(POP_FRONT fields package)
    execute_process(COMMAND dpkg-shlibdeps -O --ignore-missing-info -x${CPACK_ZEL_LIBRARY_PACKAGE} ${fields}
      WORKING_DIRECTORY ${folder} OUTPUT_VARIABLE depends ERROR_VARIABLE errors RESULT_VARIABLE result
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0 OR NOT depends MATCHES "^shlibs:Depends=")
      message(FATAL_ERROR "dpkg-shlibdeps on ${fields} failed: ${errors}")
    endif()
    string(REGEX REPLACE "^shlibs:Depends=" "" depends "${depends}")
    string(TOUPPER ${package} upper)
    # The hand-named relations are kept apart, so that reading this file
    # again gives the same Depends.
    set(named "${CPACK_ZEL_${upper}_NAMED_DEPENDS}")
    if(named)
      set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "${named}, ${depends}")
    else()
      set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "${depends}")
    endif()
  endforeach()
  file(REMOVE_RECURSE ${folder})
endif()
