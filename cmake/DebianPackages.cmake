# The Debian packages, split the way Debian splits a library: the shared
# libraries, their development files, the program, the Python module and the
# documents, one package per group of install components (cmake/Install.cmake).
# Each carries its machine-readable copyright and changelog.Debian.gz, and
# lintian overrides where a tag is answered by a decision rather than a fix.
set(ZEL_DEBIAN_SOURCE ${PROJECT_SOURCE_DIR}/packaging/debian)
set(ZEL_DEBIAN_BUILD ${PROJECT_BINARY_DIR}/debian)
set(ZEL_DEBIAN_REVISION 1)
set(ZEL_DEBIAN_VERSION ${PROJECT_VERSION}-${ZEL_DEBIAN_REVISION})

# Compressed as dh_compress does: gzip -9n, without name and time, so that
# the same changelog gives the same bytes.
find_program(ZEL_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${ZEL_DEBIAN_BUILD}/changelog.Debian.gz ${ZEL_DEBIAN_BUILD}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${ZEL_DEBIAN_SOURCE}/changelog ${ZEL_DEBIAN_BUILD}/changelog.Debian
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${ZEL_DEBIAN_BUILD}/changelog
  COMMAND ${ZEL_GZIP} -9nf ${ZEL_DEBIAN_BUILD}/changelog.Debian ${ZEL_DEBIAN_BUILD}/changelog
  DEPENDS ${ZEL_DEBIAN_SOURCE}/changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  COMMENT "Compressing the Debian changelogs"
  VERBATIM)
add_custom_target(zelDebianChangelogs ALL
  DEPENDS ${ZEL_DEBIAN_BUILD}/changelog.Debian.gz ${ZEL_DEBIAN_BUILD}/changelog.gz)

# zel_debian_package(COMPONENT PACKAGE): the files every package holds.
function(zel_debian_package component package)
  install(FILES ${ZEL_DEBIAN_SOURCE}/copyright ${ZEL_DEBIAN_BUILD}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  # The overrides every package shares, then its own.
  file(READ ${ZEL_DEBIAN_SOURCE}/lintian-overrides overrides)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZEL_DEBIAN_SOURCE}/lintian-overrides)
  if(EXISTS ${ZEL_DEBIAN_SOURCE}/${package}.lintian-overrides)
    file(READ ${ZEL_DEBIAN_SOURCE}/${package}.lintian-overrides own)
    string(APPEND overrides "${own}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZEL_DEBIAN_SOURCE}/${package}.lintian-overrides)
  endif()
  file(WRITE ${ZEL_DEBIAN_BUILD}/lintian-overrides/${package} "${overrides}")
  install(FILES ${ZEL_DEBIAN_BUILD}/lintian-overrides/${package}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component} EXCLUDE_FROM_ALL)
  string(TOUPPER ${component} upper)
  set(CPACK_COMPONENT_${upper}_GROUP ${package} PARENT_SCOPE)
  string(TOUPPER ${package} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package} PARENT_SCOPE)
endfunction()

# The documents of the Debian package go where Debian keeps them, the
# upstream changelog under the name Debian gives it; the licence is the
# copyright file.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${ZEL_DEBIAN_BUILD}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zelclassic-doc COMPONENT debdoc EXCLUDE_FROM_ALL)

set(ZEL_DEBIAN_COMPONENTS runtime dev tool examples debdoc)
zel_debian_package(runtime libzelclassic)
zel_debian_package(dev libzelclassic-dev)
zel_debian_package(tool zeldump)
zel_debian_package(debdoc zelclassic-doc)
set(CPACK_COMPONENT_EXAMPLES_GROUP zelclassic-doc)
if(TARGET zelclassicCore)
  list(APPEND ZEL_DEBIAN_COMPONENTS debpython)
  zel_debian_package(debpython python3-zelclassic)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${ZEL_DEBIAN_COMPONENTS})
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE zelclassic)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZEL_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(ZEL_DEBIAN_LIBRARY "libzelclassic (= ${ZEL_DEBIAN_VERSION})")

# Depends from the shared libraries each binary needs (dpkg-shlibdeps).
# The reader and the host library are found in the build folder, and the
# package that holds them is named by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/bin ${PROJECT_BINARY_DIR}/zel)

set(CPACK_DEBIAN_LIBZELCLASSIC_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBZELCLASSIC_DESCRIPTION "reader library for classic Movra 8.x .zel files
The zelClassic reader (libzelClassic.so) opens classic .zel files and hands
out their FE substructure, metadata, dense matrices, geometric stiffening,
node sets, displacement recovery data and CAD mesh, reduced to the
independent nodes for beam models. Its host library (libzel.so) allocates
the records it hands out and prints its messages.")
# CPack's own dpkg-shlibdeps run would also give the library package
# maintainer scripts that call ldconfig; Debian uses the ldconfig trigger
# instead. So the library package's Depends is asked of dpkg-shlibdeps when
# CPack starts (cmake/DebianLibraryDepends.cmake), and its control files are
# the trigger and the symbols, by which the packages built against it get
# their Depends (scripts/test-install.sh checks them against the libraries).
set(CPACK_DEBIAN_LIBZELCLASSIC_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_LIBZELCLASSIC_PACKAGE_CONTROL_EXTRA ${ZEL_DEBIAN_SOURCE}/triggers ${ZEL_DEBIAN_SOURCE}/symbols)
set(CPACK_ZEL_SHARED_LIBRARIES_LIST ${ZEL_DEBIAN_BUILD}/shared-libraries.txt)
file(GENERATE OUTPUT ${CPACK_ZEL_SHARED_LIBRARIES_LIST}
  CONTENT "$<TARGET_FILE:zelClassic>\n$<TARGET_FILE:zel>\n$<TARGET_FILE:zelClassicIndex>\n")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/DebianLibraryDepends.cmake)

set(CPACK_DEBIAN_LIBZELCLASSIC-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBZELCLASSIC-DEV_PACKAGE_DEPENDS "${ZEL_DEBIAN_LIBRARY}")
set(CPACK_DEBIAN_LIBZELCLASSIC-DEV_DESCRIPTION "reader library for classic .zel files - development files
The headers <zelClassic/zelClassic.h>, <zelClassic/zelHost.h> and
<zelClassic/zelSink.h>, the CMake package zelClassic (targets
zelClassic::zelClassic and zelClassic::zel) and the pkg-config files
zelClassic.pc and zel.pc, for hosts of the zelClassic reader.")

set(CPACK_DEBIAN_ZELDUMP_PACKAGE_SECTION science)
set(CPACK_DEBIAN_ZELDUMP_PACKAGE_DEPENDS "${ZEL_DEBIAN_LIBRARY}")
set(CPACK_DEBIAN_ZELDUMP_DESCRIPTION "inspector of classic Movra 8.x .zel files
zeldump prints what a classic .zel file holds, checks folders of such files,
exports its parts as text, CSV, JSON, Matrix Market or NumPy files, converts
a whole file to HDF5 or MATLAB, and draws its mesh as VTK or SVG.")

set(CPACK_DEBIAN_ZELCLASSIC-DOC_PACKAGE_SECTION doc)
set(CPACK_DEBIAN_ZELCLASSIC-DOC_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_ZELCLASSIC-DOC_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_ZELCLASSIC-DOC_DESCRIPTION "reader library for classic .zel files - documents and examples
The README and changelog of zelClassic, the example C host with its CMake
project, and two example files (an ordinary and a beam model) in
/usr/share/zelClassic/examples.")

if(TARGET zelclassicCore)
  set(CPACK_DEBIAN_PYTHON3-ZELCLASSIC_PACKAGE_SECTION python)
  # The extension module is built for one interpreter's ABI (its file name
  # carries cpython-3XY), so the package holds for that Python version only,
  # as Debian's own extension packages do. NumPy is loaded at run time, not
  # linked.
  math(EXPR ZEL_NEXT_PYTHON_MINOR "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON3-ZELCLASSIC_PACKAGE_DEPENDS "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), \
python3 (<< ${Python3_VERSION_MAJOR}.${ZEL_NEXT_PYTHON_MINOR}), python3-numpy, ${ZEL_DEBIAN_LIBRARY}")
  set(CPACK_DEBIAN_PYTHON3-ZELCLASSIC_DESCRIPTION "reader of classic Movra 8.x .zel files - Python 3 module
The module zelclassic reads classic .zel files into NumPy arrays through the
zelClassic reader library, without copying the library's records.")
endif()
include(CPack)
