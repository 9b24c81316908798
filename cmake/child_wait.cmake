# How long the harness waits for one call's child before it kills it. A
# correct call takes microseconds; the bound only keeps a call that never
# returns from stopping the run (and its submission) forever.
set(CHILD_WAIT_SECONDS "30" CACHE STRING
    "Seconds the harness waits for a call's child before it kills it: 1 to 999999")
if(NOT CHILD_WAIT_SECONDS MATCHES "^[1-9][0-9]?[0-9]?[0-9]?[0-9]?[0-9]?$")
  message(FATAL_ERROR "CHILD_WAIT_SECONDS must be a whole number from 1 to 999999, got '${CHILD_WAIT_SECONDS}'")
endif()

# child_wait_header(DIR SECONDS): writes DIR/channels/child_wait.h with that
# limit. Tests build a harness of their own with a short one.
function(child_wait_header dir seconds)
  set(CHILD_WAIT_SECONDS ${seconds})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/child_wait.h.in ${dir}/channels/child_wait.h @ONLY)
endfunction()
child_wait_header(${CMAKE_BINARY_DIR}/generated ${CHILD_WAIT_SECONDS})
