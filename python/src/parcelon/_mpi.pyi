# SPDX-License-Identifier: BSD-3-Clause
# parcelon._mpi: the core's calls over MPI, the communicator as its Fortran
# handle (mpi4py's Comm.py2f), each other argument as parcelon/_inputs.py
# converts it.
from typing import List, Optional, Tuple

import numpy as np

from ._core import BalanceArguments, Report

def balance_distributed(comm: int, arguments: BalanceArguments
                        ) -> Tuple[np.ndarray, np.ndarray, Report]: ...
def migrate(comm: int, points: np.ndarray, loads: Optional[np.ndarray],
            ids: Optional[np.ndarray], owners: np.ndarray, parts: int,
            part_to_rank: List[int]
            ) -> Tuple[np.ndarray, np.ndarray, Optional[np.ndarray], np.ndarray]: ...

class MigrationPlan:
    # Read-only int64 views of the core's MigrationPlan.
    @property
    def send_offsets(self) -> np.ndarray: ...
    @property
    def send_index(self) -> np.ndarray: ...
    @property
    def recv_offsets(self) -> np.ndarray: ...

def plan_migration(comm: int, owners: np.ndarray, parts: int, part_to_rank: List[int]
                   ) -> MigrationPlan: ...
# send and receive: C-contiguous, of one dtype and row shape, as many rows
# as plan sends and receives.
def exchange_records(comm: int, plan: MigrationPlan, send: np.ndarray,
                     receive: np.ndarray) -> None: ...
