# Installs the Python module with pip as a user would (offline, the build
# tools of the system), from a copy of python/, and imports it from there.
#   -DSOURCE_DIR -DWORK_DIR -DPYTHON -DLIBRARY
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out
                  WORKING_DIRECTORY ${WORK_DIR})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
# pip builds in the folder it is given: a copy keeps the tree clean.
file(COPY ${SOURCE_DIR}/python DESTINATION ${WORK_DIR})
run(${PYTHON} -m pip install --no-build-isolation --no-index --no-cache-dir
    --target ${WORK_DIR}/site ${WORK_DIR}/python)
# Lines, not ";": a CMake list would split the program.
run(${CMAKE_COMMAND} -E env PYTHONPATH=${WORK_DIR}/site TARVIX_LIBRARY=${LIBRARY}
    ${PYTHON} -c "import tarvix\ninfo = tarvix.probe()\nprint(tarvix.__file__, info.vendor, len(info.caps))")
if(NOT out MATCHES "^${WORK_DIR}/site/tarvix/__init__.py [^ ]+ [1-9][0-9]*\n$")
  message(FATAL_ERROR "the installed module printed:\n${out}")
endif()
message(STATUS "${out}")
