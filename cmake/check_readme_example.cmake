# cmake -DREADME=... -DEXAMPLE=... -P check_readme_example.cmake
# Fails unless the README shows the example host exactly as the file that
# the tests build and run.
file(READ ${README} readme)
file(READ ${EXAMPLE} example)
string(FIND "${readme}" "```c\n${example}```" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README.md does not show ${EXAMPLE} as it is")
endif()
message(STATUS "README.md shows ${EXAMPLE}")
