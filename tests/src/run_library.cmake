# Runs the library file as a program and checks its return code.
if(EMU)
  execute_process(COMMAND ${EMU} ${LIB} RESULT_VARIABLE rc)
else()
  execute_process(COMMAND ${LIB} RESULT_VARIABLE rc)
endif()
if(NOT rc EQUAL 20)
  message(FATAL_ERROR "running ${LIB} gave ${rc}, expected 20")
endif()
