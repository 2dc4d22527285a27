# SPDX-License-Identifier: BSD-3-Clause
#
# Package config of the tree headers: Parcelon::kdtree_space (the tree) and
# Parcelon::kdtree_balance (the load balance, which runs in std::threads).
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include("${CMAKE_CURRENT_LIST_DIR}/kdtree_spaceTargets.cmake")
