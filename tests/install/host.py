"""The example host in Python: prints what examples/host.c prints for FILE ITEM."""
import sys

import zelclassic

path, item = sys.argv[1], int(sys.argv[2])
with zelclassic.open(path) as file:
    matrix = file.matrix(item)
# Summed one value after the other in row order, as the C host sums.
total = 0.0
for value in matrix.ravel().tolist():
    total += value
print("item %d: %d x %d, sum %.17g" % (item, matrix.shape[0], matrix.shape[1], total))
