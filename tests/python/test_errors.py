"""Every exception kind: NotAvailable for what a file does not hold, ReadError
with the library's message for reads that fail, ValueError on a closed file."""
import logging
import os
import pathlib
import struct
import subprocess
import sys

import numpy
import pytest

import zelclassic
from conftest import BEAM, FAILURE_SEEK, FAILURE_SHORT_READ, NODE_SETS_TOO_OLD, PLATE, ZELWRITE, patched_double


def test_exception_kinds_are_the_standard_ones():
    assert issubclass(zelclassic.NotAvailable, LookupError)
    assert issubclass(zelclassic.ReadError, OSError)
    assert not issubclass(zelclassic.NotAvailable, OSError)


# (file, read, expected text): parts the file does not hold.
ABSENT = [
    (BEAM, lambda f: f.geo_stiff(), "the geometric stiffening is not in the file"),
    (BEAM, lambda f: f.matrix(7), "item 7 is not in the file"),
    (BEAM, lambda f: f.matrix(47), "item 47 is not in the file"),
    (BEAM, lambda f: f.matrix(-1), "item -1 is not in the file"),
    (BEAM, lambda f: f.matrix(2**64), "item 18446744073709551616 is not in the file"),
    (PLATE, lambda f: f.matrix(5, dtype=int), "item 5 is not in the file"),
    ("no-metadata", lambda f: f.metadata(), "the metadata is not in the file"),
    ("no-metadata", lambda f: f.model_type, "the metadata is not in the file"),
    ("no-metadata", lambda f: f.geometry(), "the FE geometry is not in the file"),
    ("no-substructure", lambda f: f.geometry(), "the FE geometry is not in the file"),
]


@pytest.mark.parametrize("where,read,text", ABSENT)
def test_absent_parts_raise_not_available(where, read, text, damaged, caplog):
    path = damaged.get(where, where)
    with zelclassic.open(path) as f, caplog.at_level(logging.DEBUG, logger="zelclassic"):
        with pytest.raises(zelclassic.NotAvailable) as raised:
            read(f)
        assert str(raised.value) == text
        assert raised.value.path == str(path)
        assert [r for r in caplog.records if r.levelno > logging.DEBUG] == []


def test_a_file_too_old_for_a_part_logs_the_note_and_raises_it(damaged, caplog, capfd):
    with zelclassic.open(damaged["too-old"]) as f, caplog.at_level(logging.INFO, logger="zelclassic"):
        with pytest.raises(zelclassic.NotAvailable) as raised:
            f.node_sets()
        assert str(raised.value) == NODE_SETS_TOO_OLD
        assert [(r.name, r.levelno, r.getMessage()) for r in caplog.records] == [
            ("zelclassic", logging.INFO, NODE_SETS_TOO_OLD)]
        caplog.clear()
        assert f.geometry().node_ids.shape == (15,)  # older gates still pass
        assert caplog.records == []
    assert "too old" not in capfd.readouterr().err  # the note goes to logging, not to standard error


def test_not_available_leaves_items_out_and_is_beam_false(damaged):
    with zelclassic.open(damaged["no-metadata"]) as f:
        assert f.is_beam is False
        # Node sets are the one part read without the metadata.
        assert f.contents() == [zelclassic.Item(46, "node sets", (2,))]


# (file, read, the library's message): reads that fail.
FAILING = [
    ("truncated", lambda f: f.matrix(3), FAILURE_SHORT_READ),
    ("truncated", lambda f: f.matrix(19, dtype=int), FAILURE_SHORT_READ),
    ("truncated", lambda f: f.geometry(), FAILURE_SHORT_READ),
    ("truncated", lambda f: f.recovery(), FAILURE_SHORT_READ),
    ("truncated", lambda f: f.node_sets(), FAILURE_SHORT_READ),
    ("negative-position", lambda f: f.matrix(2), FAILURE_SEEK),
    (BEAM, lambda f: f.matrix(3, offset=1 << 40), FAILURE_SHORT_READ),
    (BEAM, lambda f: f.matrix(3, offset=-8), FAILURE_SEEK),
]


@pytest.mark.parametrize("where,read,text", FAILING)
def test_failing_reads_raise_read_error_with_the_librarys_message(where, read, text, damaged, capfd):
    path = damaged.get(where, where)
    with zelclassic.open(path) as f:
        with pytest.raises(zelclassic.ReadError) as raised:
            read(f)
        assert str(raised.value) == text
        assert raised.value.path == str(path)
        # The handle stays usable after a failure.
        assert f.metadata().model_type in (2, 10)
    assert capfd.readouterr().err == ""


def test_items_lists_parts_that_fail_without_a_shape(damaged):
    with zelclassic.open(damaged["truncated"]) as f:
        items = {entry.item: entry for entry in f.contents()}
    assert items[8].shape == ()
    assert items[3] == zelclassic.Item(3, "double", None, numpy.dtype("float64"))
    assert items[46] == zelclassic.Item(46, "node sets", None)


OPEN_FAILURES = [
    ("bad-stamp", "Error while opening Movra 8.x .zel file:\nFile is not a valid Movra 8.x classic .zel file."),
    ("stub", "Error while opening Movra 8.x .zel file:\nThe file ends before the data that it announces."),
]


@pytest.mark.parametrize("where,text", OPEN_FAILURES)
def test_open_failures_raise_read_error(where, text, damaged, tmp_path, caplog):
    path = damaged.get(where, tmp_path / "missing.zel")
    with caplog.at_level(logging.DEBUG, logger="zelclassic"):
        with pytest.raises(zelclassic.ReadError) as raised:
            zelclassic.open(path)
    assert str(raised.value) == text
    # The library's opening note names the path.
    assert [r.levelno for r in caplog.records] == [logging.DEBUG]
    assert str(path) in caplog.records[0].getMessage()


def test_only_zel_paths_are_opened(tmp_path):
    other = tmp_path / "beam.txt"
    other.write_bytes(BEAM.read_bytes())
    with pytest.raises(zelclassic.ReadError, match="Only paths ending in .zel"):
        zelclassic.open(other)
    with pytest.raises(ValueError, match="null byte"):
        zelclassic.open(str(tmp_path / "beam\0.zel"))
    upper = tmp_path / "BEAM.ZEL"
    upper.write_bytes(BEAM.read_bytes())
    with zelclassic.open(upper) as f:
        assert f.is_beam


CLOSED = {
    "model_type": lambda f: f.model_type,
    "is_beam": lambda f: f.is_beam,
    "title": lambda f: f.title,
    "format_stamp": lambda f: f.format_stamp,
    "file_version": lambda f: f.file_version,
    "contents": lambda f: f.contents(),
    "items": lambda f: list(f.items()),
    "keys": lambda f: list(f),
    "matrix": lambda f: f.matrix(3),
    "matrix_int": lambda f: f.matrix(19, dtype=int),
    "geometry": lambda f: f.geometry(),
    "recovery": lambda f: f.recovery(),
    "node_sets": lambda f: f.node_sets(),
    "geo_stiff": lambda f: f.geo_stiff(),
    "metadata": lambda f: f.metadata(),
}


@pytest.mark.parametrize("name", sorted(CLOSED))
def test_a_closed_file_raises_value_error(name):
    f = zelclassic.open(PLATE)
    f.close()
    f.close()
    assert f.closed
    with pytest.raises(ValueError, match="closed file"):
        CLOSED[name](f)


def test_arguments_of_matrix():
    with zelclassic.open(pathlib.Path(PLATE)) as f:
        with pytest.raises(TypeError):
            f.matrix(3, dtype="float32")
        with pytest.raises(TypeError):
            f.matrix(3.0)
        with pytest.raises(ValueError, match="offset must be 0"):
            f.matrix(19, dtype=int, offset=204)
        with pytest.raises(ValueError, match="64-bit"):
            f.matrix(3, offset=1 << 63)
        assert f.matrix(3, dtype="f8").dtype == f.matrix(3, dtype=float).dtype
    assert f.closed


def test_a_file_ending_between_stamp_and_version(tmp_path):
    short = tmp_path / "short.zel"
    short.write_bytes(BEAM.read_bytes()[:40])
    with zelclassic.open(short) as f:
        assert (f.format_stamp, f.file_version) == (20100727, 0)
        with pytest.raises(zelclassic.ReadError) as raised:
            f.metadata()
        assert str(raised.value) == FAILURE_SHORT_READ


GERMAN_MODES = """
import locale, sys, zelclassic
locale.setlocale(locale.LC_ALL, "de_DE.UTF-8")
assert locale.str(0.5) == "0,5"  # the locale is in force
try:
    zelclassic.open(sys.argv[1]).modes(3)
except ValueError as error:
    print(error)
"""


def test_numbers_in_messages_do_not_follow_the_locale(tmp_path, german_locales):
    """Under a German locale (made by localedef into a folder of its own)
    a message's number keeps its point: 0.5, never 0,500000."""
    path = tmp_path / "skew.zel"
    subprocess.run([ZELWRITE, "chain", str(path), "4"], check=True)  # order 12; stiffness in slot 3
    data = path.read_bytes()
    (section,) = struct.unpack_from(">i", data, 4 * (3 - 1))
    (mirror,) = struct.unpack_from(">d", data, section + 8 + 8 * 12)  # entry (1, 0)
    patched_double(path, path, 3, 1, mirror + 0.5)  # entry (0, 1)
    printed = subprocess.run([sys.executable, "-c", GERMAN_MODES, str(path)], check=True, capture_output=True,
                             text=True, env=dict(os.environ, LOCPATH=str(german_locales))).stdout
    assert printed == f"No modes: the stiffness is not symmetric: entry (0, 1) is {mirror + 0.5:g}, its mirror {mirror:g}.\n"
