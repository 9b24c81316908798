# The submission cipher's initialisation vector is fixed at build time. It
# lives only here and in the header generated from it.
set(SUBMISSION_IV "4a373fd6ac237f785d225b0c14a6851f" CACHE STRING
    "Initialisation vector of the submission cipher: 32 hexadecimal digits")
if(NOT SUBMISSION_IV MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "SUBMISSION_IV must consist of hexadecimal digits only, got '${SUBMISSION_IV}'")
endif()
string(LENGTH "${SUBMISSION_IV}" _iv_length)
if(NOT _iv_length EQUAL 32)
  message(FATAL_ERROR "SUBMISSION_IV must be exactly 32 hexadecimal digits (16 bytes), got ${_iv_length}")
endif()
set(SUBMISSION_IV_BYTES "")
foreach(_i RANGE 0 30 2)
  string(SUBSTRING "${SUBMISSION_IV}" ${_i} 2 _byte)
  string(APPEND SUBMISSION_IV_BYTES "0x${_byte}, ")
endforeach()
string(TOLOWER "${SUBMISSION_IV}" SUBMISSION_IV_HEX)
configure_file(${CMAKE_CURRENT_LIST_DIR}/submission_iv.h.in
               ${CMAKE_BINARY_DIR}/generated/seal/submission_iv.h @ONLY)
