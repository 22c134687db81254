// MAT files through matio. MATLAB keeps matrices column by column, so each
// matrix is transposed into a buffer of its own; a group becomes a struct
// that is written when it closes. Integers are int64, reals double, texts
// char rows, lists of texts cell columns.
#include "Archive.h"

#include <matio.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Pairs a matio variable with the name it will carry. The pointer is a plain one, so the list
// holding the entry owes the Mat_VarFree until writeStruct() hands the value to a struct.
struct Variable {
    matvar_t* value = nullptr;
    std::string name;
};

// Values pass through put(), which writes them at once outside a group and parks them in fields_
// inside one. A failure does not stop the run: it is remembered, later values are still tried, and
// close() reports it.
class MatArchive : public Archive {
public:
    explicit MatArchive(mat_t* file) : file_(file) {}
    ~MatArchive() override {
        // A conversion that stopped before its close leaves these unwritten.
        for (std::vector<Variable>* pending : {&fields_, &notes_})
            for (Variable& field : *pending) Mat_VarFree(field.value);
        // close() sets file_ to null, so the file is closed here only when close() was never
        // reached.
        if (file_) Mat_Close(file_);
    }

    void text(const std::string& name, const std::string& value) override { put(name, textVariable(value)); }

    void integer(const std::string& name, int64_t value) override { put(name, numbers(1, 1, &value, MAT_C_INT64, MAT_T_INT64)); }

    // There is one group name and one field list, so groups cannot nest: each must end before the
    // next begins.
    void beginGroup(const std::string& name) override {
        group_ = name;
        inGroup_ = true;
    }

    void endGroup() override {
        // close() also ends a group, so a call with none open must not write a second struct.
        if (!inGroup_) return;
        inGroup_ = false;
        writeStruct(group_, fields_);
        fields_.clear();
    }

    void realMatrix(const std::string& name, int64_t rows, int64_t cols, const double* const* data) override {
        put(name, transposed(rows, cols, data, MAT_C_DOUBLE, MAT_T_DOUBLE));
    }
    void integerMatrix(const std::string& name, int64_t rows, int64_t cols, const int64_t* const* data) override {
        put(name, transposed(rows, cols, data, MAT_C_INT64, MAT_T_INT64));
    }
    void integers(const std::string& name, int64_t count, const int64_t* values) override {
        put(name, numbers(count, 1, values, MAT_C_INT64, MAT_T_INT64));
    }
    void reals(const std::string& name, int64_t count, const double* values) override {
        put(name, numbers(count, 1, values, MAT_C_DOUBLE, MAT_T_DOUBLE));
    }

    void texts(const std::string& name, const std::vector<std::string>& values) override {
        size_t dims[2] = {values.size(), 1};
        matvar_t* cell = Mat_VarCreate(nullptr, MAT_C_CELL, MAT_T_CELL, 2, dims, nullptr, 0);
        if (!cell) return fail(name);
        // The cell takes over each char variable, and freeing the cell in write() frees the texts
        // with it.
        for (std::size_t k = 0; k < values.size(); ++k) Mat_VarSetCell(cell, static_cast<int>(k), textVariable(values[k]));
        put(name, cell);
    }

    // Notes bypass put(), so one given while a group is open does not become a field of that
    // group. They wait for close(), since all of them form a single struct.
    void note(const std::string& name, const std::string& text) override { notes_.push_back({textVariable(text), name}); }

    bool close(std::string& why) override {
        // A group still open and the notes must be written while file_ is open, so both come
        // before Mat_Close.
        endGroup();
        if (!notes_.empty()) writeStruct("notes", notes_);
        notes_.clear();
        if (Mat_Close(file_) != 0) fail("the file");
        file_ = nullptr;
        why = failure_;
        return failure_.empty();
    }

private:
    // Keeps the first failure only, as later ones often follow from it; an empty failure_ means
    // that all went well.
    void fail(const std::string& what) {
        if (failure_.empty()) failure_ = "matio could not write " + what;
    }

    static matvar_t* textVariable(const std::string& value) {
        // A char row of one element per byte, with the length taken from the string rather than
        // from a terminating zero.
        size_t dims[2] = {1, value.size()};
        return Mat_VarCreate(nullptr, MAT_C_CHAR, MAT_T_UINT8, 2, dims, const_cast<char*>(value.data()), 0);
    }

    // matio copies the data it is given (no MAT_F_DONT_COPY_DATA), so the
    // caller's buffer may go at once.
    static matvar_t* numbers(int64_t rows, int64_t cols, const void* data, matio_classes kind, matio_types type) {
        size_t dims[2] = {static_cast<size_t>(rows), static_cast<size_t>(cols)};
        return Mat_VarCreate(nullptr, kind, type, 2, dims, const_cast<void*>(data), 0);
    }

    // Column-major, and handed over without a further copy.
    template <class Entry>
    static matvar_t* transposed(int64_t rows, int64_t cols, const Entry* const* data, matio_classes kind, matio_types type) {
        size_t dims[2] = {static_cast<size_t>(rows), static_cast<size_t>(cols)};
        // The extra byte keeps the request above zero for an empty matrix, where malloc(0) may
        // return null and pass for a failure.
        Entry* buffer = static_cast<Entry*>(std::malloc(sizeof(Entry) * static_cast<size_t>(rows * cols) + 1));
        if (!buffer) return nullptr;
        // With 2 rows and 3 columns, data[1][2] goes to buffer[2 * 2 + 1], the last of the six
        // places, and data[1][0] to buffer[1], right below data[0][0].
        for (int64_t r = 0; r < rows; ++r)
            for (int64_t c = 0; c < cols; ++c) buffer[c * rows + r] = data[r][c];
        matvar_t* variable = Mat_VarCreate(nullptr, kind, type, 2, dims, buffer, MAT_F_DONT_COPY_DATA);
        if (!variable) {
            // No variable has taken the buffer over at this point, so it must be freed here.
            std::free(buffer);
            return nullptr;
        }
        // matio frees the data of a variable that does not conserve memory.
        variable->mem_conserve = 0;
        return variable;
    }

    // Takes ownership of the variable. Null stands for a failed creation, so the creating
    // functions need not report it themselves.
    void put(const std::string& name, matvar_t* variable) {
        if (!variable) return fail(name);
        if (inGroup_) {
            fields_.push_back({variable, name});
            return;
        }
        write(name, variable);
    }

    void write(const std::string& name, matvar_t* variable) {
        // Variables are created without a name, and Mat_VarFree releases the name with free(), so
        // it has to be a malloc'd copy and not a pointer into the string.
        variable->name = strdup(name.c_str());
        if (Mat_VarWrite(file_, variable, MAT_COMPRESSION_NONE) != 0) fail(name);
        // Freed whether or not the write succeeded; callers must not touch the variable
        // afterwards.
        Mat_VarFree(variable);
    }

    void writeStruct(const std::string& name, std::vector<Variable>& fields) {
        std::vector<const char*> names;
        // These pointers lead into the strings of fields, which must stay unchanged until the last
        // use of names.
        for (const Variable& field : fields) names.push_back(field.name.c_str());
        size_t dims[2] = {1, 1};
        matvar_t* record = Mat_VarCreateStruct(nullptr, 2, dims, names.data(), static_cast<unsigned>(names.size()));
        if (!record) {
            // Without a struct to own them, the values are still this list's to free.
            for (Variable& field : fields) Mat_VarFree(field.value);
            fields.clear();
            return fail(name);
        }
        // The struct owns its fields from here on.
        for (Variable& field : fields) Mat_VarSetStructFieldByName(record, field.name.c_str(), 0, field.value);
        // Drops the pointers without freeing them. Left in the list, they would be freed a second
        // time by the destructor.
        fields.clear();
        write(name, record);
    }

    mat_t* file_;
    bool inGroup_ = false;
    std::string group_;
    std::vector<Variable> fields_;
    std::vector<Variable> notes_;
    std::string failure_;
};

}  // namespace

std::unique_ptr<Archive> createMatArchive(const std::string& path, bool version73, std::string& why) {
    mat_t* file = Mat_CreateVer(path.c_str(), nullptr, version73 ? MAT_FT_MAT73 : MAT_FT_MAT5);
    if (!file) {
        why = version73 ? "matio cannot create a MATLAB 7.3 file there (built without HDF5?)" : "matio cannot create the file";
        return nullptr;
    }
    return std::make_unique<MatArchive>(file);
}
