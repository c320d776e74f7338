# The Windows build: the platform's import libraries, a statically linked
# C and C++ runtime, and the shipped DLL with its export table, import
# library, module-definition file, public header and version resource.

include(${CMAKE_CURRENT_LIST_DIR}/exports.cmake)
enable_language(RC)

# What the library reaches on Windows: COM and OLE automation, and the
# DirectShow and kernel-streaming ids (static GUID libraries).
set(ZMRA_PLATFORM_LIBS ole32 oleaut32 strmiids ksguid uuid)

# Every binary carries its own copy of libgcc, libstdc++ and winpthread, so
# that the DLL imports nothing but system DLLs.
add_link_options(-static)
# The optimised build is the one that ships: its binaries carry no symbol
# table (the exports are in the export table, which is all a host needs).
add_link_options($<$<CONFIG:Release>:-s>)

# The name of this DLL's SDK archive (zMRAEAWBCtrl-<version>-<name>.zip).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ZMRA_WINDOWS_SYSTEM_NAME win64)
else()
  set(ZMRA_WINDOWS_SYSTEM_NAME win32)
endif()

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
    set(def ${PROJECT_BINARY_DIR}/zMRAEAWBCtrl.def)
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
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
    ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)

  set(sdk ${PROJECT_BINARY_DIR}/sdk)
  set(config_header ${PROJECT_BINARY_DIR}/include/zMRAEAWBCtrl_config.h)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${sdk}/bin ${sdk}/lib ${sdk}/include
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${sdk}/bin/
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_LINKER_FILE:${target}> ${sdk}/lib/
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_LINKER_FILE:${target}>
            ${sdk}/lib/zMRAEAWBCtrl.lib
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${def} ${sdk}/lib/zMRAEAWBCtrl.def
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/include/zMRAEAWBCtrl.h
            ${config_header} ${sdk}/include/
    BYPRODUCTS ${sdk}/bin/zMRAEAWBCtrl.dll ${sdk}/lib/libzMRAEAWBCtrl.dll.a
               ${sdk}/lib/zMRAEAWBCtrl.lib ${sdk}/lib/zMRAEAWBCtrl.def
               ${sdk}/include/zMRAEAWBCtrl.h ${sdk}/include/zMRAEAWBCtrl_config.h
    VERBATIM)

  # Installed as staged: the DLL, its import library and the headers come
  # with the target (top level); the .def and the import library under its
  # Microsoft name are files of their own.
  install(FILES ${def} ${sdk}/lib/zMRAEAWBCtrl.lib DESTINATION ${CMAKE_INSTALL_LIBDIR})

  # The version resource (VERSIONINFO), which Explorer and installers show
  # and zmractl --version reads.
  # A debug build says so in its fixed file flags, as Windows tools show.
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(ZMRA_FILE_FLAGS VS_FF_DEBUG)
  else()
    set(ZMRA_FILE_FLAGS 0)
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/src/api/version.rc.in ${PROJECT_BINARY_DIR}/version.rc @ONLY)
  target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/version.rc)
endfunction()
