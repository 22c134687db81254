"""The examples read through zelclassic agree with what zeldump exports, bit
for bit, and their matrices and geometry are the physical model."""
import numpy
import pytest

import zelclassic
from conftest import BEAM, PLATE

STEEL = 7850.0
# (file, nodes of the mass and stiffness matrices, total mass): the plate's
# strips run both ways and so carry the plate twice; the beam's stringers and frames.
MODELS = [(PLATE, 15, 2 * STEEL * 0.4 * 0.2 * 0.005),
          (BEAM, 4, STEEL * (4 * 1.2 * 0.0005 + 16 * 0.1 * 0.4 * 0.005))]


def rigid_translation(nodes, direction):
    motion = numpy.zeros(6 * nodes)
    motion[direction::6] = 1.0
    return motion


@pytest.mark.parametrize("path", [PLATE, BEAM], ids=["plate", "beam"])
def test_every_matrix_item_equals_the_zeldump_export(path, zeldump_npy):
    with zelclassic.open(path) as f:
        matrices = [entry for entry in f.contents() if entry.kind in ("double", "int")]
        assert len(matrices) >= 6
        for entry in matrices:
            ours = f.matrix(entry.item, dtype=int if entry.kind == "int" else float)
            theirs = zeldump_npy(path, entry.item)
            assert ours.dtype == theirs.dtype == (numpy.int64 if entry.kind == "int" else numpy.float64)
            assert ours.shape == theirs.shape == entry.shape
            assert ours.flags.c_contiguous
            assert ours.tobytes() == theirs.tobytes(), entry


def test_items_list_the_examples_parts():
    with zelclassic.open(BEAM) as f:
        items = {entry.item: entry for entry in f.contents()}
    assert sorted(items) == [1, 2, 3, 8, 19, 20, 21, 22, 26, 45, 46]
    assert items[1] == zelclassic.Item(1, "FE substructure", (4, 3))  # the independent nodes
    assert items[3] == zelclassic.Item(3, "double", (24, 24), numpy.dtype("float64"))  # reduced
    assert items[19] == zelclassic.Item(19, "int", (96, 1), numpy.dtype("int64"))
    assert items[45] == zelclassic.Item(45, "recovery data", (96, 24))
    assert items[46] == zelclassic.Item(46, "node sets", (2,))
    with zelclassic.open(PLATE) as f:
        kinds = {entry.item: entry.kind for entry in f.contents()}
    assert kinds[4] == "geometric stiffening" and 26 not in kinds


@pytest.mark.parametrize("path,nodes,mass", MODELS, ids=["plate", "beam"])
def test_mass_and_stiffness_of_a_rigid_translation(path, nodes, mass):
    with zelclassic.open(path) as f:
        m, k = f.matrix(2), f.matrix(3)
    assert m.shape == k.shape == (6 * nodes, 6 * nodes)
    numpy.testing.assert_allclose(m, m.T, rtol=0, atol=1e-12 * abs(m).max())
    for direction in range(3):
        r = rigid_translation(nodes, direction)
        assert r @ m @ r == pytest.approx(mass, rel=1e-12)
        # A rigid translation stores no strain energy.
        assert abs(k @ r).max() < 1e-6 * abs(k).max()
    assert numpy.linalg.eigvalsh(m).min() > 0
    assert numpy.linalg.eigvalsh(k).min() > -1e-6 * abs(k).max()


def test_metadata_and_header_of_the_examples():
    with zelclassic.open(BEAM) as f:
        assert (f.model_type, f.is_beam) == (10, True)
        assert f.title == "Cantilever box beam 1.2 m, steel 100 x 100 x 5 mm, SI units (m, kg, N)"
        assert f.metadata() == (10, f.title, f.title.encode())
        assert (f.format_stamp, f.file_version) == (20100727, 20100727)
    with zelclassic.open(PLATE) as f:
        assert (f.model_type, f.is_beam) == (2, False)
        assert f.title.startswith("Steel plate 400 x 200 x 5 mm")


def test_beam_geometry_and_recovery_follow_the_axis_nodes():
    with zelclassic.open(BEAM) as f:
        g = f.geometry()
        recovery = f.recovery()
    assert g.node_ids.tolist() == [100, 200, 300, 400]
    assert g.coordinates.shape == (4, 3) and g.coordinates.dtype == numpy.float64
    assert g.dof_count == 24 and g.dof_numbers.shape == g.dof_node_ids.shape == (24,)
    t = recovery.matrix
    assert recovery.geometry.node_ids.shape == (16,) and recovery.geometry.dof_count == 96
    assert t.shape == (96, 24)
    # Moved rigidly along x, y or z, every dependent node moves the same.
    for direction in range(3):
        moved = t @ rigid_translation(4, direction)
        numpy.testing.assert_allclose(moved, rigid_translation(16, direction), atol=1e-12)


def test_node_sets_and_geometric_stiffening_of_the_plate():
    with zelclassic.open(PLATE) as f:
        g = f.geometry()
        sets = {s.name: s.nodes for s in f.node_sets()}
        stiffening = f.geo_stiff()
    assert list(sets) == ["CLAMPED_EDGE", "FREE_EDGE", "CENTRE"]
    x = dict(zip(g.node_ids.tolist(), g.coordinates[:, 0]))
    assert sorted(sets["CLAMPED_EDGE"].tolist()) == sorted(n for n in x if x[n] == min(x.values()))
    assert sorted(sets["FREE_EDGE"].tolist()) == sorted(n for n in x if x[n] == max(x.values()))
    assert sets["CENTRE"].dtype == numpy.int64 and sets["CENTRE"].shape == (1,)
    assert stiffening.values.shape == (120,) and stiffening.values.dtype == numpy.float64
    # Upper triangles of 4 x 4 blocks of 1-based DOFs, load case 1.
    assert (stiffening.index_a <= stiffening.index_b).all() and stiffening.index_a.min() >= 1
    assert set(stiffening.index_c.tolist()) == {1}
