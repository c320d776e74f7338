# Every target names its sources. So that a file added to a folder without
# being added to its list fails loudly rather than going unbuilt (or a test
# going unrun), each folder of listed sources is checked at configure time.

# zmra_require_listed(FOLDER PATTERN FILE...)
#   Fails the configure step when a file of FOLDER (relative to the current
#   source directory) that matches the glob PATTERN is not among FILEs
#   (paths relative to the current source directory, or absolute).
function(zmra_require_listed folder pattern)
  file(GLOB present CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/${pattern})
  set(listed "")
  foreach(file IN LISTS ARGN)
    file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    if(IS_ABSOLUTE ${file})
      file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${file})
    endif()
    list(APPEND listed ${relative})
  endforeach()
  foreach(file IN LISTS present)
    if(NOT file IN_LIST listed)
      file(RELATIVE_PATH list_file ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_FILE})
      message(FATAL_ERROR "${file} is in no source list: add it to ${list_file}")
    endif()
  endforeach()
endfunction()
