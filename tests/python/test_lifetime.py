"""Run with the recording host library in place of the real one (CTest test
python_lifetime): every host record is freed once the arrays holding it are
gone, and a failure in the middle of a read leaves nothing behind."""
import ctypes
import gc
import os
import struct

import pytest

import zelclassic
from conftest import BEAM, PLATE

ALL_KINDS, MATRIX_DOUBLE, FE_GEOMETRY = -1, 2, 0
OUT_OF_MEMORY = "Error while reading Movra 8.x .zel file:\nOut of memory: a record could not be allocated."


@pytest.fixture
def recording():
    host = ctypes.CDLL(os.environ["ZELCLASSIC_RECORDING_HOST"])
    host.recordingLiveRecords.restype = ctypes.c_int64
    host.recordingLiveRecords.argtypes = [ctypes.c_int32]
    host.recordingFailAllocation.argtypes = [ctypes.c_int64]
    gc.collect()
    assert host.recordingLiveRecords(ALL_KINDS) == 0
    yield host
    host.recordingFailAllocation(0)
    gc.collect()
    assert host.recordingLiveRecords(ALL_KINDS) == 0


def test_records_live_exactly_as_long_as_their_arrays(recording):
    live = recording.recordingLiveRecords
    f = zelclassic.open(BEAM)
    k = f.matrix(3)
    geometry = f.geometry()
    sets = f.node_sets()
    cached = live(ALL_KINDS) - 3  # the handle's own caches: metadata, substructure, coupling matrix
    assert cached > 0 and live(MATRIX_DOUBLE) >= 1
    f.close()
    assert live(ALL_KINDS) == 3
    coordinates = geometry.coordinates
    del geometry
    assert live(FE_GEOMETRY) == 1  # kept by the coordinates
    del coordinates
    assert live(FE_GEOMETRY) == 0
    del k
    assert live(MATRIX_DOUBLE) == 0
    del sets
    assert live(ALL_KINDS) == 0


@pytest.mark.parametrize("read", [lambda f: f.matrix(3), lambda f: f.recovery(), lambda f: f.geometry(),
                                  lambda f: f.node_sets()], ids=["matrix", "recovery", "geometry", "node_sets"])
def test_a_failed_allocation_raises_read_error_and_frees_everything(recording, read):
    with zelclassic.open(BEAM) as f:
        f.metadata()
        recording.recordingFailAllocation(1)
        with pytest.raises(zelclassic.ReadError) as raised:
            read(f)
        assert str(raised.value) == OUT_OF_MEMORY
        # The next read of the same request gives the whole answer.
        assert read(f) is not None
    del raised


def test_files_dropped_without_close_free_their_records(recording):
    for path in (PLATE, BEAM):
        f = zelclassic.open(path)
        f.matrix(3)
        f.recovery()
        del f


def with_stored_connectivity(path, entries):
    """The plate without its CAD element section, item 19 (slot 18) being the
    stored one-column list given."""
    data = bytearray(PLATE.read_bytes())
    struct.pack_into(">i", data, 184, 0)
    struct.pack_into(">i", data, 4 * (18 - 1), len(data))
    data += struct.pack(">ii", len(entries), 1) + struct.pack(f">{len(entries)}i", *entries)
    path.write_bytes(bytes(data))
    return path


def test_the_mesh_refuses_a_malformed_connectivity_list(recording, tmp_path):
    """A host that leaves item 19 as the file stores it hands the mesh lists
    no real host gives: each cell must have all the nodes its type asks
    for, and a list that ends inside a cell is refused."""
    recording.recordingSetConverterResult(0)  # converted in place by nobody: the stored codes stay
    try:
        good = with_stored_connectivity(tmp_path / "good.zel", [-1, 3, 1001, 1002, -1, 5, 1001, 1002, 1003])
        with zelclassic.open(good) as f:
            mesh = f.mesh()
            ids = mesh.node_ids.tolist()
            cad = [ids.index(node) for node in (1001, 1002, 1001, 1002, 1003)]
            assert mesh.cell_types[-2:].tolist() == [3, 5] and mesh.connectivity[-5:].tolist() == cad
            assert mesh.offsets[-3:].tolist() == [len(mesh.connectivity) - 5, len(mesh.connectivity) - 3,
                                                  len(mesh.connectivity)]
        malformed = {"unknown element code 5 at entry 5": [-1, 3, 1001, 1002, -1, 5, 1001, 1002],
                     "no element marker at entry 4": [-1, 3, 1001, 1002, 5, 1001],
                     "no element marker at entry 0": [3, 1001, 1002],
                     "unknown element code 12546 at entry 1": [-1, 12546, 1001, 1002]}
        for why, entries in malformed.items():
            with zelclassic.open(with_stored_connectivity(tmp_path / "bad.zel", entries)) as f:
                with pytest.raises(zelclassic.ReadError, match=why):
                    f.mesh()
    finally:
        recording.recordingReset()
