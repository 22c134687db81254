"""Eigenproblems K x = w^2 M x an engineer meets, built with NumPy and
written by the test file builder (zelwrite eigenproblem), for the modes
tests and benchmarks: 3D frames of beam elements (6 DOFs a node), lattices
of point masses and springs (3 DOFs a node), point masses without
stiffness, and whole free bodies."""
import struct
import subprocess
from dataclasses import dataclass, field
from typing import Optional

import numpy as np
import scipy.sparse


@dataclass
class Pair:
    k: object                      # dense ndarray or scipy.sparse matrix
    m: object
    nodes: Optional[np.ndarray] = None      # (c, 3)
    dof_node: Optional[np.ndarray] = None   # (n,), 0-based
    dof_component: Optional[np.ndarray] = None  # (n,), 1..6
    name: str = ""
    notes: dict = field(default_factory=dict)

    @property
    def order(self):
        return self.k.shape[0]

    def dense(self):
        k = self.k.toarray() if scipy.sparse.issparse(self.k) else np.asarray(self.k)
        m = self.m.toarray() if scipy.sparse.issparse(self.m) else np.asarray(self.m)
        return k, m


def write(pair, path, zelwrite, block_rows=256):
    """Streams the pair to zelwrite eigenproblem, a block of rows at a time."""
    n = pair.order
    process = subprocess.Popen([zelwrite, "eigenproblem", str(path), "-"], stdin=subprocess.PIPE)
    out = process.stdin
    nodes = 0 if pair.nodes is None else len(pair.nodes)
    out.write(struct.pack("<qq", n, nodes))
    if nodes:
        out.write(np.ascontiguousarray(pair.nodes, dtype="<f8").tobytes())
        out.write(np.ascontiguousarray(pair.dof_node, dtype="<i8").tobytes())
        out.write(np.ascontiguousarray(pair.dof_component, dtype="<i8").tobytes())
    for matrix in (pair.m, pair.k):
        sparse = scipy.sparse.csr_matrix(matrix) if scipy.sparse.issparse(matrix) else None
        for first in range(0, n, block_rows):
            rows = sparse[first:first + block_rows].toarray() if sparse is not None else np.asarray(
                matrix[first:first + block_rows])
            out.write(np.ascontiguousarray(rows, dtype="<f8").tobytes())
    out.close()
    if process.wait() != 0:
        raise RuntimeError(f"zelwrite eigenproblem {path} failed")
    return path


def frame_element(length, e=210e9, g=81e9, area=1e-3, iy=1e-7, iz=2e-7, j=3e-7, rho=7850.0, mass="consistent",
                  rotary=None):
    """Stiffness and mass of a 3D beam element along x (12 x 12, DOF order
    u, v, w, rx, ry, rz at each end)."""
    L = length
    k = np.zeros((12, 12))
    def put(indices, block):
        for a, ia in enumerate(indices):
            for b, ib in enumerate(indices):
                k[ia, ib] += block[a][b]
    put([0, 6], np.array([[1, -1], [-1, 1]]) * e * area / L)
    put([3, 9], np.array([[1, -1], [-1, 1]]) * g * j / L)
    def bending(ei, sign):
        s = sign
        return ei / L**3 * np.array([[12, s * 6 * L, -12, s * 6 * L],
                                     [s * 6 * L, 4 * L * L, -s * 6 * L, 2 * L * L],
                                     [-12, -s * 6 * L, 12, -s * 6 * L],
                                     [s * 6 * L, 2 * L * L, -s * 6 * L, 4 * L * L]])
    put([1, 5, 7, 11], bending(e * iz, 1))
    put([2, 4, 8, 10], bending(e * iy, -1))
    m = np.zeros((12, 12))
    total = rho * area * L
    if mass == "consistent":
        def mput(indices, block):
            for a, ia in enumerate(indices):
                for b, ib in enumerate(indices):
                    m[ia, ib] += block[a][b]
        mput([0, 6], total / 6 * np.array([[2, 1], [1, 2]]))
        mput([3, 9], rho * j * L / 6 * np.array([[2, 1], [1, 2]]))
        def cm(sign):
            s = sign
            return total / 420 * np.array([[156, s * 22 * L, 54, -s * 13 * L],
                                           [s * 22 * L, 4 * L * L, s * 13 * L, -3 * L * L],
                                           [54, s * 13 * L, 156, -s * 22 * L],
                                           [-s * 13 * L, -3 * L * L, -s * 22 * L, 4 * L * L]])
        mput([1, 5, 7, 11], cm(1))
        mput([2, 4, 8, 10], cm(-1))
    else:
        # Lumped: half the mass at each end; rotary inertia as given (0:
        # massless rotations).
        inertia = total * L * L / 50 if rotary is None else rotary
        for end in (0, 6):
            for d in range(3):
                m[end + d, end + d] = total / 2
            for d in range(3, 6):
                m[end + d, end + d] = inertia
    return k, m


def frame(elements, length=1.0, clamped=True, mass="consistent", rotary=None, axis_offset=(0.0, 0.0, 0.0)):
    """A straight beam of `elements` frame elements along x: clamped at x = 0
    (its six DOFs removed) or free-free."""
    nodes = elements + 1
    n = 6 * nodes
    h = length / elements
    ke, me = frame_element(h, mass=mass, rotary=rotary)
    rows, cols, kv, mv = [], [], [], []
    for el in range(elements):
        dofs = np.arange(6 * el, 6 * el + 12)
        rr, cc = np.meshgrid(dofs, dofs, indexing="ij")
        rows.append(rr.ravel()), cols.append(cc.ravel()), kv.append(ke.ravel()), mv.append(me.ravel())
    rows, cols = np.concatenate(rows), np.concatenate(cols)
    k = scipy.sparse.coo_matrix((np.concatenate(kv), (rows, cols)), shape=(n, n)).tocsr()
    m = scipy.sparse.coo_matrix((np.concatenate(mv), (rows, cols)), shape=(n, n)).tocsr()
    xyz = np.column_stack([np.linspace(0, length, nodes), np.zeros(nodes), np.zeros(nodes)]) + np.asarray(axis_offset)
    keep = np.arange(6 if clamped else 0, n)
    k, m = k[keep][:, keep], m[keep][:, keep]
    dof_node = (keep // 6).astype(np.int64)
    dof_component = (keep % 6 + 1).astype(np.int64)
    # Clamped: the first node keeps no DOF but stays in the node list.
    return Pair(symmetric(k), symmetric(m), xyz, dof_node, dof_component,
                name=f"{'cantilever' if clamped else 'free-free beam'} {elements} elements, {mass} mass")


def frame_lattice(nx, ny, nz, spacing=0.25, offset=(0.0, 0.0, 0.0)):
    """A free 3D frame: beam elements along every edge of an nx x ny x nz
    grid of nodes, 6 DOFs a node; its zero modes are the 6 rigid-body
    motions."""
    count = nx * ny * nz
    index = np.arange(count).reshape(nx, ny, nz)
    xyz = spacing * np.stack(np.meshgrid(np.arange(nx), np.arange(ny), np.arange(nz), indexing="ij"),
                             axis=-1).reshape(-1, 3).astype(float) + np.asarray(offset)
    ke, me = frame_element(spacing)
    # The element's own axes (x along it) in the frame's: right-handed.
    axes = [np.eye(3), np.array([[0, 1, 0], [0, 0, 1], [1, 0, 0]]), np.array([[0, 0, 1], [1, 0, 0], [0, 1, 0]])]
    rows, cols, kv, mv = [], [], [], []
    for axis, (a, b) in enumerate([(index[:-1], index[1:]), (index[:, :-1], index[:, 1:]),
                                   (index[:, :, :-1], index[:, :, 1:])]):
        t = np.kron(np.eye(4), axes[axis])
        kg, mg = t.T @ ke @ t, t.T @ me @ t
        for first, second in zip(a.ravel(), b.ravel()):
            dofs = np.concatenate([6 * first + np.arange(6), 6 * second + np.arange(6)])
            rr, cc = np.meshgrid(dofs, dofs, indexing="ij")
            rows.append(rr.ravel()), cols.append(cc.ravel()), kv.append(kg.ravel()), mv.append(mg.ravel())
    n = 6 * count
    rows, cols = np.concatenate(rows), np.concatenate(cols)
    k = scipy.sparse.coo_matrix((np.concatenate(kv), (rows, cols)), shape=(n, n)).tocsr()
    m = scipy.sparse.coo_matrix((np.concatenate(mv), (rows, cols)), shape=(n, n)).tocsr()
    return Pair(symmetric(k), symmetric(m), xyz, np.repeat(np.arange(count), 6), np.tile(np.arange(1, 7), count),
                name=f"free frame {nx}x{ny}x{nz}")


def symmetric(a):
    a = scipy.sparse.csr_matrix(a)
    return ((a + a.T) * 0.5).tocsr()


def lattice(nx, ny, nz, spring=1.0, mass=1.0, free=True, springs_per_direction=(1.0, 1.0, 1.0), masses=None):
    """A cubic lattice of point masses joined by springs between neighbours,
    each spring acting in every direction alike (3 DOFs a node): equal
    springs and masses on a cube give eigenvalues of high multiplicity.
    free: no supports (3 zero modes; with rotational springs absent the
    rotations are not zero modes). Otherwise the lattice is grounded by a
    spring at every node of the plane x = 0."""
    count = nx * ny * nz
    index = np.arange(count).reshape(nx, ny, nz)
    xyz = np.stack(np.meshgrid(np.arange(nx), np.arange(ny), np.arange(nz), indexing="ij"), axis=-1).reshape(-1, 3)
    pairs = []
    for axis, (a, b) in enumerate([(index[:-1], index[1:]), (index[:, :-1], index[:, 1:]), (index[:, :, :-1], index[:, :, 1:])]):
        pairs.append((a.ravel(), b.ravel(), springs_per_direction[axis]))
    n = 3 * count
    rows, cols, vals = [], [], []
    for a, b, s in pairs:
        for d in range(3):
            ia, ib = 3 * a + d, 3 * b + d
            rows += [ia, ib, ia, ib]
            cols += [ia, ib, ib, ia]
            vals += [np.full(len(ia), spring * s), np.full(len(ia), spring * s), np.full(len(ia), -spring * s),
                     np.full(len(ia), -spring * s)]
    k = scipy.sparse.coo_matrix((np.concatenate(vals), (np.concatenate(rows), np.concatenate(cols))), shape=(n, n)).tocsr()
    if not free:
        ground = np.zeros(n)
        ground[3 * index[0].ravel()[:, None] + np.arange(3)] = spring
        k = k + scipy.sparse.diags(ground)
    m = scipy.sparse.diags(np.repeat(np.full(count, mass) if masses is None else masses, 3)).tocsr()
    dof_node = np.repeat(np.arange(count), 3)
    dof_component = np.tile([1, 2, 3], count)
    return Pair(symmetric(k), symmetric(m), xyz.astype(float), dof_node, dof_component,
                name=f"{'free' if free else 'grounded'} lattice {nx}x{ny}x{nz}")


def block_diagonal(*pairs, name=""):
    """Several bodies side by side, unconnected."""
    k = scipy.sparse.block_diag([p.k for p in pairs]).tocsr()
    m = scipy.sparse.block_diag([p.m for p in pairs]).tocsr()
    offset, nodes, dof_node, comps = 0, [], [], []
    for p in pairs:
        nodes.append(p.nodes)
        dof_node.append(p.dof_node + offset)
        comps.append(p.dof_component)
        offset += len(p.nodes)
    return Pair(k, m, np.vstack(nodes), np.concatenate(dof_node), np.concatenate(comps), name=name)


def chain(nodes, seed=0):
    """A free chain of point masses joined by springs along x, y and z apart
    (3 DOFs a node, lumped mass): distinct elastic modes, 3 zero modes."""
    rng = np.random.default_rng(seed)
    n = 3 * nodes
    diag, off = np.zeros(n), np.zeros(n - 3)
    for d, base in enumerate((1e4, 1.7e4, 2.9e4)):
        s = base * (1 + 0.3 * np.cos(np.arange(nodes - 1)))
        off[d::3] = -s
        diag[d:n - 3:3] += s
        diag[d + 3::3] += s
    k = scipy.sparse.diags([diag, off, off], [0, 3, -3]).tocsr()
    m = scipy.sparse.diags(np.repeat(1.0 + 0.5 * rng.random(nodes), 3)).tocsr()
    xyz = np.column_stack([np.arange(nodes) * 0.1, np.zeros(nodes), np.zeros(nodes)])
    return Pair(k, m, xyz, np.repeat(np.arange(nodes), 3), np.tile([1, 2, 3], nodes), name=f"chain of {nodes}")
