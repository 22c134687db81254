"""The natural modes checked as an engineer would check them: a table of
eigenproblems written with the test file builder, solved by File.modes() and
zeldump --modes --json, and compared with SciPy (scipy.linalg.eigh, or
scipy.sparse.linalg.eigsh with a shift) and with a Sturm count of our own
from scipy.linalg.ldl: the number of negative eigenvalues of the D of
K - sigma M = L D L^T is the number of modes below sigma."""
import json
import os
import sys
import subprocess

import numpy as np
import pytest
import scipy.linalg
import scipy.sparse
import scipy.sparse.linalg

import eigenproblems as ep
import zelclassic

from conftest import EXAMPLES, ZELDUMP, ZELWRITE

# The order from which only the lowest modes are computed.
DENSE_LIMIT = 1000


def scalar_lattice(size, free):
    """A cube of size^3 point masses with one DOF each (x): the grid
    Laplacian, whose eigenvalues repeat 3 and 6 times."""
    p = ep.lattice(size, size, size, free=free)
    keep = np.arange(0, p.order, 3)
    return ep.Pair(p.k[keep][:, keep].tocsr(), p.m[keep][:, keep].tocsr(), p.nodes, p.dof_node[keep],
                   p.dof_component[keep], name=f"scalar lattice {size}^3")


def with_point_masses(body, count):
    """A body and `count` loose point masses beside it: mass, no stiffness,
    three zero modes each."""
    xyz = np.column_stack([np.arange(count) + 100.0, np.ones(count), np.zeros(count)])
    loose = ep.Pair(scipy.sparse.csr_matrix((3 * count, 3 * count)),
                    scipy.sparse.diags(np.repeat(np.linspace(1, 2, count), 3)).tocsr(), xyz,
                    np.repeat(np.arange(count), 3), np.tile([1, 2, 3], count))
    return ep.block_diagonal(body, loose)


def clustered(nodes, gap):
    """Two chains alike but for a stiffness larger by the factor 1 + gap:
    pairs of modes whose relative distance is gap."""
    a = ep.chain(nodes)
    b = ep.chain(nodes)
    b.k = b.k * (1 + gap)
    return ep.block_diagonal(a, b)


def badly_scaled(pair, decades, seed=3):
    """D K D and D M D for a diagonal D spanning `decades` powers of ten: the
    same eigenvalues, entries of very different size."""
    d = scipy.sparse.diags(10.0 ** np.random.default_rng(seed).uniform(-decades / 2, decades / 2, pair.order))
    scaled = ep.Pair((d @ pair.k @ d).tocsr(), (d @ pair.m @ d).tocsr(), name="badly scaled " + pair.name)
    return ep.Pair(ep.symmetric(scaled.k), ep.symmetric(scaled.m), name=scaled.name)


def spring_line(order):
    """Masses on a line joined by springs, one DOF each, fixed at one end."""
    main = np.full(order, 2.0)
    main[-1] = 1.0
    k = scipy.sparse.diags([main, -np.ones(order - 1), -np.ones(order - 1)], [0, 1, -1]).tocsr()
    return ep.Pair(k, scipy.sparse.identity(order, format="csr"), name=f"spring line {order}")


def three_free_frames():
    """Three free 3D frames of order 2100 side by side."""
    pair = ep.block_diagonal(*[ep.frame_lattice(7, 10, 5, offset=(0, 0, 3.0 * i)) for i in range(3)])
    # About -1e-3 the 18 zero modes leave SuperLU's factor too near singular
    # for a reference; -1e3 lies far below the first elastic mode (1.8e5).
    pair.notes["reference_shift"] = -1e3
    return pair


# name: (builder, N, zero modes, massless DOFs, path)
CASES = {
    "cantilever-100-consistent": (lambda: ep.frame(100), 12, 0, 0, "dense"),
    "cantilever-600-consistent": (lambda: ep.frame(600), 12, 0, 0, "shift-invert"),
    "cantilever-600-lumped-small-rotary": (lambda: ep.frame(600, mass="lumped", rotary=1e-9), 12, 0, 0,
                                           "shift-invert"),
    "cantilever-100-lumped-massless-rotations": (lambda: ep.frame(100, mass="lumped", rotary=0.0), 12, 0, 300,
                                                 "dense"),
    "cantilever-600-lumped-massless-rotations": (lambda: ep.frame(600, mass="lumped", rotary=0.0), 12, 0, 1800,
                                                 "shift-invert"),
    "free-beam-100": (lambda: ep.frame(100, clamped=False), 12, 6, 0, "dense"),
    "free-beam-400-lumped": (lambda: ep.frame(400, clamped=False, mass="lumped", rotary=1e-6), 12, 6, 0,
                             "shift-invert"),
    "three-free-beams": (lambda: ep.block_diagonal(*[ep.frame(120, clamped=False, axis_offset=(0, y, 0))
                                                    for y in (0.0, 1.0, 2.0)]), 12, 18, 0, "shift-invert"),
    # Three free 3D frames of order 2100 side by side: 18 zero modes, and
    # every elastic eigenvalue three times.
    "three-free-frames-6300": (three_free_frames, 12, 18, 0, "shift-invert"),
    # Loose point masses: zero modes by themselves, beside a free body's.
    "beam-and-point-masses-dense": (lambda: with_point_masses(ep.frame(50, clamped=False), 100), 12, 306, 0,
                                    "dense"),
    "beam-and-point-masses-sparse": (lambda: with_point_masses(ep.frame(200, clamped=False), 100), 12, 306, 0,
                                     "shift-invert"),
    "lattices-and-300-point-masses-1800": (lambda: with_point_masses(
        ep.block_diagonal(ep.lattice(10, 5, 5), ep.lattice(10, 5, 5, masses=np.linspace(1, 3, 250))), 100), 12, 306, 0,
                                           "shift-invert"),
    "point-masses-beside-a-cantilever": (lambda: with_point_masses(ep.frame(100), 50), 12, 150, 0, "dense"),
    "lattice-1728-grounded-6-fold": (lambda: scalar_lattice(12, free=False), 12, 0, 0, "shift-invert"),
    "lattice-1728-free": (lambda: scalar_lattice(12, free=True), 12, 1, 0, "shift-invert"),
    "lattice-5832-grounded": (lambda: scalar_lattice(18, free=False), 20, 0, 0, "shift-invert"),
    "lattice-512-dense": (lambda: scalar_lattice(8, free=True), 12, 1, 0, "dense"),
    "copies-2": (lambda: ep.block_diagonal(*[ep.chain(200)] * 2), 12, 6, 0, "shift-invert"),
    "copies-4": (lambda: ep.block_diagonal(*[ep.chain(100)] * 4), 12, 12, 0, "shift-invert"),
    "copies-8": (lambda: ep.block_diagonal(*[ep.chain(50)] * 8), 12, 24, 0, "shift-invert"),
    "copies-8-dense": (lambda: ep.block_diagonal(*[ep.chain(20)] * 8), 12, 24, 0, "dense"),
    "copies-3-3d-lattice": (lambda: ep.lattice(7, 7, 7, free=False), 12, 0, 0, "shift-invert"),
    "cluster-1e-10": (lambda: clustered(250, 1e-10), 12, 6, 0, "shift-invert"),
    "cluster-1e-10-dense": (lambda: clustered(100, 1e-10), 12, 6, 0, "dense"),
    "badly-scaled": (lambda: badly_scaled(ep.frame(150), 8), 12, 0, 0, "dense"),
    "badly-scaled-sparse": (lambda: badly_scaled(ep.chain(500), 10), 12, 3, 0, "shift-invert"),
    "limit-below": (lambda: spring_line(DENSE_LIMIT - 1), 3, 0, 0, "dense"),
    "limit-at": (lambda: spring_line(DENSE_LIMIT), 3, 0, 0, "shift-invert"),
}


# The cases whose zero modes include the six rigid-body motions.
FREE_BODIES = {"free-beam-100", "free-beam-400-lumped", "three-free-beams", "three-free-frames-6300", "beam-and-point-masses-dense",
               "beam-and-point-masses-sparse"}


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    return tmp_path_factory.mktemp("eigenproblems")


_written = {}


def case_file(name, folder):
    if name not in _written:
        pair = CASES[name][0]()
        path = folder / f"{name}.zel"
        ep.write(pair, path, ZELWRITE)
        _written[name] = (pair, path)
    return _written[name]


def sturm_count(k, m, sigma):
    """Modes below sigma: the negative eigenvalues of the block diagonal D
    of scipy.linalg.ldl(K - sigma M) (Sylvester's law of inertia)."""
    _, d, _ = scipy.linalg.ldl(k - sigma * m)
    negative, i, n = 0, 0, d.shape[0]
    while i < n:
        if i + 1 < n and d[i + 1, i] != 0:
            negative += int(np.sum(np.linalg.eigvalsh(d[i:i + 2, i:i + 2]) < 0))
            i += 2
        else:
            negative += int(d[i, i] < 0)
            i += 1
    return negative


def reference_values(pair, count):
    """SciPy's `count` lowest finite eigenvalues of the pair."""
    k, m = pair.k, pair.m
    massless = np.asarray(m.diagonal()) == 0
    if pair.order <= 2500 and not massless.any():
        kd, md = pair.dense()
        return scipy.linalg.eigh(kd, md, eigvals_only=True, subset_by_index=[0, count - 1])
    # Shift-invert about a point below zero: the lowest are the nearest.
    values = scipy.sparse.linalg.eigsh(k.tocsc(), count, m.tocsc(), sigma=pair.notes.get("reference_shift", -1e-3),
                                       which="LM", return_eigenvectors=False)
    return np.sort(values)


def assert_agree(values, expected, shapes, norm_k):
    """Agreement to 1e-9 or to the round-off that any backward stable
    solver, SciPy's included, may leave: eps ||K|| ||x||^2, which for a
    refined cantilever is far more than 1e-9 of its first mode."""
    round_off = 1e3 * np.finfo(float).eps * norm_k * np.sum(shapes ** 2, axis=0)
    assert np.all(np.abs(values - expected) <= 1e-9 * np.abs(values) + round_off)


def rigid_body_vectors(pair):
    """The six rigid-body motions of the DOFs, from the node places alone."""
    r = np.zeros((pair.order, 6))
    for i, (node, comp) in enumerate(zip(pair.dof_node, pair.dof_component)):
        p = pair.nodes[node]
        if comp <= 3:
            r[i, comp - 1] = 1
            for a in range(3):
                r[i, 3 + a] = np.cross(np.eye(3)[a], p)[comp - 1]
        else:
            r[i, comp - 1] = 1
    return r


def two_norm(k):
    return scipy.sparse.linalg.eigsh(k.tocsc(), 1, which="LM", return_eigenvectors=False)[0]


@pytest.mark.parametrize("name", CASES)
def test_modes_agree_with_scipy_and_their_count_is_proved(name, folder):
    _, count, zeros, massless, path_kind = CASES[name]
    pair, path = case_file(name, folder)
    with zelclassic.open(path) as f:
        modes = f.modes(count)
    assert modes.solver == path_kind
    assert modes.infinite_modes == massless and modes.finite_modes == pair.order - massless
    assert modes.rigid_body_modes == zeros, modes.count_check
    elastic = modes.eigenvalues
    assert len(elastic) >= count
    reported = zeros + len(elastic)
    expected = reference_values(pair, reported + 1)
    # The zero modes are zero against the first elastic one, then the
    # elastic ones agree with SciPy, every copy of the last one included:
    # the next of SciPy's is not a copy of it.
    assert np.all(np.abs(expected[:zeros]) < 1e-6 * expected[zeros])
    # Any backward stable solver, SciPy's included, may be off by the
    # round-off of K applied to the shape (eps ||K|| ||x||^2): for a refined
    # cantilever that is far more than 1e-9 of its first mode.
    norm_k = two_norm(pair.k)
    assert_agree(elastic, expected[zeros:reported], modes.shapes, norm_k)
    assert expected[reported] > expected[reported - 1] * (1 + 1e-9)
    np.testing.assert_allclose(modes.frequencies, np.sqrt(elastic) / (2 * np.pi), rtol=1e-12)

    check = modes.count_check
    assert check["proved"] is True and check["method"] == "sturm"
    assert check["countBelowShift"] == reported and check["countBelowRigidGap"] == zeros
    assert expected[reported - 1] < check["shift"] < expected[reported]
    if zeros < reported:
        below = expected[zeros - 1] if zeros else -np.inf
        assert below < check["rigidGapShift"] < expected[zeros]
    if pair.order <= 2500:
        kd, md = pair.dense()
        assert sturm_count(kd, md, check["shift"]) == reported
        assert sturm_count(kd, md, check["rigidGapShift"]) == zeros

    # Shapes: M-orthonormal and K x = w^2 M x to round-off, the zero modes
    # included; each with its largest entry positive.
    shapes = np.hstack([modes.rigid_body_shapes, modes.shapes])
    values = np.concatenate([np.zeros(zeros), elastic])
    k, m = pair.k, pair.m
    gram = shapes.T @ (m @ shapes)
    assert np.max(np.abs(gram - np.eye(reported))) <= 1e-12
    residual = k @ shapes - (m @ shapes) * values
    relative = np.linalg.norm(residual, axis=0) / (norm_k * np.linalg.norm(shapes, axis=0))
    assert np.max(relative) <= 1e-10
    largest = shapes[np.argmax(np.abs(shapes), axis=0), np.arange(reported)]
    assert np.all(largest > 0)

    if pair.nodes is not None:
        r = rigid_body_vectors(pair)
        mr = m @ r
        total = np.einsum("ij,ij->j", r, mr)
        # A factor is at most sqrt(total mass) of its direction.
        np.testing.assert_allclose(modes.participation_factors, modes.shapes.T @ mr, rtol=0,
                                   atol=1e-9 * np.sqrt(np.max(total)))
        np.testing.assert_allclose(modes.total_mass, total, rtol=1e-12)
        np.testing.assert_allclose(modes.effective_masses, modes.participation_factors ** 2, rtol=1e-12, atol=0)
        zero_share = np.sum((modes.rigid_body_shapes.T @ mr) ** 2, axis=0) / np.where(total > 0, total, 1)
        np.testing.assert_allclose(modes.cumulative_mass_share,
                                   zero_share + np.cumsum(modes.effective_masses, axis=0) / np.where(total > 0, total, 1),
                                   rtol=1e-9, atol=1e-12)
        if name in FREE_BODIES:
            # Free bodies: the rigid-body motions lie in the zero modes' span.
            projected = modes.rigid_body_shapes @ (modes.rigid_body_shapes.T @ mr)
            assert np.max(np.abs(projected - r)) <= 1e-7 * np.max(np.abs(r))


def test_zeldump_and_python_give_the_same_numbers(folder):
    pair, path = case_file("lattice-1728-free", folder)
    printed = json.loads(subprocess.run([ZELDUMP, "--modes", "12", "--json", str(path)], capture_output=True,
                                        text=True, check=True).stdout)
    with zelclassic.open(path) as f:
        modes = f.modes(12)
    assert printed["frequencies"] == modes.frequencies.tolist()
    assert printed["countCheck"] == modes.count_check
    assert printed["cumulativeMassShare"] == modes.cumulative_mass_share.tolist()
    assert printed["directions"] == ["Tx", "Ty", "Tz", "Rx", "Ry", "Rz"] == modes.directions
    for key in ("requestedModes", "finiteModes", "infiniteModes", "allFiniteModes", "rigidBodyModes"):
        assert key in printed
    # This lattice's lowest repeated eigenvalue hides a copy from the first
    # Lanczos run: the count finds it missing and the search goes on.
    assert any("orthogonal" in step for step in printed["solverSteps"])
    assert modes.solver_steps == printed["solverSteps"]


def test_refinement_never_makes_a_mode_rigid(folder):
    """The first mode of a cantilever does not move as its mesh is refined,
    and none is called rigid (the old ratio test called 5 rigid at 600)."""
    firsts = []
    for elements in (20, 100, 600, 1000):
        pair = ep.frame(elements)
        path = ep.write(pair, folder / f"refined-{elements}.zel", ZELWRITE)
        with zelclassic.open(path) as f:
            modes = f.modes(2)
        assert modes.rigid_body_modes == 0
        firsts.append(modes.frequencies[0])
    np.testing.assert_allclose(firsts, firsts[-1], rtol=1e-4)


def in_plane(pair):
    """The bending of a frame in the x-z plane alone: its Tz and Ry DOFs,
    which no other DOF of a straight frame along x is coupled to."""
    keep = np.flatnonzero(np.isin(pair.dof_component, (3, 5)))
    return ep.Pair(pair.k[keep][:, keep], pair.m[keep][:, keep], pair.nodes, pair.dof_node[keep],
                   pair.dof_component[keep], name=pair.name + " in plane")


@pytest.mark.parametrize("clamped, zeros", [(True, 0), (False, 2)])
def test_a_mesh_refined_past_the_round_off_of_a_computed_stiffness(clamped, zeros, folder):
    """At 2000 elements the first bending mode's energy is some 70 units of
    the last place of |x|^T |K| |x|, inside the band a computed stiffness
    leaves its zero modes (the bundled beam's reach 53): the node geometry
    shows the shape is no rigid-body motion, so the mode stays elastic."""
    pair = in_plane(ep.frame(2000, clamped=clamped))
    path = ep.write(pair, folder / f"in-plane-{clamped}.zel", ZELWRITE)
    with zelclassic.open(path) as f:
        modes = f.modes(3)
    assert modes.rigid_body_modes == zeros and modes.count_check["proved"]
    expected = np.sort(scipy.sparse.linalg.eigsh(pair.k.tocsc(), zeros + 4, pair.m.tocsc(), sigma=-1e3,
                                                 return_eigenvectors=False))
    assert_agree(modes.eigenvalues, expected[zeros:zeros + len(modes.eigenvalues)], modes.shapes, two_norm(pair.k))
    # The Euler-Bernoulli first frequency of the cantilever, 28.94 Hz.
    if clamped:
        assert abs(modes.frequencies[0] - 28.943) < 1e-3
    os.remove(path)


def test_a_computed_stiffness_needs_the_geometry_to_keep_its_zero_modes(folder):
    """The bundled beam's reduced stiffness leaves its rigid-body modes up to
    some 50 units of the last place from zero: with the node places they are
    rigid-body motions; without them they cannot be told from real modes,
    and the solver says so instead of guessing."""
    with zelclassic.open(EXAMPLES / "beam.zel") as f:
        k, m, geometry = np.asarray(f.matrix(3)), np.asarray(f.matrix(2)), f.geometry()
        from_file = f.modes(6)
    node = {int(n): i for i, n in enumerate(geometry.node_ids)}
    placed = ep.Pair(k, m, geometry.coordinates, np.array([node[int(n)] for n in geometry.dof_node_ids]),
                     geometry.dof_numbers)
    with zelclassic.open(ep.write(placed, folder / "beam-placed.zel", ZELWRITE)) as f:
        modes = f.modes(6)
    assert modes.rigid_body_modes == from_file.rigid_body_modes == 6
    np.testing.assert_allclose(modes.frequencies, from_file.frequencies, rtol=1e-12)
    path = ep.write(ep.Pair(k, m), folder / "beam-unplaced.zel", ZELWRITE)
    with zelclassic.open(path) as f:
        with pytest.raises(ValueError, match="cannot be told rigid or elastic"):
            f.modes(6)
    result = subprocess.run([ZELDUMP, "--modes", "6", str(path)], capture_output=True, text=True)
    assert result.returncode == 1 and "without a node place and component for every DOF" in result.stdout


def test_scaled_mass_keeps_its_zero_modes(folder):
    """M scaled by 1e-6: the same zero modes, every w^2 scaled by 1e6."""
    pair = ep.chain(400)
    light = ep.Pair(pair.k, pair.m * 1e-6, pair.nodes, pair.dof_node, pair.dof_component)
    results = []
    for p, name in ((pair, "chain"), (light, "light-chain")):
        path = ep.write(p, folder / f"{name}.zel", ZELWRITE)
        with zelclassic.open(path) as f:
            results.append(f.modes(6))
    assert results[0].rigid_body_modes == results[1].rigid_body_modes == 3
    np.testing.assert_allclose(results[1].eigenvalues, results[0].eigenvalues * 1e6, rtol=1e-9)


@pytest.mark.parametrize("order, kind", [(300, "dense"), (1200, "shift-invert")])
def test_n_at_one_at_the_finite_count_and_above(order, kind, folder):
    pair = ep.frame(order // 6, mass="lumped", rotary=0.0)  # half of the DOFs massless
    path = ep.write(pair, folder / f"n-{order}.zel", ZELWRITE)
    finite = pair.order - np.count_nonzero(pair.m.diagonal() == 0)
    with zelclassic.open(path) as f:
        one = f.modes(1)
        assert len(one.frequencies) == 1 and not one.all_finite_modes and one.solver == kind
        for n in (finite, finite + 1, 2**63 - 1, 2**70):
            every = f.modes(n)
            assert len(every.frequencies) == finite and every.all_finite_modes
            assert every.count_check["countBelowShift"] == finite and every.finite_modes == finite
        with pytest.raises(ValueError, match="at least 1"):
            f.modes(0)
        with pytest.raises(ValueError, match="at least 1"):
            f.modes(-3)
        with pytest.raises(TypeError):
            f.modes("12")
    kd, md = pair.dense()
    keep = md.diagonal() > 0
    # The finite modes: the massless DOFs condensed out exactly.
    kc = kd[np.ix_(keep, keep)] - kd[np.ix_(keep, ~keep)] @ np.linalg.solve(kd[np.ix_(~keep, ~keep)],
                                                                              kd[np.ix_(~keep, keep)])
    expected = scipy.linalg.eigh(kc, md[np.ix_(keep, keep)], eigvals_only=True)
    assert_agree(every.eigenvalues, expected, every.shapes, two_norm(pair.k))
    printed = subprocess.run([ZELDUMP, "--modes", "99999999999999999999", str(path)], capture_output=True, text=True)
    assert printed.returncode == 0 and "All finite modes" in printed.stdout


@pytest.mark.parametrize("text", ["0", "-1", "twelve", "1.5", "", "0x10", "12a"])
def test_a_mode_count_that_is_not_a_whole_number_from_one_is_a_short_usage_error(text, folder):
    _, path = case_file("limit-below", folder)
    result = subprocess.run([ZELDUMP, "--modes", text, str(path)], capture_output=True, text=True)
    assert result.returncode == 2 and result.stdout == ""
    assert "--modes takes a whole number from 1 on" in result.stderr and len(result.stderr) < 200


def planted(folder, name, change, base=None):
    """A small free chain with one change to its dense mass or stiffness."""
    pair = base or ep.chain(150)
    k, m = pair.dense()
    change(k, m)
    planted_pair = ep.Pair(k, m, pair.nodes, pair.dof_node, pair.dof_component)
    return ep.write(planted_pair, folder / f"{name}.zel", ZELWRITE)


def set_entry(matrix, row, column, value):
    def change(k, m):
        (k if matrix == "k" else m)[row, column] = value
    return change


def badly_scaled_asymmetric(k, m):
    # Entries far below the largest of the matrix, one three times its mirror.
    scale = np.ones(k.shape[0])
    scale[260:270] = 1e-7
    k *= np.outer(scale, scale)
    m *= np.outer(scale, scale)
    m[265, 266] = m[266, 265] = 0.01 * m[265, 265]
    m[265, 266] *= 3


def indefinite_with_positive_diagonal(k, m):
    m[10, 13] = m[13, 10] = 2 * max(m[10, 10], m[13, 13])


@pytest.mark.parametrize("name, change, reason", [
    ("mass-negative-entry", set_entry("m", 0, 0, -1.0), "the mass is indefinite"),
    ("mass-indefinite", indefinite_with_positive_diagonal, "the mass is indefinite"),
    ("mass-zero-diagonal-coupled", lambda k, m: (m.__setitem__((4, 4), 0.0), m.__setitem__((4, 7), 0.1),
                                                 m.__setitem__((7, 4), 0.1)), "the mass is indefinite: row 4"),
    ("mass-nan", set_entry("m", 5, 5, np.nan), "the mass: entry (5, 5) is not a finite number"),
    ("stiffness-infinite", set_entry("k", 2, 3, np.inf), "the stiffness: entry (2, 3) is not a finite number"),
    ("stiffness-asymmetric", set_entry("k", 0, 3, -5e3), "the stiffness is not symmetric: entry (0, 3)"),
    ("mass-asymmetric-at-small-scale", badly_scaled_asymmetric, "the mass is not symmetric: entry (265, 266)"),
])
def test_pairs_that_are_refused(name, change, reason, folder):
    path = planted(folder, name, change, base=ep.chain(150) if "small-scale" not in name else ep.chain(400))
    with zelclassic.open(path) as f:
        with pytest.raises(ValueError, match=reason.replace("(", r"\(").replace(")", r"\)")):
            f.modes(3)
    result = subprocess.run([ZELDUMP, "--modes", "3", "--json", str(path)], capture_output=True, text=True)
    printed = json.loads(result.stdout)
    assert result.returncode == 1 and printed["solved"] is False and printed["reason"].startswith(reason)


def test_a_symmetric_badly_scaled_mass_is_accepted(folder):
    """The same small-scale entries, mirrored: accepted, and solved right."""
    def mirrored(k, m):
        badly_scaled_asymmetric(k, m)
        m[265, 266] = m[266, 265]
    path = planted(folder, "mass-small-scale-mirrored", mirrored, base=ep.chain(400))
    with zelclassic.open(path) as f:
        k, m = f.matrix(3), f.matrix(2)
        modes = f.modes(4)
    expected = scipy.linalg.eigh(k, m, eigvals_only=True, subset_by_index=[0, 6])
    np.testing.assert_allclose(modes.eigenvalues, expected[3:7], rtol=1e-8)


def test_empty_and_singular_pencils_are_refused(folder):
    _, path = case_file("limit-below", folder)
    data = bytearray(path.read_bytes())
    for slot in (2, 3):  # the mass's and the stiffness's sections: 0 rows, 0 columns
        at = int.from_bytes(data[4 * (slot - 1):4 * slot], "big")
        data[at:at + 8] = bytes(8)
    empty = folder / "empty.zel"
    empty.write_bytes(bytes(data))
    with zelclassic.open(empty) as f:
        with pytest.raises(ValueError, match="the matrices are empty"):
            f.modes(3)
    # A free beam whose rotations have no mass: twisting the whole beam has
    # neither stiffness nor mass, and no shift makes K - sigma M definite.
    path = ep.write(ep.frame(20, clamped=False, mass="lumped", rotary=0.0), folder / "singular.zel", ZELWRITE)
    with zelclassic.open(path) as f:
        with pytest.raises(ValueError, match="a motion without stiffness and without mass"):
            f.modes(3)


def test_text_output_under_another_locale(folder, german_locales):
    """Messages and tables with numbers do not follow the locale."""
    _, path = case_file("free-beam-100", folder)
    environment = {"LC_ALL": "de_DE.UTF-8", "LANG": "de_DE.UTF-8", "LOCPATH": str(german_locales)}
    # The locale is there to be followed: its decimal point is a comma.
    subprocess.run([sys.executable, "-c", "import locale; locale.setlocale(locale.LC_ALL, ''); "
                    "assert locale.localeconv()['decimal_point'] == ','"], check=True, env=environment)
    plain = subprocess.run([ZELDUMP, "--modes", "3", str(path)], capture_output=True, text=True, check=True)
    german = subprocess.run([ZELDUMP, "--modes", "3", str(path)], capture_output=True, text=True, check=True,
                            env=environment)
    assert plain.stdout == german.stdout
    assert "Count proved" in plain.stdout and "Tx" in plain.stdout


def report_data(path, folder):
    """The data block of zeldump --report's page, read as a browser does:
    up to the first end tag of its script element."""
    page_path = folder / (path.stem + ".html")
    subprocess.run([ZELDUMP, "--report", str(page_path), str(path)], check=True, capture_output=True)
    page = page_path.read_text(encoding="utf-8")
    opening = '<script type="application/json" id="zel-data">'
    start = page.index(opening) + len(opening)
    return json.loads(page[start:page.index("</script>", start)])


def test_report_mode_shapes_follow_the_dof_tables(folder):
    """The DOFs of a small lattice in a shuffled order: each mode's nodal
    displacement in the report is the shape's entry that the DOF tables
    name for that node and direction."""
    pair = ep.lattice(4, 3, 2, free=False)
    order = np.random.default_rng(5).permutation(pair.order)
    shuffled = ep.Pair(pair.k[order][:, order].tocsr(), pair.m[order][:, order].tocsr(), pair.nodes,
                       pair.dof_node[order], pair.dof_component[order])
    path = ep.write(shuffled, folder / "shuffled.zel", ZELWRITE)
    with zelclassic.open(path) as f:
        modes = f.modes(12)  # what the report shows
    data = report_data(path, folder)
    shapes = np.hstack([modes.rigid_body_shapes, modes.shapes])
    drawn = np.array(data["modeShapes"], dtype=float)
    assert drawn.shape == (shapes.shape[1], 3 * len(pair.nodes))
    for mode in range(shapes.shape[1]):
        nodal = np.zeros((len(pair.nodes), 3))
        nodal[shuffled.dof_node, shuffled.dof_component - 1] = shapes[:, mode]
        expected = nodal / np.max(np.linalg.norm(nodal, axis=1))
        got = drawn[mode].reshape(-1, 3) / np.max(np.linalg.norm(drawn[mode].reshape(-1, 3), axis=1))
        np.testing.assert_allclose(got, expected, atol=2e-3)


def test_report_data_survives_an_end_tag_in_a_title(folder):
    """A title holding "</script>": the page's data block must still hold
    all of the data, the modes included."""
    _, path = case_file("lattice-512-dense", folder)
    data = bytearray(path.read_bytes())
    at = data.index(b"Eigenproblem of order")
    title = b"</script><!--<script>"
    data[at:at + len(title)] = title
    odd = folder / "end-tag-title.zel"
    odd.write_bytes(bytes(data))
    page = report_data(odd, folder)
    assert page["summary"]["title"].startswith(title.decode())
    assert page["modes"]["solved"] is True and len(page["modes"]["frequencies"]) >= 12
    assert page["modes"]["countCheck"]["proved"] is True
