# Compile and link settings of the three builds.
#   DRELK_BUILD = native   the library as a Linux shared library, the test bench and all tests
#                 dll      the product: drelk_brantel.dll for Windows x64
#                 winhost  the Windows host programs that run the DLL under wine
# By default the toolchain decides: windows-dll.cmake gives the dll build,
# mingw.cmake the winhost build, none the native one.
if(MINGW)
  set(default_build winhost)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(default_build dll)
else()
  set(default_build native)
endif()
set(DRELK_BUILD ${default_build} CACHE STRING "native, dll or winhost")

set(DRELK_WARNINGS -Wall -Wextra -Werror -Werror=global-constructors -Werror=exit-time-destructors)

set(DRELK_LIBRARY_FLAGS
  -ffreestanding -nostdinc -fno-exceptions -fno-rtti -fno-stack-protector -fno-threadsafe-statics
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

# The sanitizer builds: AddressSanitizer with UndefinedBehaviorSanitizer, or
# ThreadSanitizer for the library, the bench and the tests. ThreadSanitizer
# keeps the address range of the bus's fixed addresses for itself, so that
# build alone places the bus below it. Everything the framework builds gets
# these; a mod built on it gets them through drelk::framework, its tests
# through drelk::testbench.
option(DRELK_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)
set(DRELK_SANITIZER_COMPILE_OPTIONS)
set(DRELK_SANITIZER_LINK_OPTIONS)
set(DRELK_SANITIZER_DEFINITIONS)
if(DRELK_SANITIZE)
  set(DRELK_SANITIZER_COMPILE_OPTIONS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  set(DRELK_SANITIZER_LINK_OPTIONS -fsanitize=address,undefined)
endif()
if(DRELK_SANITIZE_THREAD)
  set(DRELK_SANITIZER_COMPILE_OPTIONS -fsanitize=thread -fno-omit-frame-pointer)
  set(DRELK_SANITIZER_LINK_OPTIONS -fsanitize=thread)
  set(DRELK_SANITIZER_DEFINITIONS DRELK_BUS_CANDIDATES=0x44524C0000,0x44525C0000,0x44526C0000,0x44527C0000)
endif()
add_compile_options(${DRELK_SANITIZER_COMPILE_OPTIONS})
add_link_options(${DRELK_SANITIZER_LINK_OPTIONS})
add_compile_definitions(${DRELK_SANITIZER_DEFINITIONS})

# The framework's source folder: every include in the tree is relative to it.
get_filename_component(DRELK_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# drelk::framework: what every file built into a mod compiles with (the
# library's flags, the framework's headers, their __FILE__ paths from the
# headers' root) and what a mod's native library links with in this build.
add_library(drelk_framework INTERFACE)
add_library(drelk::framework ALIAS drelk_framework)
set_target_properties(drelk_framework PROPERTIES EXPORT_NAME framework)
target_compile_features(drelk_framework INTERFACE cxx_std_20)
target_include_directories(drelk_framework INTERFACE $<BUILD_INTERFACE:${DRELK_SOURCE_DIR}> $<INSTALL_INTERFACE:include/drelk>)
target_compile_options(drelk_framework INTERFACE ${DRELK_LIBRARY_FLAGS} ${DRELK_SANITIZER_COMPILE_OPTIONS}
  $<BUILD_INTERFACE:-fmacro-prefix-map=${DRELK_SOURCE_DIR}/=>
  $<INSTALL_INTERFACE:-fmacro-prefix-map=$<INSTALL_PREFIX>/include/drelk/=>)
target_compile_definitions(drelk_framework INTERFACE ${DRELK_SANITIZER_DEFINITIONS})
if(DRELK_BUILD STREQUAL "native")
  # Every symbol defined, but for the sanitizers' runtime, which the test program brings.
  if(DRELK_SANITIZE OR DRELK_SANITIZE_THREAD)
    target_link_options(drelk_framework INTERFACE ${DRELK_SANITIZER_LINK_OPTIONS})
  else()
    target_link_options(drelk_framework INTERFACE -Wl,-z,defs)
  endif()
endif()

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

# Gives the hot ones among the sources of `target` (a target of the calling
# folder) -O2 after the library's -Oz (the last one counts), as plain objects:
# inside LTO the size-optimised callees would be inlined into them and grow the
# DLL. -O2 rather than -O3: as fast here (`make bench` times the two), in fewer
# bytes.
function(drelk_hot_sources target)
  if(NOT DRELK_BUILD STREQUAL "dll" OR NOT DRELK_DLL_OPTIMIZE STREQUAL "size")
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    file(RELATIVE_PATH relative ${DRELK_SOURCE_DIR} ${source})
    if(relative IN_LIST DRELK_HOT_SOURCES)
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-O2;-fno-lto")
    endif()
  endforeach()
endfunction()

# An object library of every .cpp file in the calling folder (none: no
# library), also known as drelk::<target without drelk_>.
function(drelk_layer target)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/forwarders\\.cpp$")
  if(sources)
    add_library(${target} OBJECT ${sources})
    drelk_library_target(${target})
    drelk_hot_sources(${target})
    drelk_package_name(${target})
  endif()
endfunction()

# Names the framework's part `target` drelk::<target without drelk_>, in the
# tree (an alias) and in the installed package (its export name).
function(drelk_package_name target)
  string(REGEX REPLACE "^drelk_" "" name ${target})
  add_library(drelk::${name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
endfunction()
