// Every field of host records as one string of bytes, so that two records
// compare bit for bit. Needs only the host interface. A caller that wants
// the records' shapes checked on the way (counts, row blocks, names ending
// in their buffers) passes a check that receives each condition.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "zelHost.h"

// Appending methods return the object, so calls chain, and take() ends the chain. Records compare
// correctly only when both are written by the same sequence of calls, since the bytes carry no
// field names or types.
class RecordBytes {
public:
    using ShapeCheck = void (*)(bool holds, const char* what);
    explicit RecordBytes(ShapeCheck check = nullptr) : check_(check) {}

    template <class Value>
    RecordBytes& value(Value v) {
        bytes_.append(reinterpret_cast<const char*>(&v), sizeof v);
        return *this;
    }
    // The count goes first, so arrays split differently give different bytes: {1},{2,3} and
    // {1,2},{3} do not match. For a count of zero or less only the count is written and the
    // pointer is never read.
    template <class Value>
    RecordBytes& array(const Value* values, int64_t count) {
        expect(count >= 0, "counts are not negative");
        value(count);
        if (count > 0) {
            expect(values != nullptr, "an array for every count");
            bytes_.append(reinterpret_cast<const char*>(values), sizeof(Value) * static_cast<std::size_t>(count));
        }
        return *this;
    }
    template <class Matrix>
    RecordBytes& matrix(const Matrix* m) {
        expect(m != nullptr, "a matrix in the record");
        // A missing matrix becomes a lone -1, which differs from an empty one, written as 0 and 0.
        if (!m) return value(int64_t(-1));
        expect(m->rowCount >= 0 && m->columnCount >= 0, "matrix shape");
        value(m->rowCount).value(m->columnCount);
        for (int64_t row = 0; row < m->rowCount; ++row) {
            // Rows must lie end to end in one block: with 3 columns, row 2 starts 6 entries after
            // row 0.
            expect(m->rows[row] == m->rows[0] + row * m->columnCount, "row-major block");
            array(m->rows[row], m->columnCount);
        }
        return *this;
    }
    RecordBytes& geometry(const FeGeometry* g) {
        expect(g->nodeCount >= 0 && g->dofCount >= 0, "geometry counts");
        expect(g->nodeCoordinates && g->nodeCoordinates->rowCount == g->nodeCount &&
                   g->nodeCoordinates->columnCount == 3,
               "a coordinate triple per node");
        value(g->nodeCount).matrix(g->nodeCoordinates).array(g->nodeIds, g->nodeCount);
        return array(g->dofMapA, g->dofCount).array(g->dofMapB, g->dofCount);
    }
    RecordBytes& nodeSet(const NodeSet* s) {
        expect(s->setCount >= 0 && s->totalNodeCount >= 0, "node set counts");
        value(s->setCount).value(s->totalNodeCount).array(s->setNodeCounts, s->setCount);
        int64_t placed = 0;
        for (int64_t set = 0; set < s->setCount; ++set) {
            // Comparing with what is left of the total avoids a sum that could overflow. With a
            // total of 5 and sizes 3 and 3, the second fails because only 2 remain.
            expect(s->setNodeCounts[set] >= 0 && s->setNodeCounts[set] <= s->totalNodeCount - placed,
                   "the sets hold the section's nodes");
            placed += s->setNodeCounts[set];
            const char* name = s->setNames->names[set];
            const void* end = std::memchr(name, '\0', ZEL_NAME_CAPACITY);
            expect(end != nullptr, "a name ends within its buffer");
            // Copies the name with its terminator, so "set" gives 4 bytes and leftovers behind it
            // cannot make equal names differ. Without a terminator the whole buffer is taken.
            bytes_.append(name, end ? static_cast<std::size_t>(static_cast<const char*>(end) - name) + 1
                                    : std::size_t(ZEL_NAME_CAPACITY));
        }
        return array(s->setNodeIds, s->totalNodeCount);
    }
    RecordBytes& geoStiff(const GeoStiff* g) {
        expect(g->entryCount >= 0, "entry count");
        array(g->indexA, g->entryCount).array(g->indexB, g->entryCount).array(g->values, g->entryCount);
        return array(g->indexC, g->entryCount);
    }
    // Writes no length, unlike array().
    RecordBytes& raw(const void* data, std::size_t size) {
        bytes_.append(static_cast<const char*>(data), size);
        return *this;
    }
    // Moves the bytes out, so call it last.
    std::string take() { return std::move(bytes_); }

private:
    // Returns nothing, so writing goes on after a failed condition unless the check itself leaves.
    void expect(bool holds, const char* what) const {
        if (check_) check_(holds, what);
    }

    ShapeCheck check_;
    std::string bytes_;
};
