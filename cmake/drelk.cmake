# Compile and link settings of the three builds.
#   DRELK_BUILD = native   the library as a Linux shared library, the test bench and all tests
#                 dll      the product: drelk_brantel.dll for Windows x64
#                 winhost  the Windows host programs that run the DLL under wine

set(DRELK_WARNINGS -Wall -Wextra -Werror -Werror=global-constructors -Werror=exit-time-destructors)

set(DRELK_LIBRARY_FLAGS
  -ffreestanding -nostdinc -fno-exceptions -fno-rtti -fno-stack-protector -fno-threadsafe-statics
  -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=
  ${DRELK_WARNINGS})
if(DRELK_BUILD STREQUAL "dll")
  list(APPEND DRELK_LIBRARY_FLAGS -funwind-tables)
  # Each function and datum in its own section, for the linker's /OPT:REF and
  # /OPT:ICF. "size" (the product) codes for size with whole-program LTO and
  # optimises for speed, outside LTO, only the files of the frame's path and
  # the removal pass (DRELK_HOT_SOURCES); "speed" builds everything at -O3:
  # the comparison `make bench` times beside the product.
  set(DRELK_DLL_OPTIMIZE size CACHE STRING "size or speed")
  set_property(CACHE DRELK_DLL_OPTIMIZE PROPERTY STRINGS size speed)
  list(APPEND DRELK_LIBRARY_FLAGS -ffunction-sections -fdata-sections)
  if(DRELK_DLL_OPTIMIZE STREQUAL "size")
    list(APPEND DRELK_LIBRARY_FLAGS -Oz -flto)
  endif()
else()
  list(APPEND DRELK_LIBRARY_FLAGS -fvisibility=hidden -fPIC)
endif()

# The sanitizer build also gives the library coverage feedback for the fuzzers.
if(DRELK_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND DRELK_LIBRARY_FLAGS -fsanitize=fuzzer-no-link)
endif()

# The ThreadSanitizer build: the library, the bench and the tests. The
# sanitizer keeps the address range of the bus's fixed addresses for itself, so
# this build alone places the bus below it.
option(DRELK_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)
if(DRELK_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(DRELK_BUS_CANDIDATES=0x44524C0000,0x44525C0000,0x44526C0000,0x44527C0000)
endif()

# The framework's source folder: every include in the tree is relative to it.
get_filename_component(DRELK_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# Applies the library's freestanding flags: everything that goes into the DLL.
function(drelk_library_target target)
  target_compile_options(${target} PRIVATE ${DRELK_LIBRARY_FLAGS})
  target_include_directories(${target} PRIVATE ${DRELK_SOURCE_DIR})
  target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()

# The files built for speed in the size-optimised DLL, relative to the source
# folder: the steady tick's own (the hook, the link, the tick, the clock, the
# key snapshot and key codes, hotkey and menu polling, the other threads'
# requests, the timers) and the removal pass's. The small accessors they use
# from elsewhere are inlined (DRELK_INLINE). Each further file costs bytes that
# the DLL's limit of 160 KiB may not have. Configuring stops on a name that is
# not a file, so that a moved file can't silently lose its speed.
set(DRELK_HOT_SOURCES
  drelk/runtime.cpp drelk/tick.cpp drelk/hotkeys.cpp drelk/name_queue.cpp drelk/menu_keys.cpp drelk/home_thread.cpp
  drelk/pressed_list.cpp drelk/dispatch.cpp drelk/schedule.cpp
  drelk-rt/base/link.cpp drelk-rt/base/clock.cpp drelk-rt/keyboard_state.cpp drelk-rt/key_codes.cpp
  drelk-rt/entities.cpp drelk-rt/ped_lookups.cpp drelk-rt/activity.cpp drelk-rt/memory_map.cpp brantel/removal.cpp)
foreach(source ${DRELK_HOT_SOURCES})
  if(NOT EXISTS ${DRELK_SOURCE_DIR}/${source})
    message(FATAL_ERROR "DRELK_HOT_SOURCES (cmake/drelk.cmake) names ${source}, which does not exist")
  endif()
endforeach()

# Gives the hot ones among `sources` -O2 after the library's -Oz (the last one
# counts), as plain objects: inside LTO the size-optimised callees would be
# inlined into them and grow the DLL. -O2 rather than -O3: as fast here
# (`make bench` times the two), in fewer bytes.
function(drelk_hot_sources)
  if(NOT DRELK_BUILD STREQUAL "dll" OR NOT DRELK_DLL_OPTIMIZE STREQUAL "size")
    return()
  endif()
  foreach(source ${ARGN})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
    if(relative IN_LIST DRELK_HOT_SOURCES)
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-O2;-fno-lto")
    endif()
  endforeach()
endfunction()

# An object library of every .cpp file in the calling folder (none: no library).
function(drelk_layer target)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/forwarders\\.cpp$")
  if(sources)
    add_library(${target} OBJECT ${sources})
    drelk_library_target(${target})
    drelk_hot_sources(${sources})
    set_property(GLOBAL APPEND PROPERTY DRELK_LAYERS ${target})
  endif()
endfunction()
