# cmake -DREADME=... -DHEADING=... -DWINE_RUN=... -DDIRECTORY=... -P run_readme_commands.cmake
# Runs the commands of README's first ```bat block under HEADING, one by
# one as cmd.exe runs them, in DIRECTORY under Wine, and fails unless
# together they print exactly README's first ```text block there.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/readme_blocks.cmake)
zmra_readme_block(${README} "${HEADING}" bat 0 commands)
zmra_readme_block(${README} "${HEADING}" text 0 expected)
string(REPLACE "\n" ";" lines "${commands}")
set(printed "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  execute_process(COMMAND sh ${WINE_RUN} cmd /c "${line}" WORKING_DIRECTORY ${DIRECTORY}
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "'${line}' failed (${status}):\n${output}${errors}")
  endif()
  string(APPEND printed "${output}")
endforeach()
string(REPLACE "\r" "" printed "${printed}")
if(NOT printed STREQUAL expected)
  message(FATAL_ERROR "README's commands printed\n${printed}\ninstead of\n${expected}")
endif()
message(STATUS "README's commands printed what README shows:\n${printed}")
