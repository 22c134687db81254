# Whether zeldump's whole-file conversion can be built: HDF5 (.h5) and matio
# (.mat), each when its library is found (Debian: libhdf5-dev,
# libmatio-dev). The cross build has neither. Included by tools/ and by the
# tests, which register the conversion cases only where it is built.
set(ZELDUMP_HDF5 0)
set(ZELDUMP_MATIO 0)
if(NOT CMAKE_CROSSCOMPILING)
  find_package(HDF5 QUIET COMPONENTS C)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND AND NOT TARGET PkgConfig::ZEL_MATIO)
    pkg_check_modules(ZEL_MATIO QUIET IMPORTED_TARGET GLOBAL matio)
  endif()
endif()
if(HDF5_FOUND)
  set(ZELDUMP_HDF5 1)
endif()
if(TARGET PkgConfig::ZEL_MATIO)
  set(ZELDUMP_MATIO 1)
endif()
