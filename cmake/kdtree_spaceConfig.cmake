# SPDX-License-Identifier: BSD-3-Clause
#
# Package config of the tree headers: Parcelon::kdtree_space (the tree),
# Parcelon::kdtree_balance (the load balance, which runs in std::threads)
# and, where the package was installed with it and MPI is found here,
# Parcelon::kdtree_balance_mpi (the load balance over MPI).
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include("${CMAKE_CURRENT_LIST_DIR}/kdtree_spaceTargets.cmake")
if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/kdtree_balance_mpiTargets.cmake")
  set(MPI_CXX_SKIP_MPICXX ON CACHE BOOL "MPI's C interface only")
  find_package(MPI QUIET COMPONENTS CXX)
  if(MPI_CXX_FOUND)
    include("${CMAKE_CURRENT_LIST_DIR}/kdtree_balance_mpiTargets.cmake")
  endif()
endif()
