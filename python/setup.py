"""The compiled core, built against the installed zelClassic that pkg-config
finds: its headers (the shared ones in <zelClassic/...> included) and its
libraries (the reader, its index and the host library), which the extension
finds again through its run path. The natural modes solver is compiled from
its sources here (frontend/modes, beside this file in a source archive, or
one folder up in the repository), with Eigen (pkg-config eigen3) and
Spectra from the system's include folder."""
import os
import shlex
import subprocess
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension
from setuptools import setup


def pkg_config(*arguments, package="zelClassic"):
    try:
        result = subprocess.run(["pkg-config", *arguments, package], check=True, capture_output=True, text=True)
    except (OSError, subprocess.CalledProcessError) as error:
        raise SystemExit(f"zelclassic needs an installed {package} that pkg-config finds "
                         f"(set PKG_CONFIG_PATH to its lib/pkgconfig): {error}") from None
    return result.stdout.strip()


def flags(prefix, arguments, package="zelClassic"):
    return [word[len(prefix):] for word in shlex.split(pkg_config(arguments, package=package)) if word.startswith(prefix)]


here = Path(__file__).resolve().parent
frontend = next((folder for folder in (here / "frontend", here.parent / "frontend") if (folder / "modes").is_dir()),
                None)
if frontend is None:
    raise SystemExit("zelclassic needs the natural modes solver's sources (frontend/modes) beside setup.py")


def relative(path):
    return os.path.relpath(path, here)


libdir = os.path.realpath(pkg_config("--variable=libdir"))
core = Pybind11Extension(
    "zelclassic._core",
    sorted(relative(source) for source in (here / "src").glob("*.cpp"))
    + sorted(relative(source) for source in (frontend / "modes").glob("*.cpp")),
    include_dirs=[str(frontend)] + flags("-I", "--cflags-only-I") + flags("-I", "--cflags-only-I", package="eigen3"),
    library_dirs=flags("-L", "--libs-only-L"),
    libraries=flags("-l", "--libs-only-l") + flags("-l", "--libs-only-l", package="zelClassicIndex"),
    runtime_library_dirs=[libdir],
    cxx_std=17,
)
setup(version=pkg_config("--modversion"), ext_modules=[core])
