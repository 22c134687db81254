// Every field of host records as one string of bytes, so that two records
// compare bit for bit. Needs only the host interface.
#pragma once

#include <cstdint>
#include <string>

#include "zelHost.h"

class RecordBytes {
public:
    template <class Value>
    RecordBytes& value(Value v) {
        const char* raw = reinterpret_cast<const char*>(&v);
        bytes_.append(raw, sizeof v);
        return *this;
    }
    template <class Value>
    RecordBytes& array(const Value* values, int64_t count) {
        value(count);
        if (count > 0) bytes_.append(reinterpret_cast<const char*>(values), sizeof(Value) * static_cast<std::size_t>(count));
        return *this;
    }
    template <class Matrix>
    RecordBytes& matrix(const Matrix* m) {
        if (!m) return value(int64_t(-1));
        value(m->rowCount).value(m->columnCount);
        for (int64_t row = 0; row < m->rowCount; ++row) array(m->rows[row], m->columnCount);
        return *this;
    }
    RecordBytes& geometry(const FeGeometry* g) {
        if (!g) return value(int64_t(-1));
        value(g->nodeCount).matrix(g->nodeCoordinates).array(g->nodeIds, g->nodeCount);
        return array(g->dofMapA, g->dofCount).array(g->dofMapB, g->dofCount);
    }
    RecordBytes& nodeSet(const NodeSet* s) {
        value(s->setCount).value(s->totalNodeCount).array(s->setNodeCounts, s->setCount);
        for (int64_t set = 0; set < s->setCount; ++set) bytes_.append(s->setNames->names[set]).push_back('\0');
        return array(s->setNodeIds, s->totalNodeCount);
    }
    RecordBytes& geoStiff(const GeoStiff* g) {
        array(g->indexA, g->entryCount).array(g->indexB, g->entryCount).array(g->values, g->entryCount);
        return array(g->indexC, g->entryCount);
    }
    RecordBytes& raw(const void* data, std::size_t size) {
        bytes_.append(static_cast<const char*>(data), size);
        return *this;
    }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};
