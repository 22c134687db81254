"""No copy: every array is a view of the host record the library handed out,
the record is the array's base, and the array outlives the file."""
import ctypes
import gc
import pathlib

import numpy

import zelclassic
from conftest import BEAM, PLATE

_get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
_get_pointer.restype = ctypes.c_void_p
_get_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]


class MatrixRecord(ctypes.Structure):
    """The host's dense matrix record: reserved, rowCount, columnCount, rows."""
    _fields_ = [("reserved", ctypes.c_int64), ("row_count", ctypes.c_int64),
                ("column_count", ctypes.c_int64), ("rows", ctypes.POINTER(ctypes.c_void_p))]


def record_of(array, kind):
    owner = array.base
    assert type(owner).__name__ == "PyCapsule"
    return _get_pointer(owner, f"zelclassic.{kind}".encode())


def test_a_matrix_is_a_view_of_its_records_block():
    with zelclassic.open(BEAM) as f:
        for item, dtype, kind in [(3, float, "MatrixDouble"), (26, float, "MatrixDouble"), (19, int, "MatrixInt")]:
            array = f.matrix(item, dtype=dtype)
            record = MatrixRecord.from_address(record_of(array, kind))
            assert (record.row_count, record.column_count) == array.shape
            assert array.ctypes.data == record.rows[0]
            assert not array.flags.owndata and array.flags.c_contiguous and array.flags.writeable
            # The rows of the record point into the same block, a row apart.
            assert record.rows[1] - record.rows[0] == array.strides[0]


def test_parts_of_one_record_share_its_owner():
    with zelclassic.open(PLATE) as f:
        g = f.geometry()
        sets = f.node_sets()
        stiffening = f.geo_stiff()
    assert g.node_ids.base is g.coordinates.base is g.dof_numbers.base is g.dof_node_ids.base
    assert record_of(g.coordinates, "FeGeometry")
    owners = {id(s.nodes.base) for s in sets}
    assert len(owners) == 1 and record_of(sets[0].nodes, "NodeSet")
    assert stiffening.index_a.base is stiffening.values.base is stiffening.index_c.base
    # The sets lie one after another in the record's node list.
    starts = [s.nodes.ctypes.data for s in sets]
    sizes = [s.nodes.nbytes for s in sets]
    assert [b - a for a, b in zip(starts, starts[1:])] == sizes[:-1]


def test_arrays_stay_valid_after_the_file_is_closed():
    f = zelclassic.open(pathlib.Path(BEAM))
    k = f.matrix(3)
    recovery = f.recovery()
    copy_k, copy_t = k.copy(), recovery.matrix.copy()
    f.close()
    del f
    gc.collect()
    with zelclassic.open(BEAM) as again:  # new records over the freed ones' memory, if any
        again.matrix(2), again.matrix(26)
    assert numpy.array_equal(k, copy_k) and numpy.array_equal(recovery.matrix, copy_t)
    assert numpy.array_equal(k, zelclassic.open(BEAM).matrix(3))


def test_every_read_gives_a_new_record():
    with zelclassic.open(PLATE) as f:
        first, second = f.matrix(3), f.matrix(3)
    assert first.ctypes.data != second.ctypes.data
    first[0, 0] = 12345.0
    assert second[0, 0] != 12345.0
