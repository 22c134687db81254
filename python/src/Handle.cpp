/*
 * Turns the reader's C functions into Python tuples, arrays and dictionaries. A read runs in
 * runRead with the GIL released and lock_ held, and its code and captured messages go to
 * finishRead once the GIL is held again. Records that come back are put in HostRecord holders; the
 * record reads then pass them to a capsule and return arrays over the record's own memory, while
 * mesh and modes compute new data and copy it. lock_ covers one read at a time, so a close from
 * another thread can fall between the several reads of mesh or modes.
 */
#include "Handle.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mesh/CadMesh.h"
#include "items/FileHeader.h"
#include "text/FileText.h"
#include <zelClassic/zelSink.h>

#include "modes/NaturalModes.h"

#include "ReadOutcome.h"
#include "RecordArrays.h"

namespace py = pybind11;

namespace {

// The arrays all name the same owner, so the record lives as long as one of them does. The tuple's
// order is node numbers, coordinates, the two DOF tables and the DOF count as a plain number.
py::tuple geometryTuple(const FeGeometry& geometry, const py::capsule& owner) {
    return py::make_tuple(recordArray(geometry.nodeIds, {geometry.nodeCount}, owner),
                          matrixArray(*geometry.nodeCoordinates, owner),
                          recordArray(geometry.dofMapA, {geometry.dofCount}, owner),
                          recordArray(geometry.dofMapB, {geometry.dofCount}, owner), geometry.dofCount);
}

// The record of a read that succeeded; a success without one is a failure.
template <class Record>
const Record& delivered(const zel::HostRecord<Record>& record, const std::string& path) {
    // raiseReadError has to throw here, since the next line dereferences the record.
    if (!record) raiseReadError("The library reported success but handed out no record.", path);
    return *record;
}

}  // namespace

// Opens the file with the GIL released, so other Python threads run meanwhile. The messages are
// collected in a plain vector and turned into logging or an exception only after the GIL is back.
Handle::Handle(const std::string& path) : path_(path) {
    std::vector<ReadMessage> messages;
    {
        py::gil_scoped_release unlocked;
        // The library wants a writable list of char pointers and sets the entry it claims to null.
        // It neither frees nor keeps the string, so the vector stays the owner of this
        // zero-terminated copy.
        std::vector<char> copy(path.begin(), path.end());
        copy.push_back('\0');
        char* paths[] = {copy.data()};
        // Has to exist before the library call, and take() has to follow in the same thread, for
        // the messages of this open to be caught.
        ThreadMessages capture;
        file_ = zelClassicFileOpen(1, paths);
        messages = capture.take();
        if (file_) {
            // A file too short for a header place leaves that value 0.
            zelclassic::FileHeader header;
            // The library's interface gives out neither stamp nor version, so the header is read
            // separately through the path.
            zelclassic::readFileHeader(path, header);
            formatStamp_ = header.stamp;
            fileVersion_ = header.version;
        }
    }
    // A destructor does not run for an object whose constructor throws, so an open file must be
    // closed here when finishRead raises. After a failed open file_ is null, which the close
    // ignores.
    try {
        finishRead(file_ ? 0 : -1, messages, "the file", path_);
    } catch (...) {
        zelClassicFileClose(file_);
        file_ = nullptr;
        throw;
    }
}

Handle::~Handle() { zelClassicFileClose(file_); }

// The GIL is given up before waiting for lock_, so a long read in another thread delays only this
// call and not the whole interpreter. Closing twice is harmless: file_ is null the second time.
void Handle::close() {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> guard(lock_);
    zelClassicFileClose(file_);
    file_ = nullptr;
}

// Waits for a read in progress, because file_ may be looked at only under lock_.
bool Handle::closed() {
    py::gil_scoped_release unlocked;
    std::lock_guard<std::mutex> guard(lock_);
    return file_ == nullptr;
}

// Runs one library call and returns its code to the caller only for success or, with absentRaises
// false, for an item that is not available. Other outcomes leave as Python exceptions, which is
// why code, messages and open are declared outside the block that runs without the GIL.
template <class Read>
int64_t Handle::runRead(const std::string& what, Read&& read, bool absentRaises) {
    std::vector<ReadMessage> messages;
    int64_t code = 0;
    bool open = true;
    {
        // The order of these two lines matters. Locals are destroyed in reverse, so lock_ is
        // released before the GIL is taken again, and no thread waits for the GIL while holding
        // lock_.
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> guard(lock_);
        // Tested under the same lock as the read, so a close in another thread cannot free the
        // handle between the test and its use.
        if (file_) {
            ThreadMessages capture;
            code = read(file_);
            messages = capture.take();
        } else {
            open = false;
        }
    }
    if (!open) throw py::value_error("I/O operation on closed file.");
    // finishRead is given 0 so that it does not raise, while the caller still receives the real
    // code -3.
    if (code == ZEL_ERROR_NOT_AVAILABLE && !absentRaises) {
        finishRead(0, messages, what, path_);  // the notes still reach logging
        return code;
    }
    finishRead(code, messages, what, path_);
    return code;
}

// Code 0 gives true and -3 gives false; a failed read raises inside runRead and never gets here as
// false.
template <class Read>
bool Handle::runIfPresent(const std::string& what, Read&& read) {
    return runRead(what, read, false) == 0;
}

py::tuple Handle::metadata() {
    // The library fills a block the caller provides and allocates nothing, so this is an ordinary
    // heap object and not a HostRecord.
    auto block = std::make_unique<MetaData>();
    run("the metadata", [&](ClassicFile* file) { return zelClassicReadFeMetadata(block.get(), file); });
    const std::string title(zelText::fieldText(block->title));
    // The title is returned twice, as the raw bytes of the field and as decoded text, so a caller
    // can decode it differently.
    return py::make_tuple(block->modelType, py::bytes(title), py::str(zelText::unicodeText(title)));
}

// Reads one record whose absence is an error. The library's functions of the form (Record**,
// ClassicFile*) can be passed as they are; those with more arguments need a lambda.
template <class Record, class Read>
zel::HostRecord<Record> Handle::readRecord(const std::string& what, Read&& read) {
    zel::HostRecord<Record> record;
    run(what, [&](ClassicFile* file) {
        Record* out = nullptr;
        const int64_t code = read(&out, file);
        // The holder takes the record before the code is looked at, so it is freed if finishRead
        // raises later. After a failed read out is still null and the holder stays empty.
        record.reset(out);
        return code;
    });
    delivered(record, path_);
    return record;
}

// Like readRecord, but an item that is not available gives an empty holder, which the caller must
// test. Success without a record still raises.
template <class Record, class Read>
zel::HostRecord<Record> Handle::readIfPresent(const std::string& what, Read&& read) {
    zel::HostRecord<Record> record;
    const bool present = runIfPresent(what, [&](ClassicFile* file) {
        Record* out = nullptr;
        const int64_t code = read(&out, file);
        record.reset(out);
        return code;
    });
    if (present) delivered(record, path_);
    return record;
}

py::array Handle::matrixDouble(uint64_t item, int64_t offset) {
    // This text names the read in messages: item 3 at offset 0 gives "item 3", and offset 4096
    // gives "the matrix at byte 4096".
    const std::string what =
        offset == 0 ? "item " + std::to_string(item) : "the matrix at byte " + std::to_string(offset);
    zel::HostRecord<MatrixDouble> matrix = readRecord<MatrixDouble>(what, [&](MatrixDouble** out, ClassicFile* file) {
        return zelClassicReadMatrixDouble(out, item, offset, file);
    });
    // The reference is taken before recordOwner is given the holder. C++ does not fix the order in
    // which arguments are evaluated, so writing *matrix inside the call could dereference the
    // holder after the capsule was made.
    const MatrixDouble& record = *matrix;
    return matrixArray(record, recordOwner(matrix));
}

py::array Handle::matrixInt(uint64_t item) {
    const std::string what = "item " + std::to_string(item);
    zel::HostRecord<MatrixInt> matrix = readRecord<MatrixInt>(
        what, [&](MatrixInt** out, ClassicFile* file) { return zelClassicReadMatrixInt(out, item, file); });
    const MatrixInt& record = *matrix;
    return matrixArray(record, recordOwner(matrix));
}

py::tuple Handle::geometry() {
    zel::HostRecord<FeGeometry> geometry = readRecord<FeGeometry>("the FE geometry", zelClassicReadFeGeometry);
    const FeGeometry& record = *geometry;
    return geometryTuple(record, recordOwner(geometry));
}

py::tuple Handle::recovery() {
    zel::HostRecord<FeGeometry> geometry;
    zel::HostRecord<MatrixDouble> matrix;
    run("the recovery data", [&](ClassicFile* file) {
        FeGeometry* geometryRecord = nullptr;
        MatrixDouble* matrixRecord = nullptr;
        const int64_t code = zelClassicReadRecoveryData(&geometryRecord, &matrixRecord, 0, 0, 0, 0, 0, file);
        // Both records get an owner before the code is returned, so neither leaks if the read is
        // then reported as an exception.
        geometry.reset(geometryRecord);
        matrix.reset(matrixRecord);
        return code;
    });
    // Both records are checked before the first capsule is made.
    const FeGeometry& geometryRecord = delivered(geometry, path_);
    const MatrixDouble& matrixRecord = delivered(matrix, path_);
    py::tuple geometryPart = geometryTuple(geometryRecord, recordOwner(geometry));
    return py::make_tuple(geometryPart, matrixArray(matrixRecord, recordOwner(matrix)));
}

py::list Handle::nodeSets() {
    zel::HostRecord<NodeSet> sets = readRecord<NodeSet>("the node sets", zelClassicReadNodeSet);
    const NodeSet& record = *sets;
    const NameList& names = *record.setNames;
    // The reader hands out only counts that add up within the section's total,
    // so every view below lies inside the one block of node numbers.
    const py::capsule owner = recordOwner(sets);
    py::list result;
    // Running position in the shared block of node numbers. With counts 3 and 2, the first set
    // views entries 0 to 2 and the second, from start 3, entries 3 and 4.
    int64_t start = 0;
    for (int64_t set = 0; set < record.setCount; ++set) {
        const char* name = names.names[set];
        // The capacity is passed along so that the text taken from the name is bounded by its
        // field.
        const std::string bytes(zelText::fieldText(name, static_cast<std::size_t>(names.nameCapacity)));
        const int64_t count = record.setNodeCounts[set];
        result.append(py::make_tuple(py::bytes(bytes), py::str(zelText::unicodeText(bytes)),
                                     recordArray(record.setNodeIds + start, {count}, owner)));
        start += count;
    }
    return result;
}

py::tuple Handle::geoStiff() {
    zel::HostRecord<GeoStiff> entries = readRecord<GeoStiff>("the geometric stiffening", zelClassicReadGeoStiff);
    const GeoStiff& record = *entries;
    // One capsule serves the four arrays; entry i of the stiffening is spread over position i of
    // each.
    const py::capsule owner = recordOwner(entries);
    const int64_t count = record.entryCount;
    return py::make_tuple(recordArray(record.indexA, {count}, owner), recordArray(record.indexB, {count}, owner),
                          recordArray(record.values, {count}, owner), recordArray(record.indexC, {count}, owner));
}

// The reads of the mesh: a part the file does not hold is left out, a read
// that fails raises ReadError.
class MeshSource {
public:
    // Keeps only a reference, so the source must not outlive the handle.
    explicit MeshSource(Handle& handle) : handle_(handle) {}

    bool metaData(MetaData& block) {
        return handle_.runIfPresent("the metadata", [&](ClassicFile* file) { return zelClassicReadFeMetadata(&block, file); });
    }
    zel::HostRecord<FeGeometry> geometry() {
        return handle_.readIfPresent<FeGeometry>("the FE geometry", zelClassicReadFeGeometry);
    }
    zel::HostRecord<FeGeometry> recoveryNodes() {
        zel::HostRecord<FeGeometry> geometry;
        handle_.runIfPresent("the recovery data", [&](ClassicFile* file) {
            FeGeometry* geometryRecord = nullptr;
            MatrixDouble* matrixRecord = nullptr;
            const int64_t code = zelClassicReadRecoveryData(&geometryRecord, &matrixRecord, 0, 0, 0, 0, 0, file);
            geometry.reset(geometryRecord);
            // The library hands out nodes and matrix together. The mesh needs only the nodes, and
            // this holder frees the matrix when the lambda ends.
            zel::HostRecord<MatrixDouble> unused(matrixRecord);
            return code;
        });
        return geometry;
    }
    zel::HostRecord<MatrixDouble> matrixDouble(uint64_t item) {
        return handle_.readIfPresent<MatrixDouble>("item " + std::to_string(item), [&](MatrixDouble** out, ClassicFile* file) {
            return zelClassicReadMatrixDouble(out, item, 0, file);
        });
    }
    zel::HostRecord<MatrixInt> matrixInt(uint64_t item) {
        return handle_.readIfPresent<MatrixInt>("item " + std::to_string(item), [&](MatrixInt** out, ClassicFile* file) {
            return zelClassicReadMatrixInt(out, item, file);
        });
    }

private:
    Handle& handle_;
};

namespace {

// Copies into memory that NumPy owns, so the source vector may go afterwards. The shape must
// multiply out to the number of values, because the copied size comes from the vector alone.
template <class Value>
py::array copiedArray(const std::vector<Value>& values, std::vector<py::ssize_t> shape) {
    py::array_t<Value> array(shape);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty()) std::memcpy(array.mutable_data(), values.data(), values.size() * sizeof(Value));
    return std::move(array);
}

}  // namespace

py::tuple Handle::mesh() {
    MeshSource source(*this);
    // Each part is a separate read through the handle, with lock_ taken and released each time. If
    // the handle is closed in between, the next read raises ValueError.
    const zelclassic::MeshParts parts = zelclassic::gatherMeshParts(source);
    // Only the first problem is reported, and no grid is built from incomplete parts.
    if (!parts.problems.empty()) raiseReadError(parts.problems.front(), path_);
    zelclassic::UnstructuredGrid grid;
    std::string why;
    if (!zelclassic::buildUnstructuredGrid(parts, grid, why)) raiseReadError(why, path_);

    py::list membership;
    // A file without node sets gives an empty list here, not an error.
    if (auto sets = readIfPresent<NodeSet>("the node sets", zelClassicReadNodeSet)) {
        const NameList& names = *sets->setNames;
        int64_t start = 0;
        for (int64_t set = 0; set < sets->setCount; ++set) {
            const char* name = names.names[set];
            const int64_t count = sets->setNodeCounts[set];
            // Turns a set's node numbers into one byte per grid point, hence the shape of
            // pointCount() below; start moves through the shared block as in nodeSets.
            const std::vector<uint8_t> member = zelclassic::nodeSetMembership(grid, sets->setNodeIds + start, count);
            membership.append(py::make_tuple(py::str(zelText::unicodeText(zelText::fieldText(name, static_cast<std::size_t>(names.nameCapacity)))),
                                             copiedArray(member, {grid.pointCount()})));
            start += count;
        }
    }
    const py::ssize_t points = grid.pointCount(), cells = grid.cellCount();
    // offsets has one entry more than there are cells: 2 cells give 3 offsets.
    return py::make_tuple(copiedArray(grid.points, {points, 3}), copiedArray(grid.types, {cells}),
                          copiedArray(grid.connectivity, {static_cast<py::ssize_t>(grid.connectivity.size())}),
                          copiedArray(grid.offsets, {cells + 1}), copiedArray(grid.nodeIds, {points}),
                          copiedArray(grid.nodeClass, {points}), grid.feNodeCount, membership);
}

py::dict Handle::modes(int64_t count, uint64_t massItem, uint64_t stiffnessItem) {
    auto read = [this](uint64_t item) {
        return readRecord<MatrixDouble>("item " + std::to_string(item), [&](MatrixDouble** out, ClassicFile* file) {
            return zelClassicReadMatrixDouble(out, item, 0, file);
        });
    };
    zel::HostRecord<MatrixDouble> stiffness = read(stiffnessItem);
    zel::HostRecord<MatrixDouble> mass = read(massItem);
    // The DOF tables place the DOFs for the modal masses; a file without
    // them still has modes.
    zel::HostRecord<FeGeometry> geometry =
        readIfPresent<FeGeometry>("the FE geometry", zelClassicReadFeGeometry);
    // Without a geometry record get() is null and places may come back empty; the solver then
    // receives a null pointer and works without DOF places.
    const std::optional<zelClassic::DofPlaces> places = zelClassic::dofPlacesFor(geometry.get(), stiffness->rowCount);
    zelClassic::NaturalModes result;
    {
        // The solver works on library records and C++ values, not on Python objects, so it can run
        // without the GIL. The holders above keep the matrices alive meanwhile.
        py::gil_scoped_release unlocked;
        result = zelClassic::naturalModes(*stiffness, *mass, count, places ? &*places : nullptr);
    }
    // The file was read correctly at this point, so the failure is a ValueError with the solver's
    // reason and not a ReadError.
    if (!result.solved()) throw py::value_error("No modes: " + result.reason + ".");
    const auto modes = static_cast<py::ssize_t>(result.frequencies.size());
    // Both arrays are sized by the number of frequencies, so the solver must deliver as many
    // eigenvalues. That number can differ from the one asked for, which is returned as
    // requestedModes.
    py::array_t<double> eigenvalues(modes), frequencies(modes);
    std::copy(result.eigenvalues.begin(), result.eigenvalues.end(), eigenvalues.mutable_data());
    std::copy(result.frequencies.begin(), result.frequencies.end(), frequencies.mutable_data());
    // Eigen keeps columns together; NumPy's default is rows.
    py::array_t<double> shapes({static_cast<py::ssize_t>(result.order), modes});
    // Access through this view has no bounds check; the loops take their limits from its shape of
    // order by modes.
    auto view = shapes.mutable_unchecked<2>();
    for (py::ssize_t r = 0; r < view.shape(0); ++r)
        for (py::ssize_t c = 0; c < view.shape(1); ++c) view(r, c) = result.shapes(r, c);
    py::dict out;
    out["eigenvalues"] = eigenvalues;
    out["frequencies"] = frequencies;
    out["shapes"] = shapes;
    out["requestedModes"] = result.requestedModes;
    py::dict check;
    zelClassic::describeSolution(result, out, check);
    out["countCheck"] = check;
    py::list steps;
    for (const std::string& step : result.steps) steps.append(step);
    out["solverSteps"] = steps;
    // The mass keys are added only when modal masses exist, so callers must test for them.
    if (result.masses.present) {
        const zelClassic::ModalMasses& m = result.masses;
        // Copies rows of six values, one per direction, into an array: 3 rows give the shape (3,
        // 6).
        auto table = [](const std::vector<std::array<double, 6>>& rows) {
            py::array_t<double> array({static_cast<py::ssize_t>(rows.size()), py::ssize_t{6}});
            auto cells = array.mutable_unchecked<2>();
            for (py::ssize_t r = 0; r < cells.shape(0); ++r)
                for (py::ssize_t d = 0; d < 6; ++d) cells(r, d) = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(d)];
            return array;
        };
        py::list directions;
        for (const char* name : zelClassic::kRigidBodyDirections) directions.append(name);
        out["directions"] = directions;
        // A single row goes through the same helper as a table of shape (1, 6); taking index 0
        // leaves a flat array of six values.
        out["totalMass"] = table({m.totalMass})[py::int_(0)];
        out["rigidBodyMassShare"] = table({m.rigidBodyShare})[py::int_(0)];
        out["participationFactors"] = table(m.participation);
        out["effectiveMasses"] = table(m.effective);
        out["cumulativeMassShare"] = table(m.cumulative);
    }
    return out;
}
