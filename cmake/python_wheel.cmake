# The Python package's wheel for this DLL, zmra-<version>-py3-none-<tag>.whl:
# the pure-Python package with the DLL and the simulated camera's COM server
# bundled (python/setup.py, ZMRA_BUNDLE_LIBRARY). Built with the DLL and
# shipped in the SDK archive's python/ folder.
# Debian's Python, whose setuptools, wheel and build serve offline.
find_program(ZMRA_PYTHON NAMES python3 HINTS /usr/bin NO_CMAKE_FIND_ROOT_PATH REQUIRED)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ZMRA_WHEEL_PLATFORM win_amd64)
else()
  set(ZMRA_WHEEL_PLATFORM win32)
endif()
set(ZMRA_WHEEL ${PROJECT_BINARY_DIR}/python/zmra-${PROJECT_VERSION}-py3-none-${ZMRA_WHEEL_PLATFORM}.whl)
file(GLOB ZMRA_PYTHON_SOURCES ${PROJECT_SOURCE_DIR}/python/zmra/*)
add_custom_command(OUTPUT ${ZMRA_WHEEL}
  COMMAND ${CMAKE_COMMAND} -DPYTHON=${ZMRA_PYTHON} -DSOURCE=${PROJECT_SOURCE_DIR}/python
          -DSTAGING=${PROJECT_BINARY_DIR}/python/source -DOUTDIR=${PROJECT_BINARY_DIR}/python
          -DLIBRARY=$<TARGET_FILE:zMRAEAWBCtrl>
          -P ${PROJECT_SOURCE_DIR}/cmake/build_wheel.cmake
  DEPENDS zMRAEAWBCtrl zmra_sim_server ${ZMRA_PYTHON_SOURCES}
          ${PROJECT_SOURCE_DIR}/python/setup.py ${PROJECT_SOURCE_DIR}/python/pyproject.toml
          ${PROJECT_SOURCE_DIR}/python/README.md ${PROJECT_SOURCE_DIR}/cmake/build_wheel.cmake
  COMMENT "Building the Python wheel with the DLL bundled"
  VERBATIM)
add_custom_target(zmra_wheel ALL DEPENDS ${ZMRA_WHEEL})
install(FILES ${ZMRA_WHEEL} DESTINATION python)
