# Windows with mingw-w64, for the toolchain files of the Windows targets: they
# name the processor, the compilers' prefix (mingw) and Wine's architecture
# (TARVIX_WINE_ARCH). The posix thread model gives the C++ runtime std::mutex
# and std::thread (GoogleTest needs them); the DLL uses no C++ runtime and
# imports no libwinpthread, which its export test checks.

set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw}-windres)

# Only the MinGW sysroot: the build host's /usr/include is not Windows'.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs carry their C++ runtime inside, so Wine needs no MinGW DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Test programs run under Wine, in a prefix inside the build folder.
set(TARVIX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
  sh ${CMAKE_CURRENT_LIST_DIR}/../run-under-wine ${TARVIX_WINE_ARCH} ${TARVIX_WINE_PREFIX})
# Wine shows the build host's root directory as drive Z:.
set(TARVIX_WINDOWS_PATH_OF_ROOT Z:)
