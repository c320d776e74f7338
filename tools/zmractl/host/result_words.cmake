# zmra_result_words_table(OUTPUT): writes zmractl's table of result words,
# result_words_table.inc, from python/zmra/result_words.txt, the table that
# the Python package ships as well, so that both say the same words.
function(zmra_result_words_table output)
  set(table ${CMAKE_SOURCE_DIR}/python/zmra/result_words.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(STRINGS ${table} lines ENCODING UTF-8 REGEX "^[^#]")
  set(rows "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^(-?[0-9]+|other)\t([^\t\r]+)\r?$")
      message(FATAL_ERROR "${table}: not 'code<TAB>words': '${line}'")
    endif()
    set(code ${CMAKE_MATCH_1})
    string(REPLACE "\\" "\\\\" words "${CMAKE_MATCH_2}")
    string(REPLACE "\"" "\\\"" words "${words}")
    if(code STREQUAL "other")
      set(other "${words}")
    else()
      string(APPEND rows "    {${code}, \"${words}\"},\n")
    endif()
  endforeach()
  if(NOT DEFINED other)
    message(FATAL_ERROR "${table}: no 'other' line")
  endif()
  # Rewritten only when the words change.
  file(CONFIGURE OUTPUT ${output} @ONLY CONTENT
"// Generated from python/zmra/result_words.txt by tools/zmractl/host/result_words.cmake.
constexpr ResultText kResultTexts[] = {
@rows@};
constexpr char kOtherResultWords[] = \"@other@\";
")
endfunction()
