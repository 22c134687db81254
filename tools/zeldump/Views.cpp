/*
 * Reads one part of a file through ZelFile and turns it into a View holding a titled document of
 * fields and tables. Each view function follows the same path: read, return failure() when the
 * record is missing, otherwise set ok and copy the values into tables. Table cells are appended
 * row after row, so the order of the push_back calls must match the column names. Where a view
 * sets primary, it is an index into the tables in the order they were pushed.
 */
#include "Views.h"

namespace {

// Leaves ok at false and words the reason by outcome: too new for the file, failed, or, when
// neither applies, not in the file. An absent part therefore also ends as a view that is not ok.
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
    // Node k fills cells 4k to 4k + 3: its number first, then its three coordinates. With two
    // nodes the second starts at cell 4.
    for (int64_t k = 0; k < g.nodeCount; ++k) {
        const double* xyz = g.nodeCoordinates->rows[k];
        t.cells.push_back(integerValue(g.nodeIds[k]));
        for (int c = 0; c < 3; ++c) t.cells.push_back(realValue(xyz[c]));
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
        t.cells.push_back(integerValue(g.dofMapA[k]));
        t.cells.push_back(integerValue(g.dofMapB[k]));
    }
    return t;
}

// The x, y and z of nodeTable again, but without the node numbers, as a plain matrix of nodeCount
// rows and 3 columns.
Table coordinateTable(const FeGeometry& g) {
    return matrixTable("coordinates", g.nodeCount, 3, g.nodeCoordinates->rows);
}

}  // namespace

// The integer flag picks which reader method decodes the item. The offset reaches only the double
// reader, so callers must not combine it with integer.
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
    // An offset of 0 stands for no offset given, so the field shows up only when another position
    // was asked for.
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
    // Index 2 is the coordinates table, after nodes at 0 and dofs at 1. Changing the order of the
    // pushes above means changing this number too.
    view.document.primary = 2;
    return view;
}

View metaDataView(ZelFile& file) {
    MetaDataResult m = file.metaData();
    // The metadata block is held by value and has no record pointer to test, so the outcome
    // decides.
    if (!m.outcome.ok()) return failure(m.outcome, "the metadata");
    View view;
    view.ok = true;
    view.document.title = "metadata";
    view.document.fields.push_back({"modelType", m.block.modelType});
    view.document.fields.push_back({"beamModel", m.block.modelType == kBeamModelType});
    view.document.fields.push_back({"title", std::string(m.block.title)});
    return view;
}

// Two tables: the sets with their sizes, and one row per node of a set, so
// that CSV readers get the node numbers with their set's name.
View nodeSetView(ZelFile& file) {
    Result<NodeSet> s = file.nodeSets();
    if (!s.record) return failure(s.outcome, "the node sets");
    const NodeSet& sets = *s.record;
    View view;
    view.ok = true;
    Document& d = view.document;
    d.title = "node sets";
    d.fields.push_back({"setCount", sets.setCount});
    d.fields.push_back({"totalNodeCount", sets.totalNodeCount});
    Table summary;
    summary.name = "sets";
    summary.columns = {"name", "nodeCount"};
    summary.rows = sets.setCount;
    summary.cols = 2;
    Table members;
    members.name = "nodes";
    members.columns = {"set", "name", "node"};
    members.cols = 3;
    // The node numbers of the sets lie back to back in setNodeIds, and placed runs on through them
    // without a reset for the next set. With sets of 2 and 3 nodes, the first takes positions 0
    // and 1, the second 2 to 4.
    int64_t placed = 0;
    for (int64_t k = 0; k < sets.setCount; ++k) {
        const std::string name = nodeSetName(sets, k);
        const int64_t count = sets.setNodeCounts[k];
        summary.cells.push_back(textValue(name));
        summary.cells.push_back(integerValue(count));
        // The reader keeps the sets within the total; the bound guards a host record that does not.
        for (int64_t n = 0; n < count && placed < sets.totalNodeCount; ++n, ++placed) {
            members.cells.push_back(integerValue(k));
            members.cells.push_back(textValue(name));
            members.cells.push_back(integerValue(sets.setNodeIds[placed]));
            // The rows are counted as they are added instead of taken from totalNodeCount, so they
            // agree with the cells even when the counts and the total differ.
            ++members.rows;
        }
    }
    d.tables.push_back(summary);
    d.tables.push_back(members);
    return view;
}

View recoveryView(ZelFile& file) {
    RecoveryResult r = file.recovery();
    // Both halves are needed, as the tables below draw on the geometry and on the matrix; one
    // without the other counts as a failure.
    if (!r.geometry || !r.matrix) return failure(r.outcome, "the recovery data");
    View view;
    view.ok = true;
    view.document.title = "recovery data";
    view.document.fields.push_back({"nodeCount", r.geometry->nodeCount});
    view.document.fields.push_back({"dofCount", r.geometry->dofCount});
    view.document.tables.push_back(nodeTable(*r.geometry));
    view.document.tables.push_back(dofTable(*r.geometry));
    view.document.tables.push_back(matrixTable("matrix", r.matrix->rowCount, r.matrix->columnCount, r.matrix->rows));
    // Index 2 is the matrix, pushed after the nodes and dofs tables.
    view.document.primary = 2;
    return view;
}

// indexA, indexB, value, indexC per entry: numbers of two kinds, which .npy
// holds as a table of doubles.
View geoStiffView(ZelFile& file) {
    Result<GeoStiff> g = file.geoStiff();
    if (!g.record) return failure(g.outcome, "the geometric stiffening");
    const GeoStiff& entries = *g.record;
    View view;
    view.ok = true;
    Document& d = view.document;
    d.title = "geometric stiffening";
    d.fields.push_back({"entryCount", entries.entryCount});
    Table t;
    t.name = "entries";
    t.columns = {"indexA", "indexB", "value", "indexC"};
    t.rows = entries.entryCount;
    t.cols = 4;
    t.numeric = true;
    // The four arrays are parallel: entry k takes one value from each of them, in the order of the
    // column names.
    for (int64_t k = 0; k < entries.entryCount; ++k) {
        t.cells.push_back(integerValue(entries.indexA[k]));
        t.cells.push_back(integerValue(entries.indexB[k]));
        t.cells.push_back(realValue(entries.values[k]));
        t.cells.push_back(integerValue(entries.indexC[k]));
    }
    d.tables.push_back(t);
    d.primary = 0;
    return view;
}
