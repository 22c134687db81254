"""Several threads reading several files at once: each read gets exactly its
own messages, reads of one shared file take turns, and reads of its datasets
run at once, each from the file that was opened."""
import errno
import faulthandler
import logging
import os
import struct
import subprocess
import threading
import time

import numpy
import pytest

import zelclassic
from conftest import BEAM, FAILURE_SEEK, FAILURE_SHORT_READ, NODE_SETS_TOO_OLD, PLATE, ZELWRITE

ROUNDS = 200


def read_rounds(path, read, outcomes, start):
    with zelclassic.open(path) as f:
        start.wait()
        for _ in range(ROUNDS):
            try:
                outcomes.append(("ok", read(f)))
            except (zelclassic.ReadError, zelclassic.NotAvailable) as error:
                outcomes.append((type(error).__name__, str(error)))


def run_together(jobs):
    start = threading.Barrier(len(jobs))
    outcomes = [[] for _ in jobs]
    threads = [threading.Thread(target=read_rounds, args=(path, read, out, start))
               for (path, read), out in zip(jobs, outcomes)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return outcomes


def test_two_threads_failing_on_two_files_each_get_their_own_message(damaged):
    short, seek = run_together([(damaged["truncated"], lambda f: f.matrix(3)),
                                (damaged["negative-position"], lambda f: f.matrix(2))])
    assert short == [("ReadError", FAILURE_SHORT_READ)] * ROUNDS
    assert seek == [("ReadError", FAILURE_SEEK)] * ROUNDS


def test_notes_and_failures_of_threads_stay_apart(damaged, caplog):
    expected = zelclassic.open(BEAM).matrix(3)
    with caplog.at_level(logging.INFO, logger="zelclassic"):
        note, failure, success = run_together([(damaged["too-old"], lambda f: f.node_sets()),
                                               (damaged["truncated"], lambda f: f.geometry()),
                                               (BEAM, lambda f: f.matrix(3))])
    assert note == [("NotAvailable", NODE_SETS_TOO_OLD)] * ROUNDS
    assert failure == [("ReadError", FAILURE_SHORT_READ)] * ROUNDS
    assert all(kind == "ok" and numpy.array_equal(m, expected) for kind, m in success)
    assert [r.getMessage() for r in caplog.records] == [NODE_SETS_TOO_OLD] * ROUNDS


def test_one_file_shared_by_threads_reads_one_request_at_a_time():
    with zelclassic.open(BEAM) as f:
        expected = {item: f.matrix(item) for item in (2, 3, 26)}
        results = []

        def worker(item):
            for _ in range(50):
                results.append(numpy.array_equal(f.matrix(item), expected[item]))

        threads = [threading.Thread(target=worker, args=(item,)) for item in expected]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert results == [True] * 150


def test_the_gil_is_released_while_the_library_opens(tmp_path):
    # Opening a pipe for reading waits inside the library until a writer
    # comes; the writer here is Python code of this thread, which runs only
    # if the opener let go of the GIL. Held, both would wait for ever: the
    # watchdog then ends the run and leaves the stacks in stacks.txt of the
    # test's temporary folder (standard error is captured by pytest). The
    # pipe may be opened more than once for one open (the header is read
    # apart from the library), so every reader that shows up gets the bytes
    # and the pipe's end, until the opener is done.
    pipe = tmp_path / "pipe.zel"
    os.mkfifo(pipe)
    outcome = []
    stacks = open(tmp_path / "stacks.txt", "w")

    def opener():
        try:
            zelclassic.open(pipe).close()
            outcome.append("opened")
        except zelclassic.ReadError as error:
            outcome.append(str(error))

    faulthandler.dump_traceback_later(60, exit=True, file=stacks)
    served = 0
    try:
        thread = threading.Thread(target=opener)
        thread.start()
        while thread.is_alive():
            try:
                writer = os.open(pipe, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as error:
                if error.errno != errno.ENXIO:
                    raise
                time.sleep(0.001)
                continue
            served += 1
            try:
                os.write(writer, struct.pack(">i", 20100727) * 16)
            except (BrokenPipeError, BlockingIOError):
                pass  # the reader left already, or has more than it takes
            finally:
                os.close(writer)
        thread.join()
    finally:
        faulthandler.cancel_dump_traceback_later()
        stacks.close()
    assert served >= 1
    assert len(outcome) == 1


def read_blocks_together(dataset, threads=8, rounds=60, seed=5, answered=None):
    """Random rectangles of the dataset read by several threads at once: (key, answer) of each.
    `answered` (an event) is set once the first answer is in."""
    rows, columns = dataset.shape
    start = threading.Barrier(threads)
    answers = [[] for _ in range(threads)]

    def reader(out, rng):
        start.wait()
        for _ in range(rounds):
            if answered is not None and out:
                answered.set()
            r, c = sorted(rng.sample(range(rows + 1), 2)), sorted(rng.sample(range(columns + 1), 2))
            key = (slice(*r), slice(*c)) if rng.random() < 0.8 else (slice(r[0], r[1], 3), [c[0], c[0]])
            try:
                out.append((key, dataset[key]))
            except ValueError as error:
                out.append((key, error))

    import random
    workers = [threading.Thread(target=reader, args=(out, random.Random(seed + n))) for n, out in enumerate(answers)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    return [answer for out in answers for answer in out]


def test_threads_reading_one_dataset_each_get_their_own_rectangle():
    with zelclassic.open(BEAM) as f:
        whole = f.matrix(26)
        answers = read_blocks_together(f[26])
    assert len(answers) == 8 * 60
    assert all(numpy.array_equal(answer, whole[key]) for key, answer in answers)


def test_threads_keep_reading_the_file_they_opened_once_its_path_names_another(tmp_path):
    """The path replaced by rename while the file is open: reads in several
    threads at once (which open further indexes) still answer from the file
    the dataset belongs to, never from the file now at the path."""
    path, other = tmp_path / "beam.zel", tmp_path / "other.zel"
    data = bytearray(BEAM.read_bytes())
    path.write_bytes(bytes(data))
    (section,) = struct.unpack_from(">i", data, 4 * (25 - 1))  # item 26: slot 25
    rows, columns = struct.unpack_from(">ii", data, section)
    for entry in range(rows * columns):
        (value,) = struct.unpack_from(">d", data, section + 8 + 8 * entry)
        struct.pack_into(">d", data, section + 8 + 8 * entry, -value - 1.0)
    other.write_bytes(bytes(data))
    with zelclassic.open(path) as f:
        whole = f.matrix(26)
        dataset = f[26]
        assert numpy.array_equal(dataset[:2], whole[:2])
        os.replace(other, path)
        answers = read_blocks_together(dataset)
        assert all(numpy.array_equal(answer, whole[key]) for key, answer in answers)


def test_closing_while_threads_read_gives_each_read_its_rows_or_a_value_error(tmp_path):
    """Closed while eight threads read a 1200 x 1200 matrix: the reads under
    way finish with their rows, every later one raises ValueError."""
    path = tmp_path / "big.zel"
    subprocess.run([ZELWRITE, "matrix", str(path), "1200"], check=True)
    f = zelclassic.open(path)
    whole = f.matrix(3)
    dataset = f[3]
    answered = threading.Event()

    def closer():
        answered.wait()
        f.close()

    closing = threading.Thread(target=closer)
    closing.start()
    answers = read_blocks_together(dataset, rounds=40, answered=answered)
    closing.join()
    assert f.closed
    refused = [answer for _, answer in answers if isinstance(answer, ValueError)]
    assert refused and len(refused) < len(answers)
    assert all(numpy.array_equal(answer, whole[key]) for key, answer in answers if not isinstance(answer, ValueError))
    assert all(str(error) == "I/O operation on closed file." for error in refused)
    with pytest.raises(ValueError):
        dataset[0]


@pytest.mark.parametrize("by_descriptor", [True, False], ids=["the file held open", "the path alone"])
def test_the_index_reads_the_open_file_though_the_path_named_another_before_its_first_use(tmp_path, monkeypatch,
                                                                                         by_descriptor):
    """Replaced by rename before the index is first asked: the mapping, the
    datasets and their reads in threads are those of the file the handle
    holds, as f.matrix() is. Where the system cannot name the open file, the
    index refuses the other file instead."""
    if not by_descriptor:
        monkeypatch.setattr(zelclassic, "_OPEN_FILES", b"/no such folder")
    path, other = tmp_path / "beam.zel", tmp_path / "other.zel"
    path.write_bytes(BEAM.read_bytes())
    other.write_bytes(PLATE.read_bytes())
    with zelclassic.open(path) as f:
        os.replace(other, path)
        whole = f.matrix(26)
        if not by_descriptor:
            with pytest.raises(zelclassic.ReadError, match="The path names another file than the one opened"):
                f.keys()
            return
        assert f.keys() == [2, 3, 19, 20, 21, 22, 26] and f[26].shape == whole.shape
        answers = read_blocks_together(f[26])
        assert all(numpy.array_equal(answer, whole[key]) for key, answer in answers)
        with pytest.raises(zelclassic.ReadError) as raised:
            f[26]._file._index.read_rows_double(26, 200, numpy.empty((1, 24)))
        assert raised.value.path == str(path)  # errors name the path opened, not where the index found the file
