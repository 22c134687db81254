#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "BeamModel.h"
#include "ByteStream.h"
#include "HostRecord.h"
#include "zelHost.h"

using CoordinateTriple = std::array<double, 3>;

// A dense matrix section's counts and where its values start.
struct StoredMatrixShape {
    int64_t rowCount = 0;
    int64_t columnCount = 0;
    int64_t valuesPosition = 0;
};

// The handle of one open classic file: its stream and the caches that several
// requests share. A cache is stored only once it is complete.
struct ClassicFile {
    // Creates the handle in the holder and opens every ".zel" path of the list,
    // claiming each (its entry becomes null).
    static void openWalk(int64_t pathCount, char** paths, std::unique_ptr<ClassicFile>& holder);
    void openPath(const char* path);

    // Read operations of the exported functions.
    HostRecord<FeGeometry> readFeGeometry();
    HostRecord<MetaData> readMetaData();
    HostRecord<GeoStiff> readGeoStiff();
    HostRecord<MatrixDouble> readMatrixDouble(uint64_t item, int64_t offset);
    HostRecord<MatrixInt> readMatrixInt(uint64_t item);
    HostRecord<NodeSet> readNodeSet();
    RecoveryData readRecoveryData();

    // Cache loads.
    void loadMetaData();
    void loadSubstructure();
    void loadCadNodes();
    void loadCadElements();

    // Plain reads, without the beam-model dispatch.
    HostRecord<MatrixDouble> readStoredMatrixDouble(uint64_t item, int64_t offset);
    // Finds a stored double matrix and reads its shape, leaving the stream
    // at its first value; false for item 20 of a file with CAD nodes, whose
    // answer is the CAD coordinates instead.
    bool locateStoredMatrixDouble(uint64_t item, int64_t offset, StoredMatrixShape& shape);
    HostRecord<MatrixInt> readStoredMatrixInt(uint64_t item);
    RecoveryData readStoredRecovery();
    void convertElementTypes(MatrixInt& matrix) const;

    int64_t modelType() const { return metaData->modelType; }
    bool isBeamModel() const { return modelType() == kBeamModelType; }

    // Caches, released in reverse order after the stream is closed.
    HostRecord<MetaData> metaData;
    HostRecord<FeGeometry> substructure;
    BeamModel beam;
    std::vector<int64_t> cadNodeIds;
    std::vector<CoordinateTriple> cadNodeCoordinates;
    std::vector<int64_t> cadElementTable;
    std::vector<int64_t> cadConnectivity;
    ByteStream file;
};

// A new one-column integer matrix holding the list, entry i in row i.
HostRecord<MatrixInt> listToColumnMatrix(const std::vector<int64_t>& list);
