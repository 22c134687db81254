"""A matrix of a classic file as a dask array: each block is read from the
file by the worker that computes it, never the whole matrix in one place.

    python3 dask_blocks.py big.zel 3            # dask's process scheduler
    python3 dask_blocks.py big.zel 3 --cluster  # a local dask.distributed cluster
"""
import sys

import dask
import dask.array
import zelclassic


def column_sums(path, item, cluster=False):
    with zelclassic.open(path) as f:
        # The dataset pickles as its absolute path, the file's identity and the
        # item: every worker opens that same file itself, or raises.
        matrix = dask.array.from_array(f[item], chunks=(1024, 1024))
        sums = matrix.sum(axis=0)
        if cluster:
            from dask.distributed import Client, LocalCluster

            with LocalCluster(n_workers=2, threads_per_worker=1, processes=True) as hosts, Client(hosts) as client:
                return client.compute(sums).result()
        return sums.compute(scheduler="processes")


if __name__ == "__main__":
    print(column_sums(sys.argv[1], int(sys.argv[2]), "--cluster" in sys.argv[3:]))
