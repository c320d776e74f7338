# cmake -DNM=... -DLIBRARY=... -DDEF=... -P check_exports.cmake
# Fails unless the dynamic symbol table of LIBRARY defines exactly the
# functions of the export table DEF: no more (no C++ runtime instances, no
# internal names), no fewer.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/exports.cmake)
zmra_read_export_names(${DEF} expected)

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} -D --defined-only ${LIBRARY} failed (${status})")
endif()
string(REGEX REPLACE "\n$" "" table "${table}")
string(REPLACE "\n" ";" lines "${table}")
set(defined "")
foreach(line IN LISTS lines)
  # "address type name"
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
    list(APPEND defined ${CMAKE_MATCH_1})
  endif()
endforeach()

set(extra ${defined})
list(REMOVE_ITEM extra ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${defined})
list(LENGTH defined count)
if(extra OR missing)
  message(FATAL_ERROR "${LIBRARY} defines ${count} dynamic symbols\n"
    "  not in the export table: ${extra}\n  missing: ${missing}")
endif()
message(STATUS "${LIBRARY}: exactly the ${count} functions of the export table")
