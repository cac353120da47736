# The DLL build's link rules, read after CMake's own for the compiler (through
# windows-dll.cmake): a DLL carries nothing but code and data, so no manifest
# (CMake's rule embeds one as a resource section) and no Windows import
# libraries, ever.
set(CMAKE_CXX_CREATE_SHARED_LIBRARY
  "<CMAKE_CXX_COMPILER> -fuse-ld=lld-link -nostartfiles -nostdlib <LINK_FLAGS> -o <TARGET> -Xlinker /implib:<TARGET_IMPLIB> <OBJECTS> <LINK_LIBRARIES>")
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "")
