# The library's export table has one source, src/api/zMRAEAWBCtrl.def (the
# decorated 32-bit Windows names). Everything else that lists the exports is
# derived from it here: the 64-bit .def, the Linux version script, and the
# list that the export checks compare against. Usable from a script too
# (cmake -P), so the checks read the same list as the build.

# zmra_read_export_names(DEF_FILE OUT_VAR)
#   The plain function names of DEF_FILE, in its order.
function(zmra_read_export_names def_file out_var)
  file(STRINGS ${def_file} lines)
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*([A-Za-z_][A-Za-z0-9_]*)@[0-9]+[ \t]*==")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${def_file} lists no export")
  endif()
  set(${out_var} ${names} PARENT_SCOPE)
endfunction()

# zmra_write_plain_def(DECORATED_DEF OUT)
#   Writes the 64-bit module-definition file: the same exports, named as
#   the functions are (no stdcall decoration exists on x64).
function(zmra_write_plain_def decorated out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${decorated})
  zmra_read_export_names(${decorated} names)
  get_filename_component(source_name ${decorated} NAME)
  set(text "; The export table of zMRAEAWBCtrl.dll on 64-bit Windows: the functions\n")
  string(APPEND text "; of the 32-bit ${source_name}, under their plain names.\n")
  string(APPEND text "LIBRARY zMRAEAWBCtrl.dll\nEXPORTS\n")
  foreach(name IN LISTS names)
    string(APPEND text "    ${name}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${out} CONTENT "${text}" @ONLY)
endfunction()

# zmra_write_version_script(DECORATED_DEF OUT)
#   Writes the GNU ld version script of the Linux library: the functions of
#   DECORATED_DEF are global, every other symbol is local. Without it the
#   library would also export the weak template instances of the standard
#   library that it uses (std::u16string's members, say). The script has no
#   version node, so the dynamic symbol table holds nothing but the names.
function(zmra_write_version_script decorated out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${decorated})
  zmra_read_export_names(${decorated} names)
  set(text "/* The dynamic symbols of libzMRAEAWBCtrl.so, from the export table. */\n{\n  global:\n")
  foreach(name IN LISTS names)
    string(APPEND text "    ${name};\n")
  endforeach()
  string(APPEND text "  local:\n    *;\n};\n")
  file(CONFIGURE OUTPUT ${out} CONTENT "${text}" @ONLY)
endfunction()
