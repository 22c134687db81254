"""The package follows NumPy's and h5py's habits: dtypes by the item's kind,
the system's errors as OSError subclasses, a version, load() giving what the
converted .mat holds, and mesh() giving what zeldump --vtk writes."""
import errno
import importlib.metadata
import json
import os
import shutil
import subprocess
import sys

import numpy
import pytest

import zelclassic
from conftest import BEAM, PLATE, ZELDUMP

INT64, FLOAT64 = numpy.dtype("int64"), numpy.dtype("float64")


@pytest.mark.parametrize("path", [PLATE, BEAM])
def test_matrix_reads_each_item_as_items_lists_it(path):
    with zelclassic.open(path) as f:
        listed = [entry for entry in f.contents() if entry.dtype is not None]
        assert {entry.item for entry in listed} >= {19, 20, 21, 22}
        for entry in listed:
            array = f.matrix(entry.item)
            assert (array.dtype, array.shape) == (entry.dtype, entry.shape), entry
            assert entry.kind == {INT64: "int", FLOAT64: "double"}[entry.dtype]
            assert f.matrix(entry.item, dtype=entry.dtype).tobytes() == array.tobytes()


# (file, item, dtype asked for, kind named in the error)
WRONG_KIND = [
    (BEAM, 3, int, "float64"),
    (BEAM, 2, "i8", "float64"),
    (BEAM, 26, int, "float64"),
    (BEAM, 20, int, "float64"),
    (PLATE, 20, int, "float64"),
    (PLATE, 19, float, "int64"),
    (PLATE, 21, float, "int64"),
    (BEAM, 22, "f8", "int64"),
]


@pytest.mark.parametrize("path,item,dtype,kind", WRONG_KIND)
def test_a_dtype_against_the_items_kind_raises_type_error(path, item, dtype, kind):
    with zelclassic.open(path) as f:
        with pytest.raises(TypeError, match=f"item.* {item}\\b.*\\({kind}\\)"):
            f.matrix(item, dtype=dtype)


def test_items_whose_kind_the_reader_leaves_open_read_as_asked():
    # An ordinary model's item 3 is a stored section: integers read its
    # bytes as the integer read does, which the format allows.
    with zelclassic.open(PLATE) as f:
        assert f.matrix(3, dtype=int).dtype == INT64


def test_zeldump_refuses_the_same_kinds(tmp_path):
    for path, item, dtype, kind in WRONG_KIND:
        flag = "--double" if kind == "int64" else "--int"
        result = subprocess.run([ZELDUMP, "--item", str(item), flag, str(path)], capture_output=True, text=True)
        assert result.returncode == 2, (item, result.stderr)
        assert f"({kind})" in result.stderr


def system_error(path):
    """The error Python's own open() raises for the path."""
    with pytest.raises(OSError) as raised:
        if os.path.isdir(path):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), str(path))
        open(path, "rb")
    return raised.value


# What a refused open raises, as seen by another user (root reads every file).
OPEN_AND_DESCRIBE = """
import json, sys, zelclassic
try:
    zelclassic.open(sys.argv[1])
except OSError as error:
    print(json.dumps([isinstance(error, PermissionError), isinstance(error, zelclassic.ReadError),
                      error.errno, error.strerror, error.filename, error.path]))
"""


def test_an_unreadable_file_is_a_permission_error_for_another_user(tmp_path, tmp_path_factory):
    """Run as root, the test opens the file as the user nobody."""
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        pytest.skip("needs root and setpriv to open the file as another user")
    base = tmp_path_factory.getbasetemp()
    above = [folder for folder in base.parents]
    if any(not folder.stat().st_mode & 0o001 for folder in above):
        pytest.skip("the test folder lies below a folder other users cannot pass")
    for folder in [tmp_path, *tmp_path.parents]:
        folder.chmod(folder.stat().st_mode | 0o011)
        if folder == base:
            break
    path = tmp_path / "model.zel"
    path.write_bytes(PLATE.read_bytes())
    path.chmod(0)
    child = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", sys.executable, "-c",
                            OPEN_AND_DESCRIBE, str(path)], capture_output=True, text=True, env=os.environ)
    assert child.returncode == 0, child.stderr
    assert json.loads(child.stdout) == [True, True, errno.EACCES, os.strerror(errno.EACCES), str(path), str(path)]


@pytest.mark.parametrize("case", ["missing", "folder", "unreadable"])
def test_the_systems_reasons_are_os_error_subclasses(case, tmp_path):
    path = tmp_path / "model.zel"
    kind = {"missing": FileNotFoundError, "folder": IsADirectoryError, "unreadable": PermissionError}[case]
    if case == "folder":
        path.mkdir()
    elif case == "unreadable":
        path.write_bytes(PLATE.read_bytes())
        path.chmod(0)
        if os.access(path, os.R_OK):
            pytest.skip("this user reads files without read permission (see the test run as another user)")
    expected = system_error(path)
    with pytest.raises(kind) as raised:
        zelclassic.open(path)
    error = raised.value
    assert isinstance(error, zelclassic.ReadError) and isinstance(error, kind)
    assert (error.errno, error.strerror, error.filename) == (expected.errno, expected.strerror, str(path))
    assert error.path == str(path)
    assert str(error) == f"[Errno {expected.errno}] {expected.strerror}: {str(path)!r}"


def test_the_version_is_the_projects():
    shown = subprocess.run([ZELDUMP, "--version"], capture_output=True, text=True, check=True).stdout.split()
    assert zelclassic.__version__ == shown[-1]
    assert importlib.metadata.version("zelclassic") == zelclassic.__version__


def test_old_dof_table_names_still_work_with_a_warning():
    with zelclassic.open(PLATE) as f:
        g = f.geometry()
    # Every DOF names its node; the example files count six DOFs per node.
    assert list(g.dof_node_ids[:7]) == [1] * 6 + [2] and list(g.dof_numbers[:7]) == [1, 2, 3, 4, 5, 6, 1]
    with pytest.warns(DeprecationWarning, match="dof_numbers"):
        assert g.dof_map_a is g.dof_numbers
    with pytest.warns(DeprecationWarning, match="dof_node_ids"):
        assert g.dof_map_b is g.dof_node_ids


@pytest.mark.parametrize("path", [PLATE, BEAM])
def test_load_gives_what_the_converted_mat_holds(path, tmp_path):
    scipy_io = pytest.importorskip("scipy.io")
    mat = tmp_path / "model.mat"
    converted = subprocess.run([ZELDUMP, "--convert", str(mat), str(path)], capture_output=True, text=True)
    if converted.returncode == 2:
        pytest.skip(converted.stderr)
    assert converted.returncode == 0, converted.stderr
    expected = scipy_io.loadmat(str(mat), simplify_cells=True, mat_dtype=False)
    expected = {key: value for key, value in expected.items() if not key.startswith("__")}
    loaded = zelclassic.load(path)
    assert set(loaded) == set(expected)
    for key, value in loaded.items():
        if isinstance(value, dict):
            assert set(value) == set(expected[key]), key
            for field, part in value.items():
                got, want = part, expected[key][field]
                if isinstance(part, str):
                    assert part == want, (key, field)
                elif field == "names":
                    assert list(numpy.atleast_1d(want)) == list(got), (key, field)
                else:
                    got = numpy.asarray(got)
                    assert got.dtype == numpy.asarray(want).dtype, (key, field)
                    assert numpy.array_equal(got.reshape(numpy.shape(want)), want), (key, field)
        elif isinstance(value, str):
            assert value == expected[key], key
        else:
            # simplify_cells squeezes the .mat's columns and scalars.
            got = numpy.squeeze(numpy.asarray(value))
            want = numpy.asarray(expected[key])
            assert (got.dtype, got.shape) == (want.dtype, want.shape), key
            assert got.tobytes() == want.tobytes(), key


def vtu_arrays(path):
    """The arrays of a .vtu as VTK's own reader gives them."""
    vtk = pytest.importorskip("vtkmodules.all")
    from vtkmodules.util.numpy_support import vtk_to_numpy

    reader = vtk.vtkXMLUnstructuredGridReader()
    reader.SetFileName(str(path))
    reader.Update()
    grid = reader.GetOutput()
    legend = grid.GetFieldData().GetAbstractArray("NodeClassLegend")
    return {"points": vtk_to_numpy(grid.GetPoints().GetData()),
            "cell_types": vtk_to_numpy(grid.GetCellTypesArray()),
            "connectivity": vtk_to_numpy(grid.GetCells().GetConnectivityArray()),
            "offsets": vtk_to_numpy(grid.GetCells().GetOffsetsArray()),
            "node_ids": vtk_to_numpy(grid.GetPointData().GetArray("NodeId")),
            "node_class": vtk_to_numpy(grid.GetPointData().GetArray("NodeClass")),
            "legend": tuple(legend.GetValue(k) for k in range(legend.GetNumberOfValues()))}


@pytest.mark.parametrize("path", [PLATE, BEAM])
def test_mesh_is_what_zeldump_vtk_writes_bit_for_bit(path, tmp_path):
    vtu = tmp_path / "model.vtu"
    subprocess.run([ZELDUMP, "--vtk", str(vtu), str(path)], check=True)
    written = vtu_arrays(vtu)
    with zelclassic.open(path) as f:
        mesh = f.mesh()
        sets = f.node_sets()
    for name, array in written.items():
        if name == "legend":
            assert array == zelclassic.NODE_CLASS_LEGEND
            continue
        got = getattr(mesh, name)
        assert got.tobytes() == array.astype(got.dtype).tobytes(), name
        assert numpy.array_equal(got, array), name
    assert mesh.offsets[-1] == len(mesh.connectivity) and len(mesh.offsets) == len(mesh.cell_types) + 1
    assert set(mesh.cell_types[mesh.fe_node_count:]) <= {3, 5, 9} and len(mesh.cell_types) > mesh.fe_node_count
    assert set(mesh.node_class[mesh.fe_node_count:]) == {-1}
    # Each set's members are its FE points, found by node number.
    assert [name for name, _ in mesh.node_sets] == [node_set.name for node_set in sets]
    for (name, member), node_set in zip(mesh.node_sets, sets):
        assert member.dtype == bool and member.shape == mesh.node_ids.shape
        assert sorted(mesh.node_ids[member]) == sorted(node_set.nodes)
        assert not member[mesh.fe_node_count:].any()
