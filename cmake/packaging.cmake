# Install rules and the Debian package for a course's grading server: the
# grader's tool, and the VM runner with everything it needs to build a
# patched kernel and run the harness in it.
#
#   bin/proclog-grade, bin/proclog-vm-run (a link to the runner's script)
#   lib/proclog/        runTest.out, the kernel probe and its decoder, and the
#                       testbed's libraries
#   share/proclog/      the runner's and verify's scripts, the kernel's files,
#                       the contract header and the schemas of the grader's
#                       outputs, in the repository's own folders
#   share/man/man1/     proclog-grade.1, made from the tool's --help
include(GNUInstallDirs)

set(PROCLOG_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/proclog)
set(PROCLOG_LIB_DIR ${CMAKE_INSTALL_LIBDIR}/proclog)
# Debian's layout keeps private libraries out of the multiarch folder.
if(CMAKE_INSTALL_LIBDIR MATCHES "^lib/")
  set(PROCLOG_LIB_DIR lib/proclog)
endif()

install(TARGETS proclog-grade RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# runTest.out keeps its RUNPATH $ORIGIN: it was linked with it, and the
# facility libraries sit beside it.
install(TARGETS runTest.out kernel-probe probe-decode host-tsc-khz RUNTIME DESTINATION ${PROCLOG_LIB_DIR})
install(TARGETS testbed_proclog testbed_connector testbed_kernelsim
        LIBRARY DESTINATION ${PROCLOG_LIB_DIR})

install(PROGRAMS scripts/vm-run scripts/install-deps
        DESTINATION ${PROCLOG_SHARE_DIR}/scripts)
install(DIRECTORY scripts/vm/ DESTINATION ${PROCLOG_SHARE_DIR}/scripts/vm
        USE_SOURCE_PERMISSIONS PATTERN "*.[ch]" EXCLUDE)
# proclog-grade verify: the kernel builds of a class and its Slurm tasks.
install(DIRECTORY scripts/verify/ DESTINATION ${PROCLOG_SHARE_DIR}/scripts/verify
        USE_SOURCE_PERMISSIONS)
install(PROGRAMS scripts/slurm-cluster DESTINATION ${PROCLOG_SHARE_DIR}/scripts)
# The autograder bundle for a course's autograding platform.
install(PROGRAMS scripts/autograder/make-bundle scripts/autograder/setup.sh
        scripts/autograder/run_autograder DESTINATION ${PROCLOG_SHARE_DIR}/scripts/autograder)
install(FILES scripts/lib/as-root.sh scripts/lib/vm-stages.sh scripts/lib/build-lock.sh
              scripts/lib/kernel-version.sh scripts/lib/run-record.sh DESTINATION ${PROCLOG_SHARE_DIR}/scripts/lib)
install(DIRECTORY scripts/packages/ DESTINATION ${PROCLOG_SHARE_DIR}/scripts/packages
        FILES_MATCHING PATTERN "*.list")
install(FILES kernel/proclog-6.1.diff kernel/proclog-6.12.diff kernel/proclog.config kernel/README.md
        DESTINATION ${PROCLOG_SHARE_DIR}/kernel)
install(DIRECTORY kernel/versions/ DESTINATION ${PROCLOG_SHARE_DIR}/kernel/versions)
install(FILES testbed/contract/proclog_contract.h
        DESTINATION ${PROCLOG_SHARE_DIR}/testbed/contract)
install(DIRECTORY tools/outputs/schema/ DESTINATION ${PROCLOG_SHARE_DIR}/tools/outputs/schema)
install(DIRECTORY tools/similar/schema/ DESTINATION ${PROCLOG_SHARE_DIR}/tools/similar/schema)

set(PROCLOG_VERSION ${PROJECT_VERSION})
# The man page wraps the tool's own --help of this build, so it cannot fall
# behind the options.
set(proclog_man_page ${CMAKE_BINARY_DIR}/proclog-grade.1)
add_custom_command(OUTPUT ${proclog_man_page}
  COMMAND ${PROJECT_SOURCE_DIR}/tools/man/make-man-page $<TARGET_FILE:proclog-grade>
          ${PROJECT_SOURCE_DIR}/tools/man/proclog-grade.1.in ${proclog_man_page} ${PROCLOG_VERSION}
  DEPENDS proclog-grade tools/man/proclog-grade.1.in tools/man/make-man-page
  VERBATIM)
add_custom_target(proclog_man_page ALL DEPENDS ${proclog_man_page})
install(FILES ${proclog_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# A relative link, so that the tree works wherever it is unpacked.
file(RELATIVE_PATH proclog_vm_run_target
     /${CMAKE_INSTALL_BINDIR} /${PROCLOG_SHARE_DIR}/scripts/vm-run)
file(CREATE_LINK ${proclog_vm_run_target} ${CMAKE_BINARY_DIR}/proclog-vm-run SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/proclog-vm-run DESTINATION ${CMAKE_INSTALL_BINDIR})
file(RELATIVE_PATH proclog_bundle_target
     /${CMAKE_INSTALL_BINDIR} /${PROCLOG_SHARE_DIR}/scripts/autograder/make-bundle)
file(CREATE_LINK ${proclog_bundle_target} ${CMAKE_BINARY_DIR}/proclog-autograder-bundle SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/proclog-autograder-bundle DESTINATION ${CMAKE_INSTALL_BINDIR})

# A package list of scripts/packages as a Debian field: its package names,
# comma-separated.
function(proclog_package_field list out)
  file(STRINGS ${list} packages REGEX "^[a-z0-9]")
  list(TRANSFORM packages REPLACE "[ \t].*$" "")
  list(JOIN packages ", " field)
  set(${out} "${field}" PARENT_SCOPE)
endfunction()

# The run-time needs of the VM runner and of verify are their package lists
# (verify's sandbox included: an install without recommends must still
# re-run a class); the libraries' needs are found by dpkg-shlibdeps.
proclog_package_field(scripts/packages/vm.list proclog_vm_depends)
proclog_package_field(scripts/packages/verify.list proclog_verify_depends)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME proclog-grade)
set(CPACK_PACKAGE_VERSION ${PROCLOG_VERSION})
set(CPACK_PACKAGE_CONTACT "proc-log course staff <root@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "grading tools for proc-log test submissions, with a VM runner for patched kernels")
set(CPACK_PACKAGE_DESCRIPTION
    "proclog-grade opens, checks and batch-grades sealed submission.bin files of the proc-log test harness. proclog-vm-run builds Linux 6.1 with a proc-log patch, boots it under qemu and runs the harness in it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${proclog_vm_depends}, ${proclog_verify_depends}")
# Slurm only for verify --slurm.
proclog_package_field(scripts/packages/slurm.list proclog_slurm_recommends)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${proclog_slurm_recommends}")
set(CPACK_STRIP_FILES ON)
include(CPack)
