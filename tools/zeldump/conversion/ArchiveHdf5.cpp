// HDF5 through the library's C interface: 64-bit little-endian datasets in
// C order, exactly the library's rows and columns, each matrix saying so in
// an attribute. Every group lists its links in the order written. Text
// attributes are variable-length strings (h5py gives str); text datasets are
// fixed-length, which Octave's load reads as well; both UTF-8 when they are
// (see FileText.h). The top-level values are attributes of the root and
// datasets beside them, since Octave's load reads datasets only.
#include "conversion/Archive.h"

#include <hdf5.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "text/FileText.h"

#include "views/RowRuns.h"
#include "output/SystemReason.h"

namespace {

// The system's reason behind HDF5's last failure: its file driver words it
// as "errno = N" in one of the stack's descriptions.
herr_t findSystemError(unsigned, const H5E_error2_t* entry, void* found) {
    const char* text = entry && entry->desc ? std::strstr(entry->desc, "errno = ") : nullptr;
    if (text && *static_cast<int*>(found) == 0) *static_cast<int*>(found) = std::atoi(text + 8);
    return 0;
}


}  // namespace

std::string hdf5SystemReason() {
    int error = 0;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, findSystemError, &error);
    H5Eclear2(H5E_DEFAULT);
    return error > 0 ? systemReason(error) : std::string();
}

namespace {

std::string hdf5Reason() {
    const std::string reason = hdf5SystemReason();
    return reason.empty() ? std::string("HDF5 reports a failure") : reason;
}

constexpr const char* kStorageOrder =
    "row-major: HDF5's first dimension runs over the rows as the classic file lists them; MATLAB and Octave, "
    "reading dimensions the other way round, show this matrix transposed (columns x rows)";

// Groups whose links keep the order they were written in, for readers that
// ask for it (h5py does by itself; h5dump --sort_by=creation_order).
hid_t orderedLinks(hid_t list) {
    if (list >= 0 && H5Pset_link_creation_order(list, H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED) < 0) {
        H5Pclose(list);
        return -1;
    }
    return list;
}

// Object headers keep no times: two conversions of one file give the same
// bytes whenever they run.
hid_t withoutTimes(hid_t list) {
    if (list >= 0 && H5Pset_obj_track_times(list, false) < 0) {
        H5Pclose(list);
        return -1;
    }
    return list;
}

class Hdf5Archive : public Archive {
public:
    explicit Hdf5Archive(hid_t file) : file_(file), group_(file) {}
    ~Hdf5Archive() override {
        if (group_ != file_ && group_ >= 0) H5Gclose(group_);
        if (file_ >= 0) H5Fclose(file_);
    }

    void text(const std::string& name, const std::string& value) override {
        textAttribute(group_, name, value);
        if (group_ == file_) fixedTexts(group_, name, {value}, true);
    }

    void integer(const std::string& name, int64_t value) override {
        integerAttribute(group_, name, value);
        if (group_ == file_) {
            hid_t space = H5Screate(H5S_SCALAR);
            write(group_, name, H5T_STD_I64LE, H5T_NATIVE_INT64, space, &value);
        }
    }

    void provenance(const std::string& name, const std::string& value) override { textAttribute(file_, name, value); }

    void beginGroup(const std::string& name) override {
        group_ = createGroup(file_, name);
        if (group_ < 0) group_ = file_;
    }

    void endGroup() override {
        if (group_ != file_) release(group_, H5Gclose, "a group");
        group_ = file_;
    }

    void realMatrix(const std::string& name, int64_t rows, int64_t cols, const double* const* data) override {
        matrix(name, rows, cols, data, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE);
    }
    void integerMatrix(const std::string& name, int64_t rows, int64_t cols, const int64_t* const* data) override {
        matrix(name, rows, cols, data, H5T_STD_I64LE, H5T_NATIVE_INT64);
    }
    bool streamedMatrix(const std::string& name, int64_t rows, int64_t cols, bool integer, RowSource& source) override {
        if (integer) streamed<int64_t>(name, rows, cols, source, H5T_STD_I64LE, H5T_NATIVE_INT64);
        else streamed<double>(name, rows, cols, source, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE);
        return true;
    }
    void integers(const std::string& name, int64_t count, const int64_t* values) override {
        vector(name, count, values, H5T_STD_I64LE, H5T_NATIVE_INT64);
    }
    void reals(const std::string& name, int64_t count, const double* values) override {
        vector(name, count, values, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE);
    }

    void texts(const std::string& name, const std::vector<std::string>& values) override {
        fixedTexts(group_, name, values, false);
    }

    void alias(const std::string& name, const std::string& existing) override {
        check(H5Lcreate_hard(group_, existing.c_str(), group_, name.c_str(), H5P_DEFAULT, H5P_DEFAULT) >= 0, name);
    }

    std::string itemName(int item) const override {
        return std::string(item < 10 ? "item_0" : "item_") + std::to_string(item);
    }

    void namedNodeSets(const std::vector<std::pair<std::string, std::vector<int64_t>>>& sets) override {
        hid_t byName = createGroup(group_, "by_name");
        if (byName < 0) return;
        for (const auto& [name, nodes] : sets)
            vectorIn(byName, name, static_cast<int64_t>(nodes.size()), nodes.data(), H5T_STD_I64LE, H5T_NATIVE_INT64);
        release(byName, H5Gclose, "by_name");
    }

    void mesh(const zelclassic::UnstructuredGrid& grid, const std::vector<std::string>& setNames,
              const std::vector<std::vector<uint8_t>>& membership, const std::vector<bool>& named) override {
        // VTKHDF 1.0, the version VTK 9.1's vtkHDFReader and ParaView 5.11 read.
        hid_t root = createGroup(file_, "VTKHDF");
        if (root < 0) return;
        const int64_t version[2] = {1, 0};
        const hsize_t two[1] = {2};
        attribute(root, "Version", H5T_STD_I64LE, H5T_NATIVE_INT64, H5Screate_simple(1, two, nullptr), version);
        fixedTextAttribute(root, "Type", "UnstructuredGrid");
        const int64_t points = grid.pointCount(), cells = grid.cellCount();
        const int64_t connectivityIds = static_cast<int64_t>(grid.connectivity.size());
        vectorIn(root, "NumberOfPoints", 1, &points, H5T_STD_I64LE, H5T_NATIVE_INT64);
        vectorIn(root, "NumberOfCells", 1, &cells, H5T_STD_I64LE, H5T_NATIVE_INT64);
        vectorIn(root, "NumberOfConnectivityIds", 1, &connectivityIds, H5T_STD_I64LE, H5T_NATIVE_INT64);
        const hsize_t pointDims[2] = {static_cast<hsize_t>(points), 3};
        write(root, "Points", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, H5Screate_simple(2, pointDims, nullptr),
              grid.points.data());
        vectorIn(root, "Types", cells, grid.types.data(), H5T_STD_U8LE, H5T_NATIVE_UINT8);
        vectorIn(root, "Connectivity", connectivityIds, grid.connectivity.data(), H5T_STD_I64LE, H5T_NATIVE_INT64);
        vectorIn(root, "Offsets", cells + 1, grid.offsets.data(), H5T_STD_I64LE, H5T_NATIVE_INT64);

        hid_t pointData = createGroup(root, "PointData");
        if (pointData >= 0) {
            vectorIn(pointData, "NodeId", points, grid.nodeIds.data(), H5T_STD_I64LE, H5T_NATIVE_INT64);
            vectorIn(pointData, "NodeClass", points, grid.nodeClass.data(), H5T_STD_I32LE, H5T_NATIVE_INT32);
            textsAttribute(pointData, "NodeClass", "legend",
                           std::vector<std::string>(std::begin(zelclassic::kNodeClassLegend),
                                                    std::end(zelclassic::kNodeClassLegend)));
            // One column per set; a set with a name of its own also gets a
            // single array that ParaView can colour by.
            if (!membership.empty()) {
                std::vector<uint8_t> table(static_cast<std::size_t>(points) * membership.size());
                for (std::size_t set = 0; set < membership.size(); ++set)
                    for (int64_t p = 0; p < points; ++p)
                        table[static_cast<std::size_t>(p) * membership.size() + set] = membership[set][static_cast<std::size_t>(p)];
                const hsize_t dims[2] = {static_cast<hsize_t>(points), membership.size()};
                write(pointData, "NodeSets", H5T_STD_U8LE, H5T_NATIVE_UINT8, H5Screate_simple(2, dims, nullptr),
                      table.data());
                std::vector<std::string> names;
                for (const std::string& name : setNames) names.push_back(zelText::unicodeText(name));
                textsAttribute(pointData, "NodeSets", "names", names);
                for (std::size_t set = 0; set < membership.size(); ++set)
                    if (set < named.size() && named[set])
                        vectorIn(pointData, "NodeSet_" + setNames[set], points, membership[set].data(), H5T_STD_U8LE,
                                 H5T_NATIVE_UINT8);
            }
            release(pointData, H5Gclose, "PointData");
        }
        hid_t cellData = createGroup(root, "CellData");
        if (cellData >= 0) {
            std::vector<int32_t> fromCad(grid.fromCad.begin(), grid.fromCad.end());
            vectorIn(cellData, "FromCad", cells, fromCad.data(), H5T_STD_I32LE, H5T_NATIVE_INT32);
            release(cellData, H5Gclose, "CellData");
        }
        release(root, H5Gclose, "VTKHDF");
    }

    void note(const std::string& name, const std::string& text) override {
        hid_t object = H5Oopen(file_, name.c_str(), H5P_DEFAULT);
        check(object >= 0, name);
        if (object < 0) return;
        textAttribute(object, "note", text);
        release(object, H5Oclose, name);
    }

    bool close(std::string& why) override {
        endGroup();
        // Whatever HDF5 still holds in its caches goes out here, so a full
        // disk may show only now.
        if (H5Fflush(file_, H5F_SCOPE_LOCAL) < 0) check(false, "the file");
        if (H5Fclose(file_) < 0) check(false, "the file");
        file_ = group_ = -1;
        why = failure_;
        return failure_.empty();
    }

private:
    // Texts in UTF-8 are tagged so; others keep their bytes under HDF5's
    // other tag, which promises no encoding beyond ASCII.
    hid_t stringType(bool utf8 = true) {
        hid_t type = H5Tcopy(H5T_C_S1);
        if (type < 0) return -1;
        if (H5Tset_size(type, H5T_VARIABLE) < 0 || H5Tset_cset(type, utf8 ? H5T_CSET_UTF8 : H5T_CSET_ASCII) < 0) {
            H5Tclose(type);
            return -1;
        }
        return type;
    }

    void check(bool ok, const std::string& what) {
        if (!ok && failure_.empty()) failure_ = "HDF5 could not write " + what + ": " + hdf5Reason();
    }

    // Closing an object writes what HDF5 held back of it, so it can fail too.
    void release(hid_t object, herr_t (*closer)(hid_t), const std::string& what) {
        if (object >= 0 && closer(object) < 0) check(false, what);
    }

    // A dataset of `space`, or -1.
    hid_t createDataset(hid_t parent, const std::string& name, hid_t fileType, hid_t space) {
        hid_t list = space < 0 ? -1 : withoutTimes(H5Pcreate(H5P_DATASET_CREATE));
        hid_t set = list < 0 ? -1 : H5Dcreate2(parent, name.c_str(), fileType, space, H5P_DEFAULT, list, H5P_DEFAULT);
        if (list >= 0) H5Pclose(list);
        return set;
    }

    hid_t createGroup(hid_t parent, const std::string& name) {
        hid_t list = orderedLinks(withoutTimes(H5Pcreate(H5P_GROUP_CREATE)));
        hid_t group = list < 0 ? -1 : H5Gcreate2(parent, name.c_str(), H5P_DEFAULT, list, H5P_DEFAULT);
        check(group >= 0, name);
        release(list, H5Pclose, name);
        return group;
    }

    // Creates and fills one dataset of `space` (which it closes); no data is
    // written for an empty space.
    void write(hid_t parent, const std::string& name, hid_t fileType, hid_t memoryType, hid_t space, const void* data) {
        hid_t set = createDataset(parent, name, fileType, space);
        const bool empty = space >= 0 && H5Sget_simple_extent_npoints(space) == 0;
        check(set >= 0 && (empty || H5Dwrite(set, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, data) >= 0), name);
        release(set, H5Dclose, name);
        release(space, H5Sclose, name);
    }

    void attribute(hid_t object, const std::string& name, hid_t fileType, hid_t memoryType, hid_t space, const void* data) {
        hid_t attribute = space < 0 ? -1 : H5Acreate2(object, name.c_str(), fileType, space, H5P_DEFAULT, H5P_DEFAULT);
        check(attribute >= 0 && H5Awrite(attribute, memoryType, data) >= 0, name);
        release(attribute, H5Aclose, name);
        release(space, H5Sclose, name);
    }

    void integerAttribute(hid_t object, const std::string& name, int64_t value) {
        attribute(object, name, H5T_STD_I64LE, H5T_NATIVE_INT64, H5Screate(H5S_SCALAR), &value);
    }

    // Fixed-length strings as wide as the longest, the rest of each filled
    // with zeros: one zero at least when `terminated` (h5dump then shows the
    // text alone), none otherwise (the form VTK writes).
    hid_t fixedStringType(const std::vector<std::string>& values, bool terminated = true) {
        // Octave converts only ASCII-tagged strings, so texts of ASCII alone
        // keep that tag; UTF-8 beyond it is tagged UTF-8.
        std::size_t width = terminated ? 0 : 1;
        bool utf8 = true, ascii = true;
        for (const std::string& value : values) {
            width = std::max(width, value.size());
            utf8 = utf8 && zelText::isUtf8(value);
            for (unsigned char c : value) ascii = ascii && c < 0x80;
        }
        if (terminated) ++width;
        hid_t type = H5Tcopy(H5T_C_S1);
        if (type < 0) return -1;
        if (H5Tset_size(type, width) < 0 || H5Tset_strpad(type, terminated ? H5T_STR_NULLTERM : H5T_STR_NULLPAD) < 0 ||
            H5Tset_cset(type, utf8 && !ascii ? H5T_CSET_UTF8 : H5T_CSET_ASCII) < 0) {
            H5Tclose(type);
            return -1;
        }
        return type;
    }

    static std::vector<char> padded(const std::vector<std::string>& values, std::size_t width) {
        std::vector<char> block(std::max<std::size_t>(1, values.size() * width), '\0');
        for (std::size_t k = 0; k < values.size(); ++k) std::copy(values[k].begin(), values[k].end(), block.begin() + k * width);
        return block;
    }

    // `scalar` for a single text.
    void fixedTexts(hid_t parent, const std::string& name, const std::vector<std::string>& values, bool scalar) {
        hid_t type = fixedStringType(values);
        const hsize_t dims[1] = {values.size()};
        hid_t space = type < 0 ? -1 : scalar ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, dims, nullptr);
        const std::vector<char> block = padded(values, type < 0 ? 1 : H5Tget_size(type));
        write(parent, name, type, type, space, block.data());
        release(type, H5Tclose, name);
    }

    // The fixed-length form VTK reads for its Type attribute.
    void fixedTextAttribute(hid_t object, const std::string& name, const std::string& value) {
        hid_t type = fixedStringType({value}, false);
        const std::vector<char> block = padded({value}, type < 0 ? 1 : H5Tget_size(type));
        attribute(object, name, type, type, type < 0 ? -1 : H5Screate(H5S_SCALAR), block.data());
        release(type, H5Tclose, name);
    }

    // A list of texts as an attribute of the dataset `target` in `parent`.
    void textsAttribute(hid_t parent, const std::string& target, const std::string& name,
                        const std::vector<std::string>& values) {
        hid_t object = H5Oopen(parent, target.c_str(), H5P_DEFAULT);
        check(object >= 0, target);
        if (object < 0) return;
        bool utf8 = true;
        std::vector<const char*> pointers;
        for (const std::string& value : values) {
            pointers.push_back(value.c_str());
            utf8 = utf8 && zelText::isUtf8(value);
        }
        hid_t type = stringType(utf8);
        const hsize_t dims[1] = {values.size()};
        attribute(object, name, type, type, type < 0 ? -1 : H5Screate_simple(1, dims, nullptr), pointers.data());
        release(type, H5Tclose, name);
        release(object, H5Oclose, target);
    }

    void textAttribute(hid_t object, const std::string& name, const std::string& value) {
        hid_t space = H5Screate(H5S_SCALAR);
        hid_t type = stringType(zelText::isUtf8(value));
        hid_t attribute = space < 0 || type < 0 ? -1 : H5Acreate2(object, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT);
        const char* pointer = value.c_str();
        check(attribute >= 0 && H5Awrite(attribute, type, &pointer) >= 0, name);
        release(attribute, H5Aclose, name);
        release(type, H5Tclose, name);
        release(space, H5Sclose, name);
    }

    template <class Entry>
    void vector(const std::string& name, int64_t count, const Entry* values, hid_t fileType, hid_t memoryType) {
        vectorIn(group_, name, count, values, fileType, memoryType);
    }

    void vectorIn(hid_t parent, const std::string& name, int64_t count, const void* values, hid_t fileType,
                  hid_t memoryType) {
        const hsize_t dims[1] = {static_cast<hsize_t>(count)};
        write(parent, name, fileType, memoryType, H5Screate_simple(1, dims, nullptr), values);
    }

    // Each run of rows that lie one after the other goes out in one write.
    template <class Entry>
    void matrix(const std::string& name, int64_t rows, int64_t cols, const Entry* const* data, hid_t fileType,
                hid_t memoryType) {
        const hsize_t dims[2] = {static_cast<hsize_t>(rows), static_cast<hsize_t>(cols)};
        hid_t space = H5Screate_simple(2, dims, nullptr);
        hid_t set = createDataset(group_, name, fileType, space);
        bool ok = set >= 0;
        forEachRowRun(rows, cols, data, [&](int64_t first, int64_t runRows) {
            if (!ok) return;
            const hsize_t offset[2] = {static_cast<hsize_t>(first), 0};
            const hsize_t count[2] = {static_cast<hsize_t>(runRows), static_cast<hsize_t>(cols)};
            hid_t memory = H5Screate_simple(2, count, nullptr);
            ok = memory >= 0 && H5Sselect_hyperslab(space, H5S_SELECT_SET, offset, nullptr, count, nullptr) >= 0 &&
                 H5Dwrite(set, memoryType, memory, space, H5P_DEFAULT, data[first]) >= 0;
            check(ok, name);
            release(memory, H5Sclose, name);
        });
        check(ok, name);
        release(set, H5Dclose, name);
        release(space, H5Sclose, name);
        if (ok) textAttributeOf(group_, name, "storage_order", kStorageOrder);
    }

    // The same dataset as matrix() writes, from a few MiB of rows at a time.
    // A read that fails part-way removes the dataset and passes the failure on.
    template <class Entry>
    void streamed(const std::string& name, int64_t rows, int64_t cols, RowSource& source, hid_t fileType,
                  hid_t memoryType) {
        const int64_t perWindow = std::max<int64_t>(1, (int64_t{4} << 20) / std::max<int64_t>(8 * cols, 1));
        const int64_t held = std::min(perWindow, rows);
        std::vector<Entry> window(static_cast<std::size_t>(std::max<int64_t>(held * cols, 1)));
        std::vector<const Entry*> rowStarts(static_cast<std::size_t>(std::max<int64_t>(held, 1)));
        const hsize_t dims[2] = {static_cast<hsize_t>(rows), static_cast<hsize_t>(cols)};
        hid_t space = H5Screate_simple(2, dims, nullptr);
        hid_t set = createDataset(group_, name, fileType, space);
        bool ok = set >= 0;
        try {
            for (int64_t first = 0; ok && first < rows && cols > 0; first += held) {
                const int64_t count = std::min(held, rows - first);
                source.read(first, count, 0, cols, window.data());
                const hsize_t offset[2] = {static_cast<hsize_t>(first), 0};
                const hsize_t extent[2] = {static_cast<hsize_t>(count), static_cast<hsize_t>(cols)};
                hid_t memory = H5Screate_simple(2, extent, nullptr);
                ok = memory >= 0 && H5Sselect_hyperslab(space, H5S_SELECT_SET, offset, nullptr, extent, nullptr) >= 0 &&
                     H5Dwrite(set, memoryType, memory, space, H5P_DEFAULT, window.data()) >= 0;
                // The reason is read before the next call, whose success
                // empties HDF5's record of the failure.
                check(ok, name);
                release(memory, H5Sclose, name);
            }
        } catch (...) {
            release(set, H5Dclose, name);
            release(space, H5Sclose, name);
            if (set >= 0) H5Ldelete(group_, name.c_str(), H5P_DEFAULT);
            throw;
        }
        check(ok, name);
        release(set, H5Dclose, name);
        release(space, H5Sclose, name);
        if (ok) textAttributeOf(group_, name, "storage_order", kStorageOrder);
    }

    void textAttributeOf(hid_t parent, const std::string& target, const std::string& name, const std::string& value) {
        hid_t object = H5Oopen(parent, target.c_str(), H5P_DEFAULT);
        check(object >= 0, target);
        if (object < 0) return;
        textAttribute(object, name, value);
        release(object, H5Oclose, target);
    }

    hid_t file_;
    hid_t group_;
    std::string failure_;
};

}  // namespace

void prepareHdf5() {
    // A file whose close failed stays half closed inside HDF5, whose own
    // clean-up at exit then crashes on it; the process ends without it.
    H5dont_atexit();
    // The inspector reports failures itself, with the file's name.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

std::unique_ptr<Archive> createHdf5Archive(const std::string& path, std::string& why) {
    prepareHdf5();
    hid_t list = orderedLinks(withoutTimes(H5Pcreate(H5P_FILE_CREATE)));
    hid_t file = list < 0 ? -1 : H5Fcreate(path.c_str(), H5F_ACC_TRUNC, list, H5P_DEFAULT);
    // The reason first: a later call that succeeds empties HDF5's error stack.
    if (file < 0) why = "HDF5 cannot create the file: " + hdf5Reason();
    if (list >= 0) H5Pclose(list);
    if (file < 0) return nullptr;
    return std::make_unique<Hdf5Archive>(file);
}
