# Build-time settings of the programs: the key of the application files and the mask of ORV.DAT.

set(JOINFORM_KEY 23 CACHE STRING "Application file key byte, 1 to 31")
if(NOT JOINFORM_KEY MATCHES "^[0-9]+$" OR JOINFORM_KEY LESS 1 OR JOINFORM_KEY GREATER 31)
  # A key of 32 or more could turn a character into a line end or an end-of-file mark.
  message(FATAL_ERROR "JOINFORM_KEY must be a number from 1 to 31 (got '${JOINFORM_KEY}'): "
                      "a larger key could encode a character as a line end or an end-of-file mark.")
endif()

set(ORV_SCRAMBLE_MASK 0xA5 CACHE STRING "ORV.DAT scramble mask byte, 0 to 255 (decimal or 0x hex)")
if(ORV_SCRAMBLE_MASK MATCHES "^0[xX]([0-9a-fA-F]+)$")
  math(EXPR _orv_mask "0x${CMAKE_MATCH_1}")
elseif(ORV_SCRAMBLE_MASK MATCHES "^[0-9]+$")
  set(_orv_mask ${ORV_SCRAMBLE_MASK})
else()
  message(FATAL_ERROR "ORV_SCRAMBLE_MASK must be a byte value (got '${ORV_SCRAMBLE_MASK}')")
endif()
if(_orv_mask GREATER 255)
  message(FATAL_ERROR "ORV_SCRAMBLE_MASK must be 0 to 255 (got '${ORV_SCRAMBLE_MASK}')")
endif()
set(ORV_SCRAMBLE_MASK_VALUE ${_orv_mask})

option(ORVEN_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ORVEN_BENCHMARKS "Build the benchmarks" OFF)
option(ORVEN_WERROR "Treat compiler warnings as errors (developers and CI)" OFF)
