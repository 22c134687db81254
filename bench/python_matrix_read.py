#!/usr/bin/python3
"""Reads a 4000 x 4000 double matrix (128 MB of big-endian doubles) three
ways in one run and prints the times and their ratios:

- zelclassic: File.matrix, a NumPy view of the record the library reads into;
- C: zelClassicReadMatrixDouble from a plain C host (matrix_read_c);
- NumPy: numpy.fromfile(dtype='>f8') of the same bytes, then a byte swap in place.

Every time includes making the result and freeing it again. Run from the
project folder with the package of a Release build on PYTHONPATH:

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python_matrix_read.py build/release/bin/matrix_read_c
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy

import zelclassic

ORDER = 4000
ITEM = 3
ROUNDS = 3
REPEATS = 8
STAMP = 20100727
DIRECTORY_BYTES = 204
METADATA_SLOT, MATRIX_SLOT = 7, 3


def write_file(path):
    """Directory, a metadata section, then item 3's matrix section; returns
    the byte position of the first matrix entry."""
    metadata = numpy.array([0, 0, 0, 0, 0, 0, 2, 0, 0, 0], dtype=">i4").tobytes() + bytes(81)
    metadata_at = DIRECTORY_BYTES
    matrix_at = metadata_at + len(metadata)
    head = numpy.zeros(DIRECTORY_BYTES // 4, dtype=">i4")
    head[METADATA_SLOT - 1] = metadata_at
    head[MATRIX_SLOT - 1] = matrix_at
    head[28 // 4] = head[56 // 4] = STAMP
    rows, columns = numpy.meshgrid(numpy.arange(ORDER), numpy.arange(ORDER), indexing="ij")
    values = (rows * 0.5 - columns / 3.0).astype(">f8")
    with open(path, "wb") as out:
        out.write(head.tobytes())
        out.write(metadata)
        out.write(numpy.array([ORDER, ORDER], dtype=">i4").tobytes())
        out.write(values.tobytes())
    return matrix_at + 8


def time_ms(read):
    start = time.perf_counter()
    result = read()
    del result
    return (time.perf_counter() - start) * 1e3


def numpy_read(path, values_at):
    matrix = numpy.fromfile(path, dtype=">f8", count=ORDER * ORDER, offset=values_at).reshape(ORDER, ORDER)
    matrix.byteswap(inplace=True)
    return matrix.view(numpy.float64)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    c_program = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "python_matrix_read_bench.zel")
        values_at = write_file(path)
        times = {"zelclassic": [], "C": [], "NumPy": []}
        with zelclassic.open(path) as f:
            assert numpy.array_equal(f.matrix(ITEM), numpy_read(path, values_at))
            for _ in range(REPEATS):
                times["zelclassic"] += [time_ms(lambda: f.matrix(ITEM)) for _ in range(ROUNDS)]
                c = subprocess.run([c_program, path, str(ITEM), str(ROUNDS)],
                                   capture_output=True, text=True, check=True)
                times["C"] += [float(line) for line in c.stdout.split()]
                times["NumPy"] += [time_ms(lambda: numpy_read(path, values_at)) for _ in range(ROUNDS)]
    median = {name: statistics.median(values) for name, values in times.items()}
    print(f"{ORDER} x {ORDER} double matrix, {REPEATS * ROUNDS} reads each (median, min to max in ms):")
    for name, values in times.items():
        print(f"  {name:<11} {median[name]:7.1f}   {min(values):6.1f} to {max(values):6.1f}")
    print(f"  zelclassic / C     {median['zelclassic'] / median['C']:.3f}")
    print(f"  zelclassic / NumPy {median['zelclassic'] / median['NumPy']:.3f}")


if __name__ == "__main__":
    main()
