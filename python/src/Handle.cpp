#include "Handle.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <zelClassic/FileText.h>
#include <zelClassic/Modes.h>

#include "../../tools/zeldump/Header.h"
#include "HostRecord.h"
#include "ReadOutcome.h"
#include "RecordArrays.h"

namespace py = pybind11;

namespace {

py::tuple geometryTuple(const FeGeometry& geometry, const py::capsule& owner) {
    return py::make_tuple(recordArray(geometry.nodeIds, {geometry.nodeCount}, owner),
                          matrixArray(*geometry.nodeCoordinates, owner),
                          recordArray(geometry.dofMapA, {geometry.dofCount}, owner),
                          recordArray(geometry.dofMapB, {geometry.dofCount}, owner), geometry.dofCount);
}

// The record of a read that succeeded; a success without one is a failure.
template <class Record>
const Record& delivered(const HostRecord<Record>& record, const std::string& path) {
    if (!record) raiseReadError("The library reported success but handed out no record.", path);
    return *record;
}

}  // namespace

Handle::Handle(const std::string& path) : path_(path) {
    std::vector<ReadMessage> messages;
    {
        py::gil_scoped_release unlocked;
        std::vector<char> copy(path.begin(), path.end());
        copy.push_back('\0');
        char* paths[] = {copy.data()};
        ThreadMessages capture;
        file_ = zelClassicFileOpen(1, paths);
        messages = capture.take();
        if (file_) {
            // A file too short for a header place leaves that value 0.
            Header header;
            readHeader(path, header);
            formatStamp_ = header.stamp;
            fileVersion_ = header.version;
        }
    }
    try {
        finishRead(file_ ? 0 : -1, messages, "the file", path_);
    } catch (...) {
        zelClassicFileClose(file_);
        file_ = nullptr;
        throw;
    }
}

Handle::~Handle() { zelClassicFileClose(file_); }

void Handle::close() {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> guard(lock_);
    zelClassicFileClose(file_);
    file_ = nullptr;
}

bool Handle::closed() {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> guard(lock_);
    return file_ == nullptr;
}

template <class Read>
void Handle::run(const std::string& what, Read&& read) {
    std::vector<ReadMessage> messages;
    int64_t code = 0;
    bool open = true;
    {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> guard(lock_);
        if (file_) {
            ThreadMessages capture;
            code = read(file_);
            messages = capture.take();
        } else {
            open = false;
        }
    }
    if (!open) throw py::value_error("I/O operation on closed file.");
    finishRead(code, messages, what, path_);
}

py::tuple Handle::metadata() {
    auto block = std::make_unique<MetaData>();
    run("the metadata", [&](ClassicFile* file) { return zelClassicReadFeMetadata(block.get(), file); });
    const std::string title(block->title, strnlen(block->title, sizeof block->title));
    return py::make_tuple(block->modelType, py::bytes(title), py::str(zelText::unicodeText(title)));
}

template <class Record, class Read>
HostRecord<Record> Handle::readRecord(const std::string& what, Read&& read) {
    HostRecord<Record> record;
    run(what, [&](ClassicFile* file) {
        Record* out = nullptr;
        const int64_t code = read(&out, file);
        record.reset(out);
        return code;
    });
    delivered(record, path_);
    return record;
}

py::array Handle::matrixDouble(uint64_t item, int64_t offset) {
    const std::string what =
        offset == 0 ? "item " + std::to_string(item) : "the matrix at byte " + std::to_string(offset);
    HostRecord<MatrixDouble> matrix = readRecord<MatrixDouble>(what, [&](MatrixDouble** out, ClassicFile* file) {
        return zelClassicReadMatrixDouble(out, item, offset, file);
    });
    const MatrixDouble& record = *matrix;
    return matrixArray(record, recordOwner(matrix));
}

py::array Handle::matrixInt(uint64_t item) {
    const std::string what = "item " + std::to_string(item);
    HostRecord<MatrixInt> matrix = readRecord<MatrixInt>(
        what, [&](MatrixInt** out, ClassicFile* file) { return zelClassicReadMatrixInt(out, item, file); });
    const MatrixInt& record = *matrix;
    return matrixArray(record, recordOwner(matrix));
}

py::tuple Handle::geometry() {
    HostRecord<FeGeometry> geometry = readRecord<FeGeometry>("the FE geometry", zelClassicReadFeGeometry);
    const FeGeometry& record = *geometry;
    return geometryTuple(record, recordOwner(geometry));
}

py::tuple Handle::recovery() {
    HostRecord<FeGeometry> geometry;
    HostRecord<MatrixDouble> matrix;
    run("the recovery data", [&](ClassicFile* file) {
        FeGeometry* geometryRecord = nullptr;
        MatrixDouble* matrixRecord = nullptr;
        const int64_t code = zelClassicReadRecoveryData(&geometryRecord, &matrixRecord, 0, 0, 0, 0, 0, file);
        geometry.reset(geometryRecord);
        matrix.reset(matrixRecord);
        return code;
    });
    const FeGeometry& geometryRecord = delivered(geometry, path_);
    const MatrixDouble& matrixRecord = delivered(matrix, path_);
    py::tuple geometryPart = geometryTuple(geometryRecord, recordOwner(geometry));
    return py::make_tuple(geometryPart, matrixArray(matrixRecord, recordOwner(matrix)));
}

py::list Handle::nodeSets() {
    HostRecord<NodeSet> sets = readRecord<NodeSet>("the node sets", zelClassicReadNodeSet);
    const NodeSet& record = *sets;
    const NameList& names = *record.setNames;
    // The reader hands out only counts that add up within the section's total,
    // so every view below lies inside the one block of node numbers.
    const py::capsule owner = recordOwner(sets);
    py::list result;
    int64_t start = 0;
    for (int64_t set = 0; set < record.setCount; ++set) {
        const char* name = names.names[set];
        const std::string bytes(name, strnlen(name, static_cast<std::size_t>(names.nameCapacity)));
        const int64_t count = record.setNodeCounts[set];
        result.append(py::make_tuple(py::bytes(bytes), py::str(zelText::unicodeText(bytes)),
                                     recordArray(record.setNodeIds + start, {count}, owner)));
        start += count;
    }
    return result;
}

py::tuple Handle::geoStiff() {
    HostRecord<GeoStiff> entries = readRecord<GeoStiff>("the geometric stiffening", zelClassicReadGeoStiff);
    const GeoStiff& record = *entries;
    const py::capsule owner = recordOwner(entries);
    const int64_t count = record.entryCount;
    return py::make_tuple(recordArray(record.indexA, {count}, owner), recordArray(record.indexB, {count}, owner),
                          recordArray(record.values, {count}, owner), recordArray(record.indexC, {count}, owner));
}

py::tuple Handle::modes(int64_t count, uint64_t massItem, uint64_t stiffnessItem) {
    auto read = [this](uint64_t item) {
        return readRecord<MatrixDouble>("item " + std::to_string(item), [&](MatrixDouble** out, ClassicFile* file) {
            return zelClassicReadMatrixDouble(out, item, 0, file);
        });
    };
    HostRecord<MatrixDouble> stiffness = read(stiffnessItem);
    HostRecord<MatrixDouble> mass = read(massItem);
    zelClassic::NaturalModes result;
    {
        py::gil_scoped_release unlocked;
        result = zelClassic::naturalModes(*stiffness, *mass, count);
    }
    if (!result.solved()) throw py::value_error("No modes: " + result.reason + ".");
    const auto modes = static_cast<py::ssize_t>(result.frequencies.size());
    py::array_t<double> eigenvalues(modes), frequencies(modes);
    std::copy(result.eigenvalues.begin(), result.eigenvalues.end(), eigenvalues.mutable_data());
    std::copy(result.frequencies.begin(), result.frequencies.end(), frequencies.mutable_data());
    // Eigen keeps columns together; NumPy's default is rows.
    py::array_t<double> shapes({static_cast<py::ssize_t>(result.order), modes});
    auto view = shapes.mutable_unchecked<2>();
    for (py::ssize_t r = 0; r < view.shape(0); ++r)
        for (py::ssize_t c = 0; c < view.shape(1); ++c) view(r, c) = result.shapes(r, c);
    return py::make_tuple(result.rigidBodyModes, eigenvalues, frequencies, shapes, result.method);
}
