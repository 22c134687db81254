#!/usr/bin/env python3
"""Runs zeldump as a process on the example files and checks what it writes
with parsers: JSON, NumPy, SciPy's Matrix Market reader, the csv module and
an XML parser."""
import csv
import json
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

import numpy as np
import scipy.io

ZELDUMP, EXAMPLES, WORK = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3])
PLATE, BEAM = str(EXAMPLES / "plate.zel"), str(EXAMPLES / "beam.zel")
STEEL = 7850.0


def run(*args):
    return subprocess.run([ZELDUMP, *args], capture_output=True)


def bits(a):
    """The bit patterns of a float64 array, so that -0.0 and 0.0 differ."""
    return np.ascontiguousarray(a, dtype=np.float64).view(np.uint64)


def read_csv(path, header):
    """A plain CSV table: no comment lines, the header row only if asked."""
    rows = list(csv.reader(Path(path).read_text().splitlines()))
    assert not any(r and r[0].startswith("#") for r in rows), rows[:3]
    return (rows[0], rows[1:]) if header else (None, rows)


def node_positions(*geometries):
    """Node number -> (x, y, z) from --geometry / --recovery JSON exports."""
    return {int(row[0]): tuple(row[1:]) for g in geometries for row in g["nodes"]["data"]}


def written_node_sets(positions, names):
    """The sets the writer puts in: the nodes at the lowest x, at the highest x,
    and (plate only) the node at the centre of the plate."""
    xs = [p[0] for p in positions.values()]
    lo, hi = min(xs), max(xs)
    edge = lambda x: sorted(n for n, p in positions.items() if abs(p[0] - x) < 1e-9)
    sets = [edge(lo), edge(hi)]
    if len(names) == 3:
        ys = [p[1] for p in positions.values()]
        centre = ((lo + hi) / 2, (min(ys) + max(ys)) / 2)
        sets.append([n for n, p in positions.items() if abs(p[0] - centre[0]) < 1e-9 and abs(p[1] - centre[1]) < 1e-9])
    return dict(zip(names, sets))


def strip_geometric_stiffness(nodes):
    """The plate's entries as the writer forms them: for each pair of nodes
    next to each other along x, the 4 x 4 beam geometric stiffness of the
    out-of-plane DOFs (w, rotation about y) under a unit axial force, upper
    triangle, 1-based DOFs, load case 1."""
    entries = []
    ys = sorted({round(row[2], 9) for row in nodes})
    for y in ys:
        row = sorted((r[1], at) for at, r in enumerate(nodes) if round(r[2], 9) == y)
        for (x0, p), (x1, q) in zip(row, row[1:]):
            L = x1 - x0
            g = np.array([[36, -3 * L, -36, -3 * L], [-3 * L, 4 * L * L, 3 * L, -L * L],
                          [-36, 3 * L, 36, 3 * L], [-3 * L, -L * L, 3 * L, 4 * L * L]]) / (30 * L)
            dof = [6 * p + 3, 6 * p + 5, 6 * q + 3, 6 * q + 5]
            entries += [(dof[a], dof[b], g[a, b], 1) for a in range(4) for b in range(a, 4)]
    return entries


def rigid(nodes, direction):
    r = np.zeros(6 * nodes)
    r[direction::6] = 1.0
    return r


class Exports(unittest.TestCase):
    def export(self, fmt, *args):
        out = Path(self.tmp.name) / ("out." + fmt)
        result = run(*args, "--format", fmt, "-o", str(out))
        self.assertEqual(result.returncode, 0, result.stderr)
        return out

    def export_tables(self, fmt, *args):
        """A part of several tables: one file a table, each named on standard output."""
        out = Path(self.tmp.name) / ("part." + fmt)
        result = run(*args, "--format", fmt, "-o", str(out))
        self.assertEqual(result.returncode, 0, result.stderr)
        written = {}
        for line in result.stdout.decode().splitlines():
            path, rest = line.split("  ", 1)
            written[rest.split(",")[0]] = Path(path)
        for name, path in written.items():
            self.assertEqual(path, Path(self.tmp.name) / ("part." + name + "." + fmt))
        return written

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def test_formats_hold_the_same_matrix(self):
        for path, item in [(PLATE, "2"), (PLATE, "3"), (BEAM, "2"), (BEAM, "3"), (BEAM, "26")]:
            with self.subTest(path=path, item=item):
                npy = np.load(self.export("npy", "--item", item, path))
                array = scipy.io.mmread(str(self.export("mtx", "--item", item, path)))
                coordinate = scipy.io.mmread(str(self.export("mtx", "--coordinate", "--item", item, path))).toarray()
                data = json.loads(self.export("json", "--item", item, path).read_text())
                csv = np.loadtxt(self.export("csv", "--item", item, path), delimiter=",", ndmin=2)
                self.assertEqual(npy.dtype, np.float64)
                self.assertEqual(list(npy.shape), data["matrix"]["shape"])
                # Every text form reads back to the very bits of the binary one.
                for other in (np.array(data["matrix"]["data"], dtype=float), array, csv):
                    np.testing.assert_array_equal(bits(other), bits(npy))
                np.testing.assert_array_equal(coordinate, npy)

    @unittest.skipUnless(shutil.which("octave-cli"), "Octave is not installed")
    def test_octave_csvread_gets_the_same_bits(self):
        for path, item in [(PLATE, "2"), (BEAM, "3")]:
            with self.subTest(path=path, item=item):
                npy = np.load(self.export("npy", "--item", item, path))
                raw = Path(self.tmp.name) / "octave.bin"
                # No comment or header lines for csvread to turn into rows of zeros.
                script = "x = csvread('%s'); f = fopen('%s', 'w'); fwrite(f, x', 'double'); fclose(f);" % (
                    self.export("csv", "--item", item, path), raw)
                result = subprocess.run(["octave-cli", "--no-gui", "--quiet", "--eval", script], capture_output=True)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(raw.read_bytes(), npy.tobytes())

    def test_matrices_are_physical(self):
        # (file, nodes, total mass): the plate's strips run both ways and so
        # carry the plate twice; the beam's stringers and frames.
        cases = [(PLATE, 15, 2 * STEEL * 0.4 * 0.2 * 0.005),
                 (BEAM, 4, STEEL * (4 * 1.2 * 0.0005 + 16 * 0.1 * 0.4 * 0.005))]
        for path, nodes, mass in cases:
            with self.subTest(path=path):
                m = np.load(self.export("npy", "--item", "2", path))
                k = np.load(self.export("npy", "--item", "3", path))
                self.assertEqual(m.shape, (6 * nodes, 6 * nodes))
                np.testing.assert_allclose(m, m.T, rtol=0, atol=1e-12 * abs(m).max())
                np.testing.assert_allclose(k, k.T, rtol=0, atol=1e-12 * abs(k).max())
                for d in range(3):
                    r = rigid(nodes, d)
                    self.assertAlmostEqual(r @ m @ r, mass, places=9)
                    # A rigid translation stores no strain energy.
                    self.assertLess(np.abs(k @ r).max(), 1e-6 * abs(k).max())
                self.assertGreater(np.linalg.eigvalsh(m).min(), 0)

    def test_integer_items_are_integers(self):
        npy = np.load(self.export("npy", "--item", "19", PLATE))
        self.assertEqual(npy.dtype, np.int64)
        # Converted element codes: VTK line, triangle, quad.
        codes = set()
        at = 0
        flat = npy[:, 0]
        while at < len(flat):
            self.assertLess(flat[at], 0)
            codes.add(int(flat[at + 1]))
            at += 2 + {3: 2, 5: 3, 9: 4}[int(flat[at + 1])]
        self.assertEqual(codes, {3, 5, 9})

    def test_geometry_and_recovery(self):
        geo = json.loads(self.export("json", "--geometry", BEAM).read_text())
        self.assertEqual(geo["nodeCount"], 4)
        self.assertEqual([row[0] for row in geo["nodes"]["data"]], [100, 200, 300, 400])
        rec = json.loads(self.export("json", "--recovery", BEAM).read_text())
        self.assertEqual(rec["nodeCount"], 16)
        t = np.array(rec["matrix"]["data"])
        self.assertEqual(t.shape, (96, 24))
        # Each dependent node follows one axis node with unit translations.
        for q in range(16):
            block = t[6 * q:6 * q + 6]
            self.assertEqual(np.count_nonzero(np.abs(block).sum(axis=0)), 6)

    def test_tables_of_a_part_go_to_one_file_each(self):
        geo = json.loads(self.export("json", "--geometry", BEAM).read_text())
        rec = json.loads(self.export("json", "--recovery", BEAM).read_text())
        for part, data, tables in [("--geometry", geo, ["nodes", "dofs"]), ("--recovery", rec, ["nodes", "dofs", "matrix"])]:
            with self.subTest(part=part):
                npy = self.export_tables("npy", part, BEAM)
                self.assertEqual(list(npy), tables)
                for name in tables:
                    got = np.load(npy[name])
                    # Node ids stay with their coordinates; DOF maps stay integers.
                    self.assertEqual(got.dtype, np.int64 if name == "dofs" else np.float64)
                    np.testing.assert_array_equal(bits(got.astype(float)), bits(np.array(data[name]["data"], dtype=float)))
                csv_files = self.export_tables("csv", part, BEAM)
                self.assertEqual(list(csv_files), tables)
                nodes = np.loadtxt(csv_files["nodes"], delimiter=",")
                self.assertEqual(nodes[:, 0].tolist(), [row[0] for row in data["nodes"]["data"]])
        one = run("--geometry", "--table", "dofs", "--format", "csv", BEAM)
        self.assertEqual(one.returncode, 0)
        self.assertEqual([list(map(int, l.split(","))) for l in one.stdout.decode().split()], geo["dofs"]["data"])

    def test_node_sets_are_the_written_ones(self):
        for path, names in [(PLATE, ["CLAMPED_EDGE", "FREE_EDGE", "CENTRE"]), (BEAM, ["ROOT", "TIP"])]:
            with self.subTest(path=path):
                # Beam models: the independent nodes come with the geometry, the dependent ones with the recovery data.
                geometries = [json.loads(self.export("json", "--geometry", path).read_text())]
                if path == BEAM:
                    geometries.append(json.loads(self.export("json", "--recovery", path).read_text()))
                expected = written_node_sets(node_positions(*geometries), names)
                self.assertTrue(all(expected.values()))

                data = json.loads(self.export("json", "--node-sets", path).read_text())
                self.assertEqual(data["setCount"], len(names))
                self.assertEqual(data["sets"]["data"], [[name, len(expected[name])] for name in names])
                self.assertEqual(data["totalNodeCount"], sum(map(len, expected.values())))
                members = {name: [] for name in names}
                for k, name, node in data["nodes"]["data"]:
                    self.assertEqual(names[k], name)
                    members[name].append(node)
                self.assertEqual({n: sorted(m) for n, m in members.items()}, expected)

                files = self.export_tables("csv", "--node-sets", "--header", path)
                self.assertEqual(sorted(files), ["nodes", "sets"])
                columns, rows = read_csv(files["sets"], header=True)
                self.assertEqual(columns, data["sets"]["columns"])
                self.assertEqual([[n, int(c)] for n, c in rows], data["sets"]["data"])
                columns, rows = read_csv(files["nodes"], header=True)
                self.assertEqual(columns, data["nodes"]["columns"])
                self.assertEqual([[int(k), n, int(v)] for k, n, v in rows], data["nodes"]["data"])

                summary = json.loads(run("--json", path).stdout)["nodeSets"]
                self.assertEqual(summary["sets"], [{"name": n, "nodes": len(expected[n])} for n in names])
                self.assertEqual(summary["totalNodes"], data["totalNodeCount"])

    def test_geostiff_entries_are_the_written_ones(self):
        nodes = json.loads(self.export("json", "--geometry", PLATE).read_text())["nodes"]["data"]
        expected = strip_geometric_stiffness(nodes)
        self.assertEqual(len(expected), 3 * 4 * 10)
        data = json.loads(self.export("json", "--geostiff", PLATE).read_text())
        self.assertEqual(data["entryCount"], len(expected))
        self.assertEqual(data["entries"]["columns"], ["indexA", "indexB", "value", "indexC"])
        got = data["entries"]["data"]
        self.assertEqual([(a, b, c) for a, b, _, c in got], [(a, b, c) for a, b, _, c in expected])
        np.testing.assert_allclose([e[2] for e in got], [e[2] for e in expected], rtol=1e-14, atol=0)

        table = np.array(got, dtype=float)
        npy = np.load(self.export("npy", "--geostiff", PLATE))
        self.assertEqual(npy.dtype, np.float64)
        np.testing.assert_array_equal(npy, table)
        columns, rows = read_csv(self.export("csv", "--geostiff", "--header", PLATE), header=True)
        self.assertEqual(columns, data["entries"]["columns"])
        np.testing.assert_array_equal(bits(np.array(rows, dtype=float)), bits(table))
        self.assertEqual(bits(np.loadtxt(self.export("csv", "--geostiff", PLATE), delimiter=",")).tolist(),
                         bits(table).tolist())

        summary = json.loads(run("--json", PLATE).stdout)["geometricStiffening"]
        self.assertEqual(summary, {"state": "present", "entries": len(expected)})
        self.assertEqual(json.loads(run("--json", BEAM).stdout)["geometricStiffening"], {"state": "absent"})

    def test_vtu_is_well_formed(self):
        for path, points, cells, classes in [(BEAM, 20 + 20, 20 + 17, {2: 4, 3: 16, -1: 20}),
                                             (PLATE, 15 + 15, 15 + 12, {0: 15, -1: 15})]:
            with self.subTest(path=path):
                out = Path(self.tmp.name) / "mesh.vtu"
                result = run("--vtk", str(out), path)
                self.assertEqual(result.returncode, 0, result.stderr)
                piece = ET.parse(out).getroot().find("UnstructuredGrid/Piece")
                self.assertEqual(int(piece.get("NumberOfPoints")), points)
                self.assertEqual(int(piece.get("NumberOfCells")), cells)
                arrays = {a.get("Name"): np.array(a.text.split(), dtype=float) for a in piece.iter("DataArray")}
                klass = arrays["NodeClass"].astype(int)
                self.assertEqual({c: int((klass == c).sum()) for c in set(klass)}, classes)
                offsets = arrays["offsets"].astype(int)
                self.assertEqual(len(offsets), cells)
                self.assertEqual(offsets[-1], len(arrays["connectivity"]))
                self.assertTrue((arrays["connectivity"] < points).all())
                coords = [a for a in piece.iter("DataArray") if a.get("NumberOfComponents") == "3"][0]
                self.assertEqual(len(coords.text.split()), 3 * points)

    def test_svg_is_xml(self):
        out = Path(self.tmp.name) / "model.svg"
        self.assertEqual(run("--svg", str(out), BEAM).returncode, 0)
        root = ET.parse(out).getroot()
        circles = root.findall(".//{http://www.w3.org/2000/svg}circle")
        reds = [c for c in circles if c.get("fill") == "#d62728"]
        self.assertEqual(len(reds), 4 + 1)  # the independent nodes and the legend

    def test_dash_is_standard_output(self):
        """-o -, --vtk - and --svg - write standard output, the same bytes as
        into a file, and make no file named "-"."""
        cases = [(["--item", "3", "--format", "npy", "-o"], BEAM), (["--geometry", "--format", "csv", "--table",
                 "nodes", "-o"], PLATE), (["--json", "-o"], PLATE), (["-o"], BEAM), (["--vtk"], BEAM), (["--svg"], BEAM)]
        for args, path in cases:
            with self.subTest(args=args):
                out = Path(self.tmp.name) / "out"
                self.assertEqual(run(*args, str(out), path).returncode, 0)
                piped = subprocess.run([ZELDUMP, *args, "-", path], capture_output=True, cwd=self.tmp.name)
                self.assertEqual(piped.returncode, 0, piped.stderr)
                self.assertEqual(piped.stdout, out.read_bytes())
                self.assertFalse((Path(self.tmp.name) / "-").exists())

    def test_npy_refuses_a_terminal(self):
        """npy bytes go to a terminal only when -o - asks for them."""
        for args, code in [([], 2), (["-o", "-"], 0), (["--format", "csv"], 0)]:
            with self.subTest(args=args):
                main, terminal = pty.openpty()
                fmt = [] if "--format" in args else ["--format", "npy"]
                # The terminal is read while the program writes: a terminal
                # holds only a few KiB, and a full one stops the writer.
                process = subprocess.Popen([ZELDUMP, "--item", "3", *fmt, *args, BEAM], stdout=terminal,
                                           stderr=subprocess.PIPE)
                os.close(terminal)
                shown = b""
                try:
                    while chunk := os.read(main, 65536):
                        shown += chunk
                except OSError:  # the terminal's other end is closed
                    pass
                os.close(main)
                stderr = process.stderr.read()
                process.stderr.close()
                self.assertEqual(process.wait(), code, stderr)
                if code == 2:
                    self.assertIn(b"npy is binary and standard output is a terminal", stderr)
                    self.assertEqual(shown, b"")
                else:
                    self.assertGreater(len(shown), 1000)


class Checks(unittest.TestCase):
    def test_parallel_check_keeps_the_order_given(self):
        with tempfile.TemporaryDirectory() as tmp:
            sources = [PLATE, BEAM] + [str(WORK / n) for n in ["truncated.zel", "stub.zel", "bad-stamp.zel"]]
            names = []
            for k in range(60):
                name = Path(tmp) / ("f%02d_%s" % (59 - k, Path(sources[k % len(sources)]).name))
                name.write_bytes(Path(sources[k % len(sources)]).read_bytes())
                names.append(str(name))
            alone = run("--check", "--jobs", "1", *names)
            together = run("--check", "--jobs", "8", *names)
            self.assertEqual(together.stdout, alone.stdout)
            self.assertEqual(together.returncode, 1)
            lines = alone.stdout.decode().splitlines()
            self.assertEqual([l.split(": ")[0] for l in lines[:-1]], names)
            self.assertEqual(lines[-1], "60 files checked: 24 OK, 36 failed")
            # A folder is searched below itself, in the order of the names.
            folder = run("--check", "--jobs", "4", "--json", tmp)
            records = [json.loads(l) for l in folder.stdout.decode().splitlines()]
            self.assertEqual([r["file"] for r in records], sorted(Path(n).as_posix() for n in names))
            self.assertEqual(sum(r["status"] == "ok" for r in records), 24)
            failures = run("--check", "--failures", *names).stdout.decode().splitlines()
            self.assertEqual(len(failures), 36 + 1)
            self.assertTrue(all(": FAILED: " in l for l in failures[:-1]))


class Summaries(unittest.TestCase):
    def test_json_summary(self):
        for path, beam, nodes in [(BEAM, True, 20), (PLATE, False, 15)]:
            with self.subTest(path=path):
                result = run("--json", path)
                self.assertEqual(result.returncode, 0, result.stderr)
                s = json.loads(result.stdout)
                self.assertEqual(s["beamModel"], beam)
                self.assertEqual(s["formatStamp"], 20100727)
                self.assertEqual(s["feSubstructure"]["nodes"], nodes)
                self.assertEqual(s["failures"], 0)
                items = {i["item"]: i for i in s["items"]}
                self.assertEqual(len(items), 47)
                self.assertEqual(items[0]["state"], "no-slot")
                self.assertEqual(items[7]["state"], "absent")
        s = json.loads(run("--json", BEAM).stdout)
        self.assertEqual(s["feSubstructure"]["independentNodes"], 4)
        self.assertEqual(s["feSubstructure"]["dependentNodes"], 16)
        self.assertEqual({i["item"]: i.get("shape") for i in s["items"]}[3], [24, 24])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
