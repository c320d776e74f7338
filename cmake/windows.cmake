# The Windows build: the platform's import libraries, a statically linked
# C and C++ runtime, and the shipped DLL with its export table, import
# library, module-definition file and public header.

# What the library reaches on Windows: COM and OLE automation, and the
# DirectShow and kernel-streaming ids (static GUID libraries).
set(ZMRA_PLATFORM_LIBS ole32 oleaut32 strmiids ksguid uuid)

# Every binary carries its own copy of libgcc, libstdc++ and winpthread, so
# that the DLL imports nothing but system DLLs.
add_link_options(-static)

# DLLs and executables side by side, as Windows finds DLLs next to the
# program that loads them.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# zmra_ship_windows_library(TARGET DEF_FILE)
#   Builds TARGET as <build>/bin/zMRAEAWBCtrl.dll, with its import library
#   in <build>/lib, and the export table of DEF_FILE (the decorated 32-bit
#   names). A 64-bit build exports the same functions under their plain
#   names, from a .def generated from DEF_FILE.
#   What a host needs is staged in <build>/sdk:
#     bin/zMRAEAWBCtrl.dll
#     lib/libzMRAEAWBCtrl.dll.a  import library for mingw hosts
#     lib/zMRAEAWBCtrl.lib       the same COFF import library, named for
#                                Microsoft's linker
#     lib/zMRAEAWBCtrl.def       the module-definition file of this build
#     include/zMRAEAWBCtrl.h     the public header, and the configuration
#     include/zMRAEAWBCtrl_config.h  header it includes
function(zmra_ship_windows_library target def_file)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(def ${CMAKE_BINARY_DIR}/zMRAEAWBCtrl.def)
    zmra_write_plain_def(${def_file} ${def})
  else()
    set(def ${def_file})
  endif()
  target_sources(${target} PRIVATE ${def})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME zMRAEAWBCtrl
    IMPORT_PREFIX "lib"
    IMPORT_SUFFIX ".dll.a"
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

  set(sdk ${CMAKE_BINARY_DIR}/sdk)
  set(config_header ${CMAKE_BINARY_DIR}/include/zMRAEAWBCtrl_config.h)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${sdk}/bin ${sdk}/lib ${sdk}/include
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${sdk}/bin/
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_LINKER_FILE:${target}> ${sdk}/lib/
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_LINKER_FILE:${target}>
            ${sdk}/lib/zMRAEAWBCtrl.lib
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${def} ${sdk}/lib/zMRAEAWBCtrl.def
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/include/zMRAEAWBCtrl.h
            ${config_header} ${sdk}/include/
    BYPRODUCTS ${sdk}/bin/zMRAEAWBCtrl.dll ${sdk}/lib/libzMRAEAWBCtrl.dll.a
               ${sdk}/lib/zMRAEAWBCtrl.lib ${sdk}/lib/zMRAEAWBCtrl.def
               ${sdk}/include/zMRAEAWBCtrl.h ${sdk}/include/zMRAEAWBCtrl_config.h
    VERBATIM)

  install(TARGETS ${target} RUNTIME DESTINATION bin ARCHIVE DESTINATION lib)
  install(FILES ${def} DESTINATION lib)
  install(FILES ${CMAKE_SOURCE_DIR}/include/zMRAEAWBCtrl.h ${config_header} DESTINATION include)
endfunction()

# zmra_write_plain_def(DECORATED_DEF OUT)
#   Writes the 64-bit module-definition file: the same exports, named as
#   the functions are (no stdcall decoration exists on x64).
function(zmra_write_plain_def decorated out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${decorated})
  file(STRINGS ${decorated} lines)
  get_filename_component(source_name ${decorated} NAME)
  set(text "; The export table of zMRAEAWBCtrl.dll on 64-bit Windows: the functions\n")
  string(APPEND text "; of the 32-bit ${source_name}, under their plain names.\n")
  string(APPEND text "LIBRARY zMRAEAWBCtrl.dll\nEXPORTS\n")
  set(count 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*([A-Za-z_][A-Za-z0-9_]*)@[0-9]+[ \t]*==")
      string(APPEND text "    ${CMAKE_MATCH_1}\n")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "${decorated} lists no export")
  endif()
  file(CONFIGURE OUTPUT ${out} CONTENT "${text}" @ONLY)
endfunction()
