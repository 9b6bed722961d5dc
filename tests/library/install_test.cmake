# Installs the build into a temporary prefix, builds the example client with
# find_package(nbldpc) against it (and, when pkg-config exists, once more with
# pkg-config's flags), and runs it on an example graph; with PYTHON and
# PYTHON_SITE (the module's directory under the prefix), imports the installed
# Python module and decodes with it.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=... [-DEXTRA_FLAGS=...]
#         [-DPYTHON=... -DPYTHON_SITE=...] -P install_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
file(GLOB_RECURSE pc_file ${prefix}/*/nbldpc.pc)
if(NOT pc_file)
  message(FATAL_ERROR "not installed: nbldpc.pc")
endif()
get_filename_component(pc_dir ${pc_file} DIRECTORY)
get_filename_component(libdir ${pc_dir} DIRECTORY)
file(RELATIVE_PATH libdir ${prefix} ${libdir})
foreach(installed include/nbldpc/nbldpc.h include/nbldpc/version.h ${libdir}/libnbldpc.a
    ${libdir}/cmake/nbldpc/nbldpcConfig.cmake bin/nbldpc-codec)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/library-client -B ${WORK_DIR}/client
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
  "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/client)
set(graph ${SOURCE_DIR}/examples/regular_2_4_gf64_96.graph)
run(${WORK_DIR}/client/library-client ${graph} 0.6 10)
if(NOT last_output MATCHES "N = 96, K = 48 over GF\\(64\\)" OR
   NOT last_output MATCHES "10 of 10 frames decoded")
  message(FATAL_ERROR "unexpected output of the client:\n${last_output}")
endif()
message(STATUS "find_package client: ${last_output}")

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  run(${PKG_CONFIG} --cflags --libs nbldpc)
  string(STRIP "${last_output}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")
  run(${CXX} ${extra} ${SOURCE_DIR}/examples/library-client/main.cpp -o ${WORK_DIR}/pkg-client
    ${flags})
  run(${WORK_DIR}/pkg-client ${graph} 0.6 10)
  if(NOT last_output MATCHES "10 of 10 frames decoded")
    message(FATAL_ERROR "unexpected output of the pkg-config client:\n${last_output}")
  endif()
  message(STATUS "pkg-config client: ${last_output}")
endif()

if(PYTHON)
  set(ENV{PYTHONPATH} ${prefix}/${PYTHON_SITE})
  set(ENV{PYTHONDONTWRITEBYTECODE} 1)
  run(${PYTHON} -c "
import nbldpc, numpy
assert nbldpc.__file__.startswith('${prefix}/'), nbldpc.__file__
graph = nbldpc.read_graph('${graph}')
encoder = nbldpc.Encoder(graph)
codeword = encoder.encode(numpy.arange(encoder.k) % 64)
llrs = nbldpc.binary_image_llrs(nbldpc.binary_image(codeword, 64), 0.6, 64)
decisions, satisfied, iterations = nbldpc.Decoder(graph).decode(llrs, input='bit_llrs')
assert satisfied and (decisions == codeword).all()
print('installed module', nbldpc.__version__, 'decodes')")
  message(STATUS "${last_output}")
endif()
