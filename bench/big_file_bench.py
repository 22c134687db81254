"""The goals of the index on a 2.31 GB file (one 17000 x 17000 double matrix),
side by side with h5py on the .h5 that zeldump --convert makes of it. Whole
processes, each run three times: wall time and the process's peak memory.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/big_file_bench.py build/release/bin FOLDER

FOLDER receives big.zel (zelwrite matrix big.zel 17000) and big.h5 and the
exports; it needs about 12 GB free. Remove it afterwards.
"""
import os
import subprocess
import sys
import time

BIN, FOLDER = sys.argv[1], sys.argv[2]
ZELDUMP, ZELWRITE = os.path.join(BIN, "zeldump"), os.path.join(BIN, "zelwrite")
BIG, H5 = os.path.join(FOLDER, "big.zel"), os.path.join(FOLDER, "big.h5")
RUNS = 3


def run(command, shell=False):
    """(seconds, peak KiB) of one process (a shell pipeline counts its largest child)."""
    start = time.perf_counter()
    child = subprocess.Popen(command, shell=shell, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return seconds, usage.ru_maxrss


def measure(name, command, shell=False):
    results = [run(command, shell) for _ in range(RUNS)]
    times = sorted(t for t, _ in results)
    peak = max(p for _, p in results) / 1024
    print(f"| {name} | {times[0]:.3f} to {times[-1]:.3f} s | {peak:.0f} MiB |", flush=True)


PYTHON_LIST = """
import time, zelclassic
start = time.perf_counter()
with zelclassic.open({path!r}) as f:
    listing = f.contents()
    corner = f[3][:2, :2]
print(time.perf_counter() - start, listing, corner)
"""
H5PY_LIST = """
import time, h5py
start = time.perf_counter()
with h5py.File({path!r}, "r") as f:
    listing = []
    f.visititems(lambda name, node: listing.append((name, getattr(node, "shape", None))))
    corner = f["item_03"][:2, :2]
print(time.perf_counter() - start, listing, corner)
"""


def main():
    os.makedirs(FOLDER, exist_ok=True)
    if not os.path.exists(BIG):
        subprocess.run([ZELWRITE, "matrix", BIG, "17000"], check=True)
    if not os.path.exists(H5):
        subprocess.run([ZELDUMP, "--convert", H5, BIG], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cat", BIG, H5], stdout=subprocess.DEVNULL, check=True)  # both in the page cache
    print("| what | time (3 runs) | peak |\n|---|---|---|")
    python = "/usr/bin/python3"
    measure("Python: open, items(), f[3][:2, :2]", [python, "-c", PYTHON_LIST.format(path=BIG)])
    measure("h5py: open, every node and shape, [:2, :2]", [python, "-c", H5PY_LIST.format(path=H5)])
    measure("Python interpreter with zelclassic imported, nothing read",
            [python, "-c", "import zelclassic"])
    measure("h5py imported, nothing read", [python, "-c", "import h5py"])
    measure("zeldump big.zel (summary)", [ZELDUMP, BIG])
    measure("zeldump --json big.zel", [ZELDUMP, "--json", BIG])
    measure("h5dump -H big.h5", ["h5dump", "-H", H5])
    measure("zeldump --item 3 big.zel | head -3", f"{ZELDUMP} --item 3 {BIG} | head -3", shell=True)
    out = os.path.join(FOLDER, "out")
    measure("zeldump --item 3 --format npy -o out.npy", [ZELDUMP, "--item", "3", "--format", "npy", "-o", out + ".npy", BIG])
    copy = f"{python} -c \"import sys; src=open(sys.argv[1],'rb'); dst=open(sys.argv[2],'wb'); " \
           f"[dst.write(b) for b in iter(lambda: src.read(1<<22), b'')]\" {BIG} {out}.raw"
    measure("reference: read the file and write its bytes, 4 MiB at a time", copy, shell=True)
    for name in ("out.npy", "out.raw"):
        os.remove(os.path.join(FOLDER, name))
    if "--text" in sys.argv:
        global RUNS
        RUNS = 1
        measure("zeldump --item 3 --format csv -o out.csv", [ZELDUMP, "--item", "3", "--format", "csv", "-o", out + ".csv", BIG])
        os.remove(out + ".csv")
        measure("zeldump --item 3 --format mtx -o out.mtx", [ZELDUMP, "--item", "3", "--format", "mtx", "-o", out + ".mtx", BIG])
        os.remove(out + ".mtx")
    # Four hard links of the file: --check --jobs 4 under two budgets.
    links = os.path.join(FOLDER, "links")
    os.makedirs(links, exist_ok=True)
    for k in range(4):
        target = os.path.join(links, f"copy{k}.zel")
        if not os.path.exists(target):
            os.link(BIG, target)
    RUNS_SAVED = RUNS
    measure_once = lambda name, command: (globals().__setitem__("RUNS", 1), measure(name, command))
    measure_once("zeldump --check --jobs 4 over 4 such files, --memory-budget 5G", [ZELDUMP, "--check", "--jobs", "4", "--memory-budget", "5G", links])
    measure_once("the same, --memory-budget 20G (all four at once)", [ZELDUMP, "--check", "--jobs", "4", "--memory-budget", "20G", links])
    globals()["RUNS"] = RUNS_SAVED


if __name__ == "__main__":
    main()
