# Writes a completion script that zmractl prints: cmake -DZMRACTL=path/to/zmractl
# -DSHELL_NAME=bash|zsh -DOUTPUT=path/to/script -P zmractl-completion.cmake
execute_process(COMMAND ${ZMRACTL} completion ${SHELL_NAME}
                OUTPUT_FILE ${OUTPUT}.tmp
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "zmractl completion ${SHELL_NAME} failed: ${result}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
