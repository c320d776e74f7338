# cmake -DPYTHON=... -DSOURCE=<python/> -DSTAGING=... -DOUTDIR=... -DLIBRARY=<the DLL> -P build_wheel.cmake
# Builds the Python package's wheel with LIBRARY (and the simulated
# camera's COM server beside it) bundled, from a copy of the package's
# sources, so that the source tree gets no build folders and builds of
# both DLLs can run side by side.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${STAGING})
file(MAKE_DIRECTORY ${STAGING})
file(COPY ${SOURCE}/pyproject.toml ${SOURCE}/setup.py ${SOURCE}/README.md DESTINATION ${STAGING})
file(COPY ${SOURCE}/zmra DESTINATION ${STAGING} PATTERN __pycache__ EXCLUDE)
file(GLOB old ${OUTDIR}/*.whl)
if(old)
  file(REMOVE ${old})
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ZMRA_BUNDLE_LIBRARY=${LIBRARY} PYTHONDONTWRITEBYTECODE=1
          ${PYTHON} -m build --wheel --no-isolation --outdir ${OUTDIR} ${STAGING}
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the wheel failed (${status}):\n${output}")
endif()
