# Mods of the family: drelk_add_mod() builds one from its sources and the
# framework's objects, as a Windows DLL in the dll build and as a native shared
# library for the test bench in the native builds.

# The exports' one list, read when CMake configures.
set(DRELK_EXPORTS_FILE ${CMAKE_SOURCE_DIR}/drelk/exports.txt)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DRELK_EXPORTS_FILE})

set(DRELK_DLL_EXPORTS)     # names the DLL exports
set(DRELK_NATIVE_EXPORTS)  # names the native library exports
set(dll_def_lines)
file(STRINGS ${DRELK_EXPORTS_FILE} export_lines)
foreach(line ${export_lines})
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)( +(DATA|NATIVE))?$")
    message(FATAL_ERROR "${DRELK_EXPORTS_FILE}: `${line}` is not a symbol name with an optional DATA or NATIVE")
  endif()
  list(APPEND DRELK_NATIVE_EXPORTS ${CMAKE_MATCH_1})
  if(NOT CMAKE_MATCH_3 STREQUAL "NATIVE")
    list(APPEND DRELK_DLL_EXPORTS ${CMAKE_MATCH_1})
    list(APPEND dll_def_lines "  ${line}")
  endif()
endforeach()
# For a program that compares the DLL with the list: the names joined by blanks.
list(JOIN DRELK_DLL_EXPORTS " " DRELK_DLL_EXPORT_NAMES)

# A version script at `path` that exports the names after it alone, written only when it changes.
function(drelk_write_version_script path)
  set(globals)
  foreach(name ${ARGN})
    string(APPEND globals "    ${name};\n")
  endforeach()
  file(CONFIGURE OUTPUT ${path} CONTENT "{\n  global:\n${globals}  local: *;\n};\n")
endfunction()

if(DRELK_BUILD STREQUAL "dll")
  list(JOIN dll_def_lines "\n" dll_def_body)
  set(DRELK_EXPORTS_DEF ${CMAKE_BINARY_DIR}/drelk/exports.def)
  file(CONFIGURE OUTPUT ${DRELK_EXPORTS_DEF} CONTENT "EXPORTS\n${dll_def_body}\n")
  # CMake's own rule embeds a manifest (a resource section); the DLL carries nothing but code and data.
  set(CMAKE_CXX_CREATE_SHARED_LIBRARY
    "<CMAKE_CXX_COMPILER> -fuse-ld=lld-link -nostartfiles -nostdlib <LINK_FLAGS> -o <TARGET> -Xlinker /implib:<TARGET_IMPLIB> <OBJECTS> <LINK_LIBRARIES>")
elseif(DRELK_BUILD STREQUAL "native")
  set(DRELK_EXPORTS_MAP ${CMAKE_BINARY_DIR}/drelk/exports.map)
  drelk_write_version_script(${DRELK_EXPORTS_MAP} ${DRELK_NATIVE_EXPORTS})
endif()

# drelk_add_mod(<name> SOURCES <file>... [NATIVE_EXPORTS <symbol>...])
#
# The mod `name` from its sources (relative to the calling folder) and the
# framework's objects (DRELK_FRAMEWORK_OBJECTS and DRELK_MOVIE_OBJECTS, set by
# the top level):
#   <name>_mod  an object library of the mod's own sources, freestanding;
#   <name>      the shared library in the build folder: <name>.dll in the dll
#               build, checked by scripts/check-dll (no imports, no entry
#               point, exactly the exports of drelk/exports.txt), or <name>.so
#               in the native builds, which the test bench loads.
# NATIVE_EXPORTS adds symbols to the native library alone, for a test mod
# that shows a test program its own state.
function(drelk_add_mod name)
  cmake_parse_arguments(PARSE_ARGV 1 mod "" "" "SOURCES;NATIVE_EXPORTS")
  if(NOT mod_SOURCES OR mod_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "drelk_add_mod(${name} SOURCES <file>... [NATIVE_EXPORTS <symbol>...])")
  endif()
  set(sources)
  foreach(source ${mod_SOURCES})
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${source})
  endforeach()

  add_library(${name}_mod OBJECT ${sources})
  drelk_library_target(${name}_mod)
  drelk_hot_sources(${sources})
  target_include_directories(${name}_mod PRIVATE ${CMAKE_SOURCE_DIR})

  add_library(${name} SHARED ${DRELK_FRAMEWORK_OBJECTS} $<TARGET_OBJECTS:${name}_mod> ${DRELK_MOVIE_OBJECTS}
    $<TARGET_OBJECTS:drelk_forwarders>)
  set_target_properties(${name} PROPERTIES PREFIX "" LINKER_LANGUAGE CXX
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

  if(DRELK_BUILD STREQUAL "dll")
    target_link_options(${name} PRIVATE
      -Wl,/dll -Wl,/noentry -Wl,/nodefaultlib -Wl,/manifest:no -Wl,/def:${DRELK_EXPORTS_DEF})
    # The PE time stamp a hash of the contents, not the link's time: the same
    # sources give the same bytes.
    target_link_options(${name} PRIVATE -Wl,/Brepro)
    set_target_properties(${name} PROPERTIES LINK_DEPENDS ${DRELK_EXPORTS_DEF})
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-dll $<TARGET_FILE:${name}> ${DRELK_EXPORTS_FILE}
      COMMENT "Checking ${name}.dll's imports, entry point and exports")
    return()
  endif()

  # Native: the library's own calls bind to its own definitions (the memory
  # routines included), as in the DLL.
  set(map ${DRELK_EXPORTS_MAP})
  if(mod_NATIVE_EXPORTS)
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
    drelk_write_version_script(${map} ${DRELK_NATIVE_EXPORTS} ${mod_NATIVE_EXPORTS})
  endif()
  target_link_options(${name} PRIVATE -nostdlib -Wl,-Bsymbolic -Wl,--version-script=${map})
  if(NOT DRELK_SANITIZE AND NOT DRELK_SANITIZE_THREAD)
    target_link_options(${name} PRIVATE -Wl,-z,defs)
  endif()
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${map})
endfunction()
