# The installed library: the core archive as libnbldpc.a, the public headers
# under include/nbldpc, a CMake package config giving the imported target
# nbldpc::nbldpc (find_package(nbldpc)) and a pkg-config file (nbldpc.pc).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(FILES $<TARGET_FILE:nbldpc_core> DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RENAME libnbldpc.a)
install(DIRECTORY include/nbldpc DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/include/nbldpc/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/nbldpc)

set(nbldpc_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/nbldpc)
configure_package_config_file(cmake/nbldpcConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/nbldpcConfig.cmake
  INSTALL_DESTINATION ${nbldpc_package_dir}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/nbldpcConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/nbldpcConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/nbldpcConfigVersion.cmake DESTINATION ${nbldpc_package_dir})

# The way up from the .pc file's directory to the prefix: ".." per component.
string(REGEX REPLACE "[^/]+" ".." nbldpc_pc_to_prefix "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
configure_file(cmake/nbldpc.pc.in ${CMAKE_CURRENT_BINARY_DIR}/nbldpc.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/nbldpc.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
