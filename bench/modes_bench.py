"""The natural modes solver's goals, measured as a user runs it, beside
SciPy's scipy.sparse.linalg.eigsh(K, k, M, sigma) on the same matrices in
sparse form, one thread each (OPENBLAS_NUM_THREADS=1, OMP_NUM_THREADS=1):

  chain6000     the 12 lowest modes of a free spring chain, order 6000
  lattice6000   the same of a free 3D lattice (20 x 10 x 10 point masses,
                3 DOFs each) with repeated eigenvalues, order 6000
                each timed two ways beside eigsh:
                (a) from the file: File.modes(12) from opening the file to
                    the proved modes, against SciPy reading the same two
                    stored items (File.matrix), taking them to sparse form
                    and calling eigsh, each in a process of its own;
                (b) the solve alone: modes_solve_bench on the pair already
                    in compressed rows in memory, against eigsh alone on the
                    sparse matrices
  stored15000   a stored pair of order 15,000 with FE sparsity (a grounded
                25 x 20 x 10 lattice, 1.8 GB a matrix): goal 30 s, 512 MiB
  dense2000     a truly dense pair of order 2000 (goal: no slower than
                before); with OLD_ZELDUMP, that zeldump runs it too

    PYTHONPATH=build/release/python /usr/bin/python3 bench/modes_bench.py build/release/bin [OLD_ZELDUMP]

PEAK memory is given for whole zeldump processes only (0: not measured).

The files go to a temporary folder (about 4 GB), removed afterwards. Wall
time and peak memory of whole processes, the best of three runs.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import scipy.sparse  # noqa: E402
import scipy.sparse.linalg  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
import eigenproblems as ep  # noqa: E402

BIN = sys.argv[1]
OLD = sys.argv[2] if len(sys.argv) > 2 else None
ZELDUMP, ZELWRITE = os.path.join(BIN, "zeldump"), os.path.join(BIN, "zelwrite")
SOLVE_BENCH = os.path.join(BIN, "modes_solve_bench")
RUNS = 3
# MODES_BENCH_CASES=chain6000,dense2000 runs only those.
ONLY = set(filter(None, os.environ.get("MODES_BENCH_CASES", "").split(",")))


def wanted(name):
    return not ONLY or name in ONLY


def process(command):
    """(best seconds, peak MiB) of RUNS runs of a process."""
    best, peak = float("inf"), 0.0
    for _ in range(RUNS):
        start = time.perf_counter()
        child = subprocess.Popen(command, stdout=subprocess.DEVNULL, env=dict(os.environ))
        _, status, usage = os.wait4(child.pid, 0)
        if os.waitstatus_to_exitcode(status) != 0:
            raise RuntimeError(f"{command} failed")
        best = min(best, time.perf_counter() - start)
        peak = max(peak, usage.ru_maxrss / 1024)
    return best, peak


def eigsh_seconds(pair, count):
    """eigsh about a shift just below zero, as an engineer would call it."""
    k, m = pair.k.tocsc(), pair.m.tocsc()
    best = float("inf")
    for _ in range(RUNS):
        start = time.perf_counter()
        scipy.sparse.linalg.eigsh(k, count, m, sigma=-1e-6 * abs(k.diagonal()).max() / m.diagonal().max(),
                                  which="LM")
        best = min(best, time.perf_counter() - start)
    return best


SOLVER = """
import sys, time, zelclassic
best = float("inf")
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    with zelclassic.open(sys.argv[1]) as f:
        f.modes(int(sys.argv[3]))
    best = min(best, time.perf_counter() - start)
print(best)
"""

SCIPY_FROM_FILE = """
import os, sys, time
import numpy as np, scipy.sparse, scipy.sparse.linalg, zelclassic
best = float("inf")
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    with zelclassic.open(sys.argv[1]) as f:
        m = scipy.sparse.csc_matrix(f.matrix(2))
        k = scipy.sparse.csc_matrix(f.matrix(3))
    scipy.sparse.linalg.eigsh(k, int(sys.argv[3]), m, sigma=-1e-6 * abs(k.diagonal()).max() / m.diagonal().max(),
                              which="LM")
    best = min(best, time.perf_counter() - start)
print(best)
"""


def in_process(script, path, count):
    """Best seconds of RUNS, timed inside a process of its own (so that
    this one stays small for the peak memory of the others)."""
    result = subprocess.run([sys.executable, "-c", script, path, str(RUNS), str(count)], capture_output=True,
                            text=True, check=True)
    return float(result.stdout)


def write_compressed(pair, path):
    """The pair as modes_solve_bench reads it: the order, then K and M each
    as nonzeros, row starts, columns and values."""
    with open(path, "wb") as out:
        out.write(np.int64(pair.order).tobytes())
        for matrix in (pair.k, pair.m):
            a = scipy.sparse.csr_matrix(matrix)
            a.sort_indices()
            out.write(np.int64(a.nnz).tobytes())
            out.write(a.indptr.astype(np.int64).tobytes())
            out.write(a.indices.astype(np.int32).tobytes())
            out.write(a.data.astype(np.float64).tobytes())


def solve_alone_seconds(pair, path, count):
    write_compressed(pair, path)
    result = subprocess.run([SOLVE_BENCH, path, str(count), str(RUNS)], capture_output=True, text=True, check=True)
    os.remove(path)
    return float(result.stdout)


def dense_pair(order, seed=1):
    rng = np.random.default_rng(seed)
    a = rng.standard_normal((order, order))
    k = a @ a.T / order + np.eye(order)
    b = rng.standard_normal((order, order)) * 0.01
    m = np.eye(order) + b @ b.T
    return ep.Pair(k, m, name=f"dense {order}")


def row(name, seconds, peak, reference=None):
    ratio = f" ({seconds / reference:.2f}x eigsh)" if reference else ""
    print(f"| {name} | {seconds:.3f} s{ratio} | {peak:.0f} MiB |", flush=True)


def main():
    folder = tempfile.mkdtemp(prefix="modes-bench-")
    try:
        print("| run | time | peak memory |\n|---|---|---|")
        for name, build, zeros in (("chain6000", lambda: ep.chain(2000), 3),
                                   ("lattice6000", lambda: ep.lattice(20, 10, 10), 3)):
            if not wanted(name):
                continue
            pair = build()
            path = ep.write(pair, os.path.join(folder, name + ".zel"), ZELWRITE)
            size = f"2 x {os.path.getsize(path) / 2e6:.0f} MB"
            reference = in_process(SCIPY_FROM_FILE, path, 12 + zeros)
            row(f"{name} (a): SciPy reads the items ({size}), sparse, eigsh(K, {12 + zeros}, M, sigma)", reference, 0)
            row(f"{name} (a): File.modes(12) from the file", in_process(SOLVER, path, 12), 0, reference)
            seconds, peak = process([ZELDUMP, "--modes", "12", path])
            row(f"{name} (a): zeldump --modes 12, the whole process", seconds, peak, reference)
            os.remove(path)
            reference = eigsh_seconds(pair, 12 + zeros)
            row(f"{name} (b): eigsh(K, {12 + zeros}, M, sigma) alone, sparse in memory", reference, 0)
            seconds = solve_alone_seconds(pair, os.path.join(folder, name + ".pair"), 12)
            row(f"{name} (b): the solver alone on compressed rows in memory", seconds, 0, reference)
        if wanted("stored15000"):
            stored15000(folder)
        if wanted("dense2000"):
            dense2000(folder)
    finally:
        shutil.rmtree(folder)


def stored15000(folder):
    pair = ep.lattice(25, 20, 10, free=False)
    path = ep.write(pair, os.path.join(folder, "stored15000.zel"), ZELWRITE, block_rows=64)
    reference = eigsh_seconds(pair, 12)
    row("stored15000: eigsh(K, 12, M, sigma), sparse", reference, 0)
    seconds, peak = process([ZELDUMP, "--modes", "12", path])
    row(f"stored15000: zeldump --modes 12 ({os.path.getsize(path) / 1e9:.1f} GB file)", seconds, peak, reference)
    os.remove(path)


def dense2000(folder):
    pair = dense_pair(2000)
    path = ep.write(pair, os.path.join(folder, "dense2000.zel"), ZELWRITE)
    seconds, peak = process([ZELDUMP, "--modes", "12", path])
    row("dense2000: zeldump --modes 12", seconds, peak)
    if OLD:
        seconds, peak = process([OLD, "--modes", "12", path])
        row("dense2000: the former zeldump --modes 12", seconds, peak)
    os.remove(path)


main()
