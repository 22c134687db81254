"""Read classic Movra 8.x ".zel" files into NumPy arrays.

>>> import zelclassic
>>> with zelclassic.open("beam.zel") as f:
...     stiffness = f.matrix(3)

Every array is a view of the record the reader handed out, with no copy; the
array keeps that record alive, so it stays valid after the file is closed.
Reads release the GIL, so several threads may read several files at once,
and the datasets of one file too.

Texts of the file (the title, set names) are bytes of no recorded encoding:
each is given as ``str`` (as it is when it is UTF-8, otherwise with U+FFFD
for what is not, as zeldump's JSON and HDF5 outputs give it) and as the
original ``bytes`` beside it. Paths go through the file system encoding
(:func:`os.fsencode`), so any path the system holds opens.

Exceptions: :class:`NotAvailable` (a :class:`LookupError`) for a part the
file does not hold or is too old for, :class:`ReadError` (an
:class:`OSError`) for a read that fails, with the library's message as its
text, and :class:`ValueError` for any use of a closed file. A file that
cannot be opened for a reason of the system's raises a :class:`ReadError`
that is also the matching :class:`OSError` subclass
(:class:`FileNotFoundError`, :class:`IsADirectoryError`,
:class:`PermissionError`), with ``errno``, ``strerror`` and ``filename``. The library's
notes go to the :mod:`logging` logger ``"zelclassic"`` (level INFO for a
file too old for a part, DEBUG for the opening note).
"""
from __future__ import annotations

import builtins
import collections.abc
import errno as _errno
import os
import operator
import stat
import threading
import warnings
import weakref
from typing import Any, Dict, Iterator, List, NamedTuple, Optional, Tuple, Union

import numpy

from . import _core
from ._core import NODE_CLASS_LEGEND, NotAvailable, ReadError

#: The version of zelClassic this package belongs to.
__version__: str = _core.__version__
from .dataset import Dataset, IndexEntry
from . import dataset as _dataset

__all__ = [
    "open",
    "load",
    "File",
    "Dataset",
    "Item",
    "Geometry",
    "Recovery",
    "GeoStiff",
    "Metadata",
    "Mesh",
    "Modes",
    "NodeSet",
    "NotAvailable",
    "ReadError",
    "BEAM_MODEL_TYPE",
    "NODE_CLASS_LEGEND",
]

#: The model type of Trabex beam models, whose geometry, recovery data and
#: matrices 2 and 3 the library hands out reduced to the independent nodes.
BEAM_MODEL_TYPE = 10

_UINT64_END = 1 << 64
_INT64_MIN, _INT64_END = -(1 << 63), 1 << 63

# Items that name sections rather than matrices, with the reader of each, and
# the items read as integers: as the inspector zeldump names them.
_SECTION_ITEMS = {
    1: ("FE substructure", "geometry"),
    4: ("geometric stiffening", "geo_stiff"),
    8: ("metadata", "metadata"),
    45: ("recovery data", "recovery"),
    46: ("node sets", "node_sets"),
}
_LAST_ITEM = 46
_OPEN_FILES = b"/proc/self/fd"  # Linux: each open file by its descriptor, the same file however the path changed
_INT64 = numpy.dtype(numpy.int64)
_FLOAT64 = numpy.dtype(numpy.float64)


class Item(NamedTuple):
    """One part the file holds, as :meth:`File.contents` lists it.

    ``kind`` is ``"double"`` or ``"int"`` for a matrix (:meth:`File.matrix`
    reads it as that kind by default), otherwise the section:
    ``"FE substructure"``, ``"geometric stiffening"``, ``"metadata"``,
    ``"recovery data"`` or ``"node sets"``. ``shape`` is the matrix's shape;
    for a section, the shape of its main array (coordinates, entries,
    recovery matrix, number of sets; ``()`` for the metadata). It is
    ``None`` for a part that is in the file but fails to read. ``dtype`` is
    the NumPy dtype of a matrix (``int64`` or ``float64``), ``None`` for a
    section.
    """

    item: int
    kind: str
    shape: Optional[Tuple[int, ...]]
    dtype: Optional[numpy.dtype] = None


def _alias(field: str, old: str) -> property:
    def read(self: Any) -> numpy.ndarray:
        warnings.warn(f"{old} is now called {field}; the old name goes in the next version",
                      DeprecationWarning, stacklevel=2)
        return getattr(self, field)

    return property(read, doc=f"The former name of :attr:`{field}` (deprecated).")


class Geometry(NamedTuple):
    """FE nodes and their degrees of freedom (beam models: the independent nodes).

    The two per-DOF tables say, for every DOF, which node it belongs to
    (``dof_node_ids``) and which of the node's DOFs it is (``dof_numbers``:
    1 to 3 the translations along x, y, z, 4 to 6 the rotations, in the
    example files and in beam models). Their former names ``dof_map_a``
    (``dof_numbers``) and ``dof_map_b`` (``dof_node_ids``) still work, with
    a :class:`DeprecationWarning`.
    """

    node_ids: numpy.ndarray
    coordinates: numpy.ndarray
    dof_numbers: numpy.ndarray
    dof_node_ids: numpy.ndarray
    dof_count: int

    dof_map_a = _alias("dof_numbers", "dof_map_a")
    dof_map_b = _alias("dof_node_ids", "dof_map_b")


class Recovery(NamedTuple):
    """Displacement recovery data: the recovered nodes and the recovery matrix."""

    geometry: Geometry
    matrix: numpy.ndarray


class GeoStiff(NamedTuple):
    """The entries of the geometric stiffening section, one per index."""

    index_a: numpy.ndarray
    index_b: numpy.ndarray
    values: numpy.ndarray
    index_c: numpy.ndarray


class Metadata(NamedTuple):
    """The model type and the title of the file."""

    model_type: int
    title: str
    title_bytes: bytes


class NodeSet(NamedTuple):
    """One node set of the file: its name and node numbers."""

    name: str
    nodes: numpy.ndarray
    name_bytes: bytes


class Mesh(NamedTuple):
    """The model as a VTK unstructured grid: the FE nodes as vertex cells
    (beam models: the independent nodes, then the dependent ones), then the
    CAD nodes with the CAD elements (lines, triangles, quads).

    The cells of ``offsets[i]`` to ``offsets[i + 1]`` of ``connectivity``
    are the point indices of cell ``i``; ``cell_types`` are VTK's cell types
    (1 vertex, 3 line, 5 triangle, 9 quad). This is what ``zeldump --vtk``
    writes, array for array.
    """

    points: numpy.ndarray
    cell_types: numpy.ndarray
    connectivity: numpy.ndarray
    offsets: numpy.ndarray
    node_ids: numpy.ndarray
    node_class: numpy.ndarray
    fe_node_count: int
    node_sets: List[Tuple[str, numpy.ndarray]]


class Modes(NamedTuple):
    """Natural modes of K x = w^2 M x: the rigid-body modes, then the lowest elastic ones."""

    frequencies: numpy.ndarray
    shapes: numpy.ndarray
    eigenvalues: numpy.ndarray
    rigid_body_modes: int
    rigid_body_shapes: numpy.ndarray
    solver: str
    requested_modes: int = 0
    finite_modes: int = 0
    infinite_modes: int = 0
    all_finite_modes: bool = False
    count_check: Optional[Dict[str, Any]] = None
    directions: Optional[List[str]] = None
    total_mass: Optional[numpy.ndarray] = None
    rigid_body_mass_share: Optional[numpy.ndarray] = None
    participation_factors: Optional[numpy.ndarray] = None
    effective_masses: Optional[numpy.ndarray] = None
    cumulative_mass_share: Optional[numpy.ndarray] = None
    solver_steps: Optional[List[str]] = None


# Field documentation of the result tuples.
Item.item.__doc__ = 'The item number, 1 to 46.'
Item.kind.__doc__ = '"double" or "int" for a matrix, otherwise the section the item names.'
Item.shape.__doc__ = 'The shape of the part, or None when it fails to read.'
Geometry.node_ids.__doc__ = 'Node numbers, ``int64``, shape ``(N,)``.'
Geometry.coordinates.__doc__ = 'x, y, z of each node, ``float64``, shape ``(N, 3)``.'
Geometry.dof_numbers.__doc__ = 'Which DOF of its node each DOF is, ``int64``, shape ``(dof_count,)``.'
Geometry.dof_node_ids.__doc__ = 'The node number each DOF belongs to, ``int64``, shape ``(dof_count,)``.'
Geometry.dof_count.__doc__ = 'Number of degrees of freedom.'
Recovery.geometry.__doc__ = 'The nodes whose displacements the matrix recovers.'
Recovery.matrix.__doc__ = 'The recovery matrix, ``float64``, one row per recovered DOF.'
GeoStiff.index_a.__doc__ = '``int64``, shape ``(entries,)``.'
GeoStiff.index_b.__doc__ = '``int64``, shape ``(entries,)``.'
GeoStiff.values.__doc__ = '``float64``, shape ``(entries,)``.'
GeoStiff.index_c.__doc__ = '``int64``, shape ``(entries,)``.'
Metadata.model_type.__doc__ = 'The model kind; :data:`BEAM_MODEL_TYPE` marks a beam model.'
Modes.frequencies.__doc__ = 'The elastic natural frequencies in Hz, ascending, ``float64``, shape ``(n,)``.'
Modes.shapes.__doc__ = 'Their mode shapes as columns, M-orthonormal, ``float64``, shape ``(order, n)``.'
Modes.eigenvalues.__doc__ = 'Their w^2 = (2 pi f)^2, ``float64``, shape ``(n,)``.'
Modes.rigid_body_modes.__doc__ = 'How many modes of (numerically) zero frequency came before them.'
Modes.rigid_body_shapes.__doc__ = 'The rigid-body modes as columns, shape ``(order, rigid_body_modes)``.'
Modes.solver.__doc__ = '``"dense"`` (every mode computed) or ``"shift-invert"`` (Lanczos, the lowest only).'
Modes.requested_modes.__doc__ = 'The n asked for.'
Modes.finite_modes.__doc__ = 'The order less the massless DOFs: how many finite modes the pair has.'
Modes.infinite_modes.__doc__ = 'The massless DOFs, whose infinite modes are left out.'
Modes.all_finite_modes.__doc__ = 'Whether n reached every finite mode (then all of them are given).'
Modes.count_check.__doc__ = ('The proof of the count, as ``zeldump --modes --json`` gives it: ``proved``, ``method`` '
                             '(``"sturm"``), ``shift``, ``countBelowShift``, ``rigidGapShift``, ``countBelowRigidGap``.')
Modes.directions.__doc__ = 'The rigid-body directions ``Tx Ty Tz Rx Ry Rz`` (None without node geometry for every DOF).'
Modes.total_mass.__doc__ = 'r^T M r for each direction\'s rigid-body vector r, shape ``(6,)``.'
Modes.rigid_body_mass_share.__doc__ = 'The share of the total mass the rigid-body modes carry, shape ``(6,)``.'
Modes.participation_factors.__doc__ = 'phi^T M r of each elastic mode and direction, shape ``(n, 6)``.'
Modes.effective_masses.__doc__ = 'Their squares, the effective masses, shape ``(n, 6)``.'
Modes.cumulative_mass_share.__doc__ = ('The running share of the total mass, the rigid-body modes\' share included, '
                                       'shape ``(n, 6)``.')
Modes.solver_steps.__doc__ = ('What the solver did beyond its plain path (shift moves, searches for missed modes, '
                              'refinement), as ``zeldump --modes --json`` gives it in ``solverSteps``.')
Metadata.title.__doc__ = 'The title as text: as stored when it is UTF-8, else with U+FFFD for what is not.'
Metadata.title_bytes.__doc__ = 'The title as the file stores it.'
NodeSet.name.__doc__ = 'The name as text: as stored when it is UTF-8, else with U+FFFD for what is not.'
NodeSet.nodes.__doc__ = 'Node numbers, ``int64``, shape ``(count,)``.'
NodeSet.name_bytes.__doc__ = 'The name as the file stores it (it may be empty, and several sets may share it).'
Item.dtype.__doc__ = 'The NumPy dtype of a matrix item, None for a section.'
Mesh.points.__doc__ = 'x, y, z of each point, ``float64``, shape ``(points, 3)``.'
Mesh.cell_types.__doc__ = 'VTK cell type of each cell, ``uint8``.'
Mesh.connectivity.__doc__ = 'Point indices of all cells, one cell after the other, ``int64``.'
Mesh.offsets.__doc__ = 'Where each cell starts in ``connectivity``, one entry more than cells, ``int64``.'
Mesh.node_ids.__doc__ = 'Node number of each point, ``int64``.'
Mesh.node_class.__doc__ = 'Node class of each point (:data:`NODE_CLASS_LEGEND`), ``int32``.'
Mesh.fe_node_count.__doc__ = 'How many of the points (the first ones) are FE nodes.'
Mesh.node_sets.__doc__ = '(set name, ``bool`` array over the points) for each node set, in file order.'

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def open(path: PathLike) -> "File":  # noqa: A001 - the name h5py and io use
    """Open the classic file at ``path`` (a ``str``, ``bytes`` or :class:`os.PathLike`).

    Only paths ending in ``.zel`` (any case) are classic files. Raises
    :class:`ReadError` with the library's message when the file cannot be
    opened or is not a classic file.
    """
    return File(path)


class File(collections.abc.Mapping):
    """An open classic file; a context manager that closes it on exit.

    Every read method returns new arrays that own what they hold; they stay
    valid after :meth:`close`. Any use of a closed file but :attr:`path`,
    :attr:`closed` and :meth:`close` raises :class:`ValueError`.

    The file is also a read-only mapping of its matrix items, as an h5py file
    is of its datasets: ``keys()``, ``in``, ``len`` and iteration cover the
    matrix items the file holds, ``f[item]`` is a lazy :class:`Dataset`, and
    ``items()`` gives ``(item, dataset)`` pairs, as h5py's ``File.items()``
    does. :meth:`contents` lists every part, sections included.
    """

    def __init__(self, path: PathLike) -> None:
        raw = os.fsencode(os.fspath(path))
        if b"\0" in raw:
            raise ValueError("embedded null byte")
        self._path = os.fsdecode(raw)
        status = _check_readable(raw, self._path)
        # What a pickled dataset names: the file itself, wherever it is unpickled.
        self._absolute_path = raw if os.path.isabs(raw) else os.path.join(os.getcwdb(), raw)
        self._identity = _identity(status)
        # The library takes only paths ending in .zel and says nothing of others.
        if not raw.lower().endswith(b".zel"):
            raise _error(ReadError, f"Only paths ending in .zel are classic files: {self._path}", self._path)
        self._handle = _core.Handle(raw)
        # Held open so that the index reads the file the handle holds, even
        # once the path names another, and so that a rewrite is seen.
        self._watched = _HeldFile(raw) if stat.S_ISREG(status.st_mode) else None
        self._raw_path = raw
        self._index: Optional["_core.Index"] = None
        self._index_opening = threading.Lock()  # one index however many threads ask for it first
        self._entries: Optional[List[IndexEntry]] = None
        self._contents: Optional[List[Item]] = None
        if self._watched is not None:
            held = self._watched.identity()
            if held != self._identity:
                self.close()
                raise _changed(self._path, "The file was replaced while it was opened", self._identity, held)

    def __enter__(self) -> "File":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<zelclassic.File {self._path!r} ({state})>"

    def close(self) -> None:
        """Close the file. Arrays read before stay valid; closing twice does nothing."""
        self._handle.close()
        if self._index is not None:
            self._index.close()
        if self._watched is not None:
            self._watched.close()

    def _check_unchanged(self) -> None:
        """Raises when the file was rewritten since it was opened: the datasets'
        shapes and places are those of the file as it was."""
        if self._watched is None or self._watched.closed:
            return
        now = self._watched.identity()
        if now != self._identity:
            raise _changed(self._path, "The file was rewritten since it was opened", self._identity, now)

    def _open_index(self) -> "_core.Index":
        self._open_handle()
        with self._index_opening:
            if self._index is None:
                where = self._index_path()
                index = _core.Index(where, self._raw_path)
                if where == self._raw_path and self._watched is not None:
                    # Opened by the path: only good while the path names the file opened.
                    now = _identity(os.stat(self._raw_path))
                    if now != self._identity:
                        index.close()
                        raise _changed(self._path, "The path names another file than the one opened",
                                       self._identity, now)
                self._index = index
        return self._index

    def _index_path(self) -> bytes:
        """Where the index opens the file: the file held open, where the system names it by its descriptor."""
        if self._watched is not None and os.path.isdir(_OPEN_FILES):
            return os.path.join(_OPEN_FILES, str(self._watched.descriptor).encode())
        return self._raw_path

    def _index_entries(self) -> List[IndexEntry]:
        self._open_handle()
        if self._entries is None:
            self._entries = [IndexEntry(fields) for fields in self._open_index().entries()]
        return self._entries

    def _matrix_entry(self, item: object) -> IndexEntry:
        self._open_handle()
        try:
            number = operator.index(item)  # type: ignore[arg-type]
        except TypeError:
            raise KeyError(item) from None
        if not 0 <= number <= _LAST_ITEM:
            raise KeyError(item)
        entry = self._index_entries()[number]
        if not entry.is_matrix or entry.state != _dataset.PRESENT:
            raise KeyError(item)
        return entry

    def __getitem__(self, item: int) -> Dataset:
        """The lazy dataset of a matrix item the file holds; :class:`KeyError` for any other."""
        return Dataset(self, self._matrix_entry(item))

    def __iter__(self) -> Iterator[int]:
        return iter(self.keys())

    def __len__(self) -> int:
        return len(self.keys())

    def __contains__(self, item: object) -> bool:
        try:
            self._matrix_entry(item)
        except KeyError:
            return False
        return True

    def keys(self) -> List[int]:  # type: ignore[override]
        """The matrix items the file holds, ascending."""
        return [e.item for e in self._index_entries() if e.is_matrix and e.state == _dataset.PRESENT]

    def values(self) -> List[Dataset]:  # type: ignore[override]
        """The datasets of :meth:`keys`."""
        return [self[item] for item in self.keys()]

    def get(self, item: int, default: object = None) -> object:
        return self[item] if item in self else default

    @property
    def closed(self) -> bool:
        """Whether the file is closed."""
        return self._handle.closed

    @property
    def path(self) -> str:
        """The path the file was opened from."""
        return self._path

    def _open_handle(self) -> "_core.Handle":
        if self._handle.closed:
            raise ValueError("I/O operation on closed file.")
        return self._handle

    @property
    def format_stamp(self) -> int:
        """The format stamp of the file (the integer at byte 28)."""
        return self._open_handle().format_stamp

    @property
    def file_version(self) -> int:
        """The file version (the integer at byte 56; 0 in a file that ends before it)."""
        return self._open_handle().file_version

    def metadata(self) -> Metadata:
        """The model type and title. Raises :class:`NotAvailable` without a metadata section."""
        model_type, title_bytes, title = self._handle.metadata()
        return Metadata(model_type, title, title_bytes)

    @property
    def model_type(self) -> int:
        """The model kind of the metadata (:class:`NotAvailable` without metadata)."""
        return self.metadata().model_type

    @property
    def title(self) -> str:
        """The title of the metadata (:class:`NotAvailable` without metadata)."""
        return self.metadata().title

    @property
    def is_beam(self) -> bool:
        """Whether the file is a beam model (False when it has no metadata)."""
        try:
            return self.model_type == BEAM_MODEL_TYPE
        except NotAvailable:
            return False

    def matrix(self, item: int, dtype: "Optional[numpy.typing.DTypeLike]" = None, offset: int = 0) -> numpy.ndarray:
        """The dense matrix of ``item`` as a C-contiguous array of its shape.

        The dtype is the item's kind unless given: ``int64`` for the CAD
        lists 19, 21 and 22, ``float64`` for every other item. ``dtype=int``
        or ``float`` asks for a kind; asking for the other kind of an item
        whose kind the reader fixes (19 to 22, and items 2, 3 and 26 of a
        beam model) raises :class:`TypeError` naming that kind. A nonzero
        ``offset`` reads the double matrix at that byte position of the file
        instead of the item's own section. Beam models give items 2 and 3
        reduced to the independent nodes, as the library does. The array is
        a view of the library's record, which it owns.
        """
        item = operator.index(item)
        offset = operator.index(offset)
        if dtype is not None:
            kind = numpy.dtype(dtype)
            if kind not in (_FLOAT64, _INT64):
                raise TypeError(f"dtype must be float (float64) or int (int64), not {kind}")
        if not _INT64_MIN <= offset < _INT64_END:
            raise ValueError(f"offset {offset} is not a 64-bit file position")
        handle = self._open_handle()
        if not 0 <= item < _UINT64_END:
            raise _error(NotAvailable, f"item {item} is not in the file", self._path)
        if dtype is None:
            kind = _INT64 if offset == 0 and _core.is_integer_item(item) else _FLOAT64
        elif item <= _LAST_ITEM:
            conflict = _core.item_kind_conflict(item, self.is_beam, kind == _INT64)
            if conflict:
                raise TypeError(f"{conflict}, not {kind}")
        if kind == _INT64:
            if offset != 0:
                raise ValueError("an integer matrix is read by its item only: offset must be 0")
            return handle.matrix_int(item)
        return handle.matrix_double(item, offset)

    def geometry(self) -> Geometry:
        """The FE substructure: node ids, coordinates ``(N, 3)``, both DOF maps, DOF count.

        Beam models give their independent nodes with six DOFs each.
        """
        return _geometry(self._handle.geometry())

    def recovery(self) -> Recovery:
        """The displacement recovery data: its geometry and its matrix.

        Beam models give their dependent nodes and their coupling rows.
        """
        geometry, matrix = self._handle.recovery()
        return Recovery(_geometry(geometry), matrix)

    def node_sets(self) -> List[NodeSet]:
        """Every node set in file order, sets of the same or an empty name included."""
        return [NodeSet(name, nodes, name_bytes) for name_bytes, name, nodes in self._handle.node_sets()]

    def node_sets_by_name(self) -> Dict[str, List[NodeSet]]:
        """The node sets by name: each name (in order of first appearance) to all of its sets, in file order.

        A file may give several sets one name; they all appear in its list.
        """
        by_name: Dict[str, List[NodeSet]] = {}
        for node_set in self.node_sets():
            by_name.setdefault(node_set.name, []).append(node_set)
        return by_name

    def geo_stiff(self) -> GeoStiff:
        """The entries of the geometric stiffening section as four columns."""
        return GeoStiff(*self._handle.geo_stiff())

    def mesh(self) -> Mesh:
        """The model as a VTK unstructured grid (see :class:`Mesh`), with the
        membership of the points in each node set.

        Parts the file does not hold are left out (a file without CAD data
        gives the FE nodes alone); a part that fails raises
        :class:`ReadError`.
        """
        points, types, connectivity, offsets, ids, classes, fe_nodes, sets = self._open_handle().mesh()
        members = [(name, member.astype(bool)) for name, member in sets]
        return Mesh(points, types, connectivity, offsets, ids, classes, fe_nodes, members)

    def modes(self, n: int = 12, mass: int = 2, stiffness: int = 3) -> Modes:
        """The lowest ``n`` elastic natural modes of the stiffness and mass items, and the rigid-body modes.

        The same solver as ``zeldump --modes``. Raises ``ValueError`` with the
        reason when the pair has no modes (not square of one order, not
        symmetric, or a mass that is not positive definite), and the read
        errors of :meth:`matrix`.
        """
        if isinstance(n, bool) or not isinstance(n, (int, numpy.integer)):
            raise TypeError(f"n must be a whole number, not {type(n).__name__}")
        if n < 1:
            raise ValueError(f"n must be at least 1, not {n}")
        # More than any order asks for every finite mode.
        found = self._handle.modes(min(int(n), 2**63 - 1), mass, stiffness)
        rigid, shapes = found["rigidBodyModes"], found["shapes"]
        return Modes(found["frequencies"][rigid:], shapes[:, rigid:], found["eigenvalues"][rigid:], rigid,
                     shapes[:, :rigid], found["method"], found["requestedModes"], found["finiteModes"],
                     found["infiniteModes"], found["allFiniteModes"], found["countCheck"], found.get("directions"),
                     found.get("totalMass"), found.get("rigidBodyMassShare"), found.get("participationFactors"),
                     found.get("effectiveMasses"), found.get("cumulativeMassShare"), found["solverSteps"])

    def contents(self) -> List[Item]:
        """What the file holds, item by item, in item order (as zeldump's summary lists it).

        From the file's index: no value is read. Parts that fail to read are
        listed with ``shape`` None.
        """
        self._open_handle()
        if self._contents is None:
            self._contents = [found for found in map(self._listed, self._index_entries()) if found]
        return list(self._contents)

    def _everything(self) -> Dict[str, Any]:
        everything: Dict[str, Any] = {"format_stamp": self.format_stamp, "file_version": self.file_version}
        beam = False
        meta = _if_present(self.metadata)
        if meta:
            beam = meta.model_type == BEAM_MODEL_TYPE
            everything.update(title=meta.title, model_type=meta.model_type, beam_model=int(beam))
        geometry = _if_present(self.geometry)
        if geometry:
            everything["fe_geometry"] = _nodes(geometry)
        recovery = _if_present(self.recovery)
        if recovery:
            everything["recovery"] = dict(_nodes(recovery.geometry), matrix=recovery.matrix)
        sets = _if_present(self.node_sets)
        if sets is not None:
            numbers = [node_set.nodes for node_set in sets]
            everything["node_sets"] = {
                "names": [node_set.name for node_set in sets],
                "node_counts": numpy.array([len(nodes) for nodes in numbers], dtype=numpy.int64),
                "node_ids": numpy.concatenate(numbers) if numbers else numpy.empty(0, numpy.int64)}
        entries = _if_present(self.geo_stiff)
        if entries:
            everything["geostiff"] = entries._asdict()
        for item in range(_LAST_ITEM + 1):
            if _core.is_matrix_item(item):
                value = _if_present(lambda: self.matrix(item))
                if value is not None:
                    everything[f"item_{item}"] = value
        if beam:
            everything["reduction"] = _core.BEAM_REDUCTION
            everything["notes"] = {name: text for name, text in _core.BEAM_NOTES.items() if name in everything}
        return everything

    @staticmethod
    def _listed(entry: IndexEntry) -> Optional[Item]:
        item = entry.item
        if entry.state not in (_dataset.PRESENT, _dataset.FAILED):
            return None
        dtype = None
        if item in _SECTION_ITEMS:
            kind = _SECTION_ITEMS[item][0]
            shapes = {1: (entry.nodes, 3), 4: (entry.entries,), 8: (), 45: (entry.rows, entry.columns),
                      46: (entry.entries,)}
            shape: Optional[Tuple[int, ...]] = shapes[item]
        elif _core.is_matrix_item(item):
            dtype = _INT64 if _core.is_integer_item(item) else _FLOAT64
            kind = "int" if dtype == _INT64 else "double"
            shape = (entry.rows, entry.columns)
        else:
            return None
        return Item(item, kind, shape if entry.state == _dataset.PRESENT else None, dtype)


def load(path: PathLike) -> Dict[str, Any]:
    """Everything the file holds, as a dict of the names ``zeldump --convert``
    gives a ``.mat`` file (what :func:`scipy.io.loadmat` returns for it):

    ``format_stamp``, ``file_version``, ``title``, ``model_type``,
    ``beam_model``; ``item_N`` for each matrix item; ``fe_geometry`` and
    ``recovery`` (dicts of ``node_ids``, ``coordinates``, ``dof_node_ids``,
    ``dof_numbers``, recovery also ``matrix``); ``node_sets`` (``names``,
    ``node_counts``, ``node_ids``: every set's numbers one after the other);
    ``geostiff`` (``index_a``, ``index_b``, ``values``, ``index_c``); for
    beam models ``reduction`` and ``notes``. Parts the file does not hold
    are left out; a part that fails raises :class:`ReadError`.
    """
    with File(path) as f:
        return f._everything()


def _if_present(read: Any) -> Any:
    try:
        return read()
    except NotAvailable:
        return None


def _nodes(geometry: Geometry) -> Dict[str, Any]:
    """A geometry as a converted file holds it, the former table names beside the new."""
    return {"node_ids": geometry.node_ids, "coordinates": geometry.coordinates,
            "dof_node_ids": geometry.dof_node_ids, "dof_numbers": geometry.dof_numbers,
            "dof_map_a": geometry.dof_numbers, "dof_map_b": geometry.dof_node_ids}


def _check_readable(raw: bytes, path: str) -> os.stat_result:
    """The file's status; raises the system's reason why the file cannot be read, as open() would."""
    try:
        if os.path.isdir(raw):
            raise IsADirectoryError(_errno.EISDIR, os.strerror(_errno.EISDIR))
        with builtins.open(raw, "rb") as file:
            return os.fstat(file.fileno())
    except OSError as error:
        raise _system_error(error, path) from None


class _HeldFile:
    """A file kept open by its descriptor, closed with its File or when it goes."""

    def __init__(self, raw: bytes) -> None:
        self.descriptor = os.open(raw, os.O_RDONLY | getattr(os, "O_BINARY", 0))
        self._closing = weakref.finalize(self, os.close, self.descriptor)

    @property
    def closed(self) -> bool:
        return not self._closing.alive

    def close(self) -> None:
        self._closing()

    def identity(self) -> Tuple[int, int, int]:
        return _identity(os.fstat(self.descriptor))


def _identity(status: os.stat_result) -> Tuple[int, int, int]:
    """(size, modification time in ns, inode): another file, or this one rewritten, differs in one."""
    return (status.st_size, status.st_mtime_ns, status.st_ino)


def _changed(path: str, what: str, was: Tuple[int, int, int], now: Tuple[int, int, int]) -> Exception:
    """The error of a read whose file is no longer the one it was meant for (ESTALE, both identities)."""
    def described(identity: Tuple[int, int, int]) -> str:
        size, modified, inode = identity
        return f"{size} bytes, modified at {modified} ns, inode {inode}"

    error = ReadError(_errno.ESTALE, f"{what}: it was {described(was)}; it is {described(now)}", path)
    error.path = path
    return error


def _system_error_type(base: type) -> type:
    return type(base.__name__, (ReadError, base), {
        "__module__": "zelclassic",
        "__doc__": f":class:`ReadError` that is also a :class:`{base.__name__}`."})


_SYSTEM_ERRORS = {base: _system_error_type(base) for base in (FileNotFoundError, IsADirectoryError, PermissionError)}


def _system_error(error: OSError, path: str) -> Exception:
    kind = next((made for base, made in _SYSTEM_ERRORS.items() if isinstance(error, base)), ReadError)
    raised = kind(error.errno, error.strerror or os.strerror(error.errno or 0), path)
    raised.path = path
    return raised


def _error(kind: type, text: str, path: str) -> Exception:
    """An exception of the package, carrying the file's path as the core's do."""
    error = kind(text)
    error.path = path
    return error


def _geometry(parts: tuple) -> Geometry:
    return Geometry(*parts)
