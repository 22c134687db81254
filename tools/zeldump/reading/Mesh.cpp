#include "reading/Mesh.h"

#include <algorithm>
#include <cctype>

namespace {

// A name that MATLAB and Octave take as a struct field, HDF5 as a link name
// and ParaView as an array name: a letter, then letters, digits and
// underscores, 63 at most.
bool identifierName(const std::string& name) {
    if (name.empty() || name.size() > 63 || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_') || static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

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
    HostRecord<FeGeometry> geometry() { return take("FE substructure", file_.geometry()); }
    HostRecord<FeGeometry> recoveryNodes() {
        RecoveryResult recovery = file_.recovery();
        note("recovery data", recovery.outcome);
        return std::move(recovery.geometry);
    }
    HostRecord<MatrixDouble> matrixDouble(uint64_t item) { return take(itemName(item), file_.matrixDouble(item)); }
    HostRecord<MatrixInt> matrixInt(uint64_t item) { return take(itemName(item), file_.matrixInt(item)); }

    std::vector<std::string> problems_;

private:
    static std::string itemName(uint64_t item) { return "item " + std::to_string(item); }
    void note(const std::string& what, const Outcome& outcome) {
        if (outcome.failed() || outcome.tooOld()) problems_.push_back(what + ": " + outcome.text());
    }
    template <class Record>
    HostRecord<Record> take(const std::string& what, Result<Record> result) {
        note(what, result.outcome);
        return std::move(result.record);
    }

    ZelFile& file_;
};

}  // namespace

Mesh gatherMesh(ZelFile& file, std::vector<std::string>* listProblems) {
    MeshSource source(file);
    Mesh mesh = zelclassic::gatherMeshParts(source);
    if (listProblems) *listProblems = mesh.problems;
    mesh.problems.insert(mesh.problems.begin(), source.problems_.begin(), source.problems_.end());
    return mesh;
}

MeshNodeSets meshNodeSets(const NodeSet& sets) {
    MeshNodeSets mesh;
    for (int64_t k = 0, start = 0; k < sets.setCount; ++k) {
        mesh.names.push_back(nodeSetName(sets, k));
        // The reader keeps the sets within the total; the bound guards a host record that does not.
        const int64_t count = std::max<int64_t>(0, std::min(sets.setNodeCounts[k], sets.totalNodeCount - start));
        mesh.nodes.emplace_back(sets.setNodeIds + start, sets.setNodeIds + start + count);
        start += count;
    }
    for (const std::string& name : mesh.names)
        mesh.named.push_back(std::count(mesh.names.begin(), mesh.names.end(), name) == 1 && identifierName(name));
    return mesh;
}

MeshNodeSets readMeshNodeSets(ZelFile& file, std::vector<std::string>& problems) {
    Result<NodeSet> sets = file.nodeSets();
    if (sets.outcome.failed() || sets.outcome.tooOld()) problems.push_back("node sets: " + sets.outcome.text());
    return sets.outcome.ok() && sets.record ? meshNodeSets(*sets.record) : MeshNodeSets();
}

std::vector<std::vector<uint8_t>> nodeSetMembership(const zelclassic::UnstructuredGrid& grid, const MeshNodeSets& sets) {
    std::vector<std::vector<uint8_t>> membership;
    for (const std::vector<int64_t>& nodes : sets.nodes)
        membership.push_back(zelclassic::nodeSetMembership(grid, nodes.data(), static_cast<int64_t>(nodes.size())));
    return membership;
}
