"""Texts and paths that are not UTF-8, node sets of one name or none, the
host's own thread sink, messages joined, and the package's answers against
zeldump's."""
import ctypes
import json
import os
import shutil
import struct
import subprocess
from pathlib import Path

import numpy
import pytest

import zelclassic
from conftest import BEAM, PLATE, ZELDUMP, ZELWRITE

TITLE = b'Stahlplatte f\xfcr Caf\xe9, 400 x 200 x 5 mm, "SI", units'
NAMES = [b"CLAMPED_EDGE", b"CENTRE", b"CENTRE", b"", b'Caf\xe9, "Nord"']


@pytest.fixture
def odd(tmp_path):
    """The plate with odd texts, in a file whose name is Latin-1."""
    path = tmp_path / os.fsdecode(b"caf\xe9.zel")
    subprocess.run([ZELWRITE, "plate", str(path), "odd-texts"], check=True)
    return path


def section_of(data, rows, columns):
    """The section position in the directory whose section starts with this shape."""
    for slot in range(51):
        (position,) = struct.unpack_from(">i", data, 4 * slot)
        if 204 <= position <= len(data) - 8 and struct.unpack_from(">ii", data, position) == (rows, columns):
            return position
    raise AssertionError(f"no section of {rows} x {columns}")


def test_a_path_in_the_file_system_encoding_opens(odd):
    raw = os.fsencode(odd)
    for given in (raw, os.fsdecode(raw), Path(os.fsdecode(raw))):
        with zelclassic.open(given) as f:
            assert f.path == os.fsdecode(raw)
            assert f.matrix(3).shape == (90, 90)


def test_notes_and_errors_carrying_such_a_path_can_be_logged(odd, tmp_path, caplog):
    caplog.set_level("DEBUG", logger="zelclassic")
    with zelclassic.open(odd):
        pass
    opening = [r.getMessage() for r in caplog.records]
    assert opening and all(isinstance(m, str) for m in opening)
    assert "caf\ufffd.zel" in opening[0]
    opening[0].encode("utf-8")  # no lone surrogates: any handler can write it
    missing = tmp_path / os.fsdecode(b"gone\xff.zel")
    with pytest.raises(zelclassic.ReadError) as raised:
        zelclassic.open(os.fsencode(missing))
    str(raised.value).encode("utf-8")
    assert raised.value.path == os.fsdecode(os.fsencode(missing))


def test_titles_and_names_come_as_text_and_as_bytes(odd):
    with zelclassic.open(odd) as f:
        meta = f.metadata()
        assert meta.title_bytes == TITLE
        assert meta.title == TITLE.decode("utf-8", "replace") == f.title
        sets = f.node_sets()
    assert [s.name_bytes for s in sets] == NAMES
    assert [s.name for s in sets] == [n.decode("utf-8", "replace") for n in NAMES]
    with zelclassic.open(PLATE) as f:
        assert f.metadata().title_bytes.decode("ascii") == f.title


@pytest.mark.parametrize("title", [
    b"plain", "\u00e9t\u00e9 \u20ac \U0001f600".encode(), b"\xc3", b"\xe2\x82", b"\xe2\x82x", b"\xf0\x9f\x98",
    b"\xc0\xaf", b"\xe0\x80\xaf", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xf5\x80", b"\x80\xbf\xfe\xff",
    b"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", b"a\xe1\x80\xe2\xf0\x91\x92\xf1\xbfb"])
def test_the_text_rule_is_pythons_replacement(title, tmp_path):
    """Titles of any bytes: the str is what bytes.decode("utf-8", "replace")
    gives, the same rule zeldump's JSON follows."""
    data = bytearray(Path(PLATE).read_bytes())
    at = data.index(b"Steel plate")
    data[at:at + 81] = title.ljust(81, b"\0")
    path = tmp_path / "t.zel"
    path.write_bytes(bytes(data))
    with zelclassic.open(path) as f:
        assert f.metadata().title_bytes == title
        assert f.title == title.decode("utf-8", "replace")
    shown = json.loads(subprocess.run([ZELDUMP, "--json", str(path)], capture_output=True, check=True).stdout)
    assert shown["title"] == title.decode("utf-8", "replace")


def test_every_node_set_is_kept_in_file_order(odd):
    with zelclassic.open(odd) as f:
        sets = f.node_sets()
        by_name = f.node_sets_by_name()
        items = {i.item: i for i in f.contents()}
    assert [s.nodes.tolist() for s in sets] == [[1, 6, 11], [5, 10, 15], [8], [7], [9, 10]]
    assert list(by_name) == ["CLAMPED_EDGE", "CENTRE", "", "Caf\ufffd, \"Nord\""]
    assert [s.nodes.tolist() for s in by_name["CENTRE"]] == [[5, 10, 15], [8]]
    assert by_name[""][0].nodes.tolist() == [7]
    assert items[46].shape == (5,)


class _Sink:
    """A host's own thread sink, set through the host library with ctypes."""

    SINK = ctypes.CFUNCTYPE(None, ctypes.c_int32, ctypes.c_char_p, ctypes.c_void_p)

    def __init__(self):
        self.library = ctypes.CDLL("libzel.so")  # the instance the package loaded
        self.library.zelHostSetThreadMessageSink.argtypes = [self.SINK, ctypes.c_void_p]
        self.library.zelMessagePrint.argtypes = [ctypes.c_int32, ctypes.c_char_p]
        self.got = []
        self.callback = self.SINK(lambda level, text, context: self.got.append((level, text)))

    def __enter__(self):
        self.library.zelHostSetThreadMessageSink(self.callback, None)
        return self

    def __exit__(self, *exc):
        self.library.zelHostSetThreadMessageSink(self.SINK(), None)


def test_a_read_gives_the_host_its_own_sink_back(damaged):
    with _Sink() as sink:
        with zelclassic.open(damaged["truncated"]) as f:
            with pytest.raises(zelclassic.ReadError):
                f.matrix(3)
            f.metadata()
        # The package's reads took their messages; the host's own come back to it.
        assert sink.got == []
        sink.library.zelMessagePrint(6, b"the host's own\n")
        assert sink.got == [(6, b"the host's own\n")]


def test_two_failure_messages_keep_their_line_feed(tmp_path):
    """A beam model whose pattern matrix describes 19 nodes of the 20: the
    reduction's explanation and the read's failure, one line after the other."""
    data = bytearray(Path(BEAM).read_bytes())
    struct.pack_into(">i", data, section_of(data, 120, 24), 114)
    path = tmp_path / "wrong-count.zel"
    path.write_bytes(bytes(data))
    with zelclassic.open(path) as f, pytest.raises(zelclassic.ReadError) as raised:
        f.matrix(3)
    lines = str(raised.value).split("\n")
    assert lines[:2] == ["Error while reading a Movra 8.x .zel file with Trabex data:",
                         "The pattern matrix describes 19 nodes, but the FE substructure has 20 nodes."]
    assert lines[2].startswith("Error while reading Movra 8.x .zel file:") and len(lines) == 4


def test_an_int_matrix_without_rows_stays_int64(tmp_path):
    data = bytearray(Path(PLATE).read_bytes())
    struct.pack_into(">i", data, section_of(data, 90, 90), 0)  # item 2, read as integers
    path = tmp_path / "empty2.zel"
    path.write_bytes(bytes(data))
    with zelclassic.open(path) as f:
        empty = f.matrix(2, dtype=int)
        assert f.matrix(2).dtype == numpy.float64
    assert empty.dtype == numpy.int64 and empty.shape == (0, 90)


@pytest.mark.parametrize("model", [PLATE, BEAM])
def test_dof_maps_are_zeldumps(model):
    def zeldump(*args):
        return json.loads(subprocess.run([ZELDUMP, *args, "--format", "json", str(model)], capture_output=True,
                                         check=True).stdout)
    with zelclassic.open(model) as f:
        parts = [(f.geometry(), zeldump("--geometry")), (f.recovery().geometry, zeldump("--recovery"))]
    for geometry, shown in parts:
        columns = shown["dofs"]["columns"]
        table = numpy.array(shown["dofs"]["data"])
        assert (table[:, columns.index("dofMapA")] != table[:, columns.index("dofMapB")]).any()
        assert geometry.dof_map_a.tolist() == table[:, columns.index("dofMapA")].tolist()
        assert geometry.dof_map_b.tolist() == table[:, columns.index("dofMapB")].tolist()
