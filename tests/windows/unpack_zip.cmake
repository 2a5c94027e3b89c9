# Makes the Windows zip with cpack into WORK_DIR and unpacks it as WORK_DIR/
# tarvix/, failing unless it is one folder holding what a Windows developer
# needs.
#   -DCPACK -DCONFIG=.../CPackConfig.cmake -DWORK_DIR
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/unpacked)
execute_process(COMMAND ${CPACK} --config ${CONFIG} -B ${WORK_DIR}/cpack
                        -D CPACK_OUTPUT_FILE_PREFIX=${WORK_DIR}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(GLOB zips ${WORK_DIR}/*.zip)
list(LENGTH zips count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made no single zip (${status}):\n${out}")
endif()

file(ARCHIVE_EXTRACT INPUT ${zips} DESTINATION ${WORK_DIR}/unpacked)
file(GLOB top RELATIVE ${WORK_DIR}/unpacked ${WORK_DIR}/unpacked/*)
get_filename_component(name ${zips} NAME_WLE)
if(NOT top STREQUAL name)
  message(FATAL_ERROR "${zips} holds ${top}, not the one folder ${name}")
endif()
file(RENAME ${WORK_DIR}/unpacked/${top} ${WORK_DIR}/tarvix)

foreach(file IN ITEMS bin/tarvix.dll bin/tarvix-info.exe bin/replay/tarvix.dll
                      lib/tarvix.lib lib/libtarvix.dll.a include/tarvix.h
                      bin/tarvix-detail.dll bin/replay/tarvix-detail.dll lib/tarvix-detail.lib
                      lib/libtarvix-detail.dll.a include/tarvix/detail.h
                      lib/cmake/tarvix/tarvixConfig.cmake LICENSE README.txt)
  if(NOT EXISTS ${WORK_DIR}/tarvix/${file})
    message(FATAL_ERROR "${zips} lacks ${file}")
  endif()
endforeach()
message(STATUS "${zips}: ${top}")
