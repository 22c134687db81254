// Tᵀ·A·T in the summation order of the dense loops, without their work, on
// the rows of A as they come from the file and the tiles of T.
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
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
#include <stdexcept>
#include <vector>

namespace {

constexpr int64_t kTile = 6;
// Rows of A reduced together: their sums are independent chains that keep
// the adders busy even when consecutive tiles feed the same sums, and the
// tile of T they share is loaded once. Divides the order of A, which is a
// multiple of six.
constexpr int64_t kPanelRows = 6;

// Positions that a tile of rigid-body coupling can fill: the diagonal and
// the offsets that couple translations to rotations.
constexpr bool kRigidPosition[kTile][kTile] = {
    {true, false, false, false, true, true},  {false, true, false, true, false, true},
    {false, false, true, true, true, false},  {false, false, false, true, false, false},
    {false, false, false, false, true, false}, {false, false, false, false, false, true},
};

// Two neighbouring sums of one row of A, side by side in one register where
// the processor has SSE2; lane by lane the same additions and products.
#if defined(__SSE2__) || defined(_M_X64)
using Lanes = __m128d;
inline Lanes loadLanes(const double* p) { return _mm_loadu_pd(p); }
inline Lanes bothLanes(const double* p) { return _mm_load1_pd(p); }
inline void storeLanes(double* p, Lanes v) { _mm_storeu_pd(p, v); }
inline Lanes addProduct(Lanes s, Lanes a, Lanes t) { return _mm_add_pd(s, _mm_mul_pd(a, t)); }
inline Lanes lowOfBoth(Lanes v) { return _mm_unpacklo_pd(v, v); }
// (low lane of low, high lane of high)
inline Lanes lowHigh(Lanes low, Lanes high) { return _mm_shuffle_pd(low, high, 2); }
#else
struct Lanes {
    double low, high;
};
inline Lanes loadLanes(const double* p) { return {p[0], p[1]}; }
inline Lanes bothLanes(const double* p) { return {p[0], p[0]}; }
inline void storeLanes(double* p, Lanes v) { p[0] = v.low, p[1] = v.high; }
inline Lanes addProduct(Lanes s, Lanes a, Lanes t) { return {s.low + a.low * t.low, s.high + a.high * t.high}; }
inline Lanes lowOfBoth(Lanes v) { return {v.low, v.low}; }
inline Lanes lowHigh(Lanes low, Lanes high) { return {low.low, high.high}; }
#endif

// Pairs of entries of T as the kernels use them.
struct alignas(16) Pair {
    double low, high;
};
inline Lanes loadPair(const Pair& p) { return loadLanes(&p.low); }

// A tile of T that holds anything but zeros (a NaN is not a zero).
struct Tile {
    int64_t k0;              // its first row, that is its first column of A
    int64_t j0;              // its first column
    const double* entries;   // its 36 entries, row by row
    int64_t firstPair;       // a rigid tile's entries in TileIndex::pairs
    bool rigid;              // zeros outside the rigid-body positions
};

// The nonzero tiles of T in ascending rows, the entries of the rigid ones
// packed in the same order: every panel of A goes through all tiles. Other
// tiles are not beam coupling and are read where T keeps them.
struct TileIndex {
    std::vector<Tile> tiles;
    std::vector<Pair> pairs;
    // Row block b has tiles firstOfRowBlock[b] .. firstOfRowBlock[b+1]-1.
    std::vector<int64_t> firstOfRowBlock;
    std::vector<int64_t> zeroRows;  // rows of T without a nonzero entry
};

constexpr int64_t kRigidPairs = 7;

// A rigid tile's entries in the order addTile meets them. Where a lane has
// no term, it multiplies by +0.0: a finite entry of A then adds a zero to a
// sum that is not -0.0, which changes no bit, and one that is not finite
// makes the sum NaN, which sends the row to the dense path.
void packRigid(const double (&t)[6][6], Pair* pairs) {
    pairs[0] = {t[0][0], t[1][1]};
    pairs[1] = {t[2][2], t[1][3]};
    pairs[2] = {0.0, t[2][3]};
    pairs[3] = {0.0, t[3][3]};
    pairs[4] = {t[0][4], t[0][5]};
    pairs[5] = {t[2][4], t[1][5]};
    pairs[6] = {t[4][4], t[5][5]};
}

TileIndex indexTiles(const CouplingTiles& coupling) {
    const int64_t rowBlocks = coupling.rowCount() / kTile;
    TileIndex index;
    index.firstOfRowBlock.assign(static_cast<std::size_t>(rowBlocks + 1), 0);
    std::vector<bool> nonzeroRow(static_cast<std::size_t>(coupling.rowCount()), false);
    for (const CouplingTile& stored : coupling.tiles()) {
        bool zero = true;
        bool rigid = true;
        for (int64_t row = 0; row < kTile; ++row)
            for (int64_t column = 0; column < kTile; ++column) {
                if (stored.entries[row][column] == 0.0) continue;
                zero = false;
                rigid = rigid && kRigidPosition[row][column];
                nonzeroRow[static_cast<std::size_t>(kTile * stored.rowBlock + row)] = true;
            }
        if (zero) continue;
        const Tile tile{kTile * stored.rowBlock, kTile * stored.columnBlock, &stored.entries[0][0],
                        static_cast<int64_t>(index.pairs.size()), rigid};
        if (rigid) {
            index.pairs.resize(index.pairs.size() + kRigidPairs);
            packRigid(stored.entries, index.pairs.data() + tile.firstPair);
        }
        index.tiles.push_back(tile);
        ++index.firstOfRowBlock[static_cast<std::size_t>(stored.rowBlock + 1)];
    }
    for (int64_t rowBlock = 0; rowBlock < rowBlocks; ++rowBlock)
        index.firstOfRowBlock[static_cast<std::size_t>(rowBlock + 1)] += index.firstOfRowBlock[static_cast<std::size_t>(rowBlock)];
    for (int64_t row = 0; row < coupling.rowCount(); ++row)
        if (!nonzeroRow[static_cast<std::size_t>(row)]) index.zeroRows.push_back(row);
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

// Adds the terms of one tile to sums[r][j0 .. j0+5] for the rows r of the
// panel, each sum in ascending k. Lanes 0, 1, 2 hold the sums of columns
// (j0, j0+1), (j0+2, j0+3), (j0+4, j0+5).
template <int64_t Rows>
void addTile(const double* const* rowsOfA, const Tile& tile, const TileIndex& index, double* sums,
             int64_t reducedOrder) {
    const int64_t k0 = tile.k0;
    if (tile.rigid) {
        const Pair* t = index.pairs.data() + tile.firstPair;
        // s0 += a0·t00; s1 += a1·t11; s2 += a2·t22;
        // s3 += a1·t13, a2·t23, a3·t33; s4 += a0·t04, a2·t24, a4·t44;
        // s5 += a0·t05, a1·t15, a5·t55, in that order. The tile's entries
        // are loaded once for all rows of the panel.
        const Lanes t0 = loadPair(t[0]), t1 = loadPair(t[1]), t2 = loadPair(t[2]), t3 = loadPair(t[3]);
        const Lanes t4 = loadPair(t[4]), t5 = loadPair(t[5]), t6 = loadPair(t[6]);
        for (int64_t r = 0; r < Rows; ++r) {
            const double* a = rowsOfA[r] + k0;
            double* sum = sums + r * reducedOrder + tile.j0;
            const Lanes a01 = loadLanes(a), a23 = loadLanes(a + 2), a45 = loadLanes(a + 4);
            const Lanes a21 = lowHigh(a23, a01);
            Lanes s01 = loadLanes(sum), s23 = loadLanes(sum + 2), s45 = loadLanes(sum + 4);
            s01 = addProduct(s01, a01, t0);
            s23 = addProduct(s23, a21, t1);
            s23 = addProduct(s23, lowOfBoth(a23), t2);
            s23 = addProduct(s23, a23, t3);
            s45 = addProduct(s45, lowOfBoth(a01), t4);
            s45 = addProduct(s45, a21, t5);
            s45 = addProduct(s45, a45, t6);
            storeLanes(sum, s01), storeLanes(sum + 2, s23), storeLanes(sum + 4, s45);
        }
    } else {
        for (int64_t r = 0; r < Rows; ++r) {
            const double* a = rowsOfA[r] + k0;
            double* sum = sums + r * reducedOrder + tile.j0;
            Lanes s01 = loadLanes(sum), s23 = loadLanes(sum + 2), s45 = loadLanes(sum + 4);
            for (int64_t row = 0; row < kTile; ++row) {
                const Lanes ak = bothLanes(a + row);
                const double* t = tile.entries + kTile * row;
                s01 = addProduct(s01, ak, loadLanes(t));
                s23 = addProduct(s23, ak, loadLanes(t + 2));
                s45 = addProduct(s45, ak, loadLanes(t + 4));
            }
            storeLanes(sum, s01), storeLanes(sum + 2, s23), storeLanes(sum + 4, s45);
        }
    }
}

// sums[r][j] = s of row r of the panel and column j, for rows with finite
// entries: only the nonzero tiles of T, in ascending k.
template <int64_t Rows>
void tileSums(const double* const* rowsOfA, const TileIndex& index, int64_t reducedOrder, double* sums) {
    for (int64_t j = 0; j < Rows * reducedOrder; ++j) sums[j] = 0.0;
    for (const Tile& tile : index.tiles) addTile<Rows>(rowsOfA, tile, index, sums, reducedOrder);
}

// Every s of one row of A over all of T, zeros included, each in ascending k.
void denseSums(const double* rowOfA, const CouplingTiles& coupling, double* sums, std::vector<double>& rowOfT) {
    const int64_t reducedOrder = coupling.columnCount();
    for (int64_t j = 0; j < reducedOrder; ++j) sums[j] = 0.0;
    for (int64_t k = 0; k < coupling.rowCount(); ++k) {
        const double a = rowOfA[k];
        coupling.denseRow(k, rowOfT.data());
        for (int64_t j = 0; j < reducedOrder; ++j) sums[j] = sums[j] + a * rowOfT[static_cast<std::size_t>(j)];
    }
}

// reduced[l][j] += s_j·T[i][l] for row i of A: each entry of reduced gets one
// term, so the order over l and j is free.
void scatterRow(const double* sums, int64_t i, const CouplingTiles& coupling, const TileIndex& tiles,
                MatrixDouble& reduced, std::vector<double>& rowOfT) {
    const int64_t reducedOrder = coupling.columnCount();
    const int64_t rowBlock = i / kTile;
    const int64_t rowInTile = i % kTile;
    const int64_t firstTile = tiles.firstOfRowBlock[static_cast<std::size_t>(rowBlock)];
    const int64_t endTile = tiles.firstOfRowBlock[static_cast<std::size_t>(rowBlock + 1)];
    for (int64_t tile = firstTile; tile < endTile; ++tile) {
        const Tile& entry = tiles.tiles[static_cast<std::size_t>(tile)];
        const double* rowOfTile = entry.entries + kTile * rowInTile;
        for (int64_t d = 0; d < kTile; ++d) {
            const double t = rowOfTile[d];
            double* target = reduced.rows[entry.j0 + d];
            for (int64_t j = 0; j < reducedOrder; ++j) target[j] = target[j] + sums[j] * t;
        }
    }
    // A sum that is not finite meets the zeros of T outside the tiles too.
    bool rowOfTBuilt = false;
    const int64_t columnBlocks = reducedOrder / kTile;
    for (int64_t j = 0; j < reducedOrder; ++j) {
        const double s = sums[j];
        if (isFinite(s)) continue;
        if (!rowOfTBuilt) {
            coupling.denseRow(i, rowOfT.data());
            rowOfTBuilt = true;
        }
        int64_t tile = firstTile;
        for (int64_t block = 0; block < columnBlocks; ++block) {
            if (tile < endTile && tiles.tiles[static_cast<std::size_t>(tile)].j0 == kTile * block) {
                ++tile;
                continue;
            }
            for (int64_t d = 0; d < kTile; ++d) {
                const int64_t l = kTile * block + d;
                reduced.rows[l][j] = reduced.rows[l][j] + s * rowOfT[static_cast<std::size_t>(l)];
            }
        }
    }
}

}  // namespace

void accumulateReducedMatrix(StoredRows& stored, const CouplingTiles& coupling, MatrixDouble& reduced) {
    const int64_t order = coupling.rowCount();
    const int64_t reducedOrder = coupling.columnCount();
    if (stored.rowCount() != order || stored.columnCount() != order || order % kTile != 0 ||
        reducedOrder % kTile != 0 || reduced.rowCount != reducedOrder || reduced.columnCount != reducedOrder)
        throw std::invalid_argument("The matrices of the beam reduction do not fit together.");
    static_assert(kTile % kPanelRows == 0, "a panel must not straddle the end of A");
    if (reducedOrder == 0) return;

    const TileIndex tiles = indexTiles(coupling);
    std::vector<double> sums(static_cast<std::size_t>(kPanelRows * reducedOrder));
    std::vector<double> rowOfT(static_cast<std::size_t>(reducedOrder));
    for (int64_t first = 0; first < order; first += kPanelRows) {
        const double* const* rowsOfA = stored.next(kPanelRows);
        tileSums<kPanelRows>(rowsOfA, tiles, reducedOrder, sums.data());
        for (int64_t r = 0; r < kPanelRows; ++r) {
            double* rowSums = sums.data() + r * reducedOrder;
            if (!tileSumsAreExact(rowsOfA[r], tiles, rowSums, reducedOrder))
                denseSums(rowsOfA[r], coupling, rowSums, rowOfT);
            scatterRow(rowSums, first + r, coupling, tiles, reduced, rowOfT);
        }
    }
}
