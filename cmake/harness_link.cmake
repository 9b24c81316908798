# runTest.out links Crypto++ from Debian's static archive: the shared library
# costs every run about 2 ms of start-up (loading it and applying its
# relocations), longer than the sealing itself, and it is mapped into each of
# the run's 161 call children. The grader's tool and the tests keep the shared
# library. The choice is made per linked program, through a property of the
# program that the Crypto++ target's link interface reads.
find_library(PROCLOG_CRYPTOPP_ARCHIVE NAMES libcrypto++.a REQUIRED)
get_target_property(proclog_cryptopp_shared PkgConfig::CRYPTOPP INTERFACE_LINK_LIBRARIES)
set_property(TARGET PkgConfig::CRYPTOPP PROPERTY INTERFACE_LINK_LIBRARIES
  "$<IF:$<BOOL:$<TARGET_PROPERTY:PROCLOG_STATIC_CRYPTOPP>>,${PROCLOG_CRYPTOPP_ARCHIVE},${proclog_cryptopp_shared}>")
set_property(TARGET runTest.out PROPERTY PROCLOG_STATIC_CRYPTOPP ON)

# The C++ runtime is the harness's own copy, linked in. A shared one leaves
# every template instance and runtime function the harness calls to be
# bound at load time to the first loaded library that defines it, and
# libproclog.so and libconnector.so come first: a C++ facility library that
# instantiates std::string would answer the harness's own string handling.
# Linked in, only the facility's functions and the C library's remain
# imports. Nothing of the archives is exported either: a C++ facility
# library loads the shared runtime, which would otherwise bind its own
# calls to the harness's copy. The pure-virtual handler is only weakly
# referenced, so it is pulled in by name rather than left to a library.
# Not with the sanitizers, whose runtime replaces the C++ runtime's
# allocation functions through the shared library (and never goes into the
# guest).
if(NOT PROCLOG_SANITIZE)
  target_link_options(runTest.out PRIVATE -static-libstdc++ -static-libgcc
    -Wl,--exclude-libs,ALL -Wl,--undefined=__cxa_pure_virtual)
endif()
