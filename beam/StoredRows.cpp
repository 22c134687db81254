/*
 * Hands out a matrix's rows in ascending order: next checks the request and moves a cursor on, and
 * the source behind it supplies the rows. The stream source seeks once, then reads on from there,
 * refilling one panel buffer.
 */
#include "StoredRows.h"

#include <algorithm>
#include <stdexcept>

#include "ByteStream.h"

const double* const* StoredRows::next(int64_t count) {
    // Compared with the rows left, so that a huge count cannot overflow a sum.
    if (count < 0 || count > rowCount_ - nextRow_) throw std::out_of_range("Rows beyond the stored matrix.");
    const int64_t first = nextRow_;
    nextRow_ += count;
    return fetch(first, count);
}

StreamRows::StreamRows(ByteStream& stream, int64_t rowCount, int64_t columnCount, int64_t valuesPosition,
                       int64_t panelRows)
    // No more rows in a panel than the matrix has: a matrix without rows
    // may carry any column count, which no byte of the file backs.
    : StoredRows(rowCount, columnCount), stream_(stream), panelRows_(std::max<int64_t>(std::min(panelRows, rowCount), 0)) {
    stream_.seekSection(valuesPosition);
}

const double* const* StreamRows::fetch(int64_t, int64_t count) {
    if (count > panelRows_) throw std::out_of_range("More rows than a panel holds.");
    const int64_t columns = columnCount();
    if (count == 0) return rows_.data();
    // The first request that is not empty allocates the panel; values_ keeps its size afterwards,
    // so the row pointers stay valid.
    if (values_.empty() && columns > 0) {
        values_.resize(static_cast<std::size_t>(panelRows_ * columns));
        rows_.resize(static_cast<std::size_t>(panelRows_));
        for (int64_t row = 0; row < panelRows_; ++row) rows_[static_cast<std::size_t>(row)] = values_.data() + row * columns;
    }
    if (columns <= 0) {
        rows_.assign(static_cast<std::size_t>(panelRows_), nullptr);
        return rows_.data();
    }
    stream_.readDoubleBlock(count * columns, values_.data());
    return rows_.data();
}
