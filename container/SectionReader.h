#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "ByteStream.h"
#include "HostRecord.h"
#include "SlotDirectory.h"
#include "zelHost.h"

using CoordinateTriple = std::array<double, 3>;

// A dense matrix section's counts and where its values start.
struct StoredMatrixShape {
    int64_t rowCount = 0;
    int64_t columnCount = 0;
    int64_t valuesPosition = 0;
};

// The counts at the head of a section, each checked against the bytes that
// remain; the values behind them are not read.
struct SubstructureCounts {
    int64_t dofCount = 0;
    int64_t nodeCount = 0;
};
struct RecoveryCounts {
    int64_t nodeCount = 0;
    int64_t dofCount = 0;
    StoredMatrixShape matrix;
};
struct NodeSetCounts {
    int64_t setCount = 0;
    int64_t totalNodeCount = 0;
};
// What the CAD element section gives: elements of 2, 3 and 4 nodes enter the
// lists, the others are passed over.
struct CadElementCounts {
    int64_t lineCount = 0;
    int64_t triangleCount = 0;
    int64_t quadCount = 0;
    int64_t connectivityLength = 0;
    int64_t recordedCount() const { return lineCount + triangleCount + quadCount; }
};

// Where a matrix item's answer comes from.
enum class MatrixSource { Stored, CadList, Absent };

// One open classic file as its sections see it: the stream, the directory
// and the caches of the plain section reads. What beam models make of these
// sections lives above, in beam/ and in the handle that dispatches to it.
struct SectionReader {
    void openPath(const char* path);

    // The plain reads of each section.
    HostRecord<FeGeometry> readStoredFeGeometry();
    HostRecord<MetaData> readMetaData();
    HostRecord<GeoStiff> readGeoStiff();
    HostRecord<NodeSet> readNodeSet();
    // The same, with the counts the section gives: the record's own count
    // fields are the host's.
    HostRecord<NodeSet> readNodeSet(NodeSetCounts& counts);
    RecoveryData readStoredRecovery();
    // An empty record for an absent item (see findStoredMatrixDouble).
    HostRecord<MatrixDouble> readStoredMatrixDouble(uint64_t item, int64_t offset);
    HostRecord<MatrixInt> readStoredMatrixInt(uint64_t item);

    // Cache loads, and their release when the file is no longer the one
    // they were read from.
    void dropCaches();
    void loadMetaData();
    void loadSubstructure();
    void loadCadNodes();
    void loadCadElements();

    // Section heads alone.
    SubstructureCounts readSubstructureCounts();
    // Throws the short-read error its values would meet, the stream being
    // just after the counts.
    void requireSubstructureBytes(const SubstructureCounts& counts);
    RecoveryCounts readRecoveryCounts();
    int64_t readGeoStiffCount();
    NodeSetCounts readNodeSetCounts();
    // The CAD node count; a negative count fails as the full load does.
    int64_t readCadNodeCount();
    // Walks the CAD element section without keeping its lists.
    CadElementCounts countCadElements();
    // Finds a stored double matrix and reads its shape, leaving the stream
    // at its first value; CadList for item 20 of a file with CAD nodes, whose
    // answer is the CAD coordinates instead; Absent, without throwing, for an
    // item without a slot or whose slot holds 0. An absent item is the
    // common case of a listing, and costs no exception.
    MatrixSource findStoredMatrixDouble(uint64_t item, int64_t offset, StoredMatrixShape& shape);
    // The same for an integer matrix; CadList for the items the CAD lists answer.
    MatrixSource findStoredMatrixInt(uint64_t item, StoredMatrixShape& shape);
    // As the two above, with -3 thrown for an absent item.
    bool locateStoredMatrixDouble(uint64_t item, int64_t offset, StoredMatrixShape& shape);
    bool locateStoredMatrixInt(uint64_t item, StoredMatrixShape& shape);
    // Whether the CAD lists answer the item rather than its stored section.
    bool cadListAnswers(uint64_t item);

    void convertElementTypes(MatrixInt& matrix) const;

    int64_t modelType() const { return metaData->modelType; }
    bool isBeamModel() const;

    // Caches, released in reverse order after the stream is closed.
    HostRecord<MetaData> metaData;
    HostRecord<FeGeometry> substructure;
    std::vector<int64_t> cadNodeIds;
    std::vector<CoordinateTriple> cadNodeCoordinates;
    std::vector<int64_t> cadElementTable;
    std::vector<int64_t> cadConnectivity;
    ByteStream file;

private:
    // Row and column counts at the stream, checked against the bytes left for
    // entries of bytesEach bytes.
    StoredMatrixShape readMatrixHead(int64_t bytesEach);
    template <class Visitor>
    void walkCadElements(Visitor& visitor);
};

// A new one-column integer matrix holding the list, entry i in row i.
HostRecord<MatrixInt> listToColumnMatrix(const std::vector<int64_t>& list);
