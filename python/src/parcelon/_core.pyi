# SPDX-License-Identifier: BSD-3-Clause
# parcelon._core: the core's calls, each argument as parcelon/_inputs.py
# converts it (float64, column-major, regions as (m*dim, 2)).
from typing import Dict, List, Optional, Tuple, Union

import numpy as np

_Csc = Tuple[np.ndarray, np.ndarray, np.ndarray]

def partition(m: int, bounds: np.ndarray, weights: np.ndarray,
              with_contacts: bool) -> Tuple[np.ndarray, Optional[np.ndarray]]: ...
def locate(regions: np.ndarray, m: int, dim: int, points: np.ndarray,
           wraps: List[bool]) -> np.ndarray: ...
def near(regions: np.ndarray, m: int, dim: int, points: np.ndarray,
         reach: np.ndarray, wraps: List[bool]) -> _Csc: ...
# (I, J, S): int64, int64 and a Fortran-ordered int8 (K, dim) array.
def ghosts(regions: np.ndarray, m: int, dim: int, points: np.ndarray,
           reach: np.ndarray, owners: np.ndarray, wraps: List[bool]
           ) -> Tuple[np.ndarray, np.ndarray, np.ndarray]: ...
def boxes(regions: np.ndarray, m: int, dim: int, boxes: np.ndarray, k: int,
          wraps: List[bool]) -> _Csc: ...
def contacts(regions: np.ndarray, m: int, dim: int, wraps: List[bool],
             with_faces: bool) -> Tuple[_Csc, Optional[_Csc]]: ...
# (m, bounds or None, weights, points, loads, cut, previous, tolerance,
# periodic, min_width), as parcelon._balance._arguments makes it: loads
# (N,) or (N, k) Fortran-ordered; min_width [] for none, else one or dim
# widths. The report's loads come by criterion: load and target (m, k),
# imbalances, outside_load and moved_load (k,).
BalanceArguments = Tuple[int, Optional[np.ndarray], np.ndarray, np.ndarray,
                         Optional[np.ndarray], str, Optional[np.ndarray],
                         Optional[float], List[bool], List[float]]
Report = Dict[str, Union[np.ndarray, float, int, bool]]

def balance(arguments: BalanceArguments) -> Tuple[np.ndarray, np.ndarray, Report]: ...
