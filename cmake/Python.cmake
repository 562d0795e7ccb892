# The Python module beamfit (pybind11, Debian's pybind11-dev) over the Qt-free libraries, for
# notebooks. Built when pybind11 and the Python headers are found; without them everything else
# builds as before. The module is a shared object, so the libraries it links are compiled as
# position-independent code then (with -fno-semantic-interposition, so that the compiler still
# inlines and calls them directly as in an executable; the arithmetic is unchanged).
option(CORVANE_BUILD_PYTHON "Build the Python module beamfit (needs pybind11-dev)" ON)
set(CORVANE_PYTHON_READY OFF)
if(CORVANE_BUILD_PYTHON AND NOT CORVANE_SANITIZE AND NOT CORVANE_BUILD_FUZZ)
  # Debian's interpreter, which owns python3-numpy, python3-pybind11 and python3-pytest; a
  # python3 earlier on PATH (a pyenv build, say) would lack them.
  if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3)
  endif()
  find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
  if(Python3_FOUND)
    find_package(pybind11 CONFIG QUIET)
  endif()
  if(Python3_FOUND AND pybind11_FOUND)
    set(CORVANE_PYTHON_READY ON)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      add_compile_options(-fno-semantic-interposition)
    endif()
  else()
    message(STATUS "Python module beamfit left out: pybind11-dev or the Python headers missing "
                   "(scripts/deps.sh installs them)")
  endif()
endif()
