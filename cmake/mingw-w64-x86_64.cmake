# Cross-builds the Windows x64 DLLs with Debian's mingw-w64 (posix threading
# variant, whose C++ runtime has std::thread and friends), and runs the test
# programs under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZEL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEL_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${ZEL_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZEL_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${ZEL_MINGW_TRIPLET}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${ZEL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's wine64 package alone puts its loader into /usr/lib/wine; the wine
# package adds wine to the path.
find_program(ZEL_WINE NAMES wine wine64 PATHS /usr/lib/wine)
if(ZEL_WINE)
  # Each build tree has its own Wine prefix, which scripts/test-windows.sh
  # creates before the build. Wine's errors stay in the output (a DLL that
  # cannot be found shows there), its notes and the complaints of a machine
  # without display do not. scripts/wine-run.sh tries a run again when Wine's
  # loader failed before the program started.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix
    WINEDEBUG=fixme-all,err-winediag,err-systray ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ${ZEL_WINE})
endif()
