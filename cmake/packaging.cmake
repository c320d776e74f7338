# Release artefacts with CPack, packed from what install() installs:
#   Linux    a .deb: library, headers, zmractl and its man page, the CMake
#            package and the pkg-config file, under /usr
#   Windows  a .zip SDK per DLL (win32, win64), laid out as build/<preset>/sdk:
#            bin/, lib/ (import libraries, .def), include/, zmractl.exe, README,
#            and python/ with the Python package's wheel
# scripts/package builds them into dist/.
set(CPACK_PACKAGE_NAME zMRAEAWBCtrl)
set(CPACK_PACKAGE_VENDOR "zMRAEAWBCtrl developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "zMRAEAWBCtrl developers <zmraeawbctrl@localhost>")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # The optimised build links its binaries stripped already (windows.cmake),
  # and the wheel carries the very same files; stripping again would
  # rewrite them.
  set(CPACK_STRIP_FILES OFF)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME ${ZMRA_WINDOWS_SYSTEM_NAME})
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_NAME zmraeawbctrl)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The shared library with its headers, CMake package and pkg-config file,\nand zmractl, a command-line host for it, with its man page.")
  # Depends from the libraries the binaries link (dpkg-shlibdeps); the
  # private platform layer is found in the package itself.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${ZMRA_PRIVATE_LIBDIR})
endif()

include(CPack)
