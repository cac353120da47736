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
else()
  list(APPEND DRELK_LIBRARY_FLAGS -fvisibility=hidden -fPIC)
endif()

# Applies the library's freestanding flags: everything that goes into the DLL.
function(drelk_library_target target)
  target_compile_options(${target} PRIVATE ${DRELK_LIBRARY_FLAGS})
  target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()
