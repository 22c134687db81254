#include "views/Views.h"

#include "text/FileText.h"

#include <memory>
#include <stdexcept>
#include <utility>

namespace {

View failure(const Outcome& outcome, const std::string& what) {
    View view;
    view.outcome = outcome;
    if (outcome.tooOld()) view.why = what + " is too new for this file: " + outcome.text();
    else if (outcome.failed()) view.why = what + ": " + outcome.text();
    else view.why = what + " is not in the file";
    return view;
}

template <class Record>
const Record* keep(Document& d, HostRecord<Record> record) {
    const Record* raw = record.get();
    d.records.push_back(std::shared_ptr<const Record>(record.release(), FreeHostRecord{}));
    return raw;
}

Table nodeTable(const FeGeometry& g) {
    Table t;
    t.name = "nodes";
    t.rows = g.nodeCount;
    t.cols = 4;
    t.columns.push_back(integerColumn("id", g.nodeIds));
    const char* axes[] = {"x", "y", "z"};
    for (int c = 0; c < 3; ++c) {
        Column axis = realColumn(axes[c], nullptr);
        axis.realRows = g.nodeCoordinates->rows;
        axis.index = c;
        t.columns.push_back(axis);
    }
    return t;
}

Table dofTable(const FeGeometry& g) {
    Table t;
    t.name = "dofs";
    t.rows = g.dofCount;
    t.cols = 2;
    t.columns.push_back(integerColumn("dofMapA", g.dofMapA));
    t.columns.push_back(integerColumn("dofMapB", g.dofMapB));
    return t;
}

}  // namespace

namespace {

// Matrices larger than this are written from the file as they are read,
// never held whole.
constexpr int64_t kStreamedMatrixBytes = int64_t{1} << 20;

// A stored matrix read from the file through its index, a block at a time.
class StoredMatrixSource : public RowSource {
public:
    StoredMatrixSource(std::unique_ptr<IndexedFile> index, int item, bool integer)
        : index_(std::move(index)), item_(item), integer_(integer) {}
    void read(int64_t first, int64_t count, int64_t firstColumn, int64_t columnCount, void* values) override {
        const Outcome outcome =
            integer_ ? index_->readBlock(item_, first, count, firstColumn, columnCount, static_cast<int64_t*>(values))
                     : index_->readBlock(item_, first, count, firstColumn, columnCount, static_cast<double*>(values));
        if (!outcome.ok()) throw std::runtime_error(outcome.text());
    }

private:
    std::unique_ptr<IndexedFile> index_;
    int item_;
    bool integer_;
};

// The item's matrix as a table read while written, when the file's bytes
// are its answer and it is large; an empty table otherwise.
Table streamedItem(const std::string& path, uint64_t item, bool integer) {
    StoredMatrix stored = openStoredMatrix(path, item, integer);
    if (!stored.source) return {};
    return streamedMatrixTable("matrix", stored.rows, stored.cols, std::move(stored.source), integer);
}

}  // namespace

StoredMatrix openStoredMatrix(const std::string& path, uint64_t item, bool integer) {
    auto index = std::make_unique<IndexedFile>(path);
    if (!index->holdsStoredMatrix(item, integer)) return {};
    const ZelIndexItem entry = index->item(static_cast<int>(item));
    if (entry.rowCount * entry.columnCount <= kStreamedMatrixBytes / 8) return {};
    StoredMatrix stored;
    stored.rows = entry.rowCount;
    stored.cols = entry.columnCount;
    stored.source = std::make_shared<StoredMatrixSource>(std::move(index), static_cast<int>(item), integer);
    return stored;
}

View itemView(ZelFile& file, uint64_t item, bool integer, int64_t offset) {
    const std::string what = "item " + std::to_string(item);
    View view;
    Document& d = view.document;
    Table streamed = offset == 0 ? streamedItem(file.path(), item, integer) : Table{};
    if (streamed.source) {
        d.tables.push_back(std::move(streamed));
    } else if (integer) {
        Result<MatrixInt> m = file.matrixInt(item);
        if (!m.record) return failure(m.outcome, what);
        const MatrixInt* record = keep(d, std::move(m.record));
        d.tables.push_back(integerMatrixTable("matrix", record->rowCount, record->columnCount, record->rows));
    } else {
        Result<MatrixDouble> m = file.matrixDouble(item, offset);
        if (!m.record) return failure(m.outcome, what);
        const MatrixDouble* record = keep(d, std::move(m.record));
        d.tables.push_back(realMatrixTable("matrix", record->rowCount, record->columnCount, record->rows));
    }
    view.ok = true;
    d.title = what;
    d.fields.push_back({"item", item});
    d.fields.push_back({"kind", integer ? "int" : "double"});
    if (offset != 0) d.fields.push_back({"offset", offset});
    return view;
}

View geometryView(ZelFile& file) {
    Result<FeGeometry> g = file.geometry();
    if (!g.record) return failure(g.outcome, "the FE geometry");
    View view;
    view.ok = true;
    Document& d = view.document;
    const FeGeometry* record = keep(d, std::move(g.record));
    d.title = "FE geometry";
    d.fields.push_back({"nodeCount", record->nodeCount});
    d.fields.push_back({"dofCount", record->dofCount});
    d.tables.push_back(nodeTable(*record));
    d.tables.push_back(dofTable(*record));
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
    view.document.fields.push_back({"title", std::string(zelText::fieldText(m.block.title))});
    return view;
}

// Two tables: the sets with their sizes, and one row per node of a set, so
// that CSV readers get the node numbers with their set's name.
View nodeSetView(ZelFile& file) {
    Result<NodeSet> s = file.nodeSets();
    if (!s.record) return failure(s.outcome, "the node sets");
    View view;
    view.ok = true;
    Document& d = view.document;
    const NodeSet& sets = *keep(d, std::move(s.record));
    d.title = "node sets";
    d.fields.push_back({"setCount", sets.setCount});
    d.fields.push_back({"totalNodeCount", sets.totalNodeCount});
    std::vector<std::string> names, memberNames;
    std::vector<int64_t> memberSets;
    int64_t placed = 0;
    for (int64_t k = 0; k < sets.setCount; ++k) {
        names.push_back(nodeSetName(sets, k));
        // The reader keeps the sets within the total; the bound guards a host record that does not.
        for (int64_t n = 0; n < sets.setNodeCounts[k] && placed < sets.totalNodeCount; ++n, ++placed) {
            memberSets.push_back(k);
            memberNames.push_back(names.back());
        }
    }
    Table summary;
    summary.name = "sets";
    summary.rows = sets.setCount;
    summary.cols = 2;
    summary.columns.push_back(textColumn("name", names));
    summary.columns.push_back(integerColumn("nodeCount", sets.setNodeCounts));
    Table members;
    members.name = "nodes";
    members.rows = placed;
    members.cols = 3;
    Column set = integerColumn("set", nullptr);
    set.ownedIntegers = std::move(memberSets);
    members.columns.push_back(std::move(set));
    members.columns.push_back(textColumn("name", std::move(memberNames)));
    members.columns.push_back(integerColumn("node", sets.setNodeIds));
    d.tables.push_back(std::move(summary));
    d.tables.push_back(std::move(members));
    return view;
}

View recoveryView(ZelFile& file) {
    RecoveryResult r = file.recovery();
    if (!r.geometry || !r.matrix) return failure(r.outcome, "the recovery data");
    View view;
    view.ok = true;
    Document& d = view.document;
    const FeGeometry* geometry = keep(d, std::move(r.geometry));
    const MatrixDouble* matrix = keep(d, std::move(r.matrix));
    d.title = "recovery data";
    d.fields.push_back({"nodeCount", geometry->nodeCount});
    d.fields.push_back({"dofCount", geometry->dofCount});
    d.tables.push_back(nodeTable(*geometry));
    d.tables.push_back(dofTable(*geometry));
    d.tables.push_back(realMatrixTable("matrix", matrix->rowCount, matrix->columnCount, matrix->rows));
    return view;
}

// indexA, indexB, value, indexC per entry: numbers of two kinds, which .npy
// holds as a table of doubles.
View geoStiffView(ZelFile& file) {
    Result<GeoStiff> g = file.geoStiff();
    if (!g.record) return failure(g.outcome, "the geometric stiffening");
    View view;
    view.ok = true;
    Document& d = view.document;
    const GeoStiff& entries = *keep(d, std::move(g.record));
    d.title = "geometric stiffening";
    d.fields.push_back({"entryCount", entries.entryCount});
    Table t;
    t.name = "entries";
    t.rows = entries.entryCount;
    t.cols = 4;
    t.columns.push_back(integerColumn("indexA", entries.indexA));
    t.columns.push_back(integerColumn("indexB", entries.indexB));
    t.columns.push_back(realColumn("value", entries.values));
    t.columns.push_back(integerColumn("indexC", entries.indexC));
    d.tables.push_back(std::move(t));
    return view;
}
