# MinGW-w64 for 64-bit x86 Windows: the same sources built for the Wine tests on a
# machine whose kernel runs no 32-bit programs. It does not ship.
set(LB_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
