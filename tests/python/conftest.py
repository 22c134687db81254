"""Fixtures of the zelclassic tests: the example files of the build, the
inspector and the example writer (paths given by CTest), and damaged copies."""
import os
import struct
import subprocess
from pathlib import Path

import pytest

EXAMPLES = Path(os.environ["ZELCLASSIC_EXAMPLES"])
ZELDUMP = os.environ["ZELCLASSIC_ZELDUMP"]
ZELWRITE = os.environ["ZELCLASSIC_ZELWRITE"]
PLATE = EXAMPLES / "plate.zel"
BEAM = EXAMPLES / "beam.zel"

FAILURE_SHORT_READ = "Error while reading Movra 8.x .zel file:\nThe file ends before the data that it announces."
FAILURE_SEEK = "Error while reading Movra 8.x .zel file:\nA section position of the file cannot be reached."
NODE_SETS_TOO_OLD = ("Can not read node set data from Movra 8.x .zel file because file is too old "
                     "(file version 20080729).")


def patched(source, target, changes):
    """A copy of source with big-endian 32-bit integers put at byte positions."""
    data = bytearray(Path(source).read_bytes())
    for position, value in changes.items():
        struct.pack_into(">i", data, position, value)
    Path(target).write_bytes(bytes(data))
    return target


def patched_double(source, target, slot, entry, value):
    """A copy of the file with entry `entry` (row-major) of the matrix in
    directory slot `slot` set to `value`."""
    data = bytearray(Path(source).read_bytes())
    (section,) = struct.unpack_from(">i", data, 4 * (slot - 1))
    struct.pack_into(">d", data, section + 8 + 8 * entry, value)
    Path(target).write_bytes(bytes(data))
    return target


@pytest.fixture(scope="session")
def german_locales(tmp_path_factory):
    """A folder for LOCPATH holding de_DE.UTF-8, made by localedef: a fresh
    machine has no locales generated."""
    folder = tmp_path_factory.mktemp("locales")
    subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", str(folder / "de_DE.UTF-8")], check=True)
    return folder


@pytest.fixture(scope="session")
def damaged(tmp_path_factory):
    """Damaged copies by kind: the example writer's kinds of the beam model,
    and two of the plate: one a version too old for node sets and recovery
    data, one whose item 2 (slot 2, byte 4) lies at a negative position."""
    folder = tmp_path_factory.mktemp("damaged")
    files = {}
    for kind in ("truncated", "bad-stamp", "no-metadata", "no-substructure", "stub"):
        files[kind] = folder / f"{kind}.zel"
        subprocess.run([ZELWRITE, "beam", str(files[kind]), kind], check=True)
    files["too-old"] = patched(PLATE, folder / "too-old.zel", {56: 20080729})
    files["negative-position"] = patched(PLATE, folder / "negative-position.zel", {4: -1})
    return files


@pytest.fixture
def zeldump_npy(tmp_path):
    """Runs zeldump --item N --format npy on a file and loads what it wrote."""
    import numpy

    def export(path, item):
        out = tmp_path / f"item{item}.npy"
        subprocess.run([ZELDUMP, "--item", str(item), "--format", "npy", "-o", str(out), str(path)], check=True)
        return numpy.load(out)

    return export
