#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "ByteStream.h"
#include "HostRecord.h"
#include "zelHost.h"

inline constexpr int64_t kBeamModelType = 10;
inline constexpr int64_t kIndependentNode = 2;
inline constexpr int64_t kDependentNode = 3;

using CoordinateTriple = std::array<double, 3>;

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
    void classifyNodes();
    void buildCouplingMatrix();

    // Plain reads, without the beam-model dispatch.
    HostRecord<MatrixDouble> readStoredMatrixDouble(uint64_t item, int64_t offset);
    HostRecord<MatrixInt> readStoredMatrixInt(uint64_t item);
    RecoveryData readStoredRecovery();
    void convertElementTypes(MatrixInt& matrix) const;

    // Beam-model answers.
    HostRecord<FeGeometry> readClassGeometry(int64_t nodeClassWanted);
    HostRecord<MatrixDouble> readReducedMatrix(uint64_t item, int64_t offset);
    HostRecord<MatrixDouble> readBeamCoordinates();
    HostRecord<MatrixInt> readBeamNodeNumbers();
    RecoveryData readBeamRecovery();

    int64_t modelType() const { return metaData->modelType; }
    bool isBeamModel() const { return modelType() == kBeamModelType; }

    // Caches, released in reverse order after the stream is closed.
    HostRecord<MetaData> metaData;
    HostRecord<FeGeometry> substructure;
    HostRecord<MatrixDouble> couplingMatrix;
    int64_t dependentNodeCount = 0;
    int64_t independentNodeCount = 0;
    int64_t classifiedNodeCount = 0;
    std::vector<int64_t> nodeClass;
    std::vector<int64_t> nodeMaster;
    std::vector<int64_t> independentNodes;
    std::vector<int64_t> cadNodeIds;
    std::vector<CoordinateTriple> cadNodeCoordinates;
    std::vector<int64_t> cadElementTable;
    std::vector<int64_t> cadConnectivity;
    ByteStream file;
};

// A new one-column integer matrix holding the list, entry i in row i.
HostRecord<MatrixInt> listToColumnMatrix(const std::vector<int64_t>& list);
