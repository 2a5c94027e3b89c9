# 32-bit Windows with mingw-w64; the tests run under 32-bit Wine.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(mingw i686-w64-mingw32)
set(TARVIX_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
