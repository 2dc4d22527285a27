# SPDX-License-Identifier: BSD-3-Clause
#
# parcelon_add_mex(<target> OUTPUT_NAME <name> SOURCES <files...>)
# Builds a MEX module for Octave with the include paths and link flags that
# mkoctfile reports, exporting only mexFunction and the interface marker.

find_program(MKOCTFILE_EXECUTABLE mkoctfile REQUIRED)
find_program(OCTAVE_CLI_EXECUTABLE octave-cli REQUIRED)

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
set(OCTAVE_MEX_LINK_OPTIONS "${_octave_dl_ldflags}")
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
