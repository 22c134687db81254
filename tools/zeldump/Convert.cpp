/*
 * Converts one input file into an HDF5 or MATLAB file, chosen by the suffix of the output name.
 * convertFile() checks the input, opens it, has an Archive write to a temporary file, and lets
 * Conversion copy the parts across one by one. Conversion reads the metadata first, because the
 * beam flag found there decides which notes accompany the later parts. A part that fails to read
 * is reported and listed but does not stop the others, so the output may be complete as a file and
 * the exit code still 1. The archive must be closed before the temporary takes the output's name.
 */
#include "Convert.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>
#include <vector>

#include "Archive.h"
#include "Header.h"
#include "Library.h"
#include "Output.h"
#include "Summary.h"

namespace {

// The last extension in lower case with its dot, or an empty string: "OUT.MAT" gives ".mat". A dot
// before the last slash belongs to a folder, so "run.1/out" gives an empty string.
std::string suffix(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string tail = path.substr(dot);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail;
}

bool isHdf5(const std::string& path) { return suffix(path) == ".h5" || suffix(path) == ".hdf5"; }
bool isMat(const std::string& path) { return suffix(path) == ".mat"; }

// MATLAB 5 files hold a variable of less than 2 GiB; a file that large may
// hold such an item, so it goes to MATLAB 7.3 instead.
constexpr std::uintmax_t kMat5Limit = std::uintmax_t{1} << 31;

class Conversion {
public:
    // Keeps references to the file and the archive, so both must outlive run(). failed() uses
    // neither and may be asked after the archive is gone.
    Conversion(ZelFile& file, Archive& archive, const std::string& path) : file_(file), out_(archive), path_(path) {}

    void run(const Header& header, bool headerRead) {
        // Without a readable header the two entries are left out, rather than written as zeros
        // that would look like real values.
        if (headerRead) {
            out_.integer("format_stamp", header.stamp);
            out_.integer("file_version", header.version);
        }
        MetaDataResult meta = file_.metaData();
        if (see("metadata", meta.outcome)) {
            out_.text("title", meta.block.title);
            out_.integer("model_type", meta.block.modelType);
            out_.integer("beam_model", meta.block.modelType == kBeamModelType);
            // Stays false when the metadata could not be read, and the parts below then carry no
            // beam notes.
            beam_ = meta.block.modelType == kBeamModelType;
        }
        geometry();
        recovery();
        nodeSets();
        geoStiff();
        // isMatrixItem() picks the numbers in this range that are matrices; the others are passed
        // over without a message.
        for (int item = 1; item <= 46; ++item)
            if (isMatrixItem(item)) matrixItem(item);
        if (beam_)
            out_.text("reduction", "beam model: items 2 and 3, fe_geometry and recovery are the library's reduced "
                                   "answers (independent nodes; recovery: the dependent nodes)");
        if (!failed_.empty()) out_.text("failed_parts", failed_);
    }

    bool failed() const { return !failed_.empty(); }

private:
    // True when the part read; a failure goes to standard error and into the
    // list of failed parts.
    bool see(const std::string& what, const Outcome& outcome) {
        // An outcome that is neither failed nor ok makes the caller skip its part without a
        // message and without affecting the exit code.
        if (outcome.failed()) {
            std::cerr << "zeldump: " << path_ << ": " << what << ": " << outcome.text() << '\n';
            // Builds a list such as "metadata, item 3", which run() stores in the output as
            // failed_parts.
            failed_ += (failed_.empty() ? "" : ", ") + what;
        }
        return outcome.ok();
    }

    // Shared by the geometry and the recovery data, whose entries have the same names. The caller
    // must have a group open, or the second set would land beside the first under equal names.
    void nodes(const FeGeometry& g) {
        out_.integers("node_ids", g.nodeCount, g.nodeIds);
        out_.realMatrix("coordinates", g.nodeCount, 3, g.nodeCoordinates->rows);
        out_.integers("dof_map_a", g.dofCount, g.dofMapA);
        out_.integers("dof_map_b", g.dofCount, g.dofMapB);
    }

    void geometry() {
        Result<FeGeometry> g = file_.geometry();
        // A part can read well and still have no record, in which case no empty group is written.
        if (!see("FE substructure", g.outcome) || !g.record) return;
        out_.beginGroup("fe_geometry");
        nodes(*g.record);
        out_.endGroup();
        // Given after the group has ended, under the group's own name, so that the note can be
        // matched to it.
        if (beam_) out_.note("fe_geometry", "reduced: the independent nodes of the beam model");
    }

    void recovery() {
        RecoveryResult r = file_.recovery();
        if (!see("recovery data", r.outcome) || !r.geometry || !r.matrix) return;
        out_.beginGroup("recovery");
        nodes(*r.geometry);
        out_.realMatrix("matrix", r.matrix->rowCount, r.matrix->columnCount, r.matrix->rows);
        out_.endGroup();
        if (beam_) out_.note("recovery", "reduced: the dependent nodes, the matrix on the independent nodes' DOFs");
    }

    void nodeSets() {
        Result<NodeSet> s = file_.nodeSets();
        if (!see("node sets", s.outcome) || !s.record) return;
        std::vector<std::string> names;
        for (int64_t k = 0; k < s.record->setCount; ++k) names.push_back(nodeSetName(*s.record, k));
        out_.beginGroup("node_sets");
        out_.texts("names", names);
        // names and node_counts run in parallel, one entry per set, while node_ids holds the nodes
        // of all sets in one list.
        out_.integers("node_counts", s.record->setCount, s.record->setNodeCounts);
        out_.integers("node_ids", s.record->totalNodeCount, s.record->setNodeIds);
        out_.endGroup();
    }

    void geoStiff() {
        Result<GeoStiff> g = file_.geoStiff();
        if (!see("geometric stiffening", g.outcome) || !g.record) return;
        const GeoStiff& e = *g.record;
        out_.beginGroup("geostiff");
        // The four arrays have entryCount entries each, and position k in all of them describes
        // the same entry.
        out_.integers("index_a", e.entryCount, e.indexA);
        out_.integers("index_b", e.entryCount, e.indexB);
        out_.reals("values", e.entryCount, e.values);
        out_.integers("index_c", e.entryCount, e.indexC);
        out_.endGroup();
    }

    void matrixItem(int item) {
        const std::string name = "item_" + std::to_string(item);
        const std::string what = "item " + std::to_string(item);
        // Integer items are read and written as int64, so large values do not lose digits by
        // passing through double.
        if (isIntegerItem(item)) {
            Result<MatrixInt> m = file_.matrixInt(static_cast<uint64_t>(item));
            if (!see(what, m.outcome) || !m.record) return;
            out_.integerMatrix(name, m.record->rowCount, m.record->columnCount, m.record->rows);
        } else {
            Result<MatrixDouble> m = file_.matrixDouble(static_cast<uint64_t>(item));
            if (!see(what, m.outcome) || !m.record) return;
            out_.realMatrix(name, m.record->rowCount, m.record->columnCount, m.record->rows);
        }
        // Reached only once the item has been written, so a note never names an item that is
        // absent from the output.
        if (!beam_) return;
        if (item == 2 || item == 3) out_.note(name, "reduced to the independent nodes");
        if (item == 20) out_.note(name, "dependent node coordinates, then the CAD nodes");
        if (item == 22) out_.note(name, "dependent node numbers, then the CAD nodes");
        if (item == 26) out_.note(name, "pattern matrix");
    }

    ZelFile& file_;
    Archive& out_;
    std::string path_;
    bool beam_ = false;
    std::string failed_;
};

}  // namespace

// A build without a format's library has these in place of its writer.
#if !ZELDUMP_HDF5
void prepareHdf5() {}
std::string hdf5SystemReason() { return ""; }
std::unique_ptr<Archive> createHdf5Archive(const std::string&, std::string& why) {
    why = "this zeldump was built without HDF5";
    return nullptr;
}
#endif
#if !ZELDUMP_MATIO
std::unique_ptr<Archive> createMatArchive(const std::string&, bool, std::string& why) {
    why = "this zeldump was built without matio";
    return nullptr;
}
#endif

// Decides by the suffix and the build alone, without touching the file system. why is set only
// when the answer is false.
bool conversionAvailable(const std::string& output, std::string& why) {
    if (isHdf5(output)) {
#if ZELDUMP_HDF5
        return true;
#else
        why = "--convert to .h5 is not available: this zeldump was built without HDF5";
        return false;
#endif
    }
    if (isMat(output)) {
#if ZELDUMP_MATIO
        return true;
#else
        why = "--convert to .mat is not available: this zeldump was built without matio";
        return false;
#endif
    }
    // Names the offending suffix, or the whole output in quotes when it has none.
    why = "--convert writes .h5 (HDF5) or .mat (MATLAB) files, not " + (suffix(output).empty() ? "'" + output + "'" : suffix(output));
    return false;
}

// Returns 0 only if the output is in place and no part failed. Any suffix other than HDF5's goes
// to the MAT writer here; refusing unknown suffixes is the work of conversionAvailable().
int convertFile(const std::string& input, const std::string& output, const std::string& matVersion) {
    // Returns 1 so that a failing step can report and leave in one statement.
    auto error = [](const std::string& path, const std::string& text) {
        std::cerr << "zeldump: " << path << ": " << text << '\n';
        return 1;
    };
    std::string why;
    if (!readableFile(input, why)) return error(input, why);
    ZelFile file(input);
    if (!file.isOpen()) return error(input, file.opening().text());
    Header header;
    const bool headerRead = readHeader(input, header);

    // The libraries write a temporary beside the output, which takes the
    // output's name only when complete.
    AtomicFile target(output);
    if (!target.created()) return error(output, target.error());
    // The writers open the temporary by its path, so the handle held here is let go first.
    target.releaseHandle();

    prepareHdf5();
    std::unique_ptr<Archive> archive;
    if (isHdf5(output)) {
        archive = createHdf5Archive(target.temporaryPath(), why);
    } else {
        std::error_code size;
        // The order matters: file_size() sets the error code before !size looks at it. On an error
        // it returns the largest possible value, which would pass for a huge file without that
        // last test. A version given by the user skips the size check.
        const bool large = matVersion.empty() && std::filesystem::file_size(input, size) >= kMat5Limit && !size;
        if (large) std::cerr << "zeldump: " << output << ": written as MATLAB 7.3, the file being too large for MATLAB 5\n";
        archive = createMatArchive(target.temporaryPath(), large || matVersion == "7.3", why);
    }
    if (!archive) return error(output, why);
    Conversion conversion(file, *archive, input);
    conversion.run(header, headerRead);
    const bool closed = archive->close(why);
    // Destroys the writer before the rename, so that nothing it may still hold keeps the temporary
    // open.
    archive.reset();
    if (!closed) return error(output, why);
    // Reached with failed parts as well: the parts that could be read are kept, and the exit code
    // tells of the rest.
    if (!target.commit()) return error(output, target.error());
    return conversion.failed() ? 1 : 0;
}
