"""Lazy datasets of a classic file: its matrices as h5py users know them.

``f[item]`` is a :class:`Dataset` that knows its shape and dtype from the
file's index without reading a value. Slicing a stored matrix reads only the
rows asked for, straight from the file, swapped to native order: the same
values the library's whole read gives, bit for bit. ``dataset[()]`` and
``numpy.asarray(dataset)`` read the whole matrix through the library. Items
whose answer the library computes or assembles (the reduced matrices and
lists of beam models, the CAD lists) are read whole through the library on
first access, and slicing them slices that answer.

A dataset pickles as its file's path and its item number, and opens the file
again where it is unpickled, so ``dask.array.from_array(f[3], chunks=...)``
runs with dask's process scheduler and with dask.distributed.
"""
from __future__ import annotations

import operator
from typing import Any, Optional, Tuple

import numpy

# Entries of the index (see zelClassic/zelClassicIndex.h).
PRESENT, ABSENT, TOO_OLD, FAILED, NO_SLOT, HEADER_PLACE = range(6)
KIND_MATRIX, KIND_DOUBLE, KIND_INT = 0, 1, 2


class IndexEntry:
    """One item as the file's index describes it."""

    __slots__ = ("item", "state", "kind", "computed", "rows", "columns", "nodes", "dofs", "entries", "message")

    def __init__(self, fields: tuple) -> None:
        (self.item, self.state, self.kind, self.computed, self.rows, self.columns, self.nodes, self.dofs,
         self.entries, self.message) = fields

    @property
    def is_matrix(self) -> bool:
        return self.kind in (KIND_MATRIX, KIND_DOUBLE, KIND_INT)


def _normalise(key: Any, shape: Tuple[int, int]) -> Tuple[Any, Any]:
    """The row and the column part of a key of at most two axes."""
    if not isinstance(key, tuple):
        key = (key,)
    if any(part is Ellipsis for part in key):
        at = next(i for i, part in enumerate(key) if part is Ellipsis)
        if any(part is Ellipsis for part in key[at + 1:]):
            raise IndexError("an index can only have a single ellipsis ('...')")
        key = key[:at] + (slice(None),) * (2 - len(key) + 1) + key[at + 1:]
    if len(key) > 2:
        raise IndexError(f"too many indices for a dataset of 2 dimensions: {len(key)} were given")
    key = key + (slice(None),) * (2 - len(key))
    return key[0], key[1]


def _row_selection(part: Any, rows: int) -> Tuple[Optional[range], Optional[int]]:
    """(range of rows, None) for a slice, (None, row) for an integer."""
    if isinstance(part, slice):
        return range(*part.indices(rows)), None
    try:
        index = operator.index(part)
    except TypeError:
        raise IndexError("rows are chosen by an integer or a slice; read the whole with [()] for other keys") from None
    if not -rows <= index < rows:
        raise IndexError(f"index {index} is out of bounds for axis 0 with size {rows}")
    return None, index % rows


class Dataset:
    """One matrix item of an open :class:`zelclassic.File`, read when asked."""

    def __init__(self, file: Any, entry: IndexEntry) -> None:
        self._file = file
        self._entry = entry
        self._whole: Optional[numpy.ndarray] = None

    # What h5py and NumPy ask of an array-like.
    @property
    def item(self) -> int:
        """The item number."""
        return self._entry.item

    @property
    def shape(self) -> Tuple[int, int]:
        """(rows, columns), from the index."""
        return (self._entry.rows, self._entry.columns)

    @property
    def dtype(self) -> numpy.dtype:
        """``int64`` for the integer items 19, 21 and 22, otherwise ``float64``."""
        return numpy.dtype(numpy.int64 if self._entry.kind == KIND_INT else numpy.float64)

    @property
    def ndim(self) -> int:
        """2: every item is a matrix."""
        return 2

    @property
    def size(self) -> int:
        """rows x columns."""
        return self._entry.rows * self._entry.columns

    @property
    def nbytes(self) -> int:
        """The bytes of the whole matrix in memory."""
        return self.size * self.dtype.itemsize

    @property
    def computed(self) -> bool:
        """Whether the library computes or assembles the answer rather than the file storing it."""
        return self._entry.computed

    @property
    def file(self) -> Any:
        """The open :class:`zelclassic.File` the dataset belongs to."""
        return self._file

    def __len__(self) -> int:
        return self._entry.rows

    def __repr__(self) -> str:
        return f'<zelclassic.Dataset item {self.item}: shape {self.shape}, type "{self.dtype.str}">'

    def __reduce__(self) -> tuple:
        return (_reopen, (self._file.path, self.item))

    def _read_whole(self) -> numpy.ndarray:
        if self._whole is None:
            self._whole = self._file.matrix(self.item)
        return self._whole

    def __array__(self, dtype: Any = None, copy: Optional[bool] = None) -> numpy.ndarray:
        whole = self[()]
        if dtype is not None and numpy.dtype(dtype) != whole.dtype:
            return whole.astype(dtype)
        return whole.copy() if copy else whole

    def __getitem__(self, key: Any) -> Any:
        if key == () or key is Ellipsis:
            return self._read_whole() if self.computed else self._file.matrix(self.item)
        if self.computed:
            return self._read_whole()[key]
        row_part, column_part = _normalise(key, self.shape)
        rows, single = _row_selection(row_part, self._entry.rows)
        if single is not None:
            return self._rows(single, 1)[0][column_part]
        return self._read_rows(rows)[:, column_part]

    def _rows(self, first: int, count: int) -> numpy.ndarray:
        index = self._file._open_index()
        if self._entry.kind == KIND_INT:
            return index.read_rows_int(self.item, first, count)
        return index.read_rows_double(self.item, first, count)

    def _read_rows(self, rows: range) -> numpy.ndarray:
        if len(rows) == 0:
            return numpy.empty((0, self._entry.columns), dtype=self.dtype)
        if rows.step == 1:
            return self._rows(rows.start, len(rows))
        if rows.step == -1:
            return self._rows(rows.stop + 1, len(rows))[::-1]
        # Strided rows: each one read where it lies.
        out = numpy.empty((len(rows), self._entry.columns), dtype=self.dtype)
        for position, row in enumerate(rows):
            out[position] = self._rows(row, 1)[0]
        return out


def _reopen(path: str, item: int) -> Dataset:
    """A dataset unpickled: its file opened again, here."""
    from . import File

    return File(path)[item]
