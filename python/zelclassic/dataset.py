"""Lazy datasets of a classic file: its matrices as h5py users know them.

``f[item]`` is a :class:`Dataset` that knows its shape and dtype from the
file's index without reading a value. Indexing a stored matrix reads only
the rows and columns asked for, straight from the file through the index's
block read, swapped to native order: the same values the library's whole
read gives, bit for bit, shaped as NumPy shapes the same key on an array.
``dataset[()]`` and ``numpy.asarray(dataset)`` read the whole matrix through the library. Items
whose answer the library computes or assembles (the reduced matrices and
lists of beam models, the CAD lists) are read whole through the library on
first access, and slicing them slices that answer.

A dataset pickles as its file's absolute path, the file's identity (size,
modification time, inode) and its item number, and opens the file again
where it is unpickled, so ``dask.array.from_array(f[3], chunks=...)`` runs
with dask's process scheduler and with dask.distributed; a file that is no
longer the one pickled raises instead of answering for another.
"""
from __future__ import annotations

import operator
from typing import Any, Iterator, List, Optional, Tuple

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


_READ_BUDGET = 16 << 20  # bytes of a batch of rows read apart from the answer
_CALL_BYTES = 4096  # one more read call costs about as much as reading this many bytes more


def _out_of_bounds(index: int, axis: int, size: int) -> IndexError:
    return IndexError(f"index {index} is out of bounds for axis {axis} with size {size}")


def _is_false(part: Any) -> bool:
    return isinstance(part, (bool, numpy.bool_)) and not part


class _Axis:
    """What one part of a key asks of one axis: the positions it needs, in
    ascending order without repeats (``first``, ``stop`` and ``count`` when
    they are one run), and the part that picks the answer out of those
    positions once they are read side by side."""

    def __init__(self, part: Any, axis: int, size: int) -> None:
        self.positions: Optional[numpy.ndarray] = None
        if isinstance(part, slice):
            chosen = range(*part.indices(size))
            ascending = chosen if chosen.step > 0 else chosen[::-1]
            if ascending.step == 1 or len(ascending) <= 1:
                self._run(ascending.start if len(ascending) else 0, len(ascending))
            else:
                self.positions = numpy.arange(ascending.start, ascending.stop, ascending.step, dtype=numpy.intp)
            # The answer is every position read, in the slice's order.
            self.local: Any = slice(None) if chosen.step > 0 else slice(None, None, -1)
        elif isinstance(part, numpy.ndarray):
            outside = ((part < -size) | (part >= size)).ravel()
            if outside.any():
                raise _out_of_bounds(int(part.ravel()[outside][0]), axis, size)  # the first, as NumPy names it
            wanted = numpy.where(part < 0, part + size, part).astype(numpy.intp)
            unique = numpy.unique(wanted)
            if unique.size and unique[-1] - unique[0] + 1 == unique.size:
                self._run(int(unique[0]), int(unique.size))
            else:
                self.positions = unique
            self.local = numpy.searchsorted(unique, wanted)
        else:
            if not -size <= part < size:
                raise _out_of_bounds(part, axis, size)
            self._run(part % size, 1)
            self.local = 0

    def _run(self, first: int, count: int) -> None:
        self.first, self.count, self.stop = first, count, first + count

    @property
    def length(self) -> int:
        return self.count if self.positions is None else int(self.positions.size)

    def runs(self) -> Iterator[Tuple[int, int, int]]:
        """(where in the answer, first position, count) of each run of neighbouring positions."""
        if self.positions is None:
            if self.count:
                yield 0, self.first, self.count
            return
        breaks = numpy.flatnonzero(numpy.diff(self.positions) != 1) + 1
        starts = numpy.concatenate(([0], breaks))
        ends = numpy.concatenate((breaks, [self.positions.size]))
        for start, end in zip(starts.tolist(), ends.tolist()):
            yield start, int(self.positions[start]), end - start


def _array_part(part: Any) -> Any:
    """An index part as NumPy takes it: ints, slices, None, Ellipsis and bool
    scalars as they are, anything else as an integer or boolean array."""
    if part is None or part is Ellipsis or isinstance(part, (slice, bool, numpy.bool_)):
        return part
    if not isinstance(part, numpy.ndarray):
        try:
            return operator.index(part)
        except TypeError:
            pass
    array = numpy.asarray(part)
    if array.dtype == numpy.bool_:
        return bool(array) if array.ndim == 0 else array
    if array.size == 0 and not isinstance(part, numpy.ndarray):
        array = array.astype(numpy.intp)  # NumPy reads an empty list as no positions
    if not numpy.issubdtype(array.dtype, numpy.integer):
        raise IndexError("only integers, slices (`:`), ellipsis (`...`), numpy.newaxis (`None`) and integer or "
                         "boolean arrays are valid indices")
    return int(array) if array.ndim == 0 else array


def _plan(key: Any, shape: Tuple[int, int]) -> Tuple[List[_Axis], tuple]:
    """The rows and the columns a key needs, and the key that picks NumPy's
    answer out of the block of just those rows and columns."""
    parts = [_array_part(part) for part in (key if isinstance(key, tuple) else (key,))]
    if sum(part is Ellipsis for part in parts) > 1:
        raise IndexError("an index can only have a single ellipsis ('...')")
    def axes_of(part: Any) -> int:
        if isinstance(part, numpy.ndarray) and part.dtype == numpy.bool_:
            return part.ndim
        return int(part is not None and part is not Ellipsis and not isinstance(part, (bool, numpy.bool_)))

    axis = sum(map(axes_of, parts))
    if axis > 2:
        raise IndexError(f"too many indices for array: array is 2-dimensional, but {axis} were indexed")
    # A boolean array stands for the positions of its true entries.
    expanded: List[Any] = []
    at = 0
    for part in parts:
        if part is Ellipsis:
            at += 2 - axis
        if isinstance(part, numpy.ndarray) and part.dtype == numpy.bool_:
            for offset in range(part.ndim):
                if part.shape[offset] != shape[at + offset]:
                    raise IndexError(f"boolean index did not match indexed array along dimension {at + offset}; "
                                     f"dimension is {shape[at + offset]} but corresponding boolean dimension "
                                     f"is {part.shape[offset]}")
            expanded.extend(part.nonzero())
        else:
            expanded.append(part)
        at += axes_of(part)
    # Which axis each part addresses: those after the ellipsis count from the end.
    addressed: List[Tuple[int, int, Any]] = []  # (place in the key, axis, part)
    at = 0
    for place, part in enumerate(expanded):
        if part is Ellipsis:
            at += 2 - axis
        elif part is not None and not isinstance(part, (bool, numpy.bool_)):
            addressed.append((place, at, part))
            at += 1
    axes = [_Axis(slice(None), n, shape[n]) for n in range(2)]
    local = list(expanded)
    for place, at, part in addressed:
        axes[at] = _Axis(part, at, shape[at])
        local[place] = axes[at].local
    return axes, tuple(local)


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
        return (_reopen, (self._file._absolute_path, self._file._identity, self.item))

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
        if (isinstance(key, tuple) and not key) or key is Ellipsis:
            return self._read_whole() if self.computed else self._file.matrix(self.item)
        if self.computed:
            return self._read_whole()[key]
        try:
            (rows, columns), local = _plan(key, self.shape)
        except IndexError:
            # NumPy's own error for it; none when its answer is empty anyway
            # (an index out of range is not looked at then).
            nothing = numpy.broadcast_to(numpy.zeros((), dtype=self.dtype), self.shape)[key]
            if numpy.size(nothing):
                raise
            return numpy.array(nothing)
        block = numpy.empty((rows.length, columns.length), dtype=self.dtype)
        if block.size and not any(_is_false(part) for part in local):
            self._file._check_unchanged()
            self._read_block(rows, columns, block)
        return block[local]

    def _read_block(self, rows: _Axis, columns: _Axis, block: numpy.ndarray) -> None:
        """The chosen rows and columns side by side into block. Each run of
        neighbouring rows is one read of each run of neighbouring columns;
        columns close together are read as their whole span and taken out of
        it, where one read costs less than a read of each run."""
        index = self._file._open_index()
        integer = self._entry.kind == KIND_INT
        read_block = index.read_block_int if integer else index.read_block_double
        column_runs = list(columns.runs())
        if len(column_runs) == 1:
            # Whole rows too: the index reads them as the block of every column.
            _, first_column, _ = column_runs[0]
            for at, first, rows_in_run in rows.runs():
                read_block(self.item, first, first_column, block[at:at + rows_in_run])
            return
        span_first = column_runs[0][1]
        span = column_runs[-1][1] + column_runs[-1][2] - span_first
        itemsize = self.dtype.itemsize
        by_span = span * itemsize <= _CALL_BYTES * len(column_runs)
        pieces = [(0, span_first, span)] if by_span else column_runs
        picked = columns.positions - span_first
        for at_column, first_column, count in pieces:
            batch = max(1, _READ_BUDGET // (count * itemsize))
            for at, first, rows_in_run in rows.runs():
                for done in range(0, rows_in_run, batch):
                    part = numpy.empty((min(batch, rows_in_run - done), count), dtype=self.dtype)
                    read_block(self.item, first + done, first_column, part)
                    target = block[at + done:at + done + len(part)]
                    if by_span:
                        target[:] = part[:, picked]
                    else:
                        target[:, at_column:at_column + count] = part


def _reopen(path: bytes, identity: Tuple[int, int, int], item: int) -> Dataset:
    """A dataset unpickled: its file opened again, here, and only if it is
    still the file that was pickled."""
    from . import File, _changed

    file = File(path)
    if file._identity != identity:
        file.close()
        raise _changed(file.path, "Not the file the dataset was pickled from", identity, file._identity)
    return file[item]
