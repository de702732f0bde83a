# The engine and the kit as a package: `cmake --install build/release --prefix P` puts the
# libraries, their headers (include/hallway/engine/..., include/hallway/kit/...) and
# hallwayConfig.cmake under P, so another project can
#     find_package(hallway 0.4 REQUIRED)
#     target_link_libraries(mygame PRIVATE hallway::engine hallway::kit)
# The game's content goes to share/hallway/assets, where an installed executable finds it.
include(CMakePackageConfigHelpers)

set_target_properties(hallway_engine PROPERTIES EXPORT_NAME engine)
set_target_properties(hallway_kit PROPERTIES EXPORT_NAME kit)
set_target_properties(hallway_deps_public PROPERTIES EXPORT_NAME deps_public)
install(TARGETS hallway_engine hallway_kit hallway_deps_public EXPORT hallwayTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hallway)
foreach(layer engine kit)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${layer}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hallway/${layer}
          FILES_MATCHING PATTERN "*.h")
endforeach()
install(EXPORT hallwayTargets NAMESPACE hallway:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/hallway)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/hallwayConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/hallwayConfig.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/hallway)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/hallwayConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/hallwayConfig.cmake ${PROJECT_BINARY_DIR}/hallwayConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/hallway)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/ DESTINATION ${CMAKE_INSTALL_DATADIR}/hallway/assets)
