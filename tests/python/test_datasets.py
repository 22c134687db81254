"""The file as a mapping of lazy datasets: shapes from the index, slices read
from the file bit for bit equal to the library's whole read, pickling by path
and item, and dask with processes and with dask.distributed."""
import collections.abc
import pickle
import random
import subprocess
import sys
from pathlib import Path

import numpy
import pytest

import zelclassic
from conftest import BEAM, PLATE, ZELWRITE


@pytest.fixture(scope="module")
def matrix_file(tmp_path_factory):
    """A file of one stored 61 x 61 double matrix (item 3)."""
    path = tmp_path_factory.mktemp("datasets") / "matrix.zel"
    subprocess.run([ZELWRITE, "matrix", str(path), "61"], check=True)
    return path


def same(a, b):
    a, b = numpy.asarray(a), numpy.asarray(b)
    return a.shape == b.shape and a.dtype == b.dtype and a.tobytes() == b.tobytes()


def test_the_mapping_holds_the_matrix_items_of_the_listing():
    for path in (PLATE, BEAM):
        with zelclassic.open(path) as f:
            matrices = [i.item for i in f.contents() if i.kind in ("double", "int") and i.shape is not None]
            assert f.keys() == matrices == list(f) and len(f) == len(matrices)
            for item in range(47):
                assert (item in f) == (item in matrices)
            for absent in (0, 1, 5, 7, 8, 9, 45, 46, 47, -1, "3", 3.0):
                assert absent not in f
                with pytest.raises(KeyError):
                    f[absent]
            assert f.get(7) is None
            for item in f:
                dataset = f[item]
                whole = f.matrix(item, dtype=int if item in (19, 21, 22) else float)
                assert dataset.shape == whole.shape and dataset.dtype == whole.dtype
                assert dataset.ndim == 2 and dataset.size == whole.size and dataset.nbytes == whole.nbytes
                assert len(dataset) == whole.shape[0]
                assert same(dataset[()], whole) and same(numpy.asarray(dataset), whole)
                assert same(dataset[1:3, ::2], whole[1:3, ::2])


def test_the_file_is_a_mapping_as_an_h5py_file_is(damaged):
    """items() gives (item, dataset) pairs and the mapping compares as one,
    as h5py's File does; contents() keeps the listing of every part."""
    for path in (PLATE, BEAM, damaged["truncated"]):
        with zelclassic.open(path) as f:
            assert isinstance(f, collections.abc.Mapping)
            pairs = list(f.items())
            assert all(isinstance(pair, tuple) and len(pair) == 2 for pair in pairs)
            assert [key for key, _ in pairs] == f.keys()
            as_dict = dict(f.items())
            assert list(as_dict) == f.keys()
            for key, dataset in as_dict.items():
                assert isinstance(dataset, zelclassic.Dataset) and dataset.shape == f[key].shape
            # The truncated copy holds no matrix item whole.
            assert (f == {}) == (path == damaged["truncated"]) and (f != {}) == (path != damaged["truncated"])
            assert [entry.item for entry in f.contents() if entry.dtype is not None and entry.shape] == f.keys()


def test_contents_list_what_each_read_gives(damaged):
    """contents() from the index lists what the reads give: the matrix shapes,
    the sections' main arrays, None where a read fails, nothing where absent."""
    readers = {1: lambda f: f.geometry().coordinates.shape, 4: lambda f: f.geo_stiff().values.shape,
               8: lambda f: f.metadata() and (), 45: lambda f: f.recovery().matrix.shape, 46: lambda f: (len(f.node_sets()),)}
    for path in [PLATE, BEAM] + [p for k, p in damaged.items() if k not in ("bad-stamp", "stub")]:
        with zelclassic.open(path) as f:
            expected = []
            for item in range(47):
                if item in (0, 5, 9, 16):
                    continue
                integer = item in (19, 21, 22)
                read = readers.get(item, lambda f: f.matrix(item).shape)
                kind = {1: "FE substructure", 4: "geometric stiffening", 8: "metadata", 45: "recovery data",
                        46: "node sets"}.get(item, "int" if integer else "double")
                dtype = None if item in readers else numpy.dtype(numpy.int64 if integer else numpy.float64)
                try:
                    expected.append(zelclassic.Item(item, kind, read(f), dtype))
                except zelclassic.NotAvailable:
                    pass
                except zelclassic.ReadError:
                    expected.append(zelclassic.Item(item, kind, None, dtype))
            assert f.contents() == expected, path


def test_slices_read_only_their_rows_and_equal_the_whole_read(matrix_file):
    rng = random.Random(18)
    with zelclassic.open(matrix_file) as f:
        dataset = f[3]
        assert not dataset.computed
        whole = f.matrix(3)
        bound = 70

        def part():
            choice = rng.random()
            if choice < 0.2:
                return rng.randrange(-61, 61)
            step = rng.choice([None, 1, 2, 3, 7, -1, -2, -5, 60, -60])
            return slice(rng.choice([None] + list(range(-bound, bound))), rng.choice([None] + list(range(-bound, bound))),
                         step)

        keys = [(), Ellipsis, (Ellipsis, 3), (4, Ellipsis), slice(None), slice(None, None, -1), (slice(5, 5), 2)]
        keys += [part() for _ in range(150)] + [(part(), part()) for _ in range(350)]
        for key in keys:
            assert same(dataset[key], whole[key]), key
        for bad in ((1, 2, 3), (Ellipsis, Ellipsis), 61, -62, [1, 2]):
            with pytest.raises(IndexError):
                dataset[bad]


def test_computed_items_are_read_whole_through_the_library():
    with zelclassic.open(BEAM) as f:
        for item in (2, 3, 20, 22):
            dataset = f[item]
            assert dataset.computed
            whole = f.matrix(item, dtype=int if item == 22 else float)
            assert same(dataset[()], whole) and same(dataset[::-2, 1:], whole[::-2, 1:])
        assert not f[26].computed and same(f[26][7:19], f.matrix(26)[7:19])
    with zelclassic.open(PLATE) as f:
        assert f[19].computed and f[21].computed


def test_datasets_pickle_by_path_and_item(matrix_file):
    with zelclassic.open(matrix_file) as f:
        dataset = f[3]
        copy = pickle.loads(pickle.dumps(dataset))
        assert copy.file is not f and copy.file.path == f.path and copy.item == 3
        assert same(copy[10:20, 5], f.matrix(3)[10:20, 5])
    with pytest.raises(ValueError):
        dataset[0]
    assert same(copy[0], copy.file.matrix(3)[0])


def test_the_dask_example_with_processes_and_with_a_cluster(matrix_file):
    sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "examples"))
    try:
        import dask_blocks
    finally:
        sys.path.pop(0)
    with zelclassic.open(matrix_file) as f:
        expected = f.matrix(3).sum(axis=0)
    import dask.array
    with zelclassic.open(matrix_file) as f:
        blocks = dask.array.from_array(f[3], chunks=(13, 17))
        assert same(blocks.compute(scheduler="processes"), f.matrix(3))
    assert numpy.allclose(dask_blocks.column_sums(str(matrix_file), 3), expected, rtol=1e-12, atol=0)
    assert numpy.allclose(dask_blocks.column_sums(str(matrix_file), 3, cluster=True), expected, rtol=1e-12, atol=0)
