# SPDX-License-Identifier: BSD-3-Clause
"""The extension modules of the package parcelon.

Both are built with the compile and link flags of every module of the
repository (package/module_flags.txt, read through package/package_info.sh)
and its include folders: parcelon._core, the partition, the queries and the
balance; parcelon._mpi, the balance over MPI, where Open MPI's mpicxx tells
its flags (Debian: libopenmpi-dev), else it is left out.

The build's intermediate files go to ../build/python-build (or
$PARCELON_PYTHON_BUILD), out of the source tree.
"""

import os
import shlex
import shutil
import subprocess
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
BUILD = Path(os.environ.get("PARCELON_PYTHON_BUILD", ROOT / "build" / "python-build"))


def package_info(*query):
    """The words that package/package_info.sh prints for query."""
    script = ROOT / "package" / "package_info.sh"
    out = subprocess.run(["sh", str(script), *query], check=True,
                         capture_output=True, text=True).stdout
    return shlex.split(out)


def mpi_flags():
    """(compile flags, link flags) of Open MPI's C interface, or None."""
    if shutil.which("mpicxx") is None:
        return None
    try:
        show = [subprocess.run(["mpicxx", f"--showme:{part}"], check=True,
                               capture_output=True, text=True).stdout
                for part in ("compile", "link")]
    except (OSError, subprocess.CalledProcessError):
        return None
    # Only MPI's C interface is used: its old C++ bindings stay out.
    compile_flags = shlex.split(show[0]) + ["-DOMPI_SKIP_MPICXX", "-DMPICH_SKIP_MPICXX"]
    link_flags = [f for f in shlex.split(show[1]) if f != "-lmpi_cxx"]
    return compile_flags, link_flags


cxxflags = package_info("cxxflags")
ldflags = package_info("ldflags")
includes = [flag[len("-I"):] for flag in package_info("includes", str(ROOT))]
# The optimisation of the repository's release builds (CMake's Release),
# over the -O2 of Python's own flags.
optimise = ["-O3"]
# Paths from this folder, as setuptools takes them.
headers = sorted(os.path.relpath(p, HERE) for p in (ROOT / "Utility" / "Kdtree").rglob("*.h"))
headers += sorted(os.path.relpath(p, HERE) for p in (HERE / "ext").glob("*.h"))


def extension(name, sources, compile_flags=(), link_flags=()):
    return Pybind11Extension(
        name,
        [f"ext/{source}" for source in sources],
        include_dirs=includes,
        extra_compile_args=cxxflags + optimise + list(compile_flags),
        extra_link_args=ldflags + list(link_flags),
        depends=headers,
        # The standard comes from module_flags.txt.
        cxx_std=None,
    )


ext_modules = [
    extension("parcelon._core",
              ["core_module.cpp", "partition.cpp", "queries.cpp", "ghosts.cpp",
               "balance.cpp"]),
]
mpi = mpi_flags()
if mpi is not None:
    ext_modules.append(extension("parcelon._mpi", ["mpi_module.cpp"], *mpi))
else:
    print("parcelon: no mpicxx found: parcelon._mpi is left out "
          "(Debian: libopenmpi-dev)")

ParallelCompile("PARCELON_BUILD_JOBS").install()
BUILD.mkdir(parents=True, exist_ok=True)

setup(
    ext_modules=ext_modules,
    cmdclass={"build_ext": build_ext},
    options={
        "build": {"build_base": str(BUILD)},
        "egg_info": {"egg_base": str(BUILD)},
    },
)
