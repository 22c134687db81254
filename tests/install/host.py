"""The example host in Python: prints what examples/host.c prints for FILE ITEM.
The installed package must come with its packaging metadata."""
import importlib.metadata
import sys

import zelclassic

if importlib.metadata.version("zelclassic") != zelclassic.__version__:
    sys.exit("the installed dist-info does not name version " + zelclassic.__version__)

path, item = sys.argv[1], int(sys.argv[2])
with zelclassic.open(path) as file:
    matrix = file.matrix(item)
# Summed one value after the other in row order, as the C host sums.
total = 0.0
for value in matrix.ravel().tolist():
    total += value
print("item %d: %d x %d, sum %.17g" % (item, matrix.shape[0], matrix.shape[1], total))
