# Writes the symbol list of a linked Windows 3.0 program (nm -P) for nebuild. Run with -DNM=
# -DELF= -DOUT=.
execute_process(COMMAND ${NM} -P ${ELF} OUTPUT_FILE ${OUT} RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "cannot read the symbols of ${ELF}")
endif()
