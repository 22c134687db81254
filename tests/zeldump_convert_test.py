#!/usr/bin/env python3
"""zeldump --convert read back with the tools people use: h5py and h5dump for
HDF5, scipy.io.loadmat for MATLAB 5, h5py for MATLAB 7.3, and Octave's load
where Octave is installed. Every value is compared bit for bit with what the
library itself answers, read through its exported functions with ctypes.

usage: zeldump_convert_test.py ZELDUMP LIBZELCLASSIC LIBZEL EXAMPLES WORK"""
import ctypes as C
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import h5py
import numpy as np
import scipy.io

ZELDUMP, LIBRARY, HOST, EXAMPLES, WORK = sys.argv[1:6]
FILES = {"plate": str(Path(EXAMPLES) / "plate.zel"), "beam": str(Path(EXAMPLES) / "beam.zel")}
INTEGER_ITEMS = {19, 21, 22}
SECTION_ITEMS = {1, 4, 8, 45, 46}
MATRIX_ITEMS = [i for i in range(1, 47) if i not in SECTION_ITEMS | {5, 9, 16}]


class MatrixDouble(C.Structure):
    _fields_ = [("reserved", C.c_int64), ("rowCount", C.c_int64), ("columnCount", C.c_int64),
                ("rows", C.POINTER(C.POINTER(C.c_double)))]


class MatrixInt(C.Structure):
    _fields_ = [("reserved", C.c_int64), ("rowCount", C.c_int64), ("columnCount", C.c_int64),
                ("rows", C.POINTER(C.POINTER(C.c_int64)))]


class FeGeometry(C.Structure):
    _fields_ = [("nodeCount", C.c_int64), ("nodeCoordinates", C.POINTER(MatrixDouble)),
                ("nodeIds", C.POINTER(C.c_int64)), ("dofCount", C.c_int64), ("reserved", C.c_int64),
                ("dofMapA", C.POINTER(C.c_int64)), ("dofMapB", C.POINTER(C.c_int64))]


class MetaData(C.Structure):
    _fields_ = [("head", C.c_ubyte * 2048), ("title", C.c_char * 82), ("middle", C.c_ubyte * 942),
                ("modelType", C.c_int64), ("tail", C.c_ubyte * 32)]


class NameList(C.Structure):
    _fields_ = [("nameCount", C.c_int64), ("nameCapacity", C.c_int64), ("names", C.POINTER(C.c_char_p))]


class NodeSet(C.Structure):
    _fields_ = [("setCount", C.c_int64), ("totalNodeCount", C.c_int64), ("setNames", C.POINTER(NameList)),
                ("setNodeCounts", C.POINTER(C.c_int64)), ("setNodeIds", C.POINTER(C.c_int64))]


class GeoStiff(C.Structure):
    _fields_ = [("entryCount", C.c_int64), ("indexA", C.POINTER(C.c_int64)), ("indexB", C.POINTER(C.c_int64)),
                ("values", C.POINTER(C.c_double)), ("indexC", C.POINTER(C.c_int64))]


host = C.CDLL(HOST)
lib = C.CDLL(LIBRARY)
lib.zelClassicFileOpen.restype = C.c_void_p
lib.zelClassicFileOpen.argtypes = [C.c_int64, C.POINTER(C.c_char_p)]
lib.zelClassicFileClose.argtypes = [C.c_void_p]
for name in ["zelClassicReadFeGeometry", "zelClassicReadFeMetadata", "zelClassicReadGeoStiff",
             "zelClassicReadMatrixDouble", "zelClassicReadMatrixInt", "zelClassicReadNodeSet",
             "zelClassicReadRecoveryData"]:
    getattr(lib, name).restype = C.c_int64


def vector(pointer, count, dtype):
    return np.array([pointer[k] for k in range(count)], dtype=dtype)


def matrix(record, dtype):
    m = record.contents
    out = np.empty((m.rowCount, m.columnCount), dtype=dtype)
    for r in range(m.rowCount):
        out[r] = [m.rows[r][c] for c in range(m.columnCount)]
    return out


def nodes(g):
    return {"node_ids": vector(g.nodeIds, g.nodeCount, np.int64),
            "coordinates": matrix(g.nodeCoordinates, np.float64),
            "dof_node_ids": vector(g.dofMapB, g.dofCount, np.int64),
            "dof_numbers": vector(g.dofMapA, g.dofCount, np.int64),
            # the former names, kept for one version
            "dof_map_a": vector(g.dofMapA, g.dofCount, np.int64),
            "dof_map_b": vector(g.dofMapB, g.dofCount, np.int64)}


def library_answer(path):
    """Everything the library gives for the file, in the conversion's names."""
    paths = (C.c_char_p * 1)(path.encode())
    f = C.c_void_p(lib.zelClassicFileOpen(1, paths))
    assert f.value, path
    answer = {"items": {}, "groups": {}}
    meta = MetaData()
    if lib.zelClassicReadFeMetadata(C.byref(meta), f) == 0:
        answer["title"] = meta.title.decode()
        answer["model_type"] = meta.modelType
    g = C.POINTER(FeGeometry)()
    if lib.zelClassicReadFeGeometry(C.byref(g), f) == 0:
        answer["groups"]["fe_geometry"] = nodes(g.contents)
    g, m = C.POINTER(FeGeometry)(), C.POINTER(MatrixDouble)()
    if lib.zelClassicReadRecoveryData(C.byref(g), C.byref(m), 0, 0, 0, 0, 0, f) == 0:
        answer["groups"]["recovery"] = dict(nodes(g.contents), matrix=matrix(m, np.float64))
    s = C.POINTER(NodeSet)()
    if lib.zelClassicReadNodeSet(C.byref(s), f) == 0:
        sets = s.contents
        answer["groups"]["node_sets"] = {
            "names": [sets.setNames.contents.names[k].decode() for k in range(sets.setCount)],
            "node_counts": vector(sets.setNodeCounts, sets.setCount, np.int64),
            "node_ids": vector(sets.setNodeIds, sets.totalNodeCount, np.int64)}
    e = C.POINTER(GeoStiff)()
    if lib.zelClassicReadGeoStiff(C.byref(e), f) == 0:
        n = e.contents.entryCount
        answer["groups"]["geostiff"] = {"index_a": vector(e.contents.indexA, n, np.int64),
                                        "index_b": vector(e.contents.indexB, n, np.int64),
                                        "values": vector(e.contents.values, n, np.float64),
                                        "index_c": vector(e.contents.indexC, n, np.int64)}
    for item in MATRIX_ITEMS:
        if item in INTEGER_ITEMS:
            m = C.POINTER(MatrixInt)()
            if lib.zelClassicReadMatrixInt(C.byref(m), C.c_uint64(item), f) == 0:
                answer["items"][item] = matrix(m, np.int64)
        else:
            m = C.POINTER(MatrixDouble)()
            if lib.zelClassicReadMatrixDouble(C.byref(m), C.c_uint64(item), C.c_int64(0), f) == 0:
                answer["items"][item] = matrix(m, np.float64)
    lib.zelClassicFileClose(f)
    return answer


ANSWERS = {name: library_answer(path) for name, path in FILES.items()}


def convert(out, path, *options):
    return subprocess.run([ZELDUMP, "--convert", str(out), *options, path], capture_output=True, text=True)


class Conversion(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = Path(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def assertSameBits(self, got, expected, what):
        expected = np.asarray(expected)
        got = np.asarray(got)
        self.assertEqual(got.dtype, expected.dtype, what)
        self.assertEqual(got.shape, expected.shape, what)
        self.assertEqual(got.tobytes(), expected.tobytes(), what)

    def converted(self, name, suffix, *options):
        out = self.dir / (name + suffix)
        result = convert(out, FILES[name], *options)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        return out

    def test_hdf5_holds_the_library_answers(self):
        for name, answer in ANSWERS.items():
            with self.subTest(file=name), h5py.File(self.converted(name, ".h5"), "r") as h5:
                self.assertEqual(h5.attrs["title"], answer["title"])
                self.assertEqual(h5.attrs["model_type"], answer["model_type"])
                self.assertEqual(h5.attrs["format_stamp"], 20100727)
                self.assertEqual(h5.attrs["file_version"], 20100727)
                beam = answer["model_type"] == 10
                self.assertEqual(h5.attrs["beam_model"], int(beam))
                self.assertEqual("reduction" in h5.attrs, beam)
                self.assertNotIn("failed_parts", h5.attrs)
                expected = {"item_%d" % i for i in answer["items"]} | set(answer["groups"])
                self.assertEqual(set(h5.keys()), expected)
                for item, value in answer["items"].items():
                    self.assertSameBits(h5["item_%d" % item][()], value, "item %d" % item)
                for group, fields in answer["groups"].items():
                    self.assertEqual(set(h5[group].keys()), set(fields), group)
                    for field, value in fields.items():
                        got = h5[group][field][()]
                        if field == "names":
                            self.assertEqual([n.decode() for n in got], value)
                        else:
                            self.assertSameBits(got, value, group + "/" + field)
                notes = {key: h5[key].attrs["note"] for key in h5 if "note" in h5[key].attrs}
                if beam:
                    self.assertEqual(notes["item_2"], "reduced to the independent nodes")
                    self.assertEqual(notes["item_3"], "reduced to the independent nodes")
                    self.assertIn("reduced", notes["fe_geometry"])
                    self.assertIn("reduced", notes["recovery"])
                else:
                    self.assertEqual(notes, {})

    def test_h5dump_reads_the_same_bytes(self):
        h5 = self.converted("beam", ".h5")
        header = subprocess.run(["h5dump", "-H", str(h5)], capture_output=True, text=True, check=True).stdout
        self.assertIn('DATASET "item_3"', header)
        self.assertIn("DATASPACE  SIMPLE { ( 24, 24 ) / ( 24, 24 ) }", header)
        attribute = subprocess.run(["h5dump", "-a", "/title", str(h5)], capture_output=True, text=True,
                                   check=True).stdout
        self.assertIn(ANSWERS["beam"]["title"], attribute)
        for dataset, expected in [("/item_3", ANSWERS["beam"]["items"][3]),
                                  ("/item_19", ANSWERS["beam"]["items"][19]),
                                  ("/recovery/matrix", ANSWERS["beam"]["groups"]["recovery"]["matrix"])]:
            raw = self.dir / "raw.bin"
            subprocess.run(["h5dump", "-d", dataset, "-b", "LE", "-o", str(raw), str(h5)], capture_output=True,
                           check=True)
            self.assertEqual(raw.read_bytes(), expected.astype(expected.dtype.newbyteorder("<")).tobytes(), dataset)

    def check_mat(self, answer, variables, field, transpose):
        """variables: name -> value; field(group, name) gives a struct field."""
        for item, value in answer["items"].items():
            got = variables["item_%d" % item]
            self.assertSameBits(got.T if transpose else got, value, "item %d" % item)
        for group, fields in answer["groups"].items():
            for name, value in fields.items():
                if name == "names":
                    continue
                got = np.asarray(field(group, name))
                if np.ndim(value) == 1:
                    got = got.reshape(-1)
                elif transpose:
                    got = got.T
                self.assertSameBits(got, value, group + "." + name)

    def test_mat5_loads_in_scipy(self):
        for name, answer in ANSWERS.items():
            with self.subTest(file=name):
                mat = scipy.io.loadmat(str(self.converted(name, ".mat")))
                self.assertEqual(str(mat["title"][0]), answer["title"])
                self.assertEqual(mat["model_type"][0, 0], answer["model_type"])
                self.assertEqual(mat["format_stamp"][0, 0], 20100727)
                self.check_mat(answer, mat, lambda g, f: mat[g][f][0, 0], transpose=False)
                names = [str(n[0][0]) for n in mat["node_sets"]["names"][0, 0]]
                self.assertEqual(names, answer["groups"]["node_sets"]["names"])
                if answer["model_type"] == 10:
                    self.assertEqual(str(mat["notes"]["item_3"][0, 0][0]), "reduced to the independent nodes")
                else:
                    self.assertNotIn("notes", mat)

    def test_mat73_is_hdf5_inside(self):
        answer = ANSWERS["beam"]
        with h5py.File(self.converted("beam", ".mat", "--mat-version", "7.3"), "r") as mat:
            self.assertEqual(mat["item_3"].attrs["MATLAB_class"], b"double")
            self.assertEqual(mat["item_19"].attrs["MATLAB_class"], b"int64")
            variables = {k: mat[k][()] for k in mat if k.startswith("item_")}
            self.check_mat(answer, variables, lambda g, f: mat[g][f][()], transpose=True)

    @unittest.skipUnless(shutil.which("octave-cli"), "Octave is not installed")
    def test_octave_loads_mat5(self):
        answer = ANSWERS["beam"]
        mat = self.converted("beam", ".mat")
        raw = self.dir / "octave.bin"
        # fwrite goes down the columns: the transpose gives the library's row order.
        script = ("x = load('%s'); f = fopen('%s', 'w'); fwrite(f, x.item_3', 'double'); "
                  "fwrite(f, x.item_19', 'int64'); fwrite(f, x.recovery.matrix', 'double'); "
                  "fwrite(f, x.node_sets.node_ids, 'int64'); fclose(f); "
                  "printf('%%s|%%s|%%d\\n', x.title, x.node_sets.names{end}, x.model_type);") % (mat, raw)
        result = subprocess.run(["octave-cli", "--no-gui", "--quiet", "--eval", script], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.strip().splitlines()[-1],
                         "%s|%s|10" % (answer["title"], answer["groups"]["node_sets"]["names"][-1]))
        expected = b"".join(a.tobytes() for a in [answer["items"][3], answer["items"][19],
                                                   answer["groups"]["recovery"]["matrix"],
                                                   answer["groups"]["node_sets"]["node_ids"]])
        self.assertEqual(raw.read_bytes(), expected)

    def test_damaged_file_keeps_what_reads(self):
        out = self.dir / "truncated.h5"
        result = convert(out, str(Path(WORK) / "truncated.zel"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("item 3: ", result.stderr)
        with h5py.File(out, "r") as h5:
            self.assertEqual(h5.attrs["title"], ANSWERS["beam"]["title"])
            self.assertEqual(list(h5.keys()), [])
            self.assertIn("item 3", h5.attrs["failed_parts"])
            self.assertIn("FE substructure", h5.attrs["failed_parts"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
