"""zeldump's exports of a stored matrix larger than 1 MiB, which are written
from the file as they are read: every format read back by its own parser
equals the library's answer bit for bit."""
import json
import subprocess

import numpy
import pytest
import scipy.io

import zelclassic
from conftest import ZELDUMP, ZELWRITE


@pytest.fixture(scope="module")
def large(tmp_path_factory):
    """A file of one stored 420 x 420 double matrix (1.4 MB), and the library's answer."""
    path = tmp_path_factory.mktemp("streamed") / "large.zel"
    subprocess.run([ZELWRITE, "matrix", str(path), "420"], check=True)
    with zelclassic.open(path) as f:
        return path, f.matrix(3)


def export(path, tmp_path, *options):
    out = tmp_path / "out"
    subprocess.run([ZELDUMP, "--item", "3", *options, "-o", str(out), str(path)], check=True)
    return out


def same(a, b):
    a, b = numpy.asarray(a), numpy.asarray(b)
    return a.shape == b.shape and a.dtype == b.dtype and a.tobytes() == b.tobytes()


def test_every_streamed_export_reads_back_as_the_library_answer(large, tmp_path):
    path, whole = large
    assert same(numpy.load(export(path, tmp_path, "--format", "npy")), whole)
    assert same(numpy.loadtxt(export(path, tmp_path, "--format", "csv"), delimiter=",", ndmin=2), whole)
    document = json.loads(export(path, tmp_path, "--format", "json").read_text())
    assert document["matrix"]["shape"] == list(whole.shape)
    assert same(numpy.array(document["matrix"]["data"], dtype=float), whole)
    assert same(scipy.io.mmread(str(export(path, tmp_path, "--format", "mtx"))), whole)
    sparse = scipy.io.mmread(str(export(path, tmp_path, "--format", "mtx", "--coordinate")))
    assert same(sparse.toarray(), whole)
    lines = export(path, tmp_path).read_text().splitlines()
    assert lines[:4] == ["item  3", "kind  double", "", "matrix (420 x 420)"]
    rows = [line.split() for line in lines[5:]]
    assert [int(row[0]) for row in rows] == list(range(420))
    shown = numpy.array([[float(v) for v in row[1:]] for row in rows])
    assert same(shown, numpy.array([[float("%.6g" % v) for v in row] for row in whole]))


def test_a_pipe_that_closes_early_ends_the_export(large):
    path, whole = large
    with subprocess.Popen([ZELDUMP, "--item", "3", str(path)], stdout=subprocess.PIPE) as dump:
        first = [dump.stdout.readline() for _ in range(6)]
        dump.stdout.close()
        assert dump.wait(timeout=30) != 0
    assert first[3] == b"matrix (420 x 420)\n"
    assert [float(v) for v in first[5].split()[1:]] == [float("%.6g" % v) for v in whole[0]]


def test_the_hdf5_conversion_streams_the_matrix_and_reads_back_whole(large, tmp_path):
    h5py = pytest.importorskip("h5py")
    path, whole = large
    out = tmp_path / "large.h5"
    subprocess.run([ZELDUMP, "--convert", str(out), str(path)], check=True, stdout=subprocess.DEVNULL)
    with h5py.File(out, "r") as converted:
        dataset = converted["item_03"]
        assert same(dataset[()], whole)
        assert "storage_order" in dataset.attrs


def test_the_mat_conversion_streams_the_matrix_by_columns_and_reads_back_whole(large, tmp_path):
    path, whole = large
    out = tmp_path / "large.mat"
    subprocess.run([ZELDUMP, "--convert", str(out), str(path)], check=True, stdout=subprocess.DEVNULL)
    converted = scipy.io.loadmat(str(out))
    assert same(converted["item_3"], whole)
