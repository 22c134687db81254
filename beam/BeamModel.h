#pragma once

#include <cstdint>
#include <vector>

#include "CouplingTiles.h"
#include "HostRecord.h"
#include "Items.h"
#include "zelHost.h"

struct SectionReader;
struct StoredMatrixShape;

inline constexpr int64_t kIndependentNode = 2;
inline constexpr int64_t kDependentNode = 3;

// Independent and dependent nodes of a beam model, by substructure index.
struct NodePartition {
    int64_t dependentNodeCount = 0;
    int64_t independentNodeCount = 0;
    int64_t classifiedNodeCount = 0;     // 0 until the partition is made
    std::vector<int64_t> nodeClass;      // kIndependentNode or kDependentNode
    std::vector<int64_t> nodeMaster;     // own index when independent; -1 for none
    std::vector<int64_t> independentNodes;  // first independentNodeCount entries, ascending
};

// T from the partition and the node coordinates: the rigid-body tile of each
// node carried by an independent node, in that node's column block.
CouplingTiles buildCouplingTiles(const NodePartition& partition, const FeGeometry& substructure);

// Rows and columns of an answer.
struct AnswerShape {
    int64_t rowCount = 0;
    int64_t columnCount = 0;
};

// Everything a handle knows of its beam model, and the beam answers. The
// handle owns it and passes in its sections for the plain reads.
class BeamModel {
public:
    HostRecord<FeGeometry> readClassGeometry(SectionReader& file, int64_t nodeClassWanted);
    HostRecord<MatrixDouble> readReducedMatrix(SectionReader& file, uint64_t item, int64_t offset);
    HostRecord<MatrixDouble> readBeamCoordinates(SectionReader& file);
    HostRecord<MatrixInt> readBeamNodeNumbers(SectionReader& file);
    RecoveryData readBeamRecovery(SectionReader& file);

    // The shapes of these answers, with the checks their reads make before
    // any value: from the partition and the section heads alone.
    int64_t classNodeCount(SectionReader& file, int64_t nodeClassWanted);
    int64_t reducedOrder(SectionReader& file, const StoredMatrixShape& stored);
    AnswerShape beamCoordinatesShape(SectionReader& file);
    AnswerShape beamNodeNumbersShape(SectionReader& file);
    AnswerShape beamRecoveryShape(SectionReader& file);

    // Cache loads: made once, kept while the handle is open.
    void classifyNodes(SectionReader& file);
    void buildCouplingMatrix(SectionReader& file);

    const NodePartition& partition() const { return partition_; }
    const CouplingTiles& coupling() const { return coupling_; }
    bool hasCouplingMatrix() const { return couplingBuilt_; }

private:
    NodePartition partition_;
    CouplingTiles coupling_;
    bool couplingBuilt_ = false;
};
