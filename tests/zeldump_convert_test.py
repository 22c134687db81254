#!/usr/bin/env python3
"""zeldump --convert read back with the tools people use: h5py and h5dump for
HDF5, VTK's vtkHDFReader for the mesh in it (and ParaView's pvpython, where
installed, by the names it opens), scipy.io.loadmat for MATLAB 5,
h5py for MATLAB 7.3, and Octave's load (of both) where Octave is installed.
Every value is compared bit for bit with what the library itself answers,
read through its exported functions with ctypes.

usage: zeldump_convert_test.py ZELDUMP LIBZELCLASSIC LIBZEL EXAMPLES WORK ZELWRITE"""
import ctypes as C
import shutil
import subprocess
import sys
import time
import tempfile
import unittest
from pathlib import Path

import h5py
import numpy as np
import scipy.io

ZELDUMP, LIBRARY, HOST, EXAMPLES, WORK, ZELWRITE = sys.argv[1:7]
VERSION = subprocess.run([ZELDUMP, "--version"], capture_output=True, text=True, check=True).stdout.split()[-1]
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


def h5_item(item):
    """The name of an item's dataset: two digits, so that names sort in item order."""
    return "item_%02d" % item


SCALARS = ("format_stamp", "file_version", "title", "model_type", "beam_model")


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
                self.assertEqual(h5.attrs["source_file"], Path(FILES[name]).name)
                self.assertEqual(h5.attrs["zeldump_version"], VERSION)
                # Octave's load reads datasets only, so the root values are datasets too.
                for scalar in SCALARS:
                    got = h5[scalar][()]
                    self.assertEqual(got.decode() if isinstance(got, bytes) else got, h5.attrs[scalar], scalar)
                expected = ({h5_item(i) for i in answer["items"]} | set(answer["groups"]) | set(SCALARS) | {"VTKHDF"}
                            | ({"reduction"} if beam else set()))
                self.assertEqual(set(h5.keys()), expected)
                items = [key for key in sorted(h5.keys()) if key.startswith("item_")]
                self.assertEqual(items, [h5_item(i) for i in sorted(answer["items"])])
                for item, value in answer["items"].items():
                    self.assertSameBits(h5[h5_item(item)][()], value, "item %d" % item)
                for group, fields in answer["groups"].items():
                    extra = {"by_name"} if group == "node_sets" else set()
                    self.assertEqual(set(h5[group].keys()), set(fields) | extra, group)
                    for field, value in fields.items():
                        got = h5[group][field][()]
                        if field == "names":
                            self.assertEqual([n.decode() for n in got], value)
                        else:
                            self.assertSameBits(got, value, group + "/" + field)
                # The former DOF table names are the same datasets.
                for group in ("fe_geometry", "recovery"):
                    if group in h5:
                        self.assertEqual(h5[group]["dof_map_a"].id, h5[group]["dof_numbers"].id)
                        self.assertEqual(h5[group]["dof_map_b"].id, h5[group]["dof_node_ids"].id)
                # Every matrix says how it is stored.
                matrices = []
                h5.visititems(lambda key, obj: matrices.append(obj) if isinstance(obj, h5py.Dataset) and obj.ndim == 2
                              and not key.startswith("VTKHDF") else None)
                self.assertGreater(len(matrices), 3)
                for dataset in matrices:
                    self.assertIn("row-major", dataset.attrs["storage_order"], dataset.name)
                    self.assertIn("transposed", dataset.attrs["storage_order"], dataset.name)
                # Sets under their names, beside the full lists.
                sets = answer["groups"]["node_sets"]
                starts = np.concatenate([[0], np.cumsum(sets["node_counts"])])
                for k, set_name in enumerate(sets["names"]):
                    self.assertSameBits(h5["node_sets/by_name"][set_name][()], sets["node_ids"][starts[k]:starts[k + 1]],
                                        set_name)
                notes = {key: h5[key].attrs["note"] for key in h5 if "note" in h5[key].attrs}
                if beam:
                    self.assertEqual(notes["item_02"], "reduced to the independent nodes")
                    self.assertEqual(notes["item_03"], "reduced to the independent nodes")
                    self.assertIn("reduced", notes["fe_geometry"])
                    self.assertIn("reduced", notes["recovery"])
                else:
                    self.assertEqual(notes, {})

    def test_h5dump_reads_the_same_bytes(self):
        h5 = self.converted("beam", ".h5")
        header = subprocess.run(["h5dump", "-H", str(h5)], capture_output=True, text=True, check=True).stdout
        self.assertIn('DATASET "item_03"', header)
        self.assertIn("DATASPACE  SIMPLE { ( 24, 24 ) / ( 24, 24 ) }", header)
        attribute = subprocess.run(["h5dump", "-a", "/title", str(h5)], capture_output=True, text=True,
                                   check=True).stdout
        self.assertIn(ANSWERS["beam"]["title"], attribute)
        names = subprocess.run(["h5dump", "-d", "/node_sets/names", str(h5)], capture_output=True, text=True,
                               check=True).stdout
        for set_name in ANSWERS["beam"]["groups"]["node_sets"]["names"]:
            self.assertIn('"%s"' % set_name, names)
        for dataset, expected in [("/item_03", ANSWERS["beam"]["items"][3]),
                                  ("/item_19", ANSWERS["beam"]["items"][19]),
                                  ("/recovery/matrix", ANSWERS["beam"]["groups"]["recovery"]["matrix"])]:
            raw = self.dir / "raw.bin"
            subprocess.run(["h5dump", "-d", dataset, "-b", "LE", "-o", str(raw), str(h5)], capture_output=True,
                           check=True)
            self.assertEqual(raw.read_bytes(), expected.astype(expected.dtype.newbyteorder("<")).tobytes(), dataset)

    def test_vtk_opens_the_mesh_in_the_hdf5_file(self):
        from vtkmodules.util.numpy_support import vtk_to_numpy
        from vtkmodules.vtkIOHDF import vtkHDFReader
        from vtkmodules.vtkIOXML import vtkXMLUnstructuredGridReader

        def arrays(grid):
            point_data = grid.GetPointData()
            return {"points": vtk_to_numpy(grid.GetPoints().GetData()),
                    "types": vtk_to_numpy(grid.GetCellTypesArray()),
                    "connectivity": vtk_to_numpy(grid.GetCells().GetConnectivityArray()),
                    "offsets": vtk_to_numpy(grid.GetCells().GetOffsetsArray()),
                    "NodeId": vtk_to_numpy(point_data.GetArray("NodeId")),
                    "NodeClass": vtk_to_numpy(point_data.GetArray("NodeClass")),
                    "FromCad": vtk_to_numpy(grid.GetCellData().GetArray("FromCad"))}

        for name, answer in ANSWERS.items():
            with self.subTest(file=name):
                h5 = self.converted(name, ".h5")
                vtu = self.dir / (name + ".vtu")
                subprocess.run([ZELDUMP, "--vtk", str(vtu), FILES[name]], check=True)
                reader = vtkHDFReader()
                reader.SetFileName(str(h5))
                reader.Update()
                grid = reader.GetOutput()
                xml = vtkXMLUnstructuredGridReader()
                xml.SetFileName(str(vtu))
                xml.Update()
                self.assertGreater(grid.GetNumberOfCells(), grid.GetNumberOfPoints() // 2)
                expected = arrays(xml.GetOutput())
                for key, value in arrays(grid).items():
                    self.assertEqual(value.tobytes(), expected[key].astype(value.dtype).tobytes(), key)
                    self.assertTrue(np.array_equal(value, expected[key]), key)
                # Membership: the FE points whose numbers the set lists.
                members = vtk_to_numpy(grid.GetPointData().GetArray("NodeSets"))
                sets = answer["groups"]["node_sets"]
                ids = expected["NodeId"]
                fe = expected["NodeClass"] != -1
                starts = np.concatenate([[0], np.cumsum(sets["node_counts"])])
                self.assertEqual(members.shape, (len(ids), len(sets["names"])))
                for k in range(len(sets["names"])):
                    wanted = fe & np.isin(ids, sets["node_ids"][starts[k]:starts[k + 1]])
                    self.assertEqual(members[:, k].astype(bool).tolist(), wanted.tolist())
                    # A set of a name of its own has an array of its own, which ParaView colours by.
                    single = vtk_to_numpy(grid.GetPointData().GetArray("NodeSet_" + sets["names"][k]))
                    self.assertEqual(single.tolist(), members[:, k].tolist())
                # The .vtu carries the same sets as point data, each component named after its set.
                xml_data = xml.GetOutput().GetPointData()
                xml_members = xml_data.GetArray("NodeSets")
                self.assertIsNotNone(xml_members, "NodeSets in the .vtu")
                self.assertEqual([xml_members.GetComponentName(k) for k in range(xml_members.GetNumberOfComponents())],
                                 sets["names"])
                self.assertEqual(vtk_to_numpy(xml_members).tolist(), members.tolist())
                for set_name in sets["names"]:
                    self.assertEqual(vtk_to_numpy(xml_data.GetArray("NodeSet_" + set_name)).tolist(),
                                     vtk_to_numpy(grid.GetPointData().GetArray("NodeSet_" + set_name)).tolist())
                with h5py.File(h5, "r") as f:
                    self.assertEqual(list(f["VTKHDF/PointData/NodeSets"].attrs["names"]), sets["names"])
                    self.assertEqual(len(f["VTKHDF/PointData/NodeClass"].attrs["legend"]), 4)

    def test_root_keeps_the_written_order(self):
        """The root tracks and indexes the order of its links, as every group
        does. h5py before 3.12 takes a file object's order from the file's
        creation property list, where HDF5 does not keep it, so there list(f)
        is alphabetical and list(f["/"]) the written order."""
        for name, answer in ANSWERS.items():
            with self.subTest(file=name), h5py.File(self.converted(name, ".h5"), "r") as h5:
                root = h5["/"]
                self.assertEqual(root.id.get_create_plist().get_link_creation_order(),
                                 h5py.h5p.CRT_ORDER_TRACKED | h5py.h5p.CRT_ORDER_INDEXED)
                written = list(root)
                dumped = subprocess.run(["h5dump", "-n", "--sort_by=creation_order", str(h5.filename)],
                                        capture_output=True, text=True, check=True).stdout
                self.assertEqual(written, [line.split()[1][1:] for line in dumped.splitlines()
                                           if line.strip().startswith(("dataset", "group")) and line.split()[1].count("/") == 1
                                           and line.split()[1] != "/"])
                self.assertEqual(written[:len(SCALARS)], list(SCALARS))
                items = [key for key in written if key.startswith("item_")]
                self.assertEqual(items, [h5_item(i) for i in sorted(answer["items"])])
                self.assertLess(written.index("node_sets"), written.index(items[0]))
                if h5py.version.version_tuple >= (3, 12):
                    self.assertEqual(list(h5), written)
                else:
                    self.assertEqual(list(h5), sorted(written))

    def test_paraview_names(self):
        """.vtkhdf (ParaView 5.12 on) and .hdf (ParaView 5.11) are the names
        ParaView opens with its VTKHDF reader: the same file as .h5, which
        VTK's vtkHDFReader reads. pvpython, where it is installed, opens them
        by name (Debian's python3-paraview conflicts with python3-vtk9)."""
        from vtkmodules.vtkIOHDF import vtkHDFReader
        reference = self.converted("beam", ".h5").read_bytes()
        # The same bytes also a second later: no object keeps its write time.
        time.sleep(1.1)
        points = len(ANSWERS["beam"]["groups"]["fe_geometry"]["node_ids"])
        names = []
        for suffix in (".vtkhdf", ".hdf", ".HDF", ".hdf5"):
            with self.subTest(suffix=suffix):
                out = self.converted("beam", suffix)
                names.append(str(out))
                self.assertEqual(out.read_bytes(), reference)
                reader = vtkHDFReader()
                self.assertEqual(reader.CanReadFile(str(out)), 1)
                reader.SetFileName(str(out))
                reader.Update()
                self.assertGreater(reader.GetOutput().GetNumberOfPoints(), points)
        pvpython = shutil.which("pvpython")
        if not pvpython:
            print("pvpython not installed: ParaView's choice of reader by name not tried", file=sys.stderr)
            return
        script = ("import sys\n"
                  "from paraview.simple import GetParaViewVersion, OpenDataFile\n"
                  "version = GetParaViewVersion()\n"
                  "print('%d.%d' % (version.major, version.minor))\n"
                  "for name in sys.argv[1:]:\n"
                  "    try:\n"
                  "        reader = OpenDataFile(name)\n"
                  "    except RuntimeError:\n"
                  "        reader = None\n"
                  "    if reader:\n"
                  "        reader.UpdatePipeline()\n"
                  "    print(name, reader.GetXMLName() if reader else None,\n"
                  "          reader.GetDataInformation().GetNumberOfPoints() if reader else 0)\n")
        result = subprocess.run([pvpython, "-c", script, *names[:2]], capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.strip().split("\n")
        version = tuple(int(part) for part in lines[-3].split("."))
        opened = {Path(line.split()[0]).suffix: line.split()[1:] for line in lines[-2:]}
        # ParaView 5.11 names its VTKHDF reader HDFReader.
        for suffix in (".hdf", ".vtkhdf") if version >= (5, 12) else (".hdf",):
            self.assertIn("HDFReader", opened[suffix][0], result.stdout)
            self.assertGreater(int(opened[suffix][1]), points, result.stdout)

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
    def test_octave_loads_mat5_and_hdf5_whole(self):
        answer = ANSWERS["beam"]
        mat = self.converted("beam", ".mat")
        h5 = self.converted("beam", ".h5")
        raw_mat, raw_h5 = self.dir / "octave-mat.bin", self.dir / "octave-h5.bin"
        # fwrite goes down the columns: the transpose gives the library's row
        # order of a .mat matrix; an HDF5 matrix reaches Octave transposed
        # (its storage_order attribute says so), so it is written as loaded.
        script = ("x = load('%s'); f = fopen('%s', 'w'); fwrite(f, x.item_3', 'double'); "
                  "fwrite(f, x.item_19', 'int64'); fwrite(f, x.recovery.matrix', 'double'); "
                  "fwrite(f, x.node_sets.node_ids, 'int64'); fclose(f); "
                  "printf('%%s|%%s|%%d\\n', x.title, x.node_sets.names{end}, x.model_type); "
                  "h = load('%s'); f = fopen('%s', 'w'); fwrite(f, h.item_03, 'double'); "
                  "fwrite(f, h.item_19, 'int64'); fwrite(f, h.recovery.matrix, 'double'); "
                  "fwrite(f, h.node_sets.node_ids, 'int64'); fwrite(f, h.node_sets.by_name.TIP, 'int64'); fclose(f); "
                  "printf('%%s|%%s|%%d|%%s\\n', h.title, strtrim(h.node_sets.names(end, :)), h.model_type, "
                  "strjoin(sort(fieldnames(h))', ','));") % (mat, raw_mat, h5, raw_h5)
        # Octave's own settings alone (no ~/.octaverc), and no command history:
        # saving one fails where ~/.local/share does not exist, as in a fresh
        # home, and Octave reports that on standard error.
        result = subprocess.run(["octave-cli", "--no-gui", "--quiet", "--norc", "--no-history", "--eval", script],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("error", result.stderr.lower())
        lines = result.stdout.strip().splitlines()
        sets = answer["groups"]["node_sets"]
        self.assertEqual(lines[-2], "%s|%s|10" % (answer["title"], sets["names"][-1]))
        with h5py.File(h5, "r") as f:
            every = ",".join(sorted(f.keys()))
        self.assertEqual(lines[-1], "%s|%s|10|%s" % (answer["title"], sets["names"][-1], every))
        expected = b"".join(a.tobytes() for a in [answer["items"][3], answer["items"][19],
                                                   answer["groups"]["recovery"]["matrix"], sets["node_ids"]])
        self.assertEqual(raw_mat.read_bytes(), expected)
        tip = sets["node_ids"][-sets["node_counts"][-1]:]
        self.assertEqual(raw_h5.read_bytes(), expected + tip.tobytes())

    def test_large_matrices_stream_into_their_own_columns(self):
        # A 400-node chain: items 2 and 3 of order 1200 (11 MB each) are
        # streamed from the file in runs of columns, each run in its place.
        chain = self.dir / "chain.zel"
        subprocess.run([ZELWRITE, "chain", str(chain), "400"], check=True)
        paths = (C.c_char_p * 1)(str(chain).encode())
        f = C.c_void_p(lib.zelClassicFileOpen(1, paths))
        expected = {}
        for item in (2, 3):
            m = C.POINTER(MatrixDouble)()
            self.assertEqual(lib.zelClassicReadMatrixDouble(C.byref(m), C.c_uint64(item), C.c_int64(0), f), 0)
            shape = (m.contents.rowCount, m.contents.columnCount)
            expected[item] = np.ctypeslib.as_array(m.contents.rows[0], shape=shape).copy()
            host.zelMemMatrixDoubleFree(m)
        lib.zelClassicFileClose(f)
        self.assertEqual(expected[3].shape, (1200, 1200))
        self.assertGreater(np.count_nonzero(expected[3][:, 1100:]), 0)
        mat5 = self.dir / "chain.mat"
        self.assertEqual(convert(mat5, str(chain)).returncode, 0)
        loaded = scipy.io.loadmat(str(mat5))
        mat73 = self.dir / "chain73.mat"
        self.assertEqual(convert(mat73, str(chain), "--mat-version", "7.3").returncode, 0)
        with h5py.File(mat73, "r") as h5:
            # MATLAB's column-major matrix is the HDF5 dataset transposed.
            self.assertEqual(h5["item_3"].attrs["MATLAB_class"], b"double")
            streamed = {item: h5["item_%d" % item][()].T for item in (2, 3)}
        for item in (2, 3):
            self.assertSameBits(loaded["item_%d" % item], expected[item], "MATLAB 5 item %d" % item)
            self.assertSameBits(streamed[item], expected[item], "MATLAB 7.3 item %d" % item)
        if shutil.which("octave-cli"):
            raw = self.dir / "octave.bin"
            script = "x = load('%s'); f = fopen('%s', 'w'); fwrite(f, x.item_3', 'double'); fclose(f);" % (mat73, raw)
            result = subprocess.run(["octave-cli", "--no-gui", "--quiet", "--eval", script], capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(raw.read_bytes(), expected[3].tobytes())

    def test_damaged_file_keeps_what_reads(self):
        out = self.dir / "truncated.h5"
        result = convert(out, str(Path(WORK) / "truncated.zel"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("item 3: ", result.stderr)
        with h5py.File(out, "r") as h5:
            self.assertEqual(h5.attrs["title"], ANSWERS["beam"]["title"])
            # The root values and the list of failures; no part that failed.
            self.assertEqual(set(h5.keys()), set(SCALARS) | {"reduction", "failed_parts"})
            self.assertIn("item 3", h5.attrs["failed_parts"])
            self.assertIn("FE substructure", h5.attrs["failed_parts"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
