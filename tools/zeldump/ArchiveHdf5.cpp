// HDF5 through the library's C interface: 64-bit little-endian datasets in
// C order, exactly the library's rows and columns; texts as variable-length
// UTF-8 strings when they are UTF-8 (see FileText.h).
#include "Archive.h"

#include <hdf5.h>

#include <cstdlib>
#include <cstring>

#include <zelClassic/FileText.h>

#include "RowRuns.h"
#include "SystemReason.h"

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

class Hdf5Archive : public Archive {
public:
    explicit Hdf5Archive(hid_t file) : file_(file), group_(file) {}
    ~Hdf5Archive() override {
        if (group_ != file_ && group_ >= 0) H5Gclose(group_);
        if (file_ >= 0) H5Fclose(file_);
    }

    void text(const std::string& name, const std::string& value) override { textAttribute(group_, name, value); }

    void integer(const std::string& name, int64_t value) override {
        hid_t space = H5Screate(H5S_SCALAR);
        hid_t attribute = space < 0 ? -1 : H5Acreate2(group_, name.c_str(), H5T_STD_I64LE, space, H5P_DEFAULT, H5P_DEFAULT);
        check(attribute >= 0 && H5Awrite(attribute, H5T_NATIVE_INT64, &value) >= 0, name);
        release(attribute, H5Aclose, name);
        release(space, H5Sclose, name);
    }

    void beginGroup(const std::string& name) override {
        group_ = H5Gcreate2(file_, name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        check(group_ >= 0, name);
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
    void integers(const std::string& name, int64_t count, const int64_t* values) override {
        vector(name, count, values, H5T_STD_I64LE, H5T_NATIVE_INT64);
    }
    void reals(const std::string& name, int64_t count, const double* values) override {
        vector(name, count, values, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE);
    }

    void texts(const std::string& name, const std::vector<std::string>& values) override {
        std::vector<const char*> pointers;
        bool utf8 = true;
        for (const std::string& value : values) {
            pointers.push_back(value.c_str());
            utf8 = utf8 && zelText::isUtf8(value);
        }
        const hsize_t dims[1] = {values.size()};
        hid_t space = H5Screate_simple(1, dims, nullptr);
        hid_t type = stringType(utf8);
        hid_t set = space < 0 || type < 0 ? -1 : H5Dcreate2(group_, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        check(set >= 0 && (values.empty() || H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, pointers.data()) >= 0), name);
        release(set, H5Dclose, name);
        release(type, H5Tclose, name);
        release(space, H5Sclose, name);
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
        const hsize_t dims[1] = {static_cast<hsize_t>(count)};
        hid_t space = H5Screate_simple(1, dims, nullptr);
        hid_t set = space < 0 ? -1 : H5Dcreate2(group_, name.c_str(), fileType, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        check(set >= 0 && (count == 0 || H5Dwrite(set, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, values) >= 0), name);
        release(set, H5Dclose, name);
        release(space, H5Sclose, name);
    }

    // Each run of rows that lie one after the other goes out in one write.
    template <class Entry>
    void matrix(const std::string& name, int64_t rows, int64_t cols, const Entry* const* data, hid_t fileType,
                hid_t memoryType) {
        const hsize_t dims[2] = {static_cast<hsize_t>(rows), static_cast<hsize_t>(cols)};
        hid_t space = H5Screate_simple(2, dims, nullptr);
        hid_t set = space < 0 ? -1 : H5Dcreate2(group_, name.c_str(), fileType, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        bool ok = set >= 0;
        forEachRowRun(rows, cols, data, [&](int64_t first, int64_t runRows) {
            if (!ok) return;
            const hsize_t offset[2] = {static_cast<hsize_t>(first), 0};
            const hsize_t count[2] = {static_cast<hsize_t>(runRows), static_cast<hsize_t>(cols)};
            hid_t memory = H5Screate_simple(2, count, nullptr);
            ok = memory >= 0 && H5Sselect_hyperslab(space, H5S_SELECT_SET, offset, nullptr, count, nullptr) >= 0 &&
                 H5Dwrite(set, memoryType, memory, space, H5P_DEFAULT, data[first]) >= 0;
            release(memory, H5Sclose, name);
        });
        check(ok, name);
        release(set, H5Dclose, name);
        release(space, H5Sclose, name);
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
    hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    if (file < 0) {
        why = "HDF5 cannot create the file: " + hdf5Reason();
        return nullptr;
    }
    return std::make_unique<Hdf5Archive>(file);
}
