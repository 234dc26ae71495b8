# Installs the libraries, the public headers and a CMake package: a host project does
# find_package(NyxWeb REQUIRED) and links NyxWeb::NyxWeb.
include(CMakePackageConfigHelpers)

install(TARGETS WinPort NyxHostSupport NyxWeb EXPORT NyxWebTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY Engines/NyxWeb/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/NyxWeb
  FILES_MATCHING PATTERN "*.h" PATTERN "host" EXCLUDE)
install(DIRECTORY Engines/NyxWeb/host/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/NyxWeb/host
  FILES_MATCHING PATTERN "*.h")
install(DIRECTORY Engines/WinPort/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/NyxWeb/winport
  FILES_MATCHING PATTERN "*.h")

install(EXPORT NyxWebTargets NAMESPACE NyxWeb:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/NyxWeb)
configure_package_config_file(cmake/NyxWebConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/NyxWebConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/NyxWeb)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/NyxWebConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/NyxWebConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/NyxWebConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/NyxWeb)

# The same for builds driven by pkg-config. The prefix is found from the file's own place, so a
# tree installed with any --prefix (or moved) still names its own folders.
file(RELATIVE_PATH NYXWEB_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" NYXWEB_PC_TO_PREFIX "${NYXWEB_PC_TO_PREFIX}")
configure_file(cmake/nyxweb.pc.in ${CMAKE_CURRENT_BINARY_DIR}/nyxweb.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/nyxweb.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
