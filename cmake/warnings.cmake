# proclog_warnings: an interface target that every project target links, so
# warnings and sanitizers are set per target, never globally.
add_library(proclog_warnings INTERFACE)
target_compile_options(proclog_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  $<$<BOOL:${PROCLOG_WERROR}>:-Werror>)
if(PROCLOG_SANITIZE)
  target_compile_options(proclog_warnings INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
    # GCC's instrumentation makes this warning fire inside the standard
    # library (std::regex's states); the plain build keeps it.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  target_link_options(proclog_warnings INTERFACE -fsanitize=address,undefined)
endif()
