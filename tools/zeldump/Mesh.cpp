#include "Mesh.h"

#include "zelSink.h"

int nodesOfElement(int64_t code) {
    switch (code) {
        case ZEL_ELEMENT_LINE: return 2;
        case ZEL_ELEMENT_TRIANGLE: return 3;
        case ZEL_ELEMENT_QUAD: return 4;
        default: return 0;
    }
}

bool parseConnectivity(const MatrixInt& list, std::vector<Cell>& cells, std::string& why) {
    if (list.rowCount <= 0) return true;
    if (list.columnCount != 1) {
        why = "the connectivity list has " + std::to_string(list.columnCount) + " columns, not 1";
        return false;
    }
    const int64_t* entries = list.rows[0];
    const int64_t count = list.rowCount;
    for (int64_t at = 0; at < count;) {
        if (entries[at] >= 0 || at + 1 >= count) {
            why = "no element marker at entry " + std::to_string(at);
            return false;
        }
        const int64_t code = entries[at + 1];
        const int nodes = nodesOfElement(code);
        if (nodes == 0 || at + 2 + nodes > count) {
            why = "unknown element code " + std::to_string(code) + " at entry " + std::to_string(at + 1);
            return false;
        }
        cells.push_back({code, std::vector<int64_t>(entries + at + 2, entries + at + 2 + nodes)});
        at += 2 + nodes;
    }
    return true;
}

namespace {

void note(Mesh& mesh, const std::string& what, const Outcome& outcome) {
    if (outcome.failed() || outcome.tooOld()) mesh.problems.push_back(what + ": " + outcome.text());
}

void addNodes(std::vector<MeshNode>& target, const FeGeometry& geometry, int nodeClass) {
    for (int64_t k = 0; k < geometry.nodeCount; ++k) {
        const double* xyz = geometry.nodeCoordinates->rows[k];
        target.push_back({geometry.nodeIds[k], xyz[0], xyz[1], xyz[2], nodeClass});
    }
}

}  // namespace

Mesh gatherMesh(ZelFile& file) {
    Mesh mesh;
    MetaDataResult meta = file.metaData();
    note(mesh, "metadata", meta.outcome);
    if (meta.outcome.ok()) {
        mesh.modelType = meta.block.modelType;
        mesh.title.assign(meta.block.title);
    }
    const bool beam = meta.outcome.ok() && mesh.modelType == kBeamModelType;

    Result<FeGeometry> geometry = file.geometry();
    note(mesh, "FE geometry", geometry.outcome);
    if (geometry.record) addNodes(mesh.feNodes, *geometry.record, beam ? kClassIndependent : kClassOrdinary);

    // A beam model lists its dependent nodes ahead of the CAD nodes in items
    // 20 and 22; the recovery request says how many there are.
    int64_t dependent = 0;
    if (beam) {
        RecoveryResult recovery = file.recovery();
        note(mesh, "recovery data", recovery.outcome);
        if (recovery.geometry) {
            addNodes(mesh.feNodes, *recovery.geometry, kClassDependent);
            dependent = recovery.geometry->nodeCount;
        }
    }

    Result<MatrixDouble> coordinates = file.matrixDouble(20);
    Result<MatrixInt> numbers = file.matrixInt(22);
    note(mesh, "item 20 (CAD node coordinates)", coordinates.outcome);
    note(mesh, "item 22 (CAD node numbers)", numbers.outcome);
    if (coordinates.record && numbers.record) {
        const MatrixDouble& c = *coordinates.record;
        const MatrixInt& n = *numbers.record;
        if (c.rowCount != n.rowCount || c.columnCount < 3 || n.columnCount < 1) {
            mesh.problems.push_back("items 20 and 22 do not describe the same CAD nodes (" +
                                    std::to_string(c.rowCount) + " x " + std::to_string(c.columnCount) + " and " +
                                    std::to_string(n.rowCount) + " x " + std::to_string(n.columnCount) + ")");
        } else {
            for (int64_t r = dependent; r < c.rowCount; ++r)
                mesh.cadNodes.push_back({n.rows[r][0], c.rows[r][0], c.rows[r][1], c.rows[r][2], kClassCad});
        }
    }

    Result<MatrixInt> connectivity = file.matrixInt(19);
    note(mesh, "item 19 (CAD connectivity)", connectivity.outcome);
    if (connectivity.record) {
        std::string why;
        if (!parseConnectivity(*connectivity.record, mesh.cells, why))
            mesh.problems.push_back("item 19 (CAD connectivity): " + why);
    }
    return mesh;
}
