#!/usr/bin/env python3
"""The package built as a Python user builds it: zelClassic installed into a
prefix, then pyproject.toml built against that prefix, offline, with the
system's setuptools, pybind11 and NumPy: an sdist made from the checkout's
python/ folder, which must carry the front ends' shared frontend/ folder;
then, from that sdist's unpacked tree, `pip install --no-build-isolation .`
into a venv, and `python3 -m build --no-isolation --wheel`. The package in
the venv must be the one built there, know its version and metadata, and
read what zeldump reads.

usage: python_build_test.py BUILD_DIR SOURCE_DIR ZELDUMP EXAMPLES"""
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile
from pathlib import Path

import numpy

BUILD, SOURCE, ZELDUMP, EXAMPLES = sys.argv[1:5]
WORK = Path(tempfile.mkdtemp(prefix="pyproject-"))
PREFIX, VENV = WORK / "prefix", WORK / "venv"
PACKAGE_SOURCE = WORK / "source"
VERSION = subprocess.run([ZELDUMP, "--version"], capture_output=True, text=True, check=True).stdout.split()[-1]


def run(*command, **options):
    result = subprocess.run([str(word) for word in command], capture_output=True, text=True, **options)
    if result.returncode != 0:
        raise AssertionError(f"{command} failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result.stdout


CHECKOUT = WORK / "checkout"
SDIST_NAMES = []


def setUpModule():
    run("cmake", "--install", BUILD, "--prefix", PREFIX)
    # A copy of the checkout's two folders, so that the build's files stay out of the sources.
    for folder in ("python", "frontend"):
        shutil.copytree(Path(SOURCE) / folder, CHECKOUT / folder, ignore=shutil.ignore_patterns("build", "*.egg-info"))
    out = WORK / "sdist"
    run(sys.executable, "-m", "build", "--no-isolation", "--sdist", "--outdir", out, CHECKOUT / "python",
        env=ENVIRONMENT)
    sdists = list(out.glob("zelclassic-*.tar.gz"))
    if len(sdists) != 1:
        raise AssertionError(f"one sdist expected: {list(out.iterdir())}")
    top = sdists[0].name[:-len(".tar.gz")]
    with tarfile.open(sdists[0]) as archive:
        SDIST_NAMES.extend(member.name[len(top) + 1:] for member in archive.getmembers()
                           if member.isfile() and member.name.startswith(f"{top}/"))
        archive.extractall(WORK / "unpacked")  # an archive this test made itself
    (WORK / "unpacked" / top).rename(PACKAGE_SOURCE)
    # The system's packages (NumPy, setuptools, pybind11) are visible; the
    # installed prefix's own zelclassic is not on the venv's path.
    run(sys.executable, "-m", "venv", "--system-site-packages", VENV)


ENVIRONMENT = dict(os.environ, PKG_CONFIG_PATH=str(PREFIX / "lib" / "pkgconfig"), PIP_NO_INDEX="1",
                   PIP_DISABLE_PIP_VERSION_CHECK="1", PYTHONDONTWRITEBYTECODE="1")
PROBE = """
import importlib.metadata, json, sys
import zelclassic
with zelclassic.open(sys.argv[1]) as f:
    stiffness = f.matrix(3)
print(json.dumps({"file": zelclassic.__file__, "version": zelclassic.__version__,
                  "metadata": importlib.metadata.version("zelclassic"),
                  "requires": importlib.metadata.requires("zelclassic"),
                  "stiffness": stiffness.tobytes().hex()}))
"""


class PyprojectBuild(unittest.TestCase):
    def probe(self):
        import json

        beam = Path(EXAMPLES) / "beam.zel"
        answer = json.loads(run(VENV / "bin" / "python", "-c", PROBE, beam, cwd=WORK, env=ENVIRONMENT))
        exported = WORK / "K.npy"
        run(ZELDUMP, "--item", "3", "--format", "npy", "-o", exported, beam)
        self.assertEqual(bytes.fromhex(answer["stiffness"]), numpy.load(exported).tobytes())
        self.assertEqual((answer["version"], answer["metadata"]), (VERSION, VERSION))
        self.assertEqual(answer["requires"], ["numpy"])
        return Path(answer["file"])

    def test_sdist_carries_the_shared_frontend_code(self):
        carried = sorted(name for name in SDIST_NAMES if name.startswith("frontend/"))
        shared = sorted(str(path.relative_to(Path(SOURCE))) for path in (Path(SOURCE) / "frontend").rglob("*")
                        if path.is_file())
        self.assertTrue(shared)
        self.assertEqual(carried, shared)
        for wanted in ("setup.py", "pyproject.toml", "src/Module.cpp", "src/Handle.h"):
            self.assertIn(wanted, SDIST_NAMES)

    def test_pip_installs_into_a_venv_against_the_installed_prefix(self):
        run(VENV / "bin" / "pip", "install", "--no-build-isolation", ".", cwd=PACKAGE_SOURCE, env=ENVIRONMENT)
        try:
            location = self.probe()
            self.assertTrue(location.is_relative_to(VENV), location)
            self.assertEqual(run(VENV / "bin" / "pip", "show", "zelclassic", env=ENVIRONMENT).split("\n")[1],
                             f"Version: {VERSION}")
        finally:
            run(VENV / "bin" / "pip", "uninstall", "-y", "zelclassic", env=ENVIRONMENT)

    def test_build_makes_a_wheel(self):
        out = WORK / "dist"
        run(sys.executable, "-m", "build", "--no-isolation", "--wheel", "--outdir", out, PACKAGE_SOURCE, env=ENVIRONMENT)
        wheels = list(out.glob(f"zelclassic-{VERSION}-*.whl"))
        self.assertEqual(len(wheels), 1, list(out.iterdir()))
        names = zipfile.ZipFile(wheels[0]).namelist()
        for wanted in ("zelclassic/__init__.py", "zelclassic/_core.pyi", "zelclassic/py.typed",
                       f"zelclassic-{VERSION}.dist-info/METADATA", f"zelclassic-{VERSION}.dist-info/RECORD"):
            self.assertIn(wanted, names)
        self.assertTrue(any(name.startswith("zelclassic/_core.") and name.endswith(".so") for name in names), names)
        # No source file of zeldump nor a header of the reader's internals went into it.
        self.assertFalse([name for name in names if name.endswith((".cpp", ".h"))])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
