#!/usr/bin/env python3
"""zeldump under faults and odd input, run as a process: outputs that would
destroy an input, full file systems, a full standard output, a matrix of no
rows and two billion columns, texts that are not UTF-8, parts that fail
inside a mesh or picture, parallel checks, and wrong usage.

Arguments: ZELDUMP ZELWRITE EXAMPLES WORK."""
import csv
import io
import json
import os
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

import numpy as np

ZELDUMP, ZELWRITE, EXAMPLES, WORK = sys.argv[1], sys.argv[2], Path(sys.argv[3]), Path(sys.argv[4])
PLATE, BEAM = str(EXAMPLES / "plate.zel"), str(EXAMPLES / "beam.zel")
REPLACEMENT = "\ufffd"


def run(*args, limit=None, timeout=120):
    """zeldump with the arguments; `limit` caps the size of every file it writes
    (RLIMIT_FSIZE), with SIGXFSZ ignored so that a write fails with EFBIG."""
    def capped():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return subprocess.run([ZELDUMP, *map(os.fsdecode, args)], capture_output=True, timeout=timeout,
                          preexec_fn=capped if limit is not None else None)


def builds(suffix):
    probe = run("--convert", "probe" + suffix, PLATE)
    return b"not available" not in probe.stderr


def write_model(path, *how):
    subprocess.run([ZELWRITE, *how[:1], os.fsdecode(path), *how[1:]], check=True)


class Folder(unittest.TestCase):
    def setUp(self):
        WORK.mkdir(parents=True, exist_ok=True)
        self.tmp = Path(tempfile.mkdtemp(dir=WORK, prefix=self.id().rsplit(".", 1)[-1] + "-"))

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)


def output_cases(out):
    """Every writer of zeldump as (name, arguments, the file it writes)."""
    cases = [(fmt, ["--item", "3", "--format", fmt, "-o", out / ("p." + fmt), PLATE], out / ("p." + fmt))
             for fmt in ("npy", "csv", "mtx", "json", "text")]
    cases += [
        ("csv-tables", ["--geometry", "--format", "csv", "-o", out / "g.csv", PLATE], out / "g.nodes.csv"),
        ("summary", ["-o", out / "s.txt", PLATE], out / "s.txt"),
        ("summary-json", ["--json", "-o", out / "s.json", PLATE], out / "s.json"),
        ("vtu", ["--vtk", out / "p.vtu", PLATE], out / "p.vtu"),
        ("svg", ["--svg", out / "p.svg", PLATE], out / "p.svg"),
    ]
    if builds(".h5"):
        cases.append(("h5", ["--convert", out / "p.h5", PLATE], out / "p.h5"))
    if builds(".mat"):
        cases.append(("mat5", ["--convert", out / "p.mat", PLATE], out / "p.mat"))
        cases.append(("mat73", ["--convert", out / "p73.mat", "--mat-version", "7.3", PLATE], out / "p73.mat"))
    return cases


class FullFileSystem(Folder):
    """Each writer on a file system that is full, or has 8 KiB left: exit 1 with
    the file's name and the system's reason, the destination as it was, and no
    temporary left beside it. A tmpfs of 64 KiB when the test may mount one,
    else a file size limit of the same room."""

    def setUp(self):
        super().setUp()
        self.small = self.tmp / "small"
        self.small.mkdir()
        self.mounted = os.geteuid() == 0 and subprocess.run(
            ["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(self.small)], capture_output=True).returncode == 0

    def tearDown(self):
        if self.mounted:
            subprocess.run(["umount", str(self.small)], check=True)
        super().tearDown()

    def leave_free(self, room):
        """Fills the tmpfs but `room` bytes; gives the file size limit for the
        same room when there is no tmpfs."""
        if not self.mounted:
            return room
        filler = self.small / "filler"
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        try:
            while os.write(fd, b"\0" * 4096) > 0:
                pass
        except OSError:
            pass
        os.close(fd)
        size = filler.stat().st_size
        os.truncate(filler, max(0, size - room))
        return None

    def test_every_writer_fails_whole_and_leaves_the_destination(self):
        # Outputs larger than 8 KiB fail part way; the others on the full one.
        large = {"npy", "csv", "mtx", "json", "text", "h5", "mat5", "mat73"}
        for room in (0, 8192):
            for name, args, target in output_cases(self.small):
                if room and name not in large:
                    continue
                with self.subTest(writer=name, room=room):
                    for leftover in self.small.iterdir():
                        if leftover.name != "filler":
                            leftover.unlink()
                    if self.mounted:
                        (self.small / "filler").unlink(missing_ok=True)
                    target.write_bytes(b"the user's own file\n")
                    limit = self.leave_free(room)
                    before = sorted(p.name for p in self.small.iterdir())
                    result = run(*args, limit=limit)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    error = result.stderr.decode()
                    self.assertIn("zeldump: " + str(target) + ": ", error)
                    self.assertTrue("No space left on device" in error or "File too large" in error, error)
                    self.assertEqual(target.read_bytes(), b"the user's own file\n")
                    self.assertEqual(sorted(p.name for p in self.small.iterdir()), before)

    def test_full_standard_output_is_named(self):
        # The last lists the files it wrote on standard output.
        for args in (["--item", "3", PLATE], [PLATE], ["--json", PLATE], ["--check", PLATE],
                     ["--geometry", "--format", "csv", "-o", str(self.tmp / "g.csv"), PLATE]):
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    result = subprocess.run([ZELDUMP, *args], stdout=full, stderr=subprocess.PIPE)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(), "zeldump: standard output: No space left on device\n")


class Outputs(Folder):
    def test_an_output_that_is_the_input_is_refused(self):
        model = self.tmp / "m.zel"
        shutil.copy(PLATE, model)
        (self.tmp / "hard.zel").unlink(missing_ok=True)
        os.link(model, self.tmp / "hard.zel")
        os.symlink("m.zel", self.tmp / "link.zel")
        original = model.read_bytes()
        # The per-table CSV files of -o X.zel are X.nodes.zel and X.dofs.zel.
        shutil.copy(PLATE, self.tmp / "t.nodes.zel")
        cases = [["--item", "3", "--format", "npy", "-o", model, model],
                 ["--item", "3", "-o", self.tmp / "hard.zel", model],
                 ["-o", self.tmp / "link.zel", model],
                 ["--json", "-o", model, model],
                 ["--vtk", self.tmp / "link.zel", model],
                 ["--svg", model, self.tmp / "hard.zel"],
                 ["--geometry", "--format", "csv", "-o", self.tmp / "t.zel", self.tmp / "t.nodes.zel"]]
        if builds(".h5"):
            os.symlink("m.zel", self.tmp / "link.h5")
            cases.append(["--convert", self.tmp / "link.h5", model])
        for args in cases:
            with self.subTest(args=[os.fsdecode(a) for a in args]):
                result = run(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(b"is the input file", result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(model.read_bytes(), original)
                self.assertEqual((self.tmp / "t.nodes.zel").read_bytes(), original)
        self.assertEqual(sorted(p.name for p in self.tmp.iterdir()),
                         sorted(["m.zel", "hard.zel", "link.zel", "t.nodes.zel"] + (["link.h5"] if len(cases) > 7 else [])))

    def test_an_output_replaces_the_old_file_only_when_complete(self):
        target = self.tmp / "k.npy"
        target.write_bytes(b"old")
        os.chmod(self.tmp, 0o755)
        result = run("--item", "3", "--format", "npy", "-o", target, BEAM)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(np.load(target).shape, (24, 24))
        self.assertEqual([p.name for p in self.tmp.iterdir()], ["k.npy"])
        # A device is written as it is, not replaced.
        self.assertEqual(run("--item", "3", "-o", "/dev/null", BEAM).returncode, 0)

    def test_a_megabyte_of_text_reads_back_whole(self):
        model = self.tmp / "big.zel"
        write_model(model, "matrix", "400")
        result = run("--item", "3", "--format", "npy", "-o", self.tmp / "k.npy", model)
        self.assertEqual(result.returncode, 0, result.stderr)
        exact = np.load(self.tmp / "k.npy")
        for fmt, parse in [("csv", lambda b: np.loadtxt(io.BytesIO(b), delimiter=",")),
                           ("json", lambda b: np.array(json.loads(b)["matrix"]["data"])),
                           ("mtx", lambda b: np.loadtxt(io.BytesIO(b), comments="%", skiprows=3).reshape(400, 400).T)]:
            with self.subTest(fmt=fmt):
                result = run("--item", "3", "--format", fmt, model)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertGreater(len(result.stdout), 1 << 20)
                np.testing.assert_array_equal(parse(result.stdout).view(np.uint64), exact.view(np.uint64))

    def test_text_shows_six_significant_digits(self):
        result = run("--item", "3", PLATE)
        self.assertEqual(result.returncode, 0, result.stderr)
        exact = np.load(io.BytesIO(run("--item", "3", "--format", "npy", PLATE).stdout))
        rows = result.stdout.decode().splitlines()
        start = next(k for k, line in enumerate(rows) if line.startswith("matrix (")) + 2
        shown = [line.split()[1:] for line in rows[start:start + exact.shape[0]]]
        self.assertEqual(shown, [["%.6g" % v for v in row] for row in exact])
        # Some entries need all six digits, so a five-digit text would differ.
        self.assertTrue(any(len(t.replace("-", "").replace(".", "").split("e")[0]) == 6 for row in shown for t in row))


class WideEmptyMatrix(Folder):
    """Eight bytes of the file, at byte 240 of the plate, read as a matrix: no
    rows and over a billion columns. Every format writes the shape and no text
    per column."""

    def test_every_format_writes_the_shape_alone(self):
        for fmt in ("text", "csv", "json", "mtx", "npy"):
            for extra in ([], ["--header"] if fmt == "csv" else ["--coordinate"] if fmt == "mtx" else []):
                with self.subTest(fmt=fmt, extra=extra):
                    result = run("--item", "2", "--offset", "240", "--format", fmt, *extra, PLATE, timeout=30)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertLess(len(result.stdout), 1024)
                    if fmt == "npy":
                        array = np.load(io.BytesIO(result.stdout))
                        self.assertEqual(array.shape[0], 0)
                        columns = array.shape[1]
                        self.assertGreater(columns, 1 << 30)
                    if fmt == "json":
                        self.assertEqual(json.loads(result.stdout)["matrix"]["data"], [])
                    if fmt == "csv":
                        self.assertEqual(result.stdout, b"")


class OddTexts(Folder):
    """A Latin-1 title, two sets named CENTRE, an empty name and a Latin-1 name
    with a comma and a quote, in a file whose own name is Latin-1."""

    def setUp(self):
        super().setUp()
        self.model = self.tmp / os.fsdecode(b"caf\xe9.zel")
        write_model(self.model, "plate", "odd-texts")
        self.title = b'Stahlplatte f\xfcr Caf\xe9, 400 x 200 x 5 mm, "SI", units'
        self.names = [b"CLAMPED_EDGE", b"CENTRE", b"CENTRE", b"", b'Caf\xe9, "Nord"']
        self.shown = [n.decode("utf-8", "replace") for n in self.names]

    def test_json_outputs_are_valid_and_show_the_texts(self):
        summary = json.loads(run("--json", self.model).stdout)
        self.assertEqual(summary["title"], self.title.decode("utf-8", "replace"))
        self.assertIn(REPLACEMENT, summary["file"])
        self.assertEqual([s["name"] for s in summary["nodeSets"]["sets"]], self.shown)
        self.assertEqual(json.loads(run("--metadata", "--format", "json", self.model).stdout)["title"],
                         self.title.decode("utf-8", "replace"))
        sets = json.loads(run("--node-sets", "--format", "json", self.model).stdout)
        self.assertEqual([row[0] for row in sets["sets"]["data"]], self.shown)
        # A folder holding the file: one line for it, valid JSON.
        lines = run("--check", "--json", self.tmp).stdout.decode().splitlines()
        self.assertEqual([json.loads(line)["status"] for line in lines], ["ok"])

    def test_text_and_csv_keep_the_bytes(self):
        text = run(self.model).stdout
        self.assertIn(self.title, text)
        result = run("--node-sets", "--format", "csv", "--table", "sets", "--header", self.model)
        rows = list(csv.reader(io.StringIO(result.stdout.decode("latin-1"))))
        self.assertEqual([r[0].encode("latin-1") for r in rows[1:]], self.names)
        self.assertIn(b'"Caf\xe9, ""Nord"""', result.stdout)

    def test_mesh_and_picture_are_well_formed(self):
        self.assertEqual(run("--vtk", self.tmp / "m.vtu", self.model).returncode, 0)
        ET.parse(self.tmp / "m.vtu")
        self.assertEqual(run("--svg", self.tmp / "m.svg", self.model).returncode, 0)
        title = ET.parse(self.tmp / "m.svg").getroot().find("{http://www.w3.org/2000/svg}text").text
        self.assertEqual(title, self.title.decode("utf-8", "replace"))

    def test_markup_characters_in_the_title_are_escaped(self):
        # The plate's title with the characters that markup reserves, at its
        # own length, so that the file stays as it was otherwise.
        data = bytearray(Path(PLATE).read_bytes())
        old = b"Steel plate 400 x 200 x 5 mm"
        new = b'R&D <plate> "A" & C&amp;'
        new = new + b" " * (len(old) - len(new))
        self.assertEqual(len(new), len(old))
        at = data.index(old)
        data[at:at + len(old)] = new
        model = self.tmp / "markup.zel"
        model.write_bytes(bytes(data))
        title = run(model).stdout
        self.assertIn(new.rstrip(), title)
        for option, suffix in (("--svg", ".svg"), ("--vtk", ".vtu"), ("--report", ".html")):
            out = self.tmp / ("m" + suffix)
            result = run(option, out, model)
            self.assertEqual(result.returncode, 0, result.stderr)
            if suffix == ".html":
                self.assertIn(b"R&amp;D &lt;plate&gt;", out.read_bytes())
                continue
            root = ET.parse(out).getroot()
            if suffix == ".svg":
                shown = root.find("{http://www.w3.org/2000/svg}text").text
                self.assertTrue(shown.startswith(new.rstrip().decode()), shown)

    @unittest.skipUnless(builds(".h5"), "zeldump without HDF5")
    def test_hdf5_tags_only_utf8_as_utf8_and_keeps_the_bytes(self):
        try:
            import h5py
        except ImportError:
            self.skipTest("no h5py")
        for model, title_bytes, utf8 in [(self.model, self.title, False), (PLATE, None, True)]:
            out = self.tmp / "t.h5"
            self.assertEqual(run("--convert", out, model).returncode, 0)
            with h5py.File(out, "r") as f:
                title = f.attrs.get_id("title")
                self.assertEqual(title.get_type().get_cset(), h5py.h5t.CSET_UTF8 if utf8 else h5py.h5t.CSET_ASCII)
                if title_bytes:
                    self.assertEqual(f.attrs["title"].encode("utf-8", "surrogateescape"), title_bytes)
                    names = f["node_sets/names"]
                    self.assertEqual(names.id.get_type().get_cset(), h5py.h5t.CSET_ASCII)
                    self.assertEqual(list(names[:]), self.names)
                    self.assertEqual(f["node_sets/node_counts"][:].tolist(), [3, 3, 1, 1, 2])

    @unittest.skipUnless(builds(".mat"), "zeldump without matio")
    def test_mat_keeps_the_bytes(self):
        import scipy.io
        out = self.tmp / "t.mat"
        self.assertEqual(run("--convert", out, self.model).returncode, 0)
        # MATLAB 5 char data of one byte a character holds the bytes as they
        # are (uncompressed, so they lie in the file); readers choose how to
        # show them, SciPy as UTF-8.
        raw = out.read_bytes()
        for text in [self.title] + self.names[1:]:
            self.assertIn(text, raw)
        mat = scipy.io.loadmat(out)
        self.assertEqual(mat["title"][0], self.title.decode("utf-8", "replace"))
        self.assertEqual(mat["node_sets"]["node_counts"][0, 0].ravel().tolist(), [3, 3, 1, 1, 2])


def malformed_cad_list(path):
    """The plate with its CAD element section dropped and a stored item 19 of
    two columns: the host converts the first four entries (a line), and the
    list of eight does not decode as one column."""
    data = bytearray(Path(PLATE).read_bytes())
    data[184:188] = struct.pack(">i", 0)
    data[68:72] = struct.pack(">i", len(data))
    data += struct.pack(">10i", 4, 2, -2, 12546, 1001, 1002, 5, 6, 7, 8)
    Path(path).write_bytes(bytes(data))


class FailedParts(Folder):
    def test_a_malformed_cad_list_in_every_consumer(self):
        model = self.tmp / "malformed.zel"
        malformed_cad_list(model)
        why = b"the connectivity list has 2 columns, not 1"
        summary = run(model)
        self.assertIn(why, summary.stdout)
        check = run("--check", "-v", model)
        self.assertEqual(check.returncode, 1)
        self.assertIn(b"FAILED", check.stdout)
        self.assertIn(why, check.stdout)
        result = run("--vtk", self.tmp / "m.vtu", model)
        self.assertEqual(result.returncode, 1)
        field = ET.parse(self.tmp / "m.vtu").getroot().find("UnstructuredGrid/FieldData/Array")
        self.assertIn(why, bytes(int(c) for c in field.text.split()))
        result = run("--svg", self.tmp / "m.svg", model)
        self.assertEqual(result.returncode, 1)
        group = ET.parse(self.tmp / "m.svg").getroot().find("{http://www.w3.org/2000/svg}g[@id='failed-parts']")
        self.assertTrue(any(why.decode() in "".join(t.itertext()) for t in group))
        result = run("--report", self.tmp / "m.html", model)
        self.assertIn(why, (self.tmp / "m.html").read_bytes())
        if builds(".h5"):
            import h5py
            result = run("--convert", self.tmp / "m.h5", model)
            self.assertEqual(result.returncode, 1)
            self.assertIn(b"mesh: item 19 (CAD connectivity): " + why, result.stderr)
            with h5py.File(self.tmp / "m.h5", "r") as h5:
                self.assertNotIn("VTKHDF", h5)
                self.assertIn("mesh", h5.attrs["failed_parts"])
                self.assertIn("item_19", h5)

    def test_mesh_and_picture_say_what_is_missing(self):
        # The CAD parts of a file this old are refused as too old.
        model = self.tmp / "old.zel"
        data = bytearray(Path(PLATE).read_bytes())
        data[56:60] = struct.pack(">i", 20070101)
        model.write_bytes(data)
        result = run("--vtk", self.tmp / "m.vtu", model)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"too old", result.stderr)
        field = ET.parse(self.tmp / "m.vtu").getroot().find("UnstructuredGrid/FieldData/Array")
        self.assertEqual(field.get("Name"), "FailedParts")
        texts = bytes(int(c) for c in field.text.split()).split(b"\0")[:-1]
        self.assertEqual(len(texts), int(field.get("NumberOfTuples")))
        self.assertTrue(all(b"too old" in t for t in texts) and texts, texts)
        try:
            import vtk
        except ImportError:
            vtk = None
        if vtk:
            reader = vtk.vtkXMLUnstructuredGridReader()
            reader.SetFileName(str(self.tmp / "m.vtu"))
            reader.Update()
            array = reader.GetOutput().GetFieldData().GetAbstractArray("FailedParts")
            self.assertEqual([array.GetValue(k).encode() for k in range(array.GetNumberOfValues())], texts)
        result = run("--svg", self.tmp / "m.svg", model)
        self.assertEqual(result.returncode, 1)
        group = ET.parse(self.tmp / "m.svg").getroot().find("{http://www.w3.org/2000/svg}g[@id='failed-parts']")
        # The .vtu also carries the node sets, which the picture does not draw.
        drawn = [t for t in texts if not t.startswith(b"node sets: ")]
        self.assertEqual(len(drawn), len(texts) - 1, texts)
        self.assertEqual(len(group), len(drawn))

    def test_check_of_a_file_too_old_for_parts(self):
        model = self.tmp / "old.zel"
        data = bytearray(Path(PLATE).read_bytes())
        data[56:60] = struct.pack(">i", 20080101)
        model.write_bytes(data)
        result = run("--check", "-v", model)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertTrue(lines[0].startswith(str(model) + ": OK ("), lines)
        self.assertEqual([l.split(":")[1].strip() for l in lines[1:-1]], ["node sets", "recovery data"])
        self.assertTrue(all(l.startswith("  note: ") and "too old" in l for l in lines[1:-1]), lines)
        report = json.loads(run("--check", "--json", "-v", model).stdout)
        self.assertEqual([(m["part"], m["failure"]) for m in report["messages"]],
                         [("node sets", False), ("recovery data", False)])


class ParallelCheck(Folder):
    def test_jobs_check_files_at_once(self):
        """Two named pipes: the first is given data only after the second was
        opened, which a serial check never does."""
        pipes = [self.tmp / "a.zel", self.tmp / "b.zel"]
        for p in pipes:
            os.mkfifo(p)
        data = Path(PLATE).read_bytes()
        served = {p: 0 for p in pipes}
        stop = threading.Event()

        def serve(path):
            while not stop.is_set():
                try:
                    fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
                except OSError:
                    time.sleep(0.005)
                    continue
                os.set_blocking(fd, True)
                try:
                    os.write(fd, data)
                except OSError:
                    pass
                os.close(fd)
                served[path] += 1

        process = subprocess.Popen([ZELDUMP, "--check", "--jobs", "2", *map(str, pipes)], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        second = threading.Thread(target=serve, args=(pipes[1],))
        second.start()
        deadline = time.time() + 20
        while served[pipes[1]] == 0 and time.time() < deadline:
            time.sleep(0.01)
        parallel = served[pipes[1]] > 0
        first = threading.Thread(target=serve, args=(pipes[0],))
        first.start()
        out, _ = process.communicate(timeout=60)
        stop.set()
        first.join()
        second.join()
        self.assertTrue(parallel, "the second file was not opened while the first waited")
        self.assertEqual(len(out.decode().splitlines()), 3)


class Usage(unittest.TestCase):
    def test_wrong_usage_exits_2_and_says_why(self):
        cases = [(["--jobs", "3", PLATE], "--jobs go with --check"),
                 (["-v", PLATE], "go with --check"),
                 (["--failures", PLATE], "go with --check"),
                 (["--item", "3", "--geometry", PLATE], "choose one of"),
                 (["--int", PLATE], "go with --item"),
                 (["--item", "3", "--int", "--double", PLATE], "exclude each other"),
                 (["--header", "--item", "3", PLATE], "--header goes with --format csv"),
                 (["--coordinate", "--item", "3", PLATE], "--coordinate goes with --format mtx"),
                 (["--mat-version", "7.3", PLATE], "--mat-version goes with --convert"),
                 (["--check", "--memory-budget", "0", PLATE], "--memory-budget takes a number of bytes"),
                 (["--check", "--memory-budget", "0K", PLATE], "--memory-budget takes a number of bytes"),
                 (["--check", "--memory-budget", "-5M", PLATE], "--memory-budget takes a number of bytes"),
                 (["--check", "--memory-budget", "lots", PLATE], "--memory-budget takes a number of bytes"),
                 (["--vtk", "x.vtu", "-o", "y", PLATE], "-o goes with"),
                 (["--format", "csv", PLATE], "--format and --table go with"),
                 (["--item", "3", PLATE, BEAM], "this mode takes one FILE"),
                 (["--convert", "x.txt", PLATE], "--convert writes .h5"),
                 (["--geometry", "--format", "csv", PLATE], "choose one with --table"),
                 (["--geometry", "--format", "csv", "--table", "cells", PLATE], "has no table cells")]
        for args, why in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(why, result.stderr.decode())
                self.assertEqual(result.stdout, b"")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
