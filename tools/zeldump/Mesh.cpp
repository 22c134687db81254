/*
 * Builds the drawable mesh of one open file by lending a small reading adapter to
 * zelclassic::gatherMeshParts, which decodes the records into nodes and cells. Read failures
 * collect in the adapter while trouble found in the lists themselves arrives in the mesh, and
 * gatherMesh joins the two at the end.
 */
#include "Mesh.h"

namespace {

// The reads of the mesh, each failure noted with the library's messages.
class MeshSource {
public:
    explicit MeshSource(ZelFile& file) : file_(file) {}

    bool metaData(MetaData& block) {
        MetaDataResult meta = file_.metaData();
        note("metadata", meta.outcome);
        if (meta.outcome.ok()) block = meta.block;
        return meta.outcome.ok();
    }
    Owned<FeGeometry> geometry() { return take("FE geometry", file_.geometry()); }
    // Only the geometry half of the recovery data is passed on; the matrix read with it is
    // released when recovery goes out of scope.
    Owned<FeGeometry> recoveryNodes() {
        RecoveryResult recovery = file_.recovery();
        note("recovery data", recovery.outcome);
        return std::move(recovery.geometry);
    }
    Owned<MatrixDouble> matrixDouble(uint64_t item) { return take(itemName(item), file_.matrixDouble(item)); }
    Owned<MatrixInt> matrixInt(uint64_t item) { return take(itemName(item), file_.matrixInt(item)); }

    std::vector<std::string> problems_;

private:
    static std::string itemName(uint64_t item) {
        switch (item) {
            case 19: return "item 19 (CAD connectivity)";
            case 20: return "item 20 (CAD node coordinates)";
            case 22: return "item 22 (CAD node numbers)";
            default: return "item " + std::to_string(item);
        }
    }
    // A part that is simply absent is neither failed nor too old, so it adds no problem and the
    // mesh still counts as complete.
    void note(const std::string& what, const Outcome& outcome) {
        if (outcome.failed() || outcome.tooOld()) problems_.push_back(what + ": " + outcome.text());
    }
    template <class Record>
    Owned<Record> take(const std::string& what, Result<Record> result) {
        note(what, result.outcome);
        return std::move(result.record);
    }

    ZelFile& file_;
};

}  // namespace

Mesh gatherMesh(ZelFile& file, std::vector<std::string>* listProblems) {
    MeshSource source(file);
    Mesh mesh = zelclassic::gatherMeshParts(source);
    // This copy has to come before the insert below, or listProblems would also receive the read
    // failures, which go in front of the list problems.
    if (listProblems) *listProblems = mesh.problems;
    mesh.problems.insert(mesh.problems.begin(), source.problems_.begin(), source.problems_.end());
    return mesh;
}
