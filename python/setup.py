"""The compiled core, built against the installed zelClassic that pkg-config
finds: its public headers and its libraries (the reader, its index and the
host library), which the extension finds again through its run path; the
code the front ends share (frontend/ of the project, carried in the sdist);
and Eigen (pkg-config eigen3) and Spectra for the natural modes."""
import os
import shlex
import shutil
import subprocess
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension
from setuptools import setup
from setuptools.command.sdist import sdist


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
# The front ends' shared code: beside this file in an sdist, beside this
# folder in the project's checkout.
carried = here / "frontend"
frontend = carried if carried.is_dir() else here.parent / "frontend"
if not frontend.is_dir():
    raise SystemExit(f"zelclassic needs the project's frontend folder in {carried} or {here.parent / 'frontend'}")


class SdistWithFrontend(sdist):
    """The sdist carries the whole of frontend/, so that it builds on its own."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        shutil.copytree(frontend, Path(base_dir) / "frontend", dirs_exist_ok=True)


def relative(path):
    return os.path.relpath(path, here)


libdir = os.path.realpath(pkg_config("--variable=libdir"))
core = Pybind11Extension(
    "zelclassic._core",
    sorted(relative(source) for source in (here / "src").glob("*.cpp")) +
    sorted(relative(source) for source in frontend.rglob("*.cpp")),
    # The natural modes (<zelClassic/Modes.h>) take Eigen, and Spectra from
    # the system's include folder.
    include_dirs=[str(frontend)] + flags("-I", "--cflags-only-I")
    + flags("-I", "--cflags-only-I", package="eigen3"),
    library_dirs=flags("-L", "--libs-only-L"),
    libraries=flags("-l", "--libs-only-l") + flags("-l", "--libs-only-l", package="zelClassicIndex"),
    runtime_library_dirs=[libdir],
    cxx_std=17,
)
setup(version=pkg_config("--modversion"), ext_modules=[core], cmdclass={"sdist": SdistWithFrontend})
