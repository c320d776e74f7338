# Release artefacts with CPack, packed from what install() installs:
#   Linux    four .deb packages from the deb preset (prefix /usr, the
#            multiarch library folder), one per install component:
#              libzmraeawbctrl1      runtime      the library and its platform layer
#              libzmraeawbctrl-dev   development  headers, the .so link, CMake and pkg-config files
#              zmractl               tool         zmractl, its man page and completions
#              python3-zmra          python       the Python package
#   Windows  a .zip SDK per DLL (win32, win64), laid out as build/<preset>/sdk:
#            bin/, lib/ (import libraries, .def), include/, zmractl.exe, README,
#            and python/ with the Python package's wheel
# scripts/package builds them into dist/.
set(CPACK_PACKAGE_NAME zMRAEAWBCtrl)
set(CPACK_PACKAGE_VENDOR "zMRAEAWBCtrl developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Who answers for the packages. scripts/package passes ZMRA_MAINTAINER, or
# DEBFULLNAME and DEBEMAIL as Debian's own tools read them; the default
# names no real mailbox (.invalid), and a release sets the real one.
set(ZMRA_PACKAGE_MAINTAINER "zMRAEAWBCtrl developers <maintainers@zmraeawbctrl.invalid>"
  CACHE STRING "Maintainer of the release packages: Name <address>")
set(CPACK_PACKAGE_CONTACT "${ZMRA_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # The optimised build links its binaries stripped already (windows.cmake),
  # and the wheel carries the very same files; stripping again would
  # rewrite them.
  set(CPACK_STRIP_FILES OFF)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME ${ZMRA_WINDOWS_SYSTEM_NAME})
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
  include(CPack)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Each package's description starts with its own synopsis. CPack puts the
# project's summary in front of it unless the summary is CPack's default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_COMPONENTS_ALL runtime development tool python)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Depends from the libraries the binaries link (dpkg-shlibdeps). The
# private platform layer belongs to the runtime package; the other
# packages find it in the build tree and depend on the runtime package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${ZMRA_PRIVATE_LIBDIR} ${PROJECT_BINARY_DIR})

set(runtime_package libzmraeawbctrl${PROJECT_VERSION_MAJOR})
set(same_runtime "${runtime_package} (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "control library for USB video cameras of the zMRA controller family\nThe shared library libzMRAEAWBCtrl.so.${PROJECT_VERSION_MAJOR}: 25 C functions that find,\nselect and drive the cameras, with its private platform layer and the\nsimulated camera that ZMRA_SIM=N turns on.")
# The shlibs file names this package for the library's SONAME; ldconfig
# runs through the trigger, not from maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libzmraeawbctrl-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${same_runtime}")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "control library for zMRA cameras - development files\nThe public headers, the link to the shared library, the CMake package\n(find_package(zMRAEAWBCtrl)) and the pkg-config file (zMRAEAWBCtrl.pc).")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME zmractl)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION video)
# zmractl loads libudev only when it watches for cameras (hot-plug), so
# dpkg-shlibdeps does not see it.
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${same_runtime}, libudev1")
set(CPACK_DEBIAN_TOOL_DESCRIPTION
  "command-line host and control panel for zMRA cameras\nzmractl reads and sets exposure, gains, white balance, GPIO, flash and\nthe standard video properties of zMRA cameras through libzMRAEAWBCtrl,\nruns scripts of such commands and serves a control panel to a browser.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-zmra)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, ${same_runtime}")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
  "Python interface to zMRA cameras\nThe zmra package drives zMRA cameras from Python 3 through the shared\nlibrary libzMRAEAWBCtrl, which it loads with ctypes.")

# Each package carries its copyright file and a changelog in Debian's form,
# compressed as Debian's policy asks; CHANGELOG.md goes with the -dev
# package.
if(ZMRA_DEBIAN_PACKAGES)
  find_program(ZMRA_GZIP gzip REQUIRED)
  set(ZMRA_PACKAGE_VERSION ${PROJECT_VERSION})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
  set(changelog ${PROJECT_BINARY_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
    COMMAND ${ZMRA_GZIP} -9nc ${PROJECT_BINARY_DIR}/changelog > ${changelog}
    DEPENDS ${PROJECT_BINARY_DIR}/changelog
    COMMENT "Compressing the changelog for the packages" VERBATIM)
  add_custom_target(zmra_package_changelog ALL DEPENDS ${changelog})
  foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    set(doc ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${changelog}
            DESTINATION ${doc} COMPONENT ${component})
  endforeach()
  install(FILES README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libzmraeawbctrl-dev
          COMPONENT development)
  install(FILES python/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/python3-zmra
          COMPONENT python)
  # Debian's Python finds packages of every Python 3 version here.
  install(DIRECTORY python/zmra DESTINATION lib/python3/dist-packages COMPONENT python
          FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "result_words.txt"
          PATTERN "__pycache__" EXCLUDE)
endif()

include(CPack)
