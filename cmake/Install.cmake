# What `cmake --install` puts into a prefix: the two libraries with their
# headers under include/zelClassic, the CMake package and the pkg-config
# files, zeldump, the example files, the README and the licence. In a
# top-level build, CPack makes the Debian package or the Windows zip of it.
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

# zelClassic::common: the header-only code zeldump and the Python package share.
set_target_properties(zelCommon PROPERTIES EXPORT_NAME common)
install(TARGETS zelClassic zel zelCommon EXPORT zelClassicTargets FILE_SET HEADERS)
if(WIN32)
  # For MSVC users, who make their own import libraries from these.
  install(FILES ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/zelClassic.def ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/zel.def
    DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# The package has no dependencies to look for, so the exported targets are
# the whole package file.
install(EXPORT zelClassicTargets NAMESPACE zelClassic:: FILE zelClassicConfig.cmake DESTINATION ${ZEL_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zelClassicConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zelClassicConfigVersion.cmake DESTINATION ${ZEL_PACKAGE_DIR})

# pkg-config files that name their prefix relative to their own folder, so
# they stay right when the tree is moved.
file(RELATIVE_PATH ZEL_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ZEL_PC_TO_PREFIX "${ZEL_PC_TO_PREFIX}")
function(zel_pkg_config name description requires)
  set(ZEL_PC_NAME ${name})
  set(ZEL_PC_DESCRIPTION ${description})
  set(ZEL_PC_REQUIRES ${requires})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/pkg-config.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
zel_pkg_config(zel "Host library of the zelClassic reader: records, messages, element types" "")
zel_pkg_config(zelClassic "Reader of classic Movra 8.x .zel files" "zel")

if(TARGET zeldump)
  install(TARGETS zeldump)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/examples/host.c DESTINATION ${ZEL_DATA_DIR}/examples)
if(TARGET zelExamples)
  install(FILES ${PROJECT_BINARY_DIR}/examples/plate.zel ${PROJECT_BINARY_DIR}/examples/beam.zel
    DESTINATION ${ZEL_DATA_DIR}/examples)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
# Every install component goes into the one package.
set(CPACK_PACKAGE_NAME zelClassic)
set(CPACK_PACKAGE_VENDOR "zelClassic")
set(CPACK_PACKAGE_CONTACT "zelClassic maintainers <zelclassic@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Reader library for classic Movra 8.x .zel files")
set(CPACK_PACKAGE_DESCRIPTION "The zelClassic reader library with its host library zel, their headers,
CMake package and pkg-config files, and the inspector zeldump.")
if(TARGET zelclassicCore)
  string(APPEND CPACK_PACKAGE_DESCRIPTION " The Python package zelclassic reads the files into NumPy arrays.")
endif()
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME zelClassic-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_NAME zelclassic)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  # Depends comes from the shared libraries the binaries need; the Python
  # package adds the interpreter it was built for and NumPy, which it loads
  # at run time rather than links.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  if(TARGET zelclassicCore)
    math(EXPR ZEL_NEXT_PYTHON_MINOR "${Python3_VERSION_MINOR} + 1")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), \
python3 (<< ${Python3_VERSION_MAJOR}.${ZEL_NEXT_PYTHON_MINOR}), python3-numpy")
  endif()
endif()
include(CPack)
