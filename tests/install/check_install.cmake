# Installs the build into a fresh prefix and builds a C99 host against it
# twice, through the CMake package and through pkg-config, and runs both.
#   -DBUILD_DIR -DSOURCE_DIR -DWORK_DIR -DLIBDIR -DC_COMPILER -DC_FLAGS
#   -DTOOLCHAIN_FILE -DPKG_CONFIG -DLIBRARY_FILE -DLIBRARY_SONAME
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_host_output host)
  run(${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${prefix}/${LIBDIR}" ${host})
  if(NOT out MATCHES "^vendor [^\n]+\nfamily [0-9]+ model [0-9]+ stepping [0-9]+\ncaps ([0-9]+) walked ([0-9]+) first [a-z0-9_]+\n$")
    message(FATAL_ERROR "${host} printed:\n${out}")
  endif()
  message(STATUS "${host}:\n${out}")
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(installed include/tarvix.h bin/tarvix-info
                  ${LIBDIR}/${LIBRARY_FILE} ${LIBDIR}/cmake/tarvix/tarvixConfig.cmake
                  ${LIBDIR}/cmake/tarvix/tarvixConfigVersion.cmake ${LIBDIR}/pkgconfig/tarvix.pc
                  share/doc/tarvix/tarvix-info.schema.json)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
# libtarvix.so -> libtarvix.so.1 -> the library file.
file(READ_SYMLINK ${prefix}/${LIBDIR}/libtarvix.so development_link)
file(READ_SYMLINK ${prefix}/${LIBDIR}/${LIBRARY_SONAME} soname_link)
if(NOT development_link STREQUAL LIBRARY_SONAME OR NOT soname_link STREQUAL LIBRARY_FILE)
  message(FATAL_ERROR "links: libtarvix.so -> ${development_link}, ${LIBRARY_SONAME} -> ${soname_link}")
endif()
run(${prefix}/bin/tarvix-info --version)

set(toolchain)
if(TOOLCHAIN_FILE)
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${WORK_DIR}/package-build
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${C_FLAGS}"
    ${toolchain})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/package-build)
expect_host_output(${WORK_DIR}/package-build/tarvix_consumer)

run(${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig"
    ${PKG_CONFIG} --cflags --libs tarvix)
separate_arguments(pkg_flags UNIX_COMMAND "${out}")
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
run(${C_COMPILER} ${c_flags} -std=c99 -pedantic -Wall -Wextra -Werror
    ${SOURCE_DIR}/tests/install/consumer/consumer.c ${pkg_flags} -o ${WORK_DIR}/pkg-config-consumer)
expect_host_output(${WORK_DIR}/pkg-config-consumer)
