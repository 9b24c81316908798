# Debian's libclang (libclang-dev): only the C API, found by its header and
# library. Clang's own CMake package would want the whole LLVM development
# tree, which libclang-dev does not bring.
find_path(LIBCLANG_INCLUDE_DIR clang-c/Index.h
  HINTS /usr/lib/llvm-14/include /usr/lib/llvm/include REQUIRED)
find_library(LIBCLANG_LIBRARY NAMES clang-14 clang
  HINTS /usr/lib/llvm-14/lib /usr/lib/llvm/lib REQUIRED)
if(NOT TARGET Libclang::libclang)
  add_library(Libclang::libclang UNKNOWN IMPORTED)
  set_target_properties(Libclang::libclang PROPERTIES
    IMPORTED_LOCATION "${LIBCLANG_LIBRARY}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${LIBCLANG_INCLUDE_DIR}"
    INTERFACE_INCLUDE_DIRECTORIES "${LIBCLANG_INCLUDE_DIR}")
endif()
