// A host matrix keeps its rows in one block; writers that can take many rows
// at once find the runs of rows that lie one after the other.
#pragma once

#include <cstdint>

// Calls each(first, count) for every run of rows r, r + 1, ... where row
// r + 1 starts right after row r ends.
template <class Entry, class Each>
void forEachRowRun(int64_t rows, int64_t cols, const Entry* const* data, Each each) {
    for (int64_t first = 0; cols > 0 && first < rows;) {
        int64_t end = first + 1;
        while (end < rows && data[end] == data[end - 1] + cols) ++end;
        each(first, end - first);
        first = end;
    }
}
