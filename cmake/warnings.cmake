# proclog_warnings: an interface target that every project target links, so
# warnings and sanitizers are set per target, never globally.
add_library(proclog_warnings INTERFACE)
# proclog_warnings_only: the warnings without the sanitizers, for the
# stand-ins of a student's libraries, which are audited as a student builds
# them (the sanitizers' own constructors would count as the student's).
add_library(proclog_warnings_only INTERFACE)
target_compile_options(proclog_warnings_only INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  $<$<BOOL:${PROCLOG_WERROR}>:-Werror>
  # At -O3 GCC 12 inlines std::string's operator+ into a memcpy it then
  # wrongly finds overlapping (its bug 105329).
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:Release>>:-Wno-restrict>)
target_link_libraries(proclog_warnings INTERFACE proclog_warnings_only)
if(PROCLOG_SANITIZE)
  target_compile_options(proclog_warnings INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
    # GCC's instrumentation makes this warning fire inside the standard
    # library (std::regex's states); the plain build keeps it.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  target_link_options(proclog_warnings INTERFACE -fsanitize=address,undefined)
endif()
