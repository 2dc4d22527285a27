# SPDX-License-Identifier: BSD-3-Clause
#
# Decides PARCELON_BUILD_MEX (AUTO: ON where Octave's mkoctfile and
# octave-cli are found), and where the modules are built:
# parcelon_add_mex(<target> OUTPUT_NAME <name> SOURCES <files...>) builds a
# MEX module for Octave with the include paths and link flags that mkoctfile
# reports, exporting only mexFunction and the interface marker.
find_program(MKOCTFILE_EXECUTABLE mkoctfile)
find_program(OCTAVE_CLI_EXECUTABLE octave-cli)
if(MKOCTFILE_EXECUTABLE AND OCTAVE_CLI_EXECUTABLE)
  set(_parcelon_octave_found ON)
else()
  set(_parcelon_octave_found OFF)
endif()

if(PARCELON_BUILD_MEX STREQUAL "AUTO")
  set(PARCELON_BUILD_MEX ${_parcelon_octave_found})
  if(NOT _parcelon_octave_found)
    message(STATUS "Octave's mkoctfile or octave-cli not found: the Octave "
                   "modules are not built, the C++ headers are "
                   "(Debian: octave liboctave-dev)")
  endif()
elseif(PARCELON_BUILD_MEX AND NOT _parcelon_octave_found)
  message(FATAL_ERROR
    "PARCELON_BUILD_MEX is ON, but Octave's mkoctfile or octave-cli is not "
    "on the PATH (Debian: octave liboctave-dev). For the C++ headers "
    "alone, configure with -DPARCELON_BUILD_MEX=OFF.")
endif()
if(NOT PARCELON_BUILD_MEX)
  return()
endif()

function(_parcelon_mkoctfile_var var out)
  execute_process(
    COMMAND "${MKOCTFILE_EXECUTABLE}" -p ${var}
    OUTPUT_VARIABLE value
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(value UNIX_COMMAND "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

_parcelon_mkoctfile_var(INCFLAGS _octave_incflags)
_parcelon_mkoctfile_var(DL_LDFLAGS _octave_dl_ldflags)
# Octave's libraries, which its process holds when it loads a module.
_parcelon_mkoctfile_var(OCTLIBDIR OCTAVE_LIBRARY_DIR)
set(OCTAVE_MEX_INCLUDE_DIRS "")
foreach(flag IN LISTS _octave_incflags)
  if(flag MATCHES "^-I(.+)$")
    list(APPEND OCTAVE_MEX_INCLUDE_DIRS "${CMAKE_MATCH_1}")
  endif()
endforeach()
parcelon_package_info(_parcelon_mex_ldflags ldflags)
set(OCTAVE_MEX_LINK_OPTIONS ${_octave_dl_ldflags} ${_parcelon_mex_ldflags})
set(_parcelon_mex_exports "${CMAKE_CURRENT_LIST_DIR}/mex_exports.map")

function(parcelon_add_mex target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_NAME" "SOURCES")
  add_library(${target} MODULE ${arg_SOURCES})
  target_include_directories(${target} SYSTEM PRIVATE ${OCTAVE_MEX_INCLUDE_DIRS})
  target_link_options(${target} PRIVATE ${OCTAVE_MEX_LINK_OPTIONS}
                      "-Wl,--version-script=${_parcelon_mex_exports}")
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".mex"
    OUTPUT_NAME "${arg_OUTPUT_NAME}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS "${_parcelon_mex_exports}")
endfunction()
