# What `cmake --install` puts into a prefix: the two libraries with their
# headers under include/zelClassic, the CMake package and the pkg-config
# files, zeldump with its manual page and bash completion, the Python
# package, the example files, the README with its guides and the licence. In a top-level
# build, CPack makes the Debian packages or the Windows zip of it.
#
# Install components, each the content of one Debian package:
#   runtime   the reader and the host library            libzelclassic
#   dev       headers, CMake package, pkg-config files    libzelclassic-dev
#   tool      zeldump, its manual page and completion     zeldump
#   python    the Python package in the prefix's folder   (prefix installs)
#   debpython the same in Debian's folder for /usr        python3-zelclassic
#   examples  host.c, its CMake project, dask_blocks.py, the example files
#                                                         zelclassic-doc
#   doc       README, LICENSE, CHANGELOG, the guides      (prefix installs)
#   debdoc    the same but LICENSE in Debian's place      zelclassic-doc
# The Debian-only parts (copyright, changelog.Debian.gz, lintian overrides,
# debpython, debdoc) are EXCLUDE_FROM_ALL: CPack asks for them by component,
# a plain install leaves them out.
include(CMakePackageConfigHelpers)

set(ZEL_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zelClassic)
set(ZEL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/zelClassic)

if(NOT WIN32 AND NOT APPLE)
  # Installed, the reader finds the host library beside itself and zeldump
  # finds both in the library folder, wherever the tree is moved. The reader
  # records libzel.so by that name only, so a host's own host library of
  # that name, loaded first, is the one it uses.
  file(RELATIVE_PATH ZEL_BIN_TO_LIB /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(zelClassic PROPERTIES INSTALL_RPATH "$ORIGIN")
  if(TARGET zeldump)
    set_target_properties(zeldump PROPERTIES INSTALL_RPATH "$ORIGIN/${ZEL_BIN_TO_LIB}")
  endif()
endif()

install(TARGETS zelClassic zel EXPORT zelClassicTargets
  RUNTIME COMPONENT runtime LIBRARY COMPONENT runtime ARCHIVE COMPONENT dev FILE_SET HEADERS COMPONENT dev)
if(WIN32)
  # For MSVC users, who make their own import libraries from these.
  install(FILES ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/zelClassic.def ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/zel.def
    DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
endif()

# The package has no dependencies to look for, so the exported targets are
# the whole package file.
install(EXPORT zelClassicTargets NAMESPACE zelClassic:: FILE zelClassicConfig.cmake DESTINATION ${ZEL_PACKAGE_DIR}
  COMPONENT dev)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zelClassicConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zelClassicConfigVersion.cmake DESTINATION ${ZEL_PACKAGE_DIR} COMPONENT dev)

# pkg-config files that name their prefix relative to their own folder, so
# they stay right when the tree is moved.
file(RELATIVE_PATH ZEL_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ZEL_PC_TO_PREFIX "${ZEL_PC_TO_PREFIX}")
function(zel_pkg_config name description requires)
  set(ZEL_PC_NAME ${name})
  set(ZEL_PC_DESCRIPTION ${description})
  set(ZEL_PC_REQUIRES ${requires})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/pkg-config.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT dev)
endfunction()
zel_pkg_config(zel "Host library of the zelClassic reader: records, messages, element types" "")
zel_pkg_config(zelClassic "Reader of classic Movra 8.x .zel files" "zel")

if(TARGET zeldump)
  install(TARGETS zeldump COMPONENT tool)
  if(TARGET zeldumpManual)
    install(FILES ${ZELDUMP_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
  endif()
  if(NOT WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/tools/zeldump/cli/zeldump.bash-completion
      DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zeldump COMPONENT tool)
  endif()
endif()
install(FILES ${PROJECT_SOURCE_DIR}/examples/host.c ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
  DESTINATION ${ZEL_DATA_DIR}/examples COMPONENT examples)
if(TARGET zelclassicCore)
  # The Python example goes where the Python package goes.
  install(FILES ${PROJECT_SOURCE_DIR}/examples/dask_blocks.py DESTINATION ${ZEL_DATA_DIR}/examples COMPONENT examples)
endif()
if(TARGET zelExamples)
  install(FILES ${PROJECT_BINARY_DIR}/examples/plate.zel ${PROJECT_BINARY_DIR}/examples/beam.zel
    DESTINATION ${ZEL_DATA_DIR}/examples COMPONENT examples)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)
# The guides beside the README, where its links lead; guide text of changes
# not yet folded in (docs/incoming) stays in the source tree.
file(GLOB ZEL_GUIDES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${ZEL_GUIDES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT doc)

# The index library beside the reader: zelClassic::index in the package,
# its header zelClassic/zelClassicIndex.h and zelClassicIndex.pc.
set_target_properties(zelClassicIndex PROPERTIES EXPORT_NAME index)
if(NOT WIN32 AND NOT APPLE)
  set_target_properties(zelClassicIndex PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()
install(TARGETS zelClassicIndex EXPORT zelClassicTargets
  RUNTIME COMPONENT runtime LIBRARY COMPONENT runtime ARCHIVE COMPONENT dev FILE_SET HEADERS COMPONENT dev)
if(WIN32)
  install(FILES ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/zelClassicIndex.def DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
endif()
zel_pkg_config(zelClassicIndex "Index of classic Movra 8.x .zel files: items, shapes and rows" "zel")

if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
set(CPACK_PACKAGE_NAME zelClassic)
set(CPACK_PACKAGE_VENDOR "zelClassic")
set(CPACK_PACKAGE_CONTACT "zelClassic maintainers <zelclassic@example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
if(WIN32)
  # The zip holds the whole install tree.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Reader library for classic Movra 8.x .zel files")
  set(CPACK_PACKAGE_FILE_NAME zelClassic-${PROJECT_VERSION}-win64)
  include(CPack)
  return()
endif()
include(${PROJECT_SOURCE_DIR}/cmake/DebianPackages.cmake)
