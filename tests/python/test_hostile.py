"""Whatever a file holds, the package answers with arrays or its own
exceptions: every read on prefixes and on damaged copies of the examples."""
import random

import pytest

import zelclassic
from conftest import BEAM, PLATE

READS = ([lambda f: f.metadata(), lambda f: f.geometry(), lambda f: f.recovery(), lambda f: f.node_sets(),
          lambda f: f.geo_stiff(), lambda f: f.matrix(3, offset=204)]
         + [lambda f, item=item: f.matrix(item) for item in range(47)]
         + [lambda f, item=item: f.matrix(item, dtype=int) for item in (6, 7, 19, 21, 22, 24)]
         + [lambda f: f.mesh()])


def read_everything(path):
    """(reads that gave a result, reads that raised a package exception)"""
    try:
        f = zelclassic.open(path)
    except zelclassic.ReadError:
        return 0, 1
    answered = refused = 0
    with f:
        for read in READS:
            try:
                read(f)
                answered += 1
            except (zelclassic.NotAvailable, zelclassic.ReadError):
                refused += 1
    return answered, refused


@pytest.mark.parametrize("source", [PLATE, BEAM], ids=["plate", "beam"])
def test_prefixes_of_the_examples(source, tmp_path):
    data = source.read_bytes()
    lengths = sorted(set(range(0, 260, 3)) | set(range(0, len(data), len(data) // 40)))
    refused = 0
    for length in lengths:
        path = tmp_path / f"prefix{length}.zel"
        path.write_bytes(data[:length])
        refused += read_everything(path)[1]
    whole = tmp_path / "whole.zel"
    whole.write_bytes(data)
    answered, _ = read_everything(whole)
    assert refused > len(lengths) and answered >= 10


def test_copies_with_bytes_changed_in_the_directory_and_sections(tmp_path):
    totals = [0, 0]
    for seed in range(40):
        chance = random.Random(seed)
        data = bytearray((BEAM if seed % 2 else PLATE).read_bytes())
        for _ in range(12):
            at = chance.randrange(0, 4096) if chance.random() < 0.7 else chance.randrange(len(data))
            data[at] = chance.randrange(256)
        path = tmp_path / f"changed{seed}.zel"
        path.write_bytes(bytes(data))
        answered, refused = read_everything(path)
        totals[0] += answered
        totals[1] += refused
    # The changes hit: some reads still answer, others are refused.
    assert totals[0] > 0 and totals[1] > 0
