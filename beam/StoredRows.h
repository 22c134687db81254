#pragma once

#include <cstdint>
#include <vector>

#include "zelHost.h"

class ByteStream;

// The rows of a stored double matrix, handed out a few at a time in file
// order, so that a matrix is never held whole when its rows are used one
// after another.
class StoredRows {
public:
    StoredRows(int64_t rowCount, int64_t columnCount) : rowCount_(rowCount), columnCount_(columnCount) {}
    virtual ~StoredRows() = default;
    int64_t rowCount() const { return rowCount_; }
    int64_t columnCount() const { return columnCount_; }
    // The next count rows, each columnCount() entries; valid until the next
    // call. Asking past the last row throws std::out_of_range.
    const double* const* next(int64_t count);

protected:
    // Rows first .. first+count-1, all inside the matrix.
    virtual const double* const* fetch(int64_t first, int64_t count) = 0;

private:
    int64_t rowCount_;
    int64_t columnCount_;
    int64_t nextRow_ = 0;
};

// Rows of a matrix in memory.
class MatrixRows : public StoredRows {
public:
    explicit MatrixRows(const MatrixDouble& matrix) : StoredRows(matrix.rowCount, matrix.columnCount), matrix_(matrix) {}

protected:
    const double* const* fetch(int64_t first, int64_t) override { return matrix_.rows + first; }

private:
    const MatrixDouble& matrix_;
};

// Rows read from the file, starting at the first value of the section; at
// most panelRows at a time. The stream must not be used for anything else
// in between. A file cut short fails with the short-read error.
class StreamRows : public StoredRows {
public:
    StreamRows(ByteStream& stream, int64_t rowCount, int64_t columnCount, int64_t valuesPosition, int64_t panelRows);

protected:
    const double* const* fetch(int64_t first, int64_t count) override;

private:
    ByteStream& stream_;
    int64_t panelRows_;
    std::vector<double> values_;
    std::vector<const double*> rows_;
};
