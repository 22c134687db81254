// Host records: each one calloc'ed block holding the record and every array
// it points to, so one free releases it and every entry starts at zero.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <limits>

#include "HostHooks.h"
#include "zelHost.h"

HostHooks& hostHooks() {
    static HostHooks hooks;
    return hooks;
}

namespace {

constexpr std::size_t kAlignment = 16;

// Lays parts out one after another in one block.
class BlockPlan {
public:
    // Reserves count entries of size bytes; returns the part's offset.
    std::size_t add(int64_t count, std::size_t size) {
        const std::size_t offset = total_;
        if (count < 0 || (count > 0 && static_cast<uint64_t>(count) > kLimit / size)) {
            valid_ = false;
            return 0;
        }
        const std::size_t bytes = static_cast<std::size_t>(count) * size;
        const std::size_t padded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
        if (padded > kLimit - total_) valid_ = false;
        else total_ += padded;
        return offset;
    }
    unsigned char* allocate() const { return valid_ ? static_cast<unsigned char*>(std::calloc(1, total_ + 1)) : nullptr; }

private:
    static constexpr std::size_t kLimit = std::numeric_limits<std::size_t>::max() / 4;
    std::size_t total_ = 0;
    bool valid_ = true;
};

bool allowed(RecordKind kind) {
    const auto allow = hostHooks().allowAllocation;
    return !allow || allow(kind);
}

template <class Record>
Record* announce(RecordKind kind, Record* record) {
    if (record && hostHooks().allocated) hostHooks().allocated(kind, record);
    return record;
}

int64_t release(RecordKind kind, void* record) {
    if (!record) return -1;
    if (hostHooks().freed) hostHooks().freed(kind, record);
    std::free(record);
    return 0;
}

template <class Matrix, class Entry>
Matrix* placeMatrix(unsigned char* block, std::size_t matrixAt, std::size_t rowsAt, std::size_t entriesAt,
                    int64_t rowCount, int64_t columnCount) {
    auto* matrix = reinterpret_cast<Matrix*>(block + matrixAt);
    matrix->rowCount = rowCount;
    matrix->columnCount = columnCount;
    matrix->rows = reinterpret_cast<Entry**>(block + rowsAt);
    Entry* entries = reinterpret_cast<Entry*>(block + entriesAt);
    for (int64_t row = 0; row < rowCount; ++row) matrix->rows[row] = entries + row * columnCount;
    return matrix;
}

template <class Matrix, class Entry>
Matrix* allocateMatrix(RecordKind kind, int64_t rowCount, int64_t columnCount) {
    if (!allowed(kind) || rowCount < 0 || columnCount < 0) return nullptr;
    if (columnCount > 0 && rowCount > std::numeric_limits<int64_t>::max() / columnCount) return nullptr;
    BlockPlan plan;
    const std::size_t matrixAt = plan.add(1, sizeof(Matrix));
    const std::size_t rowsAt = plan.add(rowCount, sizeof(Entry*));
    const std::size_t entriesAt = plan.add(rowCount * columnCount, sizeof(Entry));
    unsigned char* block = plan.allocate();
    if (!block) return nullptr;
    return announce(kind, placeMatrix<Matrix, Entry>(block, matrixAt, rowsAt, entriesAt, rowCount, columnCount));
}

}  // namespace

extern "C" {

ZEL_HOST_API MatrixDouble* zelMemMatrixDoubleDenseAlloc(int64_t rowCount, int64_t columnCount) {
    return allocateMatrix<MatrixDouble, double>(RecordKind::MatrixDouble, rowCount, columnCount);
}

ZEL_HOST_API MatrixInt* zelMemMatrixIntDenseAlloc(int64_t rowCount, int64_t columnCount) {
    return allocateMatrix<MatrixInt, int64_t>(RecordKind::MatrixInt, rowCount, columnCount);
}

ZEL_HOST_API FeGeometry* zelMemFeGeometryAlloc(int64_t dofCount, int64_t nodeCount) {
    if (!allowed(RecordKind::FeGeometry) || dofCount < 0 || nodeCount < 0) return nullptr;
    BlockPlan plan;
    const std::size_t geometryAt = plan.add(1, sizeof(FeGeometry));
    const std::size_t matrixAt = plan.add(1, sizeof(MatrixDouble));
    const std::size_t rowsAt = plan.add(nodeCount, sizeof(double*));
    const std::size_t coordinatesAt = plan.add(nodeCount, 3 * sizeof(double));
    const std::size_t idsAt = plan.add(nodeCount, sizeof(int64_t));
    const std::size_t mapAAt = plan.add(dofCount, sizeof(int64_t));
    const std::size_t mapBAt = plan.add(dofCount, sizeof(int64_t));
    unsigned char* block = plan.allocate();
    if (!block) return nullptr;
    auto* geometry = reinterpret_cast<FeGeometry*>(block + geometryAt);
    geometry->nodeCount = nodeCount;
    geometry->dofCount = dofCount;
    geometry->nodeCoordinates =
        placeMatrix<MatrixDouble, double>(block, matrixAt, rowsAt, coordinatesAt, nodeCount, 3);
    geometry->nodeIds = reinterpret_cast<int64_t*>(block + idsAt);
    geometry->dofMapA = reinterpret_cast<int64_t*>(block + mapAAt);
    geometry->dofMapB = reinterpret_cast<int64_t*>(block + mapBAt);
    return announce(RecordKind::FeGeometry, geometry);
}

ZEL_HOST_API MetaData* zelMemMetaDataAlloc(void) {
    if (!allowed(RecordKind::MetaData)) return nullptr;
    return announce(RecordKind::MetaData, static_cast<MetaData*>(std::calloc(1, sizeof(MetaData))));
}

ZEL_HOST_API NodeSet* zelMemNodeSetAlloc(int64_t setCount, int64_t totalNodeCount) {
    if (!allowed(RecordKind::NodeSet) || setCount < 0 || totalNodeCount < 0) return nullptr;
    BlockPlan plan;
    const std::size_t nodeSetAt = plan.add(1, sizeof(NodeSet));
    const std::size_t nameListAt = plan.add(1, sizeof(NameList));
    const std::size_t namePointersAt = plan.add(setCount, sizeof(char*));
    const std::size_t nameBuffersAt = plan.add(setCount, ZEL_NAME_CAPACITY);
    const std::size_t countsAt = plan.add(setCount, sizeof(int64_t));
    const std::size_t idsAt = plan.add(totalNodeCount, sizeof(int64_t));
    unsigned char* block = plan.allocate();
    if (!block) return nullptr;
    auto* nodeSet = reinterpret_cast<NodeSet*>(block + nodeSetAt);
    nodeSet->setCount = setCount;
    nodeSet->totalNodeCount = totalNodeCount;
    nodeSet->setNames = reinterpret_cast<NameList*>(block + nameListAt);
    nodeSet->setNames->nameCount = setCount;
    nodeSet->setNames->nameCapacity = ZEL_NAME_CAPACITY;
    nodeSet->setNames->names = reinterpret_cast<char**>(block + namePointersAt);
    for (int64_t set = 0; set < setCount; ++set)
        nodeSet->setNames->names[set] = reinterpret_cast<char*>(block + nameBuffersAt) + set * ZEL_NAME_CAPACITY;
    nodeSet->setNodeCounts = reinterpret_cast<int64_t*>(block + countsAt);
    nodeSet->setNodeIds = reinterpret_cast<int64_t*>(block + idsAt);
    return announce(RecordKind::NodeSet, nodeSet);
}

ZEL_HOST_API GeoStiff* zelMemGeoStiffAlloc(int64_t entryCount) {
    if (!allowed(RecordKind::GeoStiff) || entryCount < 0) return nullptr;
    BlockPlan plan;
    const std::size_t geoStiffAt = plan.add(1, sizeof(GeoStiff));
    const std::size_t indexAAt = plan.add(entryCount, sizeof(int64_t));
    const std::size_t indexBAt = plan.add(entryCount, sizeof(int64_t));
    const std::size_t valuesAt = plan.add(entryCount, sizeof(double));
    const std::size_t indexCAt = plan.add(entryCount, sizeof(int64_t));
    unsigned char* block = plan.allocate();
    if (!block) return nullptr;
    auto* geoStiff = reinterpret_cast<GeoStiff*>(block + geoStiffAt);
    geoStiff->entryCount = entryCount;
    geoStiff->indexA = reinterpret_cast<int64_t*>(block + indexAAt);
    geoStiff->indexB = reinterpret_cast<int64_t*>(block + indexBAt);
    geoStiff->values = reinterpret_cast<double*>(block + valuesAt);
    geoStiff->indexC = reinterpret_cast<int64_t*>(block + indexCAt);
    return announce(RecordKind::GeoStiff, geoStiff);
}

ZEL_HOST_API int64_t zelMemFeGeometryFree(FeGeometry* record) { return release(RecordKind::FeGeometry, record); }
ZEL_HOST_API int64_t zelMemMetaDataFree(MetaData* record) { return release(RecordKind::MetaData, record); }
ZEL_HOST_API int64_t zelMemMatrixDoubleFree(MatrixDouble* record) {
    return release(RecordKind::MatrixDouble, record);
}
ZEL_HOST_API int64_t zelMemMatrixIntFree(MatrixInt* record) { return release(RecordKind::MatrixInt, record); }
ZEL_HOST_API int64_t zelMemNodeSetFree(NodeSet* record) { return release(RecordKind::NodeSet, record); }
ZEL_HOST_API int64_t zelMemGeoStiffFree(GeoStiff* record) { return release(RecordKind::GeoStiff, record); }

}  // extern "C"
