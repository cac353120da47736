# The installed framework, for find_package(drelk CONFIG): drelk::framework,
# drelk_add_mod() and, in a native build, drelk::testbench. The consumer's
# platform picks which of the installed builds it gets: the DLL under the
# toolchain windows-dll.cmake beside this file, the native library otherwise.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(DRELK_BUILD dll)
else()
  set(DRELK_BUILD native)
endif()
if(NOT EXISTS ${CMAKE_CURRENT_LIST_DIR}/drelk-${DRELK_BUILD}-targets.cmake)
  set(drelk_FOUND FALSE)
  set(drelk_NOT_FOUND_MESSAGE "${CMAKE_CURRENT_LIST_DIR} holds no ${DRELK_BUILD} build of drelk: \
`cmake --install` one of the framework's ${DRELK_BUILD} build folders into this prefix")
  return()
endif()
if(DRELK_BUILD STREQUAL "native")
  include(CMakeFindDependencyMacro)
  find_dependency(Threads)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/drelk-${DRELK_BUILD}-targets.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/drelk_mod.cmake)
