"""The file as a mapping of lazy datasets: shapes from the index, slices read
from the file bit for bit equal to the library's whole read and shaped as
NumPy shapes them, pickling by path, identity and item, and dask with
processes and with dask.distributed."""
import collections.abc
import errno
import os
import pickle
import random
import struct
import subprocess
import sys
from pathlib import Path

import numpy
import pytest

import zelclassic
from conftest import BEAM, PLATE, ZELDUMP, ZELWRITE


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
        assert same(dataset[[1, 2]], whole[[1, 2]])
        for bad in ((1, 2, 3), (Ellipsis, Ellipsis), 61, -62):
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


def stored_integer_file(path):
    """The plate without its CAD element section, so that item 21 is the
    stored integer matrix appended to it (7 x 5, the extreme values among its
    entries)."""
    data = bytearray(PLATE.read_bytes())
    struct.pack_into(">i", data, 184, 0)
    values = numpy.arange(35, dtype=numpy.int64).reshape(7, 5) * -3 + 11
    values[0, 0], values[6, 4] = -2**31, 2**31 - 1
    struct.pack_into(">i", data, 4 * (20 - 1), len(data))  # item 21: slot 20
    data += struct.pack(">ii", 7, 5) + values.astype(">i4").tobytes()
    path.write_bytes(bytes(data))
    return path, values


def index_keys(rows, columns):
    """Index expressions NumPy gives an answer or an IndexError for, on an
    array of that shape: every kind of part and their mixtures."""
    r, c = rows, columns
    keys = [0, -1, -r, r - 1, r, -r - 1, slice(None), slice(2, 1), slice(-3, None), slice(None, None, -2),
            True, False, numpy.True_, (True, 3), (False, 3), (True, True), (3, True), (5, ()), ((), 2), ((), ()),
            (Ellipsis, None), (None, Ellipsis), (None, Ellipsis, None), (None, 1, None, 2), (Ellipsis, 1),
            (1, Ellipsis), (Ellipsis, -c), (Ellipsis, c), (0, c), (0, -c - 1), (-r, -c), (r - 1, c - 1),
            (Ellipsis, Ellipsis), (1, 2, 3), (1, Ellipsis, 2), (None, None, None),
            [1, 2], [r - 1, 0, 0], [-1, -r], [], [r], (slice(None), [c - 1, 0, 1]), (slice(None), []),
            (slice(1, 4), [0, 0]), ([0, 2], [1, 1]), ([[0], [2]], [1, 2]), (1, [1, 2]), (1, None, [1, 2]),
            ([1, 2], None, slice(None)), ([1, 2], slice(None), None), (numpy.array([[1, 0], [2, 2]]), 1),
            (slice(None, None, 3), slice(None, None, -1)), (slice(r // 2, None, 5), slice(1, None, 2)),
            numpy.arange(r) % 2 == 0, (slice(None), numpy.arange(c) % 3 == 1), numpy.ones((r, c), bool),
            numpy.eye(r, c, dtype=bool), numpy.ones(r + 1, bool), (slice(None), numpy.ones(c - 1, bool)),
            numpy.int64(2), (numpy.int32(-1), numpy.uint8(1)), numpy.array(3), (numpy.array(1), numpy.array([0])),
            numpy.array([0.5]), 1.0, "1", (slice(None), [c + 3]), ([-r - 2], 0), (slice(None), [0, c + 3, -c - 5]), ([r, -r - 2], 0),
            ([[0, 1], [r + 1, -r - 1]], -c - 1), (r, [c])]
    return keys


def same_answer(dataset, array, key):
    """The dataset's answer to key is NumPy's on the array: value, shape, type, or the IndexError."""
    try:
        expected = array[key]
    except IndexError as error:
        with pytest.raises(IndexError) as raised:
            dataset[key]
        return "out of bounds" not in str(error) or str(raised.value) == str(error)
    answer = dataset[key]
    return type(answer) is type(expected) and same(answer, expected)


def test_every_kind_of_key_gives_numpys_answer(tmp_path):
    """Stored doubles and integers and computed items alike answer each key
    as NumPy answers it on the whole matrix."""
    integer_path, _ = stored_integer_file(tmp_path / "integer.zel")
    cases = [(BEAM, 26, False), (PLATE, 3, False), (integer_path, 21, False), (BEAM, 3, True), (BEAM, 22, True),
             (PLATE, 20, True)]
    for path, item, computed in cases:
        with zelclassic.open(path) as f:
            dataset, whole = f[item], f.matrix(item)
            assert dataset.computed == computed
            for key in index_keys(*dataset.shape):
                assert same_answer(dataset, whole, key), (path.name, item, key)
    with zelclassic.open(BEAM) as f:
        assert f[26][Ellipsis, None].shape == (120, 24, 1) and f[26][5, ()].shape == (0,)
        assert f[26][True].shape == (1, 120, 24) and f[26][False].shape == (0, 120, 24)
        assert same(f[26][-len(f[26])], f.matrix(26)[0])
        with pytest.raises(IndexError, match="^index 24 is out of bounds for axis 1 with size 24$"):
            f[26][0, 24]
        with pytest.raises(IndexError, match="^index -121 is out of bounds for axis 0 with size 120$"):
            f[26][-121]


def test_integer_items_read_rows_and_blocks_through_the_index(tmp_path):
    path, values = stored_integer_file(tmp_path / "integer.zel")
    with zelclassic.open(path) as f:
        dataset = f[21]
        assert not dataset.computed and dataset.dtype == numpy.int64
        assert same(f.matrix(21), values) and same(dataset[()], values)
        assert same(dataset[1:6], values[1:6]) and same(dataset[:, 2:4], values[:, 2:4])
        assert same(dataset[::3, [4, 0]], values[::3, [4, 0]]) and dataset[0, 0] == -2**31
        assert same(dataset[-1], values[-1]) and dataset[6, 4] == 2**31 - 1


def test_the_index_refuses_ranges_kinds_and_states_it_does_not_hold(tmp_path):
    """The compiled index's reads: a range outside the matrix is a ReadError
    (the library's message), another kind, a computed, an absent or a
    section item NotAvailable, an array that does not fit a ValueError."""
    path, values = stored_integer_file(tmp_path / "integer.zel")
    index = zelclassic._core.Index(os.fsencode(path))
    doubles = lambda rows, columns: numpy.empty((rows, columns))
    integers = lambda rows, columns: numpy.empty((rows, columns), numpy.int64)
    outside = [(index.read_block_double, 3, 0, 1, doubles(1, 90)), (index.read_block_double, 3, 0, -1, doubles(1, 2)),
               (index.read_block_double, 3, 89, 0, doubles(2, 90)), (index.read_block_double, 3, -1, 0, doubles(1, 1)),
               (index.read_block_double, 3, 0, 90, doubles(1, 1)), (index.read_block_int, 21, 0, 4, integers(7, 2)),
               (index.read_block_int, 21, 7, 0, integers(1, 1)), (index.read_rows_double, 2, 90, doubles(1, 90)),
               (index.read_rows_int, 21, 6, integers(2, 5)), (index.read_rows_int, 21, -1, integers(1, 5))]
    for read, item, *place, out in outside:
        with pytest.raises(zelclassic.ReadError, match="The (rows|columns) asked for lie outside the matrix"):
            read(item, *place, out)
    refused = [(index.read_block_int, 3), (index.read_block_double, 21), (index.read_block_double, 19),
               (index.read_block_double, 7), (index.read_block_double, 1), (index.read_block_double, 47),
               (index.read_block_int, 22)]
    for read, item in refused:
        with pytest.raises(zelclassic.NotAvailable):
            read(item, 0, 0, (integers if read == index.read_block_int else doubles)(1, 1))
    for read, out in [(index.read_rows_double, doubles(2, 89)), (index.read_rows_double, integers(2, 90)),
                      (index.read_rows_double, doubles(2, 180)[:, ::2]), (index.read_rows_double, doubles(90, 1)),
                      (index.read_rows_double, doubles(90, 90).T[:2].T.T)]:
        with pytest.raises(ValueError):
            read(3, 0, out)
    read_only = doubles(1, 90)
    read_only.flags.writeable = False
    with pytest.raises(ValueError):
        index.read_rows_double(3, 0, read_only)
    with pytest.raises(TypeError):
        index.read_rows_double(3, 0, [[0.0] * 90])
    out = integers(7, 5)
    index.read_rows_int(21, 0, out)
    assert same(out, values)
    corner = integers(0, 0)
    index.read_block_int(21, 7, 5, corner)  # the empty block at the far corner lies inside
    index.close()
    with pytest.raises(ValueError, match="closed file"):
        index.read_rows_int(21, 0, out)


def test_a_row_read_that_fails_raises(tmp_path, monkeypatch):
    """The file cut short after the dataset was made, past the package's own
    check of the file's identity: the library's index finds the file
    rewritten, and every read raises, none answers."""
    monkeypatch.setattr(zelclassic.File, "_check_unchanged", lambda self: None)
    path = tmp_path / "cut.zel"
    subprocess.run([ZELWRITE, "matrix", str(path), "1250"], check=True)
    with zelclassic.open(path) as f:
        dataset = f[3]
        dataset[0:100]
        with open(path, "r+b") as cut:
            cut.truncate(os.path.getsize(path) - 8 * 1250 * 120)
        for key in (slice(1100, 1200), (slice(1100, 1200), slice(3, 5)), (slice(None), 7), 1249, [0, 1200],
                    slice(0, 100)):
            with pytest.raises(zelclassic.ReadError, match="rewritten since its index was read"):
                dataset[key]


def test_a_dataset_of_a_file_rewritten_since_it_was_opened_raises(matrix_file, tmp_path):
    """Rewritten in place (the same inode, other bytes): the dataset's shape
    and places are the old file's, so its reads raise rather than answer
    from the new bytes. Replaced by rename: the open file is the old one,
    which still answers."""
    path = tmp_path / "m.zel"
    path.write_bytes(Path(matrix_file).read_bytes())
    with zelclassic.open(path) as f:
        dataset, whole = f[3], f.matrix(3)
        other = tmp_path / "other.zel"
        subprocess.run([ZELWRITE, "matrix", str(other), "70"], check=True)
        os.replace(other, path)
        assert same(dataset[5:9, 1:], whole[5:9, 1:])
    with zelclassic.open(path) as f:
        dataset, whole = f[3], f.matrix(3)
        with open(path, "r+b") as rewrite:
            rewrite.write(Path(matrix_file).read_bytes())
            rewrite.truncate()
        for key in (slice(0, 2), (slice(None), 3), 0):
            with pytest.raises(zelclassic.ReadError, match="The file was rewritten since it was opened") as raised:
                dataset[key]
            assert raised.value.errno == errno.ESTALE
        assert dataset[0:0].shape == (0, 70)  # nothing to read, nothing refused


def test_a_closed_file_refuses_the_mapping_once_its_index_was_read():
    f = zelclassic.open(BEAM)
    dataset = f[26]
    assert 26 in f and len(f) == 7 and f.keys()
    f.close()
    for use in (f.keys, lambda: len(f), lambda: 26 in f, lambda: f[26], lambda: list(f), lambda: f.get(26),
                lambda: list(f.items()), lambda: dict(f), f.contents,
                lambda: f.values(), lambda: dataset[0], lambda: dataset[:, 1]):
        with pytest.raises(ValueError, match="closed file"):
            use()


def test_a_pickled_dataset_opens_its_own_file_or_raises(matrix_file, tmp_path, monkeypatch):
    """Pickled with the absolute path and the file's identity: unpickled in
    another folder it reads the same file; after the file was replaced,
    rewritten or removed it raises the matching OSError."""
    folder = tmp_path / "here"
    folder.mkdir()
    path = folder / "m.zel"
    path.write_bytes(Path(matrix_file).read_bytes())
    monkeypatch.chdir(folder)
    with zelclassic.open("m.zel") as f:
        pickled, expected = pickle.dumps(f[3]), f.matrix(3)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    subprocess.run([ZELWRITE, "matrix", str(elsewhere / "m.zel"), "9"], check=True)
    monkeypatch.chdir(elsewhere)
    copy = pickle.loads(pickled)
    assert copy.shape == (61, 61) and same(copy[()], expected) and copy.file.path == os.fsdecode(path)
    copy.file.close()

    subprocess.run([ZELWRITE, "matrix", str(tmp_path / "other.zel"), "9"], check=True)
    os.replace(tmp_path / "other.zel", path)
    with pytest.raises(zelclassic.ReadError) as raised:
        pickle.loads(pickled)
    assert raised.value.errno == errno.ESTALE and raised.value.filename == os.fsdecode(path)
    assert "Not the file the dataset was pickled from" in str(raised.value)

    path.write_bytes(Path(matrix_file).read_bytes())  # the same bytes, yet a file written anew
    os.utime(path, ns=(1, 1))
    with pytest.raises(zelclassic.ReadError, match="pickled from"):
        pickle.loads(pickled)
    path.unlink()
    with pytest.raises(FileNotFoundError):
        pickle.loads(pickled)


@pytest.mark.parametrize("call_bytes, budget", [(0, 16 << 20), (1 << 30, 16 << 20), (0, 64), (1 << 30, 64)],
                         ids=["column runs", "column span", "column runs in batches", "column span in batches"])
def test_column_lists_read_by_runs_or_by_span_give_numpys_answer(matrix_file, monkeypatch, call_bytes, budget):
    """Both ways of reading scattered columns, each in one batch of rows and
    in many, against NumPy on random keys of rows and scattered columns."""
    from zelclassic import dataset as lazy
    monkeypatch.setattr(lazy, "_CALL_BYTES", call_bytes)
    monkeypatch.setattr(lazy, "_READ_BUDGET", budget)
    rng = numpy.random.default_rng(7)
    with zelclassic.open(matrix_file) as f:
        dataset, whole = f[3], f.matrix(3)
        for _ in range(120):
            columns = rng.integers(-61, 61, size=rng.integers(1, 9))
            rows = [slice(None), slice(3, 50, 4), rng.integers(0, 61, size=5), int(rng.integers(-61, 61))][_ % 4]
            key = (rows, columns if _ % 3 else numpy.sort(columns))
            assert same_answer(dataset, whole, key), key


def bytes_read():
    """The bytes this process has had read calls return, as the kernel counts them."""
    with open("/proc/self/io") as counters:
        return next(int(line.split()[1]) for line in counters if line.startswith("rchar:"))


@pytest.mark.skipif(not os.path.exists("/proc/self/io"), reason="the kernel does not count a process's reads")
def test_partial_reads_read_only_their_own_bytes(tmp_path):
    """Counted by the kernel: a column block, one column, a rectangle, the
    chunks of dask and scattered far columns read their bytes and a few
    hundred more (the counter's own read among them), not whole rows."""
    import dask.array
    path = tmp_path / "wide.zel"
    subprocess.run([ZELWRITE, "matrix", str(path), "1200"], check=True)
    with zelclassic.open(path) as f:
        dataset = f[3]
        dataset[0, 0]
        whole = f.matrix(3)
        keys = [(slice(None), slice(800, 900)), (slice(None), 5), (slice(300, 700), slice(100, 350)), (7,),
                (slice(None, None, 9), [2, 1198]), (slice(10, 20), numpy.arange(1200) % 1100 == 0)]
        for key in keys:
            before = bytes_read()
            answer = dataset[key]
            spent = bytes_read() - before
            assert spent <= answer.nbytes + 1024 and numpy.array_equal(answer, whole[key]), (key, spent)
        chunks = dask.array.from_array(dataset, chunks=(500, 500))
        before = bytes_read()
        corner = chunks.blocks[1, 2].compute(scheduler="threads")
        assert bytes_read() - before <= corner.nbytes + 1024
        assert numpy.array_equal(corner, whole[500:1000, 1000:])


def random_key(rng, shape):
    """A key of up to four parts of any kind, often out of range."""
    def part(size):
        kind = rng.integers(0, 9)
        if kind == 0:
            return int(rng.integers(-size - 2, size + 2))
        if kind == 1:
            bound = size + 3
            return slice(*(None if rng.random() < 0.3 else int(rng.integers(-bound, bound)) for _ in range(2)),
                         rng.choice([None, 1, 2, 5, -1, -3]))
        if kind == 2:
            return None
        if kind == 3:
            return bool(rng.random() < 0.5)
        if kind == 4:
            return Ellipsis
        if kind == 5:
            return rng.integers(-size, size, size=int(rng.integers(0, 5))).tolist()
        if kind == 6:
            return rng.random(size) < 0.3
        if kind == 7:
            return rng.integers(-size, size, size=(2, int(rng.integers(1, 3))))
        return slice(None)

    return tuple(part(shape[int(rng.integers(0, 2))]) for _ in range(int(rng.integers(1, 5))))


@pytest.mark.filterwarnings("ignore:Out of bound index found:DeprecationWarning")  # NumPy's, for both alike
def test_random_mixtures_of_parts_give_numpys_answer(tmp_path):
    integer_path, _ = stored_integer_file(tmp_path / "integer.zel")
    rng = numpy.random.default_rng(26)
    for path, item in [(BEAM, 26), (integer_path, 21), (BEAM, 2)]:
        with zelclassic.open(path) as f:
            dataset, whole = f[item], f.matrix(item)
            for _ in range(1500):
                key = random_key(rng, dataset.shape)
                assert same_answer(dataset, whole, key), (path.name, item, key)


def test_partial_reads_equal_h5pys_of_the_converted_file(tmp_path):
    """The keys h5py takes, on the .h5 that zeldump --convert writes: the
    same values, read by another library from another file."""
    import h5py
    converted = tmp_path / "beam.h5"
    subprocess.run([ZELDUMP, "--convert", str(converted), str(BEAM)], check=True, stdout=subprocess.DEVNULL)
    keys = [(slice(3, 9), slice(None)), 5, -120, (slice(None), 7), (slice(None, None, 3), slice(2, 20, 5)),
            ([1, 4, 9], slice(None)), (slice(None), [0, 5, 23]), (slice(110, None), -1), (Ellipsis, 0),
            (slice(119, 120), slice(23, 24))]
    with zelclassic.open(BEAM) as f, h5py.File(converted, "r") as h:
        for key in keys:
            assert same(f[26][key], h["item_26"][key]), key
