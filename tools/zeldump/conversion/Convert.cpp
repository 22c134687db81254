#include "conversion/Convert.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "items/BeamNotes.h"
#include "mesh/CadMesh.h"
#include <zelClassic/zelClassicVersion.h>

#include "conversion/Archive.h"
#include "reading/FailedParts.h"
#include "reading/Header.h"
#include "reading/Library.h"
#include "reading/Mesh.h"
#include "output/Output.h"
#include "reading/Summary.h"
#include "views/Views.h"

namespace {

std::string suffix(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string tail = path.substr(dot);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail;
}

// ParaView picks its VTKHDF reader by the name alone: .vtkhdf, and .hdf in
// 5.11; the file is the same HDF5 file, whose /VTKHDF group that reader takes.
bool isHdf5(const std::string& path) {
    const std::string tail = suffix(path);
    return tail == ".h5" || tail == ".hdf5" || tail == ".vtkhdf" || tail == ".hdf";
}
bool isMat(const std::string& path) { return suffix(path) == ".mat"; }

// The base name of a path, which the converted file records as its source.
std::string fileName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class Conversion {
public:
    Conversion(ZelFile& file, Archive& archive, const std::string& path) : file_(file), out_(archive), path_(path) {}

    void run(const zelclassic::FileHeader& header, bool headerRead) {
        out_.provenance("source_file", fileName(path_));
        out_.provenance("zeldump_version", ZELCLASSIC_VERSION);
        if (headerRead) {
            out_.integer("format_stamp", header.stamp);
            out_.integer("file_version", header.version);
        }
        MetaDataResult meta = file_.metaData();
        if (see("metadata", meta.outcome)) {
            out_.text("title", meta.block.title);
            out_.integer("model_type", meta.block.modelType);
            out_.integer("beam_model", meta.block.modelType == kBeamModelType);
            beam_ = meta.block.modelType == kBeamModelType;
        }
        // A value too large for the format ends the run: it starts again in another.
        for (void (Conversion::*part)() : {&Conversion::geometry, &Conversion::recovery, &Conversion::nodeSets,
                                           &Conversion::geoStiff, &Conversion::matrixItems, &Conversion::mesh}) {
            (this->*part)();
            if (out_.needsLargerFormat()) return;
        }
        if (beam_)
            out_.text("reduction", zelclassic::kBeamReduction);
        if (!failed_.empty()) out_.text("failed_parts", failed_.names());
    }

    // What went wrong with the parts, for standard error.
    const FailedParts& failed() const { return failed_; }

private:
    bool see(const std::string& what, const Outcome& outcome) { return failed_.see(what, outcome); }

    void nodes(const FeGeometry& g) {
        out_.integers("node_ids", g.nodeCount, g.nodeIds);
        out_.realMatrix("coordinates", g.nodeCount, 3, g.nodeCoordinates->rows);
        // Per DOF: the node it belongs to (stored first), and which of the
        // node's DOFs it is. The former names stay for one version.
        out_.integers("dof_node_ids", g.dofCount, g.dofMapB);
        out_.integers("dof_numbers", g.dofCount, g.dofMapA);
        out_.alias("dof_map_a", "dof_numbers");
        out_.alias("dof_map_b", "dof_node_ids");
    }

    void geometry() {
        Result<FeGeometry> g = file_.geometry();
        if (!see("FE substructure", g.outcome) || !g.record) return;
        out_.beginGroup("fe_geometry");
        nodes(*g.record);
        out_.endGroup();
        noteBeam("fe_geometry");
    }

    void recovery() {
        RecoveryResult r = file_.recovery();
        if (!see("recovery data", r.outcome) || !r.geometry || !r.matrix) return;
        out_.beginGroup("recovery");
        nodes(*r.geometry);
        out_.realMatrix("matrix", r.matrix->rowCount, r.matrix->columnCount, r.matrix->rows);
        out_.endGroup();
        noteBeam("recovery");
    }

    void nodeSets() {
        Result<NodeSet> s = file_.nodeSets();
        if (!see("node sets", s.outcome) || !s.record) return;
        sets_ = meshNodeSets(*s.record);
        out_.beginGroup("node_sets");
        out_.texts("names", sets_.names);
        out_.integers("node_counts", s.record->setCount, s.record->setNodeCounts);
        out_.integers("node_ids", s.record->totalNodeCount, s.record->setNodeIds);
        // The sets also under their names, where a name is one of a kind and
        // fit to be a name; the lists above hold every set.
        std::vector<std::pair<std::string, std::vector<int64_t>>> named;
        for (std::size_t k = 0; k < sets_.names.size(); ++k)
            if (sets_.named[k]) named.emplace_back(sets_.names[k], sets_.nodes[k]);
        out_.namedNodeSets(named);
        out_.endGroup();
    }

    // The FE nodes and the CAD mesh as one grid (HDF5: a VTKHDF group).
    // A list that reads but does not decode would leave the mesh without
    // some of its cells: the mesh is left out and the reason said. Parts that
    // do not read are said by their own items.
    void mesh() {
        std::vector<std::string> listProblems;
        Mesh parts = gatherMesh(file_, &listProblems);
        zelclassic::UnstructuredGrid grid;
        std::string why;
        if (!listProblems.empty() || !zelclassic::buildUnstructuredGrid(parts, grid, why)) {
            if (listProblems.empty()) listProblems.push_back(why);
            std::string all;
            for (const std::string& problem : listProblems) all += (all.empty() ? "" : "; ") + problem;
            failed_.add("mesh", all);
            return;
        }
        if (grid.pointCount() == 0) return;
        out_.mesh(grid, sets_.names, nodeSetMembership(grid, sets_), sets_.named);
    }

    void geoStiff() {
        Result<GeoStiff> g = file_.geoStiff();
        if (!see("geometric stiffening", g.outcome) || !g.record) return;
        const GeoStiff& e = *g.record;
        out_.beginGroup("geostiff");
        out_.integers("index_a", e.entryCount, e.indexA);
        out_.integers("index_b", e.entryCount, e.indexB);
        out_.reals("values", e.entryCount, e.values);
        out_.integers("index_c", e.entryCount, e.indexC);
        out_.endGroup();
    }

    void matrixItems() {
        for (int item = 1; item <= 46; ++item)
            if (isMatrixItem(item)) {
                matrixItem(item);
                if (out_.needsLargerFormat()) return;
            }
    }

    void matrixItem(int item) {
        const std::string name = out_.itemName(item);
        const std::string what = "item " + std::to_string(item);
        const bool integer = isIntegerItem(item);
        const StoredMatrix stored = openStoredMatrix(path_, static_cast<uint64_t>(item), integer);
        if (stored.source) {
            try {
                if (out_.streamedMatrix(name, stored.rows, stored.cols, integer, *stored.source)) {
                    noteBeam("item_" + std::to_string(item), name);
                    return;
                }
            } catch (const std::runtime_error& error) {
                see(what, Outcome{-1, {Message{ZEL_LEVEL_FAILURE, error.what()}}});
                return;
            }
        }
        if (integer) {
            Result<MatrixInt> m = file_.matrixInt(static_cast<uint64_t>(item));
            if (!see(what, m.outcome) || !m.record) return;
            out_.integerMatrix(name, m.record->rowCount, m.record->columnCount, m.record->rows);
        } else {
            Result<MatrixDouble> m = file_.matrixDouble(static_cast<uint64_t>(item));
            if (!see(what, m.outcome) || !m.record) return;
            out_.realMatrix(name, m.record->rowCount, m.record->columnCount, m.record->rows);
        }
        noteBeam("item_" + std::to_string(item), name);
    }

    // `part` is the part's plain name, `name` its name in the output.
    void noteBeam(const std::string& part, const std::string& name) {
        if (!beam_) return;
        if (const char* text = zelclassic::beamNote(part.c_str())) out_.note(name, text);
    }
    void noteBeam(const std::string& part) { noteBeam(part, part); }

    ZelFile& file_;
    Archive& out_;
    std::string path_;
    bool beam_ = false;
    FailedParts failed_;
    MeshNodeSets sets_;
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
    why = "--convert writes .h5, .hdf5, .vtkhdf or .hdf (HDF5) or .mat (MATLAB) files, not " + (suffix(output).empty() ? "'" + output + "'" : suffix(output));
    return false;
}

int convertFile(const std::string& input, const std::string& output, const std::string& matVersion) {
    auto error = [](const std::string& path, const std::string& text) {
        std::cerr << "zeldump: " << path << ": " << text << '\n';
        return 1;
    };
    std::string why;
    if (!readableFile(input, why)) return error(input, why);
    ZelFile file(input);
    if (!file.isOpen()) return error(input, file.opening().text());
    zelclassic::FileHeader header;
    const bool headerRead = zelclassic::readFileHeader(input, header);

    // The libraries write a temporary beside the output, which takes the
    // output's name only when complete.
    AtomicFile target(output);
    if (!target.created()) return error(output, target.error());
    target.releaseHandle();

    prepareHdf5();
    // MATLAB 5 unless asked otherwise; a value that MATLAB 5 cannot hold
    // (2 GiB and more) turns the conversion into MATLAB 7.3.
    bool version73 = matVersion == "7.3";
    for (;;) {
        std::unique_ptr<Archive> archive = isHdf5(output) ? createHdf5Archive(target.temporaryPath(), why)
                                                          : createMatArchive(target.temporaryPath(), version73, why);
        if (!archive) return error(output, why);
        Conversion conversion(file, *archive, input);
        conversion.run(header, headerRead);
        const bool larger = archive->needsLargerFormat();
        const bool closed = archive->close(why);
        archive.reset();
        if (larger && !version73 && matVersion.empty()) {
            std::cerr << "zeldump: " << output << ": written as MATLAB 7.3, a part being too large for MATLAB 5\n";
            version73 = true;
            continue;
        }
        conversion.failed().print(std::cerr, input);
        if (larger) return error(output, "a part is too large for MATLAB 5 (2 GiB and more); use --mat-version 7.3");
        if (!closed) return error(output, why);
        if (!target.commit()) return error(output, target.error());
        return conversion.failed().empty() ? 0 : 1;
    }
}
