# SPDX-License-Identifier: BSD-3-Clause
#
# The CMake package Parcelon:
#   find_package(Parcelon 0.1 REQUIRED)                   the headers
#   find_package(Parcelon 0.1 REQUIRED COMPONENTS mpi)    and the MPI target
# Targets: Parcelon::parcelon (the tree, the queries and the load balance,
# with C++17, -ffp-contract=off and threads) and, where this install has it
# and MPI is found here, Parcelon::parcelon_mpi (the load balance over MPI,
# with MPI's flags and OMPI_SKIP_MPICXX). Their old names are kept:
# Parcelon::kdtree_space and Parcelon::kdtree_balance (Parcelon::parcelon),
# Parcelon::kdtree_balance_mpi (Parcelon::parcelon_mpi).
#
# Nothing is written into the including project's cache.
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include("${CMAKE_CURRENT_LIST_DIR}/ParcelonTargets.cmake")

set(_parcelon_mpi_targets "${CMAKE_CURRENT_LIST_DIR}/ParcelonMpiTargets.cmake")
set(_parcelon_mpi_why "")
if(NOT EXISTS "${_parcelon_mpi_targets}")
  set(_parcelon_mpi_why "this install of Parcelon was built without MPI")
else()
  # MPI's C interface only: FindMPI then needs no C++ bindings. A variable
  # of this scope, put back as it was, so that the includer's MPI search
  # and cache stay its own.
  set(_parcelon_skip_was_set OFF)
  if(DEFINED MPI_CXX_SKIP_MPICXX)
    set(_parcelon_skip_was_set ON)
    set(_parcelon_skip_was "${MPI_CXX_SKIP_MPICXX}")
  endif()
  set(MPI_CXX_SKIP_MPICXX ON)
  find_package(MPI QUIET COMPONENTS CXX)
  if(_parcelon_skip_was_set)
    set(MPI_CXX_SKIP_MPICXX "${_parcelon_skip_was}")
  else()
    unset(MPI_CXX_SKIP_MPICXX)
  endif()
  if(MPI_CXX_FOUND)
    include("${_parcelon_mpi_targets}")
  else()
    set(_parcelon_mpi_why "MPI was not found here (Debian: libopenmpi-dev openmpi-bin)")
  endif()
endif()

foreach(_parcelon_component IN LISTS ${CMAKE_FIND_PACKAGE_NAME}_FIND_COMPONENTS)
  if(_parcelon_component STREQUAL "mpi")
    if(_parcelon_mpi_why)
      set(${CMAKE_FIND_PACKAGE_NAME}_mpi_FOUND FALSE)
      if(${CMAKE_FIND_PACKAGE_NAME}_FIND_REQUIRED_mpi)
        set(${CMAKE_FIND_PACKAGE_NAME}_FOUND FALSE)
        set(${CMAKE_FIND_PACKAGE_NAME}_NOT_FOUND_MESSAGE
            "Parcelon::parcelon_mpi is not available: ${_parcelon_mpi_why}")
      endif()
    else()
      set(${CMAKE_FIND_PACKAGE_NAME}_mpi_FOUND TRUE)
    endif()
  else()
    set(${CMAKE_FIND_PACKAGE_NAME}_${_parcelon_component}_FOUND FALSE)
    if(${CMAKE_FIND_PACKAGE_NAME}_FIND_REQUIRED_${_parcelon_component})
      set(${CMAKE_FIND_PACKAGE_NAME}_FOUND FALSE)
      set(${CMAKE_FIND_PACKAGE_NAME}_NOT_FOUND_MESSAGE
          "Parcelon has no component ${_parcelon_component}: the one component is mpi")
    endif()
  endif()
endforeach()
if(_parcelon_mpi_why AND NOT ${CMAKE_FIND_PACKAGE_NAME}_FIND_QUIETLY
   AND NOT "mpi" IN_LIST ${CMAKE_FIND_PACKAGE_NAME}_FIND_COMPONENTS)
  message(STATUS "Parcelon::parcelon_mpi is not available: ${_parcelon_mpi_why}")
endif()
unset(_parcelon_mpi_targets)
unset(_parcelon_mpi_why)
