#!/usr/bin/env python3
"""Runs zeldump as a process on the example files and checks what it writes
with parsers: JSON, NumPy, a Matrix Market reader and an XML parser."""
import json
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

import numpy as np

ZELDUMP, EXAMPLES = sys.argv[1], Path(sys.argv[2])
PLATE, BEAM = str(EXAMPLES / "plate.zel"), str(EXAMPLES / "beam.zel")
STEEL = 7850.0


def run(*args):
    return subprocess.run([ZELDUMP, *args], capture_output=True)


def read_mtx(path):
    lines = [l for l in Path(path).read_text().splitlines() if not l.startswith("%") or l.startswith("%%")]
    assert lines[0].startswith("%%MatrixMarket matrix coordinate"), lines[0]
    rows, cols, count = map(int, lines[1].split())
    m = np.zeros((rows, cols))
    for line in lines[2:2 + count]:
        i, j, v = line.split()
        m[int(i) - 1, int(j) - 1] = float(v)
    assert len(lines) == 2 + count
    return m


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

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def test_formats_hold_the_same_matrix(self):
        for path, item in [(PLATE, "2"), (PLATE, "3"), (BEAM, "2"), (BEAM, "3"), (BEAM, "26")]:
            with self.subTest(path=path, item=item):
                npy = np.load(self.export("npy", "--item", item, path))
                mtx = read_mtx(self.export("mtx", "--item", item, path))
                data = json.loads(self.export("json", "--item", item, path).read_text())
                csv = np.loadtxt(self.export("csv", "--item", item, path), delimiter=",", ndmin=2)
                self.assertEqual(npy.dtype, np.float64)
                self.assertEqual(list(npy.shape), data["matrix"]["shape"])
                np.testing.assert_array_equal(npy, np.array(data["matrix"]["data"]))
                np.testing.assert_array_equal(npy, mtx)
                np.testing.assert_array_equal(npy, csv)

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
