// Tᵀ·A·T in the summation order of the dense loops, without their work.
//
// The dense loops add many terms that are a finite value times a zero entry
// of T, that is +0.0 or -0.0. Every running sum starts at +0.0 and can never
// become -0.0 (a sum is -0.0 only when both operands are), and adding a zero
// to anything but -0.0 leaves it bit for bit unchanged, infinities and NaN
// included. So such terms may be dropped or kept at will, while the order of
// all other terms stays that of the dense loops. T is cut into 6 x 6 tiles;
// a tile of zeros is skipped wherever the value it would meet is finite. A
// row of A, or a sum s, that is not finite meets every zero: infinity or NaN
// times zero is NaN, so it takes the dense path.
//
// A row of A need not be tested entry by entry: every entry that meets a
// nonzero entry of T in the tiles turns its sums non-finite when it is not
// finite itself. Only the entries that meet a row of T without any nonzero
// entry are tested; a row whose sums come out non-finite is summed again on
// the dense path.
#include "Reduction.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

constexpr int64_t kTile = 6;
// Rows of A reduced together: their sums are independent chains that keep
// the adders busy, and the tile of T they share is loaded once. Divides the
// order of A, which is a multiple of six.
constexpr int64_t kPanelRows = 6;

// Positions that a tile of rigid-body coupling can fill: the diagonal and
// the offsets that couple translations to rotations.
constexpr bool kRigidPosition[kTile][kTile] = {
    {true, false, false, false, true, true},  {false, true, false, true, false, true},
    {false, false, true, true, true, false},  {false, false, false, true, false, false},
    {false, false, false, false, true, false}, {false, false, false, false, false, true},
};

// For each row block of T, the column blocks of its tiles that hold anything
// but zeros, ascending, and whether each has zeros outside the rigid-body
// positions. A NaN is not a zero.
struct TileIndex {
    std::vector<int64_t> firstTile;  // row block b: tiles firstTile[b] .. firstTile[b+1]-1
    std::vector<int64_t> columnBlock;
    std::vector<unsigned char> rigid;
    std::vector<int64_t> zeroRows;  // rows of T without a nonzero entry
};

TileIndex indexTiles(const MatrixDouble& coupling) {
    const int64_t rowBlocks = coupling.rowCount / kTile;
    const int64_t columnBlocks = coupling.columnCount / kTile;
    TileIndex index;
    index.firstTile.reserve(static_cast<std::size_t>(rowBlocks) + 1);
    index.firstTile.push_back(0);
    for (int64_t rowBlock = 0; rowBlock < rowBlocks; ++rowBlock) {
        for (int64_t block = 0; block < columnBlocks; ++block) {
            bool zero = true;
            bool rigid = true;
            for (int64_t row = 0; row < kTile; ++row) {
                const double* entries = coupling.rows[kTile * rowBlock + row] + kTile * block;
                for (int64_t column = 0; column < kTile; ++column) {
                    if (entries[column] == 0.0) continue;
                    zero = false;
                    rigid = rigid && kRigidPosition[row][column];
                }
            }
            if (zero) continue;
            index.columnBlock.push_back(block);
            index.rigid.push_back(rigid ? 1 : 0);
        }
        index.firstTile.push_back(static_cast<int64_t>(index.columnBlock.size()));
    }
    for (int64_t row = 0; row < coupling.rowCount; ++row) {
        bool zero = true;
        for (int64_t column = 0; column < coupling.columnCount; ++column)
            zero = zero && coupling.rows[row][column] == 0.0;
        if (zero) index.zeroRows.push_back(row);
    }
    return index;
}

bool isFinite(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x7ff0000000000000u) != 0x7ff0000000000000u;
}

// Entries of the row of A that no nonzero entry of T sees, and the row's
// sums from the tiles: all finite means that the whole row is finite.
bool tileSumsAreExact(const double* rowOfA, const TileIndex& tiles, const double* sums, int64_t reducedOrder) {
    bool finite = true;
    for (int64_t k : tiles.zeroRows) finite = finite && isFinite(rowOfA[k]);
    for (int64_t j = 0; j < reducedOrder; ++j) finite = finite && isFinite(sums[j]);
    return finite;
}

// The terms of a rigid-body tile, rows k0.. of A and columns j0.. of T, in
// ascending k for each column; the other positions hold zeros.
template <int64_t Rows>
void addRigidTile(const double* const* rowsOfA, int64_t k0, const MatrixDouble& coupling, int64_t j0, double* sums,
                  int64_t reducedOrder) {
    const double* t0 = coupling.rows[k0] + j0;
    const double* t1 = coupling.rows[k0 + 1] + j0;
    const double* t2 = coupling.rows[k0 + 2] + j0;
    const double t00 = t0[0], t04 = t0[4], t05 = t0[5];
    const double t11 = t1[1], t13 = t1[3], t15 = t1[5];
    const double t22 = t2[2], t23 = t2[3], t24 = t2[4];
    const double t33 = coupling.rows[k0 + 3][j0 + 3];
    const double t44 = coupling.rows[k0 + 4][j0 + 4];
    const double t55 = coupling.rows[k0 + 5][j0 + 5];
    for (int64_t r = 0; r < Rows; ++r) {
        const double* a = rowsOfA[r] + k0;
        const double a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4], a5 = a[5];
        double* s = sums + r * reducedOrder + j0;
        const double s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3], s4 = s[4], s5 = s[5];
        s[0] = s0 + a0 * t00;
        s[1] = s1 + a1 * t11;
        s[2] = s2 + a2 * t22;
        s[3] = ((s3 + a1 * t13) + a2 * t23) + a3 * t33;
        s[4] = ((s4 + a0 * t04) + a2 * t24) + a4 * t44;
        s[5] = ((s5 + a0 * t05) + a1 * t15) + a5 * t55;
    }
}

// Any other tile: all 36 terms, each column in ascending k.
template <int64_t Rows>
void addTile(const double* const* rowsOfA, int64_t k0, const MatrixDouble& coupling, int64_t j0, double* sums,
             int64_t reducedOrder) {
    double accumulated[Rows][kTile];
    for (int64_t r = 0; r < Rows; ++r)
        for (int64_t d = 0; d < kTile; ++d) accumulated[r][d] = sums[r * reducedOrder + j0 + d];
    for (int64_t row = 0; row < kTile; ++row) {
        const double* entries = coupling.rows[k0 + row] + j0;
        for (int64_t r = 0; r < Rows; ++r) {
            const double a = rowsOfA[r][k0 + row];
            for (int64_t d = 0; d < kTile; ++d) accumulated[r][d] = accumulated[r][d] + a * entries[d];
        }
    }
    for (int64_t r = 0; r < Rows; ++r)
        for (int64_t d = 0; d < kTile; ++d) sums[r * reducedOrder + j0 + d] = accumulated[r][d];
}

// sums[r][j] = s of row first + r of A and column j, for rows with finite
// entries: only the nonzero tiles of T, in ascending k.
template <int64_t Rows>
void tileSums(const MatrixDouble& stored, int64_t first, const MatrixDouble& coupling, const TileIndex& tiles,
              double* sums) {
    const int64_t reducedOrder = coupling.columnCount;
    const double* rowsOfA[Rows];
    for (int64_t r = 0; r < Rows; ++r) rowsOfA[r] = stored.rows[first + r];
    const int64_t rowBlocks = coupling.rowCount / kTile;
    for (int64_t rowBlock = 0; rowBlock < rowBlocks; ++rowBlock) {
        const int64_t k0 = kTile * rowBlock;
        for (int64_t tile = tiles.firstTile[rowBlock]; tile < tiles.firstTile[rowBlock + 1]; ++tile) {
            const int64_t j0 = kTile * tiles.columnBlock[tile];
            if (tiles.rigid[tile]) addRigidTile<Rows>(rowsOfA, k0, coupling, j0, sums, reducedOrder);
            else addTile<Rows>(rowsOfA, k0, coupling, j0, sums, reducedOrder);
        }
    }
}

// Every s of one row of A over all of T, each in ascending k.
void denseSums(const double* rowOfA, const MatrixDouble& coupling, double* sums) {
    const int64_t reducedOrder = coupling.columnCount;
    for (int64_t j = 0; j < reducedOrder; ++j) sums[j] = 0.0;
    for (int64_t k = 0; k < coupling.rowCount; ++k) {
        const double a = rowOfA[k];
        const double* entries = coupling.rows[k];
        for (int64_t j = 0; j < reducedOrder; ++j) sums[j] = sums[j] + a * entries[j];
    }
}

// reduced[l][j] += s_j·T[i][l] for row i of A: each entry of reduced gets one
// term, so the order over l and j is free.
void scatterRow(const double* sums, int64_t i, const MatrixDouble& coupling, const TileIndex& tiles,
                MatrixDouble& reduced) {
    const int64_t reducedOrder = coupling.columnCount;
    const double* rowOfT = coupling.rows[i];
    const int64_t rowBlock = i / kTile;
    const int64_t firstTile = tiles.firstTile[rowBlock];
    const int64_t endTile = tiles.firstTile[rowBlock + 1];
    for (int64_t tile = firstTile; tile < endTile; ++tile) {
        const int64_t l0 = kTile * tiles.columnBlock[tile];
        for (int64_t d = 0; d < kTile; ++d) {
            const double t = rowOfT[l0 + d];
            double* target = reduced.rows[l0 + d];
            for (int64_t j = 0; j < reducedOrder; ++j) target[j] = target[j] + sums[j] * t;
        }
    }
    const int64_t columnBlocks = reducedOrder / kTile;
    for (int64_t j = 0; j < reducedOrder; ++j) {
        const double s = sums[j];
        if (isFinite(s)) continue;
        int64_t tile = firstTile;
        for (int64_t block = 0; block < columnBlocks; ++block) {
            if (tile < endTile && tiles.columnBlock[tile] == block) {
                ++tile;
                continue;
            }
            for (int64_t d = 0; d < kTile; ++d) {
                const int64_t l = kTile * block + d;
                reduced.rows[l][j] = reduced.rows[l][j] + s * rowOfT[l];
            }
        }
    }
}

}  // namespace

void accumulateReducedMatrix(const MatrixDouble& stored, const MatrixDouble& coupling, MatrixDouble& reduced) {
    const int64_t order = coupling.rowCount;
    const int64_t reducedOrder = coupling.columnCount;
    if (stored.rowCount != order || stored.columnCount != order || order % kTile != 0 ||
        reducedOrder % kTile != 0 || reduced.rowCount != reducedOrder || reduced.columnCount != reducedOrder)
        throw std::invalid_argument("The matrices of the beam reduction do not fit together.");
    static_assert(kTile % kPanelRows == 0, "a panel must not straddle the end of A");
    if (reducedOrder == 0) return;

    const TileIndex tiles = indexTiles(coupling);
    std::vector<double> sums(static_cast<std::size_t>(kPanelRows * reducedOrder));
    for (int64_t first = 0; first < order; first += kPanelRows) {
        std::fill(sums.begin(), sums.end(), 0.0);
        tileSums<kPanelRows>(stored, first, coupling, tiles, sums.data());
        for (int64_t r = 0; r < kPanelRows; ++r) {
            const int64_t i = first + r;
            double* rowSums = sums.data() + r * reducedOrder;
            if (!tileSumsAreExact(stored.rows[i], tiles, rowSums, reducedOrder)) denseSums(stored.rows[i], coupling, rowSums);
            scatterRow(rowSums, i, coupling, tiles, reduced);
        }
    }
}
