# Cross build for Windows x64 with mingw-w64 (the POSIX thread model, for std::thread and friends):
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
# Test executables run under Wine through tests/windows/wine-run (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NYX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NYX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NYX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${NYX_MINGW_PREFIX}-windres)

# Libraries and headers of the target come from the mingw-w64 tree only (zlib included); programs
# (python3, openssl, nginx) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${NYX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run)
