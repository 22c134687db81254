#include "Views.h"

namespace {

View failure(const Outcome& outcome, const std::string& what) {
    View view;
    view.outcome = outcome;
    if (outcome.tooOld()) view.why = what + " is too new for this file: " + outcome.text();
    else if (outcome.failed()) view.why = what + ": " + outcome.text();
    else view.why = what + " is not in the file";
    return view;
}

Table nodeTable(const FeGeometry& g) {
    Table t;
    t.name = "nodes";
    t.columns = {"id", "x", "y", "z"};
    t.rows = g.nodeCount;
    t.cols = 4;
    for (int64_t k = 0; k < g.nodeCount; ++k) {
        const double* xyz = g.nodeCoordinates->rows[k];
        t.cells.push_back({true, g.nodeIds[k], 0.0});
        for (int c = 0; c < 3; ++c) t.cells.push_back({false, 0, xyz[c]});
    }
    return t;
}

Table dofTable(const FeGeometry& g) {
    Table t;
    t.name = "dofs";
    t.columns = {"dofMapA", "dofMapB"};
    t.rows = g.dofCount;
    t.cols = 2;
    t.matrix = true;
    t.integer = true;
    for (int64_t k = 0; k < g.dofCount; ++k) {
        t.cells.push_back({true, g.dofMapA[k], 0.0});
        t.cells.push_back({true, g.dofMapB[k], 0.0});
    }
    return t;
}

Table coordinateTable(const FeGeometry& g) {
    return matrixTable("coordinates", g.nodeCount, 3, g.nodeCoordinates->rows);
}

}  // namespace

View itemView(ZelFile& file, uint64_t item, bool integer, int64_t offset) {
    const std::string what = "item " + std::to_string(item);
    View view;
    if (integer) {
        Result<MatrixInt> m = file.matrixInt(item);
        if (!m.record) return failure(m.outcome, what);
        view.document.tables.push_back(matrixTable("matrix", m.record->rowCount, m.record->columnCount, m.record->rows));
    } else {
        Result<MatrixDouble> m = file.matrixDouble(item, offset);
        if (!m.record) return failure(m.outcome, what);
        view.document.tables.push_back(matrixTable("matrix", m.record->rowCount, m.record->columnCount, m.record->rows));
    }
    view.ok = true;
    view.document.title = what;
    view.document.fields.push_back({"item", item});
    view.document.fields.push_back({"kind", integer ? "int" : "double"});
    if (offset != 0) view.document.fields.push_back({"offset", offset});
    view.document.primary = 0;
    return view;
}

View geometryView(ZelFile& file) {
    Result<FeGeometry> g = file.geometry();
    if (!g.record) return failure(g.outcome, "the FE geometry");
    View view;
    view.ok = true;
    view.document.title = "FE geometry";
    view.document.fields.push_back({"nodeCount", g.record->nodeCount});
    view.document.fields.push_back({"dofCount", g.record->dofCount});
    view.document.tables.push_back(nodeTable(*g.record));
    view.document.tables.push_back(dofTable(*g.record));
    view.document.tables.push_back(coordinateTable(*g.record));
    view.document.primary = 2;
    return view;
}

View metaDataView(ZelFile& file) {
    MetaDataResult m = file.metaData();
    if (!m.outcome.ok()) return failure(m.outcome, "the metadata");
    View view;
    view.ok = true;
    view.document.title = "metadata";
    view.document.fields.push_back({"modelType", m.block.modelType});
    view.document.fields.push_back({"beamModel", m.block.modelType == kBeamModelType});
    view.document.fields.push_back({"title", std::string(m.block.title)});
    return view;
}

// The host's NodeSet record does not say how many sets it holds, so the
// sets cannot be walked.
View nodeSetView(ZelFile& file) {
    Result<NodeSet> s = file.nodeSets();
    if (!s.record) return failure(s.outcome, "the node sets");
    View view;
    view.outcome = s.outcome;
    view.why = "the node sets read, but the host's NodeSet record carries no set count, so they cannot be listed";
    return view;
}

View recoveryView(ZelFile& file) {
    RecoveryResult r = file.recovery();
    if (!r.geometry || !r.matrix) return failure(r.outcome, "the recovery data");
    View view;
    view.ok = true;
    view.document.title = "recovery data";
    view.document.fields.push_back({"nodeCount", r.geometry->nodeCount});
    view.document.fields.push_back({"dofCount", r.geometry->dofCount});
    view.document.tables.push_back(nodeTable(*r.geometry));
    view.document.tables.push_back(dofTable(*r.geometry));
    view.document.tables.push_back(matrixTable("matrix", r.matrix->rowCount, r.matrix->columnCount, r.matrix->rows));
    view.document.primary = 2;
    return view;
}

// Like the node sets: the host's GeoStiff record carries no entry count.
View geoStiffView(ZelFile& file) {
    Result<GeoStiff> g = file.geoStiff();
    if (!g.record) return failure(g.outcome, "the geometric stiffening");
    View view;
    view.outcome = g.outcome;
    view.why = "the geometric stiffening reads, but the host's GeoStiff record carries no entry count, so its "
               "entries cannot be listed";
    return view;
}
