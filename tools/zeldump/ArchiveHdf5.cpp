// HDF5 through the library's C interface: 64-bit little-endian datasets in
// C order, exactly the library's rows and columns; texts as variable-length
// UTF-8 strings.
#include "Archive.h"

#include <hdf5.h>

#include "RowRuns.h"

namespace {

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
        hid_t attribute = H5Acreate2(group_, name.c_str(), H5T_STD_I64LE, space, H5P_DEFAULT, H5P_DEFAULT);
        check(attribute >= 0 && H5Awrite(attribute, H5T_NATIVE_INT64, &value) >= 0, name);
        if (attribute >= 0) H5Aclose(attribute);
        H5Sclose(space);
    }

    void beginGroup(const std::string& name) override {
        group_ = H5Gcreate2(file_, name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        check(group_ >= 0, name);
        if (group_ < 0) group_ = file_;
    }

    void endGroup() override {
        if (group_ != file_) H5Gclose(group_);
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
        for (const std::string& value : values) pointers.push_back(value.c_str());
        const hsize_t dims[1] = {values.size()};
        hid_t space = H5Screate_simple(1, dims, nullptr);
        hid_t type = stringType();
        hid_t set = H5Dcreate2(group_, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        check(set >= 0 && (values.empty() || H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, pointers.data()) >= 0), name);
        if (set >= 0) H5Dclose(set);
        H5Tclose(type);
        H5Sclose(space);
    }

    void note(const std::string& name, const std::string& text) override {
        hid_t object = H5Oopen(file_, name.c_str(), H5P_DEFAULT);
        check(object >= 0, name);
        if (object < 0) return;
        textAttribute(object, "note", text);
        H5Oclose(object);
    }

    bool close(std::string& why) override {
        endGroup();
        if (H5Fclose(file_) < 0) check(false, "the file");
        file_ = group_ = -1;
        why = failure_;
        return failure_.empty();
    }

private:
    static hid_t stringType() {
        hid_t type = H5Tcopy(H5T_C_S1);
        H5Tset_size(type, H5T_VARIABLE);
        H5Tset_cset(type, H5T_CSET_UTF8);
        return type;
    }

    void check(bool ok, const std::string& what) {
        if (!ok && failure_.empty()) failure_ = "HDF5 could not write " + what;
    }

    void textAttribute(hid_t object, const std::string& name, const std::string& value) {
        hid_t space = H5Screate(H5S_SCALAR);
        hid_t type = stringType();
        hid_t attribute = H5Acreate2(object, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT);
        const char* pointer = value.c_str();
        check(attribute >= 0 && H5Awrite(attribute, type, &pointer) >= 0, name);
        if (attribute >= 0) H5Aclose(attribute);
        H5Tclose(type);
        H5Sclose(space);
    }

    template <class Entry>
    void vector(const std::string& name, int64_t count, const Entry* values, hid_t fileType, hid_t memoryType) {
        const hsize_t dims[1] = {static_cast<hsize_t>(count)};
        hid_t space = H5Screate_simple(1, dims, nullptr);
        hid_t set = H5Dcreate2(group_, name.c_str(), fileType, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        check(set >= 0 && (count == 0 || H5Dwrite(set, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, values) >= 0), name);
        if (set >= 0) H5Dclose(set);
        H5Sclose(space);
    }

    // Each run of rows that lie one after the other goes out in one write.
    template <class Entry>
    void matrix(const std::string& name, int64_t rows, int64_t cols, const Entry* const* data, hid_t fileType,
                hid_t memoryType) {
        const hsize_t dims[2] = {static_cast<hsize_t>(rows), static_cast<hsize_t>(cols)};
        hid_t space = H5Screate_simple(2, dims, nullptr);
        hid_t set = H5Dcreate2(group_, name.c_str(), fileType, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        bool ok = set >= 0;
        forEachRowRun(rows, cols, data, [&](int64_t first, int64_t runRows) {
            if (!ok) return;
            const hsize_t offset[2] = {static_cast<hsize_t>(first), 0};
            const hsize_t count[2] = {static_cast<hsize_t>(runRows), static_cast<hsize_t>(cols)};
            hid_t memory = H5Screate_simple(2, count, nullptr);
            ok = H5Sselect_hyperslab(space, H5S_SELECT_SET, offset, nullptr, count, nullptr) >= 0 &&
                 H5Dwrite(set, memoryType, memory, space, H5P_DEFAULT, data[first]) >= 0;
            H5Sclose(memory);
        });
        check(ok, name);
        if (set >= 0) H5Dclose(set);
        H5Sclose(space);
    }

    hid_t file_;
    hid_t group_;
    std::string failure_;
};

}  // namespace

std::unique_ptr<Archive> createHdf5Archive(const std::string& path, std::string& why) {
    // The inspector reports failures itself, with the file's name.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    if (file < 0) {
        why = "HDF5 cannot create the file";
        return nullptr;
    }
    return std::make_unique<Hdf5Archive>(file);
}
