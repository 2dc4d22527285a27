# SPDX-License-Identifier: BSD-3-Clause
#
# What package/package_info.sh reads from package/functions.txt and
# package/module_flags.txt, for CMake:
#   parcelon_package_info(<out> <arguments...>)  its answer, as a list
#   parcelon_functions(<kind> <out>)             the functions of one kind
#                                                (mex, m), in order
set(PARCELON_PACKAGE_INFO "${PROJECT_SOURCE_DIR}/package/package_info.sh")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY
             CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/package/functions.txt"
             "${PROJECT_SOURCE_DIR}/package/module_flags.txt")

function(parcelon_package_info out)
  execute_process(COMMAND sh "${PARCELON_PACKAGE_INFO}" ${ARGN}
                  OUTPUT_VARIABLE answer OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(answer UNIX_COMMAND "${answer}")
  set(${out} "${answer}" PARENT_SCOPE)
endfunction()

function(parcelon_functions kind out)
  parcelon_package_info(names names ${kind})
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
