#pragma once

#include <cstdint>
#include <vector>

// The coupling matrix T kept as the 6 x 6 tiles that hold anything but
// zeros: a beam model's T has at most one such tile per node, so the tiles
// take memory in proportion to the nodes, while T itself grows with nodes
// times independent nodes. Every entry outside the tiles is +0.0.
struct CouplingTile {
    int64_t rowBlock;     // rows 6·rowBlock .. 6·rowBlock+5 of T
    int64_t columnBlock;  // columns 6·columnBlock .. 6·columnBlock+5
    double entries[6][6];
};

class CouplingTiles {
public:
    CouplingTiles() = default;
    // T of rowCount x columnCount, without tiles yet.
    CouplingTiles(int64_t rowCount, int64_t columnCount);

    int64_t rowCount() const { return rowCount_; }
    int64_t columnCount() const { return columnCount_; }
    // Tiles are appended in ascending row block and, within one, ascending
    // column block; anything else throws std::invalid_argument.
    void append(const CouplingTile& tile);
    const std::vector<CouplingTile>& tiles() const { return tiles_; }
    // The positions in tiles() of a row block's tiles: first .. end-1.
    struct Range {
        int64_t first;
        int64_t end;
    };
    Range rowBlockTiles(int64_t rowBlock) const;
    // Row of T, all columnCount entries, zeros included.
    void denseRow(int64_t row, double* entries) const;

private:
    int64_t rowCount_ = 0;
    int64_t columnCount_ = 0;
    std::vector<CouplingTile> tiles_;
};
