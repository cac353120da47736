# Mods of the family: drelk_add_mod() builds one from its sources and the
# framework's objects, as a Windows DLL in the dll build and as a native shared
# library for the test bench in the native builds. It works from any project
# that has the framework (its own tree, add_subdirectory or FetchContent of
# it, or find_package of the installed package): it takes the flags from
# drelk::framework, the objects from drelk::base and the other parts, and the
# export list and the DLL check from beside this file (the tree's
# drelk/exports.txt and scripts/check-dll, which the installed share/drelk
# mirrors).

# Reads the exports' one list into the caller's DRELK_EXPORTS_FILE (the list),
# DRELK_DLL_EXPORTS (names the DLL exports), DRELK_NATIVE_EXPORTS (names the
# native library exports) and DRELK_DEF_LINES (the DLL's module definition).
function(drelk_read_exports)
  get_filename_component(file ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../drelk/exports.txt ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  set(dll)
  set(native)
  set(def_lines)
  file(STRINGS ${file} export_lines)
  foreach(line ${export_lines})
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)( +(DATA|NATIVE))?$")
      message(FATAL_ERROR "${file}: `${line}` is not a symbol name with an optional DATA or NATIVE")
    endif()
    list(APPEND native ${CMAKE_MATCH_1})
    if(NOT CMAKE_MATCH_3 STREQUAL "NATIVE")
      list(APPEND dll ${CMAKE_MATCH_1})
      list(APPEND def_lines "  ${line}")
    endif()
  endforeach()
  set(DRELK_EXPORTS_FILE ${file} PARENT_SCOPE)
  set(DRELK_DLL_EXPORTS ${dll} PARENT_SCOPE)
  set(DRELK_NATIVE_EXPORTS ${native} PARENT_SCOPE)
  set(DRELK_DEF_LINES ${def_lines} PARENT_SCOPE)
endfunction()

drelk_read_exports()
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

# Builds `target` as library code, freestanding like everything in the DLL,
# with its __FILE__ paths from its project's folder.
function(drelk_library_target target)
  target_link_libraries(${target} PRIVATE drelk::framework)
  target_compile_options(${target} PRIVATE -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
endfunction()

# drelk_add_mod(<name> SOURCES <file>... [NATIVE_EXPORTS <symbol>...])
#
# The mod `name` from its sources (relative to the calling folder) and the
# framework's objects:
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
  drelk_read_exports()

  add_library(${name}_mod OBJECT ${sources})
  drelk_library_target(${name}_mod)

  # The layers' code, the mod's, the movie's data after it, and the memory routines.
  set(objects $<TARGET_OBJECTS:drelk::base> $<TARGET_OBJECTS:drelk::rt> $<TARGET_OBJECTS:drelk::core>
    $<TARGET_OBJECTS:${name}_mod>)
  if(TARGET drelk::movie)
    list(APPEND objects $<TARGET_OBJECTS:drelk::movie>)
  endif()
  add_library(${name} SHARED ${objects} $<TARGET_OBJECTS:drelk::forwarders>)
  target_link_libraries(${name} PRIVATE drelk::framework)
  set_target_properties(${name} PROPERTIES PREFIX "" LINKER_LANGUAGE CXX
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

  if(DRELK_BUILD STREQUAL "dll")
    set(def ${CMAKE_BINARY_DIR}/drelk/exports.def)
    list(JOIN DRELK_DEF_LINES "\n" def_body)
    file(CONFIGURE OUTPUT ${def} CONTENT "EXPORTS\n${def_body}\n")
    target_link_options(${name} PRIVATE
      -Wl,/dll -Wl,/noentry -Wl,/nodefaultlib -Wl,/manifest:no -Wl,/def:${def})
    # The PE time stamp a hash of the contents, not the link's time: the same
    # sources give the same bytes.
    target_link_options(${name} PRIVATE -Wl,/Brepro)
    # The unwind table in the read-only data: the loader finds it through the
    # exception directory, and a section of its own would pad a file block.
    target_link_options(${name} PRIVATE -Wl,/merge:.pdata=.rdata)
    set_target_properties(${name} PROPERTIES LINK_DEPENDS ${def})
    # lld-link's DOS stub program pushes the headers past one file block;
    # scripts/compact-pe-headers puts a plain DOS header in its place.
    # scripts/trim-pe-zeros leaves the zeros at the sections' ends (the link
    # table's, last in the data) to the loader.
    get_filename_component(scripts ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../scripts ABSOLUTE)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${scripts}/trim-pe-zeros $<TARGET_FILE:${name}>
      COMMAND ${scripts}/compact-pe-headers $<TARGET_FILE:${name}>
      COMMAND ${scripts}/check-dll $<TARGET_FILE:${name}> ${DRELK_EXPORTS_FILE}
      COMMENT "Trimming ${name}.dll's zeros, compacting its headers; checking its imports, entry point and exports")
    return()
  endif()

  # Native: the library's own calls bind to its own definitions (the memory
  # routines included), as in the DLL.
  set(map ${CMAKE_BINARY_DIR}/drelk/exports.map)
  drelk_write_version_script(${map} ${DRELK_NATIVE_EXPORTS})
  if(mod_NATIVE_EXPORTS)
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
    drelk_write_version_script(${map} ${DRELK_NATIVE_EXPORTS} ${mod_NATIVE_EXPORTS})
  endif()
  target_link_options(${name} PRIVATE -nostdlib -Wl,-Bsymbolic -Wl,--version-script=${map})
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${map})
endfunction()
