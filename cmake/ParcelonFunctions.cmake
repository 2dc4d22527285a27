# SPDX-License-Identifier: BSD-3-Clause
#
# parcelon_functions(<kind> <out>): the names of the package's functions of
# one kind (mex: the compiled entries; m: the Octave functions), in the
# order of package/functions.txt, the one list of them.
function(parcelon_functions kind out)
  set(list_file "${PROJECT_SOURCE_DIR}/package/functions.txt")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY
               CMAKE_CONFIGURE_DEPENDS "${list_file}")
  file(STRINGS "${list_file}" lines REGEX "^[A-Za-z_]")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([A-Za-z_0-9]+)[ \t]+([a-z]+)" _ "${line}")
    if(CMAKE_MATCH_2 STREQUAL kind)
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
