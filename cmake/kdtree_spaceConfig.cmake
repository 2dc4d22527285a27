# SPDX-License-Identifier: BSD-3-Clause
#
# The old name of the CMake package Parcelon: find_package(kdtree_space)
# finds the same targets (see ParcelonConfig.cmake beside the Parcelon
# package), with the same components.
set(_kdtree_space_arguments "")
if(kdtree_space_FIND_REQUIRED)
  list(APPEND _kdtree_space_arguments REQUIRED)
endif()
if(kdtree_space_FIND_QUIETLY)
  list(APPEND _kdtree_space_arguments QUIET)
endif()
if(kdtree_space_FIND_COMPONENTS)
  list(APPEND _kdtree_space_arguments COMPONENTS ${kdtree_space_FIND_COMPONENTS})
endif()
find_package(Parcelon ${kdtree_space_FIND_VERSION} CONFIG ${_kdtree_space_arguments}
             PATHS "${CMAKE_CURRENT_LIST_DIR}/../Parcelon" NO_DEFAULT_PATH)
set(kdtree_space_FOUND ${Parcelon_FOUND})
unset(_kdtree_space_arguments)
