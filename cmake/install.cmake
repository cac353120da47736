# The framework as a CMake package: `cmake --install <build folder> --prefix
# <prefix>` of the dll build and of a native one (the same prefix holds both)
# gives find_package(drelk CONFIG) the drelk:: targets of the consumer's build,
# drelk_add_mod(), the headers, the export list, the DLL check, the DLL
# build's toolchain and the code style. share/drelk mirrors the tree's cmake/,
# drelk/exports.txt, scripts/check-dll, compact-pe-headers and trim-pe-zeros and .clang-format, so that
# drelk_mod.cmake (and a mod's format check) finds them the same way in both.
include(CMakePackageConfigHelpers)

set(parts drelk_framework drelk_base drelk_rt drelk_core drelk_forwarders)
foreach(optional drelk_movie testbench)
  if(TARGET ${optional})
    list(APPEND parts ${optional})
  endif()
endforeach()
install(TARGETS ${parts} EXPORT drelk-${DRELK_BUILD}
  OBJECTS DESTINATION lib/drelk/${DRELK_BUILD}
  ARCHIVE DESTINATION lib/drelk/${DRELK_BUILD})
install(EXPORT drelk-${DRELK_BUILD} NAMESPACE drelk:: DESTINATION share/drelk/cmake
  FILE drelk-${DRELK_BUILD}-targets.cmake)

# The headers keep their paths from the root, under include/drelk.
set(header_folders drelk-rt drelk include)
if(TARGET testbench)
  list(APPEND header_folders testbench)
endif()
foreach(folder ${header_folders})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder} DESTINATION include/drelk FILES_MATCHING PATTERN "*.h")
endforeach()

write_basic_package_version_file(${PROJECT_BINARY_DIR}/drelkConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/drelkConfig.cmake ${PROJECT_BINARY_DIR}/drelkConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/drelk_mod.cmake ${PROJECT_SOURCE_DIR}/cmake/windows-dll.cmake
  ${PROJECT_SOURCE_DIR}/cmake/windows-dll-rules.cmake
  DESTINATION share/drelk/cmake)
install(FILES ${PROJECT_SOURCE_DIR}/drelk/exports.txt DESTINATION share/drelk/drelk)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/check-dll ${PROJECT_SOURCE_DIR}/scripts/compact-pe-headers
  ${PROJECT_SOURCE_DIR}/scripts/trim-pe-zeros DESTINATION share/drelk/scripts)
install(FILES ${PROJECT_SOURCE_DIR}/.clang-format DESTINATION share/drelk)
