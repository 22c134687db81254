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
install(FILES ${ZEL_GUIDES}
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zelclassic-doc/docs COMPONENT debdoc EXCLUDE_FROM_ALL)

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

# Depends from the shared libraries each package's ELF files need
# (dpkg-shlibdeps), asked when CPack starts (cmake/DebianDepends.cmake), of
# the files in the build tree: CPack's own runs are off, since they would
# take the symbols of an installed earlier build for the project's own
# libraries, and would give the library package maintainer scripts that
# call ldconfig, where Debian uses the ldconfig trigger. The library
# package's control files are the trigger and the symbols, by which the
# packages built against it get their Depends (scripts/test-install.sh
# checks them against the libraries); the packages built here name it by
# hand, at the version built.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_ZEL_LIBRARY_PACKAGE libzelclassic)
set(CPACK_ZEL_ELF_FILES_LIST ${ZEL_DEBIAN_BUILD}/elf-files.txt)
set(elf_files "libzelclassic\t$<TARGET_FILE:zelClassic>\t$<TARGET_FILE:zel>\t$<TARGET_FILE:zelClassicIndex>\n")
if(TARGET zeldump)
  string(APPEND elf_files "zeldump\t$<TARGET_FILE:zeldump>\n")
endif()
if(TARGET zelclassicCore)
  string(APPEND elf_files "python3-zelclassic\t$<TARGET_FILE:zelclassicCore>\n")
endif()
file(GENERATE OUTPUT ${CPACK_ZEL_ELF_FILES_LIST} CONTENT "${elf_files}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/DebianDepends.cmake)

set(CPACK_DEBIAN_LIBZELCLASSIC_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBZELCLASSIC_DESCRIPTION "reader library for classic Movra 8.x .zel files
The zelClassic reader (libzelClassic.so) opens classic .zel files and hands
out their FE substructure, metadata, dense matrices, geometric stiffening,
node sets, displacement recovery data and CAD mesh, reduced to the
independent nodes for beam models. Its host library (libzel.so) allocates
the records it hands out and prints its messages. The index library
(libzelClassicIndex.so) tells what a file holds without reading its
values, and reads rows and blocks of its stored matrices.")
set(CPACK_DEBIAN_LIBZELCLASSIC_PACKAGE_CONTROL_EXTRA ${ZEL_DEBIAN_SOURCE}/triggers ${ZEL_DEBIAN_SOURCE}/symbols)

set(CPACK_DEBIAN_LIBZELCLASSIC-DEV_PACKAGE_SECTION libdevel)
# Only the public C headers are installed, so the headers need nothing but
# the libraries.
set(CPACK_DEBIAN_LIBZELCLASSIC-DEV_PACKAGE_DEPENDS "${ZEL_DEBIAN_LIBRARY}")
set(CPACK_DEBIAN_LIBZELCLASSIC-DEV_DESCRIPTION "reader library for classic .zel files - development files
The headers <zelClassic/zelClassic.h>, <zelClassic/zelHost.h> and
<zelClassic/zelSink.h> of the reader and its host library, and
<zelClassic/zelClassicIndex.h> of the index library, which tells what a
file holds without reading its values and reads rows and blocks of its
stored matrices; the CMake package zelClassic (targets
zelClassic::zelClassic, zelClassic::zel and zelClassic::index) and the
pkg-config files zelClassic.pc, zel.pc and zelClassicIndex.pc, for hosts of
the zelClassic reader and its index.")

set(CPACK_DEBIAN_ZELDUMP_PACKAGE_SECTION science)
set(CPACK_ZEL_ZELDUMP_NAMED_DEPENDS "${ZEL_DEBIAN_LIBRARY}")
set(CPACK_DEBIAN_ZELDUMP_DESCRIPTION "inspector of classic Movra 8.x .zel files
zeldump prints what a classic .zel file holds, checks folders of such files,
exports its parts as text, CSV, JSON, Matrix Market or NumPy files, converts
a whole file to HDF5 or MATLAB, and draws its mesh as VTK or SVG.")

set(CPACK_DEBIAN_ZELCLASSIC-DOC_PACKAGE_SECTION doc)
set(CPACK_DEBIAN_ZELCLASSIC-DOC_PACKAGE_ARCHITECTURE all)
set(ZEL_DOC_EXAMPLES "the example C host with its\nCMake project and two example files")
if(TARGET zelclassicCore)
  set(ZEL_DOC_EXAMPLES "the example C host with its\nCMake project, the Python example dask_blocks.py (a matrix as a dask\narray, read block by block) and two example files")
endif()
set(CPACK_DEBIAN_ZELCLASSIC-DOC_DESCRIPTION "reader library for classic .zel files - documents and examples
The README, the guides (C API, zeldump, Python, conversions, report,
development) and the changelog of zelClassic, ${ZEL_DOC_EXAMPLES}
(an ordinary and a beam model) in /usr/share/zelClassic/examples.")

if(TARGET zelclassicCore)
  set(CPACK_DEBIAN_PYTHON3-ZELCLASSIC_PACKAGE_SECTION python)
  # The extension module is built for one interpreter's ABI (its file name
  # carries cpython-3XY), so the package holds for that Python version only,
  # as Debian's own extension packages do. NumPy is loaded at run time, not
  # linked.
  math(EXPR ZEL_NEXT_PYTHON_MINOR "${Python3_VERSION_MINOR} + 1")
  set(CPACK_ZEL_PYTHON3-ZELCLASSIC_NAMED_DEPENDS "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), \
python3 (<< ${Python3_VERSION_MAJOR}.${ZEL_NEXT_PYTHON_MINOR}), python3-numpy, ${ZEL_DEBIAN_LIBRARY}")
  # The byte code is made when the package is configured and removed before
  # its files are, by the maintainer scripts dh_python3 writes for Debian's
  # own Python packages: a purge then leaves no __pycache__ folder behind,
  # whoever imported the module before.
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE ZEL_DEBIAN_ARCHITECTURE
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  foreach(script postinst prerm)
    configure_file(${ZEL_DEBIAN_SOURCE}/python3-zelclassic.${script} ${ZEL_DEBIAN_BUILD}/python3-zelclassic/${script}
      @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    list(APPEND CPACK_DEBIAN_PYTHON3-ZELCLASSIC_PACKAGE_CONTROL_EXTRA ${ZEL_DEBIAN_BUILD}/python3-zelclassic/${script})
  endforeach()
  set(CPACK_DEBIAN_PYTHON3-ZELCLASSIC_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PYTHON3-ZELCLASSIC_DESCRIPTION "reader of classic Movra 8.x .zel files - Python 3 module
The module zelclassic reads classic .zel files into NumPy arrays through the
zelClassic reader library, without copying the library's records.")
endif()
include(CPack)
