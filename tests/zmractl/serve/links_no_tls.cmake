# cmake -DREADELF=readelf -DPROGRAM=zmractl -P links_no_tls.cmake
# Fails when the program needs a TLS, compression or HTTP library: the
# panel's server is header-only, and no command should pay for loading
# what none of them uses.
execute_process(COMMAND ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${READELF} -d ${PROGRAM} failed")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[([^]]*)\\]" needed "${dynamic}")
foreach(entry IN LISTS needed)
  if(entry MATCHES "ssl|crypto|libz\\.|brotli|httplib|libboost")
    message(FATAL_ERROR "${PROGRAM} needs ${entry}")
  endif()
endforeach()
message(STATUS "${PROGRAM} needs: ${needed}")
