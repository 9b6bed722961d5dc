# The Python module nbldpc, built when pybind11 (Debian's pybind11-dev) is
# found, for Debian's /usr/bin/python3 (whose numpy the module uses). It
# lands in ${CMAKE_BINARY_DIR}/python, importable from the build tree, and is
# installed into that Python's dist-packages under the prefix. The module is a
# shared object that links the core archive, which is then compiled as
# position-independent code. NBLDPC_PYTHON=OFF leaves it out (the sanitizer
# builds do: the interpreter is not instrumented).
option(NBLDPC_PYTHON "Build the Python module when pybind11 is found" ON)
set(NBLDPC_PYTHON_EXECUTABLE /usr/bin/python3 CACHE FILEPATH
  "The Python interpreter the module is built for")
set(nbldpc_python_module OFF)
if(NBLDPC_PYTHON AND NOT NBLDPC_FUZZ AND EXISTS ${NBLDPC_PYTHON_EXECUTABLE})
  set(Python_EXECUTABLE ${NBLDPC_PYTHON_EXECUTABLE})
  set(PYBIND11_FINDPYTHON ON)
  find_package(Python COMPONENTS Interpreter Development.Module QUIET)
  if(Python_FOUND)
    find_package(pybind11 CONFIG QUIET)
  endif()
  if(pybind11_FOUND)
    set(nbldpc_python_module ON)
  else()
    message(STATUS "pybind11 or the Python headers not found: the Python module is left out "
      "(scripts/install-deps installs them)")
  endif()
endif()

if(nbldpc_python_module)
  set_target_properties(nbldpc_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
  # NO_EXTRAS: no link-time optimisation or stripping, as for the programs.
  pybind11_add_module(nbldpc_python NO_EXTRAS python/nbldpc_module.cpp)
  set_target_properties(nbldpc_python PROPERTIES OUTPUT_NAME nbldpc
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/python)
  target_link_libraries(nbldpc_python PRIVATE nbldpc_core)
  # Under the prefix: Debian's python3 looks in lib/python3.X/dist-packages
  # (as /usr/local/lib/python3.X/dist-packages), others in their platlib.
  execute_process(COMMAND ${Python_EXECUTABLE} -c [=[
import sys, sysconfig
if "deb_system" in sysconfig.get_scheme_names():
    print("lib/python%d.%d/dist-packages" % sys.version_info[:2])
else:
    print(sysconfig.get_path("platlib", "posix_prefix", vars={"base": "", "platbase": ""}).lstrip("/"))
]=] OUTPUT_VARIABLE nbldpc_python_site OUTPUT_STRIP_TRAILING_WHITESPACE)
  install(TARGETS nbldpc_python LIBRARY DESTINATION ${nbldpc_python_site})
endif()
