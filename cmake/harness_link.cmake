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
