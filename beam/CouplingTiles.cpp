/*
 * Keeps a block-sparse matrix as a sorted tile list: append enforces the order that the binary
 * searches in rowBlockTiles need, and denseRow expands one row from the tiles found.
 */
#include "CouplingTiles.h"

#include <algorithm>
#include <stdexcept>

CouplingTiles::CouplingTiles(int64_t rowCount, int64_t columnCount) : rowCount_(rowCount), columnCount_(columnCount) {}

void CouplingTiles::append(const CouplingTile& tile) {
    const bool inside = tile.rowBlock >= 0 && 6 * tile.rowBlock + 6 <= rowCount_ && tile.columnBlock >= 0 &&
                        6 * tile.columnBlock + 6 <= columnCount_;
    // Strict order also rejects a second tile at the same position, which denseRow would let
    // overwrite the first.
    const bool ascending = tiles_.empty() || tiles_.back().rowBlock < tile.rowBlock ||
                           (tiles_.back().rowBlock == tile.rowBlock && tiles_.back().columnBlock < tile.columnBlock);
    if (!inside || !ascending) throw std::invalid_argument("A tile of the coupling matrix is out of place.");
    tiles_.push_back(tile);
}

CouplingTiles::Range CouplingTiles::rowBlockTiles(int64_t rowBlock) const {
    const auto before = [](const CouplingTile& tile, int64_t block) { return tile.rowBlock < block; };
    const auto first = std::lower_bound(tiles_.begin(), tiles_.end(), rowBlock, before);
    // For a row block without tiles both searches stop at the same place, giving an empty range.
    const auto end = std::lower_bound(first, tiles_.end(), rowBlock + 1, before);
    return {first - tiles_.begin(), end - tiles_.begin()};
}

void CouplingTiles::denseRow(int64_t row, double* entries) const {
    std::fill_n(entries, columnCount_, 0.0);
    const Range range = rowBlockTiles(row / 6);
    for (int64_t index = range.first; index < range.end; ++index) {
        const CouplingTile& tile = tiles_[static_cast<std::size_t>(index)];
        // Row 15 is row 3 of row block 2; a tile with columnBlock 1 fills entries 6 to 11.
        std::copy_n(tile.entries[row % 6], 6, entries + 6 * tile.columnBlock);
    }
}
