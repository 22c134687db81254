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
    // The parts under the names the summary and --convert give them.
    Owned<FeGeometry> geometry() { return take("FE substructure", file_.geometry()); }
    Owned<FeGeometry> recoveryNodes() {
        RecoveryResult recovery = file_.recovery();
        note("recovery data", recovery.outcome);
        return std::move(recovery.geometry);
    }
    Owned<MatrixDouble> matrixDouble(uint64_t item) { return take(itemName(item), file_.matrixDouble(item)); }
    Owned<MatrixInt> matrixInt(uint64_t item) { return take(itemName(item), file_.matrixInt(item)); }

    std::vector<std::string> problems_;

private:
    static std::string itemName(uint64_t item) { return "item " + std::to_string(item); }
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

Mesh gatherMesh(ZelFile& file) {
    MeshSource source(file);
    Mesh mesh = zelclassic::gatherMeshParts(source);
    mesh.problems.insert(mesh.problems.begin(), source.problems_.begin(), source.problems_.end());
    return mesh;
}
