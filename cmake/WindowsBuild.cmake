# The Windows build (mingw-w64): the real Windows headers and libraries take WinPort's place, and
# the dependencies come from Debian's packages: zlib from the mingw-w64 tree, header-only Boost and
# RapidJSON from the build machine's /usr/include (only those folders, never the rest of it, which
# holds the C library of the build machine), GoogleTest compiled from its sources with this toolchain.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})

# The library is written for the wide Win32 functions; NOMINMAX keeps std::min and std::max usable.
add_compile_definitions(UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00)

# Every C++ source starts with the platform's headers in their working order (Winsock 2 before
# windows.h). Their COM part defines `interface` as a macro, which would break sources that use the
# word as a plain name, so it is taken back once those headers are in.
set(nyx_windows_prelude ${CMAKE_BINARY_DIR}/windows-deps/NyxWindowsPrelude.h)
file(CONFIGURE OUTPUT ${nyx_windows_prelude} CONTENT [[
#pragma once
#include <winsock2.h>
#include <windows.h>
#include <objidl.h>
#undef interface
]])
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${nyx_windows_prelude}>")

# Windows names: NyxWeb.dll with its import library NyxWeb.lib.
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_IMPORT_LIBRARY_PREFIX "")
set(CMAKE_IMPORT_LIBRARY_SUFFIX ".lib")

# Every DLL and executable in one folder, beside the compiler's runtime DLLs, so that programs start
# without a search path and one copy of the C++ runtime and its thread library serves the process.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(nyx_runtime_dlls)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "the compiler does not know ${dll}")
  endif()
  list(APPEND nyx_runtime_dlls ${path})
endforeach()
file(COPY ${nyx_runtime_dlls} DESTINATION ${CMAKE_BINARY_DIR}/bin)

find_package(Threads REQUIRED)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# Header-only dependencies of the build machine, seen through a folder that holds nothing else.
set(nyx_host_headers ${CMAKE_BINARY_DIR}/windows-deps/include)
file(MAKE_DIRECTORY ${nyx_host_headers})
foreach(dir boost rapidjson)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: install the Debian package that holds it")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${nyx_host_headers}/${dir} SYMBOLIC)
endforeach()
set(RAPIDJSON_INCLUDE_DIRS ${nyx_host_headers})

add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE ${nyx_host_headers})
target_compile_definitions(Boost::headers INTERFACE BOOST_ALL_NO_LIB)
# Boost.URL's compiled part is built inside HostSupport (UrlLibrary_win.cpp), its only user.
add_library(Boost::url INTERFACE IMPORTED)
target_link_libraries(Boost::url INTERFACE Boost::headers)

if(NYXWEB_BUILD_TESTS)
  include(WindowsGoogleTest)
endif()

# The Root-store import tool that makes the tests' throwaway CA trusted in a Wine prefix.
add_subdirectory(${PROJECT_SOURCE_DIR}/tools/wincert ${CMAKE_BINARY_DIR}/tools/wincert)
