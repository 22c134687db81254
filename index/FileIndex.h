#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ClassicFile.h"
#include "zelClassicIndex.h"

// The index of one classic file, made with the reader's own handle: each
// item is described by the code that reads it, up to the point where its
// values would be read.
class FileIndex {
public:
    // Opens the path as the reader does; throws as its open does.
    explicit FileIndex(const char* path);

    ZelIndexItem item(uint64_t item) const {
        ZelIndexItem entry = entries_[item];
        entry.message = messages_[item].c_str();
        return entry;
    }
    const ZelIndexFile& file() const { return file_; }
    struct NodeSetEntry {
        std::string name;
        int64_t nodeCount;
    };
    const std::vector<NodeSetEntry>& nodeSets() const { return nodeSets_; }

    // Rows of a stored matrix, through the reader's block reads; -3 when
    // the item is no stored matrix of that value size.
    void readRows(uint64_t item, int64_t firstRow, int64_t rowCount, double* values);
    void readRows(uint64_t item, int64_t firstRow, int64_t rowCount, int64_t* values);
    // Columns firstColumn .. firstColumn + columnCount - 1 of the rows.
    void readBlock(uint64_t item, int64_t firstRow, int64_t rowCount, int64_t firstColumn, int64_t columnCount,
                   double* values);
    void readBlock(uint64_t item, int64_t firstRow, int64_t rowCount, int64_t firstColumn, int64_t columnCount,
                   int64_t* values);

private:
    void describeAll();
    bool describeMatrix(ZelIndexItem& entry);
    int64_t answerSectionPosition(uint64_t item, bool beamModel, int64_t cadSection);
    // Runs the body (true: present, false: absent); an exception becomes the
    // entry's state and message.
    template <class Describe>
    void describe(ZelIndexItem& entry, Describe&& body);
    // The same for an item whose read loads the metadata first.
    template <class Describe>
    void describeAfterMetaData(ZelIndexItem& entry, Describe&& body);
    const ZelIndexItem& storedMatrix(uint64_t item, int32_t valueBytes, int64_t firstRow, int64_t rowCount);
    // The item's column count, 0 for an item beyond the table (refused later).
    int64_t columnCountOf(uint64_t item) const;
    template <class Value>
    void readColumns(uint64_t item, int64_t firstRow, int64_t rowCount, int64_t firstColumn, int64_t columnCount,
                     Value* values);

    ClassicFile handle_;
    std::array<ZelIndexItem, ZEL_INDEX_ITEM_COUNT> entries_{};
    std::array<std::string, ZEL_INDEX_ITEM_COUNT> messages_;
    std::vector<NodeSetEntry> nodeSets_;
    ZelIndexFile file_{};
    bool fileChanged_ = false;
};
