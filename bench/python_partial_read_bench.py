#!/usr/bin/python3
"""Partial reads of the Python datasets, side by side with h5py on the same
matrix: one 17000 x 17000 double matrix (2.31 GB), written by zelwrite into
a temporary folder, converted to .h5 by zeldump --convert, removed after.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python_partial_read_bench.py build/release/bin [ORDER] [FOLDER]

Each case runs in a process of its own, three times, from a warm page
cache: the wall time of the read alone (from inside the process) and the
peak memory of the process beyond the same process that opens the file
and stops before the read, less the answer's own bytes. The cases:

- ``d[:, 8000:8100]``: a column block of 100 columns;
- ``d[:, 8000]``: one column;
- ``dask.array.from_array(d, chunks=(2000, 2000)).sum()`` with 1 and 4
  threads and with 4 processes (the h5py dataset through a wrapper that pickles as its
  path, as a zelclassic dataset does).
"""
import os
import shutil
import subprocess
import sys
import tempfile

RUNS = 3

OPEN = {
    "zelclassic": "import zelclassic\nf = zelclassic.open(PATH)\nd = f[3]\n",
    "h5py": "import h5py\nf = h5py.File(PATH, 'r')\nd = f['item_03']\n",
}

# A picklable h5py dataset for dask's process scheduler: opened again by path.
H5PY_BY_PATH = '''
import h5py
class ByPath:
    def __init__(self, path):
        self.path = path
        self.dataset = h5py.File(path, "r")["item_03"]
        self.shape, self.dtype, self.ndim = self.dataset.shape, self.dataset.dtype, 2
    def __getitem__(self, key):
        return self.dataset[key]
    def __reduce__(self):
        return (ByPath, (self.path,))
'''

CASES = {
    "column block d[:, 8000:8100]": "answer = d[:, H:H + 100]",
    "one column d[:, 8000]": "answer = d[:, H]",
    "dask sum, chunks 2000 x 2000, 1 thread":
        "import dask.array\nanswer = dask.array.from_array(d, chunks=(2000, 2000)).sum()"
        ".compute(scheduler='threads', num_workers=1)",
    "dask sum, chunks 2000 x 2000, 4 threads":
        "import dask.array\nanswer = dask.array.from_array(d, chunks=(2000, 2000)).sum()"
        ".compute(scheduler='threads', num_workers=4)",
    "dask sum, chunks 2000 x 2000, 4 processes":
        "import dask.array, dask.multiprocessing\n"
        "answer = dask.array.from_array(d, chunks=(2000, 2000)).sum().compute(scheduler='processes', num_workers=4)",
}

PROGRAM = '''
import resource, sys, time, numpy
PATH, H = sys.argv[1], int(sys.argv[2])
{prelude}
{open}
{byPath}
import dask.array, dask.multiprocessing  # imported by every case, so that the baseline holds them
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
{case}
seconds = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(seconds, before, peak, numpy.asarray(answer).nbytes, float(numpy.asarray(answer).sum()))
'''


def run(tool, case, path, half):
    prelude = H5PY_BY_PATH if tool == "h5py" and "processes" in case else ""
    by_path = "d = ByPath(PATH)" if prelude else ""
    program = PROGRAM.format(prelude=prelude, open=OPEN[tool], byPath=by_path, case=CASES[case])
    printed = subprocess.run([sys.executable, "-c", program, path, str(half)], check=True, capture_output=True,
                             text=True).stdout.split()
    seconds, before, peak, result, total = float(printed[0]), int(printed[1]), int(printed[2]), int(printed[3]), \
        float(printed[4])
    return seconds, (peak - before) / 1024 - result / 2**20, total


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    bin_folder = sys.argv[1]
    order = int(sys.argv[2]) if len(sys.argv) > 2 else 17000
    folder = tempfile.mkdtemp(prefix="zel-partial-", dir=sys.argv[3] if len(sys.argv) > 3 else None)
    try:
        big, h5 = os.path.join(folder, "big.zel"), os.path.join(folder, "big.h5")
        subprocess.run([os.path.join(bin_folder, "zelwrite"), "matrix", big, str(order)], check=True)
        subprocess.run([os.path.join(bin_folder, "zeldump"), "--convert", h5, big], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cat", big, h5], stdout=subprocess.DEVNULL, check=True)  # both in the page cache
        half = order * 8000 // 17000
        print(f"{order} x {order} doubles ({8 * order * order / 1e9:.2f} GB); columns from {half}; {RUNS} runs each")
        print("| what | zelclassic time | h5py time | zelclassic beyond the answer | h5py beyond the answer |")
        print("|---|---|---|---|---|")
        for case in CASES:
            figures = {}
            for tool in ("zelclassic", "h5py"):
                results = [run(tool, case, h5 if tool == "h5py" else big, half) for _ in range(RUNS)]
                figures[tool] = (sorted(r[0] for r in results), max(r[1] for r in results), results[0][2])
            assert figures["zelclassic"][2] == figures["h5py"][2], (case, figures)
            z, h = figures["zelclassic"], figures["h5py"]
            print(f"| {case} | {z[0][0]:.3f} to {z[0][-1]:.3f} s | {h[0][0]:.3f} to {h[0][-1]:.3f} s "
                  f"| {max(z[1], 0):.0f} MiB | {max(h[1], 0):.0f} MiB |", flush=True)
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
