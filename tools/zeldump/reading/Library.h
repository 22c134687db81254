// The inspector's view of the reader: an open file, and one call per kind of
// request that returns the record (owned, freed through the host) together
// with the result code and the messages the library printed for it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mesh/CadMesh.h"
#include "items/FileHeader.h"
#include "items/ItemKinds.h"
#include <zelClassic/zelHostRecord.h>
#include "sinks/ThreadSink.h"
#include <zelClassic/zelClassic.h>
#include <zelClassic/zelClassicIndex.h>

struct Message {
    int level;
    std::string text;
};

// What one request gave: 0, -3 or -1, and the level 5 and 6 messages.
struct Outcome {
    int64_t code = 0;
    std::vector<Message> messages;

    bool ok() const { return code == 0; }
    bool failed() const { return code != 0 && code != -3; }
    // -3 after the library's level-5 note: the file is too old for the part.
    bool tooOld() const;
    // The messages on one line each, line feeds inside them turned to spaces.
    std::string text() const;
};

using zel::FreeHostRecord;
using zel::HostRecord;

template <class Record>
struct Result {
    HostRecord<Record> record;
    Outcome outcome;
};

struct RecoveryResult {
    HostRecord<FeGeometry> geometry;
    HostRecord<MatrixDouble> matrix;
    Outcome outcome;
};

struct MetaDataResult {
    MetaData block{};
    Outcome outcome;
};

class ZelFile {
public:
    // Opens the path; on failure file() is null and opening() tells why.
    explicit ZelFile(const std::string& path);
    ~ZelFile();
    ZelFile(const ZelFile&) = delete;
    ZelFile& operator=(const ZelFile&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    const Outcome& opening() const { return opening_; }
    const std::string& path() const { return path_; }

    MetaDataResult metaData();
    Result<FeGeometry> geometry();
    Result<GeoStiff> geoStiff();
    Result<MatrixDouble> matrixDouble(uint64_t item, int64_t offset = 0);
    Result<MatrixInt> matrixInt(uint64_t item);
    Result<NodeSet> nodeSets();
    RecoveryResult recovery();

private:
    // The library's messages go to messages_ while a request of this
    // thread runs, so that files read in several threads keep theirs apart.
    Outcome finish(int64_t code);
    void listen();

    std::string path_;
    ClassicFile* file_ = nullptr;
    // Set while a request runs; the thread's own sink comes back after it.
    std::optional<zelclassic::ScopedThreadSink> sink_;
    Outcome opening_;
    std::vector<Message> messages_;
};

// The index of a file: every item's state and shape without its values,
// and rows of a stored matrix.
class IndexedFile {
public:
    explicit IndexedFile(const std::string& path);
    ~IndexedFile() { zelIndexClose(index_); }
    IndexedFile(const IndexedFile&) = delete;
    IndexedFile& operator=(const IndexedFile&) = delete;

    bool isOpen() const { return index_ != nullptr; }
    const Outcome& opening() const { return opening_; }
    ZelIndexItem item(int item) const;
    // Whether the item is a matrix the file stores (not one the reader
    // computes) of doubles or integers, whose rows readRows gives.
    bool holdsStoredMatrix(uint64_t item, bool integer) const;
    ZelIndexFile file() const;
    // Node set k's name and node count; false beyond the sets.
    bool nodeSet(int64_t k, std::string& name, int64_t& nodeCount) const;
    // Rows of a stored matrix (kind double or int as given); the outcome
    // holds the library's messages.
    Outcome readRows(int item, int64_t firstRow, int64_t rowCount, double* values);
    Outcome readRows(int item, int64_t firstRow, int64_t rowCount, int64_t* values);
    // Columns firstColumn .. + columnCount - 1 of those rows.
    Outcome readBlock(int item, int64_t firstRow, int64_t rowCount, int64_t firstColumn, int64_t columnCount,
                      double* values);
    Outcome readBlock(int item, int64_t firstRow, int64_t rowCount, int64_t firstColumn, int64_t columnCount,
                      int64_t* values);

private:
    ZelIndex* index_ = nullptr;
    Outcome opening_;
};

// The library's name for a beam model.
constexpr int64_t kBeamModelType = zelclassic::kBeamModelType;

// The name of node set k, which stops at its zero and never runs past the
// host's name buffer.
std::string nodeSetName(const NodeSet& sets, int64_t k);

// Whether the path ends in .zel (any case): the only paths the library opens.
bool hasZelExtension(const std::string& path);
// Why a readable file with another name is not read.
inline constexpr const char* notZelText = "the reader opens only files whose name ends in .zel";
