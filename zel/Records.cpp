// Host records: each one zero-filled block holding the record and every
// array it points to, so one release frees it and every entry starts at zero.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <limits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "HostHooks.h"
#include "zelHost.h"

// Allocates and frees the host records. An allocator adds its parts to a BlockPlan, which turns
// counts into offsets, obtains one block for the total, points the record's members at those
// offsets and reports the record to the allocated hook. A header in front of the record keeps how
// the block was obtained, so a free needs only the record pointer. This works because the record
// is the first part added in each allocator, which puts it directly behind the header.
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
        // Offsets count from the end of the header, not from the start of the block. A part with
        // count 0 takes no room and shares its offset with the next part, so its pointer is not
        // null but has no entries to read.
        const std::size_t offset = total_;
        // Dividing the limit instead of multiplying the count keeps the test itself from wrapping.
        if (count < 0 || (count > 0 && static_cast<uint64_t>(count) > kLimit / size)) {
            valid_ = false;
            return 0;
        }
        const std::size_t bytes = static_cast<std::size_t>(count) * size;
        // Rounds up so that the next part starts aligned too: three 8-byte entries take 24 bytes,
        // (24 + 15) / 16 * 16 = 32.
        const std::size_t padded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
        // total_ never passes kLimit, so the subtraction cannot wrap. A failed add only clears
        // valid_; later adds may go on, and callers need to check just the result of allocate.
        if (padded > kLimit - total_) valid_ = false;
        else total_ += padded;
        return offset;
    }
    // Asks the allocation seam first, with the block's size in bytes.
    unsigned char* allocate(RecordKind kind) const;

private:
    // A quarter of the range leaves headroom, so that adding the padding, the header and the
    // huge-page rounding later cannot wrap.
    static constexpr std::size_t kLimit = std::numeric_limits<std::size_t>::max() / 4;
    std::size_t total_ = 0;
    bool valid_ = true;
};

// Ahead of every block: how it was obtained, so that its release matches.
struct alignas(kAlignment) BlockHeader {
    std::size_t mappedBytes;  // 0: from calloc
    std::size_t blockBytes;   // header included
};

#if defined(__linux__)
// Large blocks are mapped directly and backed by huge pages where the system
// offers them: the kernel then zeroes them 2 MiB at a time instead of
// faulting in every 4 KiB page, which dominates reading a large matrix.
constexpr std::size_t kMappedBlockSize = std::size_t(8) << 20;
constexpr std::size_t kHugePageSize = std::size_t(2) << 20;

// Returns null on failure and leaves mappedBytes untouched; the caller's 0 then still marks the
// block as one from calloc.
void* mapBlock(std::size_t bytes, std::size_t& mappedBytes) {
    const std::size_t length = (bytes + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
    // Mapped with one huge page to spare, then trimmed to a huge-page boundary.
    void* area = mmap(nullptr, length + kHugePageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return nullptr;
    unsigned char* const start = static_cast<unsigned char*>(area);
    // A start 0.5 MiB past a boundary gives a lead of 1.5 MiB and a trail of 0.5 MiB. The outer
    // remainder turns the lead into 0 for a start already on a boundary, and the whole spare page
    // is then trimmed at the end.
    const std::size_t lead = (kHugePageSize - reinterpret_cast<uintptr_t>(start) % kHugePageSize) % kHugePageSize;
    if (lead > 0) munmap(start, lead);
    const std::size_t trail = kHugePageSize - lead;
    if (trail > 0) munmap(start + lead + length, trail);
    // Only a hint, so its result is ignored: without huge pages the mapping works with ordinary
    // ones.
    madvise(start + lead, length, MADV_HUGEPAGE);
    mappedBytes = length;
    return start + lead;
}
#endif

bool allowed(RecordKind kind, uint64_t bytes) {
    const auto allow = hostHooks().allowAllocation;
    return !allow || allow(kind, bytes);
}

unsigned char* BlockPlan::allocate(RecordKind kind) const {
    const std::size_t bytes = sizeof(BlockHeader) + total_;
    // The hook is asked before validity is tested, so it hears of an overflowing plan as well;
    // total_ is not meaningful then, hence UINT64_MAX.
    if (!allowed(kind, valid_ ? bytes : UINT64_MAX) || !valid_) return nullptr;
    void* block = nullptr;
    std::size_t mappedBytes = 0;
#if defined(__linux__)
    if (bytes >= kMappedBlockSize) block = mapBlock(bytes, mappedBytes);
#endif
    // Reached for small blocks and also when mapping failed. Both sources hand out zeroed memory,
    // which the records rely on.
    if (!block) block = std::calloc(1, bytes);
    if (!block) return nullptr;
    auto* header = static_cast<BlockHeader*>(block);
    header->mappedBytes = mappedBytes;
    header->blockBytes = bytes;
    return reinterpret_cast<unsigned char*>(header + 1);
}

// Takes only a pointer that allocate returned, since it steps back one header to learn the source.
// A mapped block must be unmapped with its full rounded length, not with blockBytes.
void releaseBlock(void* record) {
    BlockHeader* header = static_cast<BlockHeader*>(record) - 1;
#if defined(__linux__)
    if (header->mappedBytes > 0) {
        munmap(header, header->mappedBytes);
        return;
    }
#endif
    std::free(header);
}

template <class Record>
Record* announce(RecordKind kind, Record* record) {
    // A null record passes through unreported, so callers need no test of their own. The size
    // reported includes the header and equals the one the allowAllocation hook was asked about.
    if (record && hostHooks().allocated)
        hostHooks().allocated(kind, record, (reinterpret_cast<const BlockHeader*>(record) - 1)->blockBytes);
    return record;
}

int64_t release(RecordKind kind, void* record) {
    if (!record) return -1;
    // The hook runs before the release because the size is read from the header and the record
    // must still be readable.
    if (hostHooks().freed) hostHooks().freed(kind, record, (static_cast<BlockHeader*>(record) - 1)->blockBytes);
    releaseBlock(record);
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
    // Rows lie back to back in one array: with 3 columns, row 2 starts at entry 6. With 0 columns
    // every row pointer equals entries.
    for (int64_t row = 0; row < rowCount; ++row) matrix->rows[row] = entries + row * columnCount;
    return matrix;
}

template <class Matrix, class Entry>
Matrix* allocateMatrix(RecordKind kind, int64_t rowCount, int64_t columnCount) {
    if (rowCount < 0 || columnCount < 0) return nullptr;
    // Keeps rowCount * columnCount below from overflowing, which is undefined for signed values;
    // the plan checks only byte sizes. Zero columns skip the division. A refusal here happens
    // before the allocation hook is asked.
    if (columnCount > 0 && rowCount > std::numeric_limits<int64_t>::max() / columnCount) return nullptr;
    BlockPlan plan;
    const std::size_t matrixAt = plan.add(1, sizeof(Matrix));
    const std::size_t rowsAt = plan.add(rowCount, sizeof(Entry*));
    const std::size_t entriesAt = plan.add(rowCount * columnCount, sizeof(Entry));
    unsigned char* block = plan.allocate(kind);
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
    if (dofCount < 0 || nodeCount < 0) return nullptr;
    BlockPlan plan;
    const std::size_t geometryAt = plan.add(1, sizeof(FeGeometry));
    const std::size_t matrixAt = plan.add(1, sizeof(MatrixDouble));
    const std::size_t rowsAt = plan.add(nodeCount, sizeof(double*));
    // Three doubles count as one entry of 24 bytes, so nodeCount is never multiplied outside the
    // plan's own overflow check.
    const std::size_t coordinatesAt = plan.add(nodeCount, 3 * sizeof(double));
    const std::size_t idsAt = plan.add(nodeCount, sizeof(int64_t));
    const std::size_t mapAAt = plan.add(dofCount, sizeof(int64_t));
    const std::size_t mapBAt = plan.add(dofCount, sizeof(int64_t));
    unsigned char* block = plan.allocate(RecordKind::FeGeometry);
    if (!block) return nullptr;
    auto* geometry = reinterpret_cast<FeGeometry*>(block + geometryAt);
    geometry->nodeCount = nodeCount;
    geometry->dofCount = dofCount;
    // This matrix lives inside the geometry's block and has no header of its own, so it must not
    // be passed to zelMemMatrixDoubleFree; it goes away with the geometry.
    geometry->nodeCoordinates =
        placeMatrix<MatrixDouble, double>(block, matrixAt, rowsAt, coordinatesAt, nodeCount, 3);
    geometry->nodeIds = reinterpret_cast<int64_t*>(block + idsAt);
    geometry->dofMapA = reinterpret_cast<int64_t*>(block + mapAAt);
    geometry->dofMapB = reinterpret_cast<int64_t*>(block + mapBAt);
    return announce(RecordKind::FeGeometry, geometry);
}

ZEL_HOST_API MetaData* zelMemMetaDataAlloc(void) {
        BlockPlan plan;
    plan.add(1, sizeof(MetaData));
    // The record is the whole block here, so no offset is needed, and a failed allocation reaches
    // announce as null.
    return announce(RecordKind::MetaData, reinterpret_cast<MetaData*>(plan.allocate(RecordKind::MetaData)));
}

ZEL_HOST_API NodeSet* zelMemNodeSetAlloc(int64_t setCount, int64_t totalNodeCount) {
    if (setCount < 0 || totalNodeCount < 0) return nullptr;
    BlockPlan plan;
    const std::size_t nodeSetAt = plan.add(1, sizeof(NodeSet));
    const std::size_t nameListAt = plan.add(1, sizeof(NameList));
    const std::size_t namePointersAt = plan.add(setCount, sizeof(char*));
    const std::size_t nameBuffersAt = plan.add(setCount, ZEL_NAME_CAPACITY);
    const std::size_t countsAt = plan.add(setCount, sizeof(int64_t));
    // One id array serves all sets together, sized by the total rather than per set. The counts
    // start at zero, and nothing here ties their sum to totalNodeCount.
    const std::size_t idsAt = plan.add(totalNodeCount, sizeof(int64_t));
    unsigned char* block = plan.allocate(RecordKind::NodeSet);
    if (!block) return nullptr;
    auto* nodeSet = reinterpret_cast<NodeSet*>(block + nodeSetAt);
    nodeSet->setCount = setCount;
    nodeSet->totalNodeCount = totalNodeCount;
    nodeSet->setNames = reinterpret_cast<NameList*>(block + nameListAt);
    nodeSet->setNames->nameCount = setCount;
    nodeSet->setNames->nameCapacity = ZEL_NAME_CAPACITY;
    nodeSet->setNames->names = reinterpret_cast<char**>(block + namePointersAt);
    // Each name gets a fixed slot of ZEL_NAME_CAPACITY chars, terminating null included; as the
    // block is zeroed, every name starts as an empty string.
    for (int64_t set = 0; set < setCount; ++set)
        nodeSet->setNames->names[set] = reinterpret_cast<char*>(block + nameBuffersAt) + set * ZEL_NAME_CAPACITY;
    nodeSet->setNodeCounts = reinterpret_cast<int64_t*>(block + countsAt);
    nodeSet->setNodeIds = reinterpret_cast<int64_t*>(block + idsAt);
    return announce(RecordKind::NodeSet, nodeSet);
}

ZEL_HOST_API GeoStiff* zelMemGeoStiffAlloc(int64_t entryCount) {
    if (entryCount < 0) return nullptr;
    BlockPlan plan;
    const std::size_t geoStiffAt = plan.add(1, sizeof(GeoStiff));
    // The four arrays run in parallel, each with entryCount entries, and each is a part of its own
    // so that it starts aligned.
    const std::size_t indexAAt = plan.add(entryCount, sizeof(int64_t));
    const std::size_t indexBAt = plan.add(entryCount, sizeof(int64_t));
    const std::size_t valuesAt = plan.add(entryCount, sizeof(double));
    const std::size_t indexCAt = plan.add(entryCount, sizeof(int64_t));
    unsigned char* block = plan.allocate(RecordKind::GeoStiff);
    if (!block) return nullptr;
    auto* geoStiff = reinterpret_cast<GeoStiff*>(block + geoStiffAt);
    geoStiff->entryCount = entryCount;
    geoStiff->indexA = reinterpret_cast<int64_t*>(block + indexAAt);
    geoStiff->indexB = reinterpret_cast<int64_t*>(block + indexBAt);
    geoStiff->values = reinterpret_cast<double*>(block + valuesAt);
    geoStiff->indexC = reinterpret_cast<int64_t*>(block + indexCAt);
    return announce(RecordKind::GeoStiff, geoStiff);
}

// The kind only labels the call for the freed hook; the release itself depends on the header
// alone. Every pointer taken from the record is invalid afterwards, and a null record gives -1.
ZEL_HOST_API int64_t zelMemFeGeometryFree(FeGeometry* record) { return release(RecordKind::FeGeometry, record); }
ZEL_HOST_API int64_t zelMemMetaDataFree(MetaData* record) { return release(RecordKind::MetaData, record); }
ZEL_HOST_API int64_t zelMemMatrixDoubleFree(MatrixDouble* record) {
    return release(RecordKind::MatrixDouble, record);
}
ZEL_HOST_API int64_t zelMemMatrixIntFree(MatrixInt* record) { return release(RecordKind::MatrixInt, record); }
ZEL_HOST_API int64_t zelMemNodeSetFree(NodeSet* record) { return release(RecordKind::NodeSet, record); }
ZEL_HOST_API int64_t zelMemGeoStiffFree(GeoStiff* record) { return release(RecordKind::GeoStiff, record); }

}  // extern "C"
