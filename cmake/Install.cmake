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
