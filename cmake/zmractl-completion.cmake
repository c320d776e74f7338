# Writes the bash completion script that zmractl prints: cmake
# -DZMRACTL=path/to/zmractl -DOUTPUT=path/to/script -P zmractl-completion.cmake
execute_process(COMMAND ${ZMRACTL} completion bash
                OUTPUT_FILE ${OUTPUT}.tmp
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "zmractl completion bash failed: ${result}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
