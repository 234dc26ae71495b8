# GoogleTest and GMock compiled from Debian's sources (package googletest) with the Windows
# toolchain, under the names find_package(GTest) gives the Linux build.
set(nyx_googletest_source /usr/src/googletest)
if(NOT EXISTS ${nyx_googletest_source}/CMakeLists.txt)
  message(FATAL_ERROR "${nyx_googletest_source} is missing: install the Debian package googletest")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${nyx_googletest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(lib gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()
