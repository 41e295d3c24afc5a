# What `cmake --install` puts under the prefix: the two libraries with their headers, a CMake package and
# a pkg-config module. The programs and the example app's data install from their own folders.
include(CMakePackageConfigHelpers)

# Headers by folder, read when installing, so a header added to a folder is installed without an edit
# here. The loopback server is for tests only. Folders that are their own library are not listed.
set(QEL_HEADER_FOLDERS platform core bridge resource startup render presentation host)
foreach(folder ${QEL_HEADER_FOLDERS})
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/src/${folder})
    install(DIRECTORY src/${folder}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qel/${folder}
            FILES_MATCHING PATTERN "*.h" PATTERN "test_server.h" EXCLUDE)
  endif()
endforeach()

set(QEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qel)
set_target_properties(qel_deps PROPERTIES EXPORT_NAME deps)
set_target_properties(qel_host_deps PROPERTIES EXPORT_NAME host_deps)
install(TARGETS qel qel_host qel_deps qel_host_deps EXPORT qelTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT qelTargets NAMESPACE qel:: DESTINATION ${QEL_CMAKE_DIR})
configure_package_config_file(cmake/qelConfig.cmake.in ${PROJECT_BINARY_DIR}/qelConfig.cmake
                              INSTALL_DESTINATION ${QEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qelConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qelConfig.cmake ${PROJECT_BINARY_DIR}/qelConfigVersion.cmake
        DESTINATION ${QEL_CMAKE_DIR})

configure_file(qel.pc.in ${PROJECT_BINARY_DIR}/qel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
