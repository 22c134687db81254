// MAT files. MATLAB keeps matrices column by column: MATLAB 5 files are
// written by Mat5Writer, which streams each matrix from the library's rows a
// few columns at a time (a large stored matrix from the file, a few MiB of
// columns at a time); MATLAB 7.3 files go through matio, top-level
// matrices appended a few columns at a time (a large stored matrix read
// from the file run after run), struct fields transposed into a buffer of
// their own (matio writes a struct whole). A group becomes a
// struct that is written when it closes. Integers are int64, reals double,
// texts char rows, lists of texts cell columns.
#include "conversion/Archive.h"

#include <matio.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <deque>
#include <utility>

#include "conversion/Mat5Writer.h"
#include "output/SystemReason.h"

namespace {

// matio reports no failed write or close of the file, so the file is read
// back once written: a MATLAB 5 file is a 128-byte header and then one
// tagged element per variable (type, byte count, that many bytes), which
// must end exactly at the end of the file and number as many as were
// written; a MATLAB 7.3 file must open and list them all.
bool completeMat5(const std::string& path, int64_t variables, std::string& why) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        why = systemReason(errno);
        return false;
    }
    unsigned char header[128];
    bool ok = std::fread(header, 1, sizeof header, file) == sizeof header;
    const bool little = ok && header[126] == 'I' && header[127] == 'M';
    int64_t found = 0;
    unsigned char tag[8];
    while (ok) {
        const std::size_t got = std::fread(tag, 1, sizeof tag, file);
        if (got == 0 && std::feof(file)) break;
        if (got != sizeof tag) {
            ok = false;
            break;
        }
        auto word = [&](int at) {
            return little ? uint32_t{tag[at]} | uint32_t{tag[at + 1]} << 8 | uint32_t{tag[at + 2]} << 16 | uint32_t{tag[at + 3]} << 24
                          : uint32_t{tag[at + 3]} | uint32_t{tag[at + 2]} << 8 | uint32_t{tag[at + 1]} << 16 | uint32_t{tag[at]} << 24;
        };
        const uint32_t type = word(0), bytes = word(4);
        constexpr uint32_t kMatrix = 14, kCompressed = 15;
        const long here = std::ftell(file);
        long end = 0;
        ok = (type == kMatrix || type == kCompressed) && here >= 0 && std::fseek(file, 0, SEEK_END) == 0 &&
             (end = std::ftell(file)) >= 0 && static_cast<int64_t>(here) + bytes <= end &&
             std::fseek(file, here + static_cast<long>(bytes), SEEK_SET) == 0;
        ++found;
    }
    std::fclose(file);
    if (ok && found == variables) return true;
    why = "the written file is incomplete (" + std::to_string(found) + " of " + std::to_string(variables) +
          " variables" + (ok ? "" : ", the last one cut short") + ")";
    return false;
}

bool completeMat73(const std::string& path, int64_t variables, std::string& why) {
    mat_t* file = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
    if (!file) {
        why = "the written file does not open again";
        return false;
    }
    int64_t found = 0;
    while (matvar_t* variable = Mat_VarReadNextInfo(file)) {
        Mat_VarFree(variable);
        ++found;
    }
    Mat_Close(file);
    if (found == variables) return true;
    why = "the written file holds " + std::to_string(found) + " of " + std::to_string(variables) + " variables";
    return false;
}

struct Variable {
    matvar_t* value = nullptr;
    std::string name;
};

class MatArchive : public Archive {
public:
    MatArchive(mat_t* file, std::string path, bool version73) : file_(file), path_(std::move(path)), version73_(version73) {}
    ~MatArchive() override {
        // A conversion that stopped before its close leaves these unwritten.
        for (std::vector<Variable>* pending : {&fields_, &notes_})
            for (Variable& field : *pending) Mat_VarFree(field.value);
        if (file_) Mat_Close(file_);
    }

    void text(const std::string& name, const std::string& value) override { put(name, textVariable(value)); }

    void integer(const std::string& name, int64_t value) override { put(name, numbers(1, 1, &value, MAT_C_INT64, MAT_T_INT64)); }

    void beginGroup(const std::string& name) override {
        group_ = name;
        inGroup_ = true;
    }

    void endGroup() override {
        if (!inGroup_) return;
        inGroup_ = false;
        writeStruct(group_, fields_);
        fields_.clear();
    }

    void realMatrix(const std::string& name, int64_t rows, int64_t cols, const double* const* data) override {
        if (inGroup_ || rows <= 0 || cols <= 0) return put(name, transposed(rows, cols, data, MAT_C_DOUBLE, MAT_T_DOUBLE));
        appendColumns(name, rows, cols, data, MAT_C_DOUBLE, MAT_T_DOUBLE);
    }
    void integerMatrix(const std::string& name, int64_t rows, int64_t cols, const int64_t* const* data) override {
        if (inGroup_ || rows <= 0 || cols <= 0) return put(name, transposed(rows, cols, data, MAT_C_INT64, MAT_T_INT64));
        appendColumns(name, rows, cols, data, MAT_C_INT64, MAT_T_INT64);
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
        for (std::size_t k = 0; k < values.size(); ++k) Mat_VarSetCell(cell, static_cast<int>(k), textVariable(values[k]));
        put(name, cell);
    }

    void alias(const std::string& name, const std::string& existing) override {
        for (const Variable& field : fields_)
            if (field.name == existing) return put(name, Mat_VarDuplicate(field.value, 1));
        fail(name);
    }

    void note(const std::string& name, const std::string& text) override { notes_.push_back({textVariable(text), name}); }

    bool close(std::string& why) override {
        endGroup();
        if (!notes_.empty()) writeStruct("notes", notes_);
        notes_.clear();
        errno = 0;
        if (Mat_Close(file_) != 0) fail("the file");
        noteSystemError();
        file_ = nullptr;
        std::string incomplete;
        if (!(version73_ ? completeMat73(path_, written_, incomplete) : completeMat5(path_, written_, incomplete)) &&
            failure_.empty())
            failure_ = "matio could not write the file: " + incomplete;
        // The system's reason that matio's writes met, which it does not pass on.
        if (!failure_.empty() && !systemReason_.empty()) failure_ += ": " + systemReason_;
        why = failure_;
        return failure_.empty();
    }

private:
    void noteSystemError() {
        if (!systemReason_.empty()) return;
        // MATLAB 7.3 files are HDF5 files, whose driver records the reason.
        if (version73_) systemReason_ = hdf5SystemReason();
        if (systemReason_.empty() && (errno == ENOSPC || errno == EFBIG || errno == EIO || errno == EDQUOT))
            systemReason_ = systemReason(errno);
    }

    void fail(const std::string& what) {
        if (failure_.empty()) failure_ = "matio could not write " + what;
    }

    static matvar_t* textVariable(const std::string& value) {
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
        Entry* buffer = static_cast<Entry*>(std::malloc(sizeof(Entry) * static_cast<size_t>(rows * cols) + 1));
        if (!buffer) return nullptr;
        for (int64_t r = 0; r < rows; ++r)
            for (int64_t c = 0; c < cols; ++c) buffer[c * rows + r] = data[r][c];
        matvar_t* variable = Mat_VarCreate(nullptr, kind, type, 2, dims, buffer, MAT_F_DONT_COPY_DATA);
        if (!variable) {
            std::free(buffer);
            return nullptr;
        }
        // matio frees the data of a variable that does not conserve memory.
        variable->mem_conserve = 0;
        return variable;
    }

    // A top-level matrix in runs of columns of about 1 MiB, each appended to
    // the variable along MATLAB's second dimension.
    template <class Entry>
    void appendColumns(const std::string& name, int64_t rows, int64_t cols, const Entry* const* data,
                       matio_classes kind, matio_types type) {
        appendRuns<Entry>(name, rows, cols, int64_t{1} << 20, kind, type, [&](int64_t first, int64_t run, Entry* columns) {
            for (int64_t r = 0; r < rows; ++r)
                for (int64_t c = 0; c < run; ++c) columns[c * rows + r] = data[r][first + c];
        });
    }

    // fill(first, run, columns) puts columns first .. first + run - 1 into
    // columns, column after column; each run is appended to the variable.
    // A run that fails, or a fill that throws, leaves none of the variable.
    template <class Entry, class Fill>
    void appendRuns(const std::string& name, int64_t rows, int64_t cols, int64_t runBytes, matio_classes kind,
                    matio_types type, Fill&& fill) {
        const int64_t perRun = std::max<int64_t>(1, runBytes / (static_cast<int64_t>(sizeof(Entry)) * rows));
        std::vector<Entry> buffer(static_cast<std::size_t>(rows * std::min(perRun, cols)));
        bool appended = false;
        try {
            for (int64_t first = 0; first < cols; first += perRun) {
                const int64_t run = std::min(perRun, cols - first);
                fill(first, run, buffer.data());
                size_t dims[2] = {static_cast<size_t>(rows), static_cast<size_t>(run)};
                matvar_t* variable =
                    Mat_VarCreate(name.c_str(), kind, type, 2, dims, buffer.data(), MAT_F_DONT_COPY_DATA);
                if (!variable) throw AppendFailed();
                errno = 0;
                const bool ok = Mat_VarWriteAppend(file_, variable, MAT_COMPRESSION_NONE, 2) == 0;
                noteSystemError();
                Mat_VarFree(variable);
                if (!ok) throw AppendFailed();
                appended = true;
            }
        } catch (const AppendFailed&) {
            if (appended) Mat_VarDelete(file_, name.c_str());
            return fail(name);
        } catch (...) {
            if (appended) Mat_VarDelete(file_, name.c_str());
            throw;
        }
        ++written_;
    }
    struct AppendFailed {};

public:
    // A stored matrix read from the file while it is written: runs of
    // columns of about 16 MiB, each read as one block of every row and
    // turned column after column, so that only two runs are held.
    bool streamedMatrix(const std::string& name, int64_t rows, int64_t cols, bool integer, RowSource& source) override {
        if (inGroup_ || rows <= 0 || cols <= 0) return false;
        if (integer) streamedRuns<int64_t>(name, rows, cols, source, MAT_C_INT64, MAT_T_INT64);
        else streamedRuns<double>(name, rows, cols, source, MAT_C_DOUBLE, MAT_T_DOUBLE);
        return true;
    }

private:
    template <class Entry>
    void streamedRuns(const std::string& name, int64_t rows, int64_t cols, RowSource& source, matio_classes kind,
                      matio_types type) {
        constexpr int64_t kStreamRunBytes = int64_t{16} << 20;
        std::vector<Entry> strip;
        appendRuns<Entry>(name, rows, cols, kStreamRunBytes, kind, type, [&](int64_t first, int64_t run, Entry* columns) {
            strip.resize(static_cast<std::size_t>(rows * run));
            source.read(0, rows, first, run, strip.data());
            for (int64_t r = 0; r < rows; ++r)
                for (int64_t c = 0; c < run; ++c)
                    columns[c * rows + r] = strip[static_cast<std::size_t>(r * run + c)];
        });
    }

    void put(const std::string& name, matvar_t* variable) {
        if (!variable) return fail(name);
        if (inGroup_) {
            fields_.push_back({variable, name});
            return;
        }
        write(name, variable);
    }

    void write(const std::string& name, matvar_t* variable) {
        variable->name = strdup(name.c_str());
        errno = 0;
        if (Mat_VarWrite(file_, variable, MAT_COMPRESSION_NONE) != 0) fail(name);
        else ++written_;
        noteSystemError();
        Mat_VarFree(variable);
    }

    void writeStruct(const std::string& name, std::vector<Variable>& fields) {
        std::vector<const char*> names;
        for (const Variable& field : fields) names.push_back(field.name.c_str());
        size_t dims[2] = {1, 1};
        matvar_t* record = Mat_VarCreateStruct(nullptr, 2, dims, names.data(), static_cast<unsigned>(names.size()));
        if (!record) {
            for (Variable& field : fields) Mat_VarFree(field.value);
            fields.clear();
            return fail(name);
        }
        // The struct owns its fields from here on.
        for (Variable& field : fields) Mat_VarSetStructFieldByName(record, field.name.c_str(), 0, field.value);
        fields.clear();
        write(name, record);
    }

    mat_t* file_;
    std::string path_;
    bool version73_;
    int64_t written_ = 0;
    std::string systemReason_;
    bool inGroup_ = false;
    std::string group_;
    std::vector<Variable> fields_;
    std::vector<Variable> notes_;
    std::string failure_;
};

}  // namespace

// MATLAB 5: every value goes to the writer at once, a group's fields (whose
// records the conversion holds until the group ends) when the group ends.
class Mat5Archive : public Archive {
public:
    using Value = Mat5Writer::Value;

    explicit Mat5Archive(std::string path) : path_(std::move(path)) {}

    bool open(std::string& why) {
        if (writer_.open(path_)) return true;
        why = "cannot create the file: " + writer_.why();
        return false;
    }

    void text(const std::string& name, const std::string& value) override {
        Value v;
        v.kind = Value::Kind::Char;
        v.text = value;
        put(name, std::move(v));
    }
    void integer(const std::string& name, int64_t value) override {
        scalars_.push_back(value);
        put(name, column(Value::Kind::Int64, 1, &scalars_.back()));
    }
    void beginGroup(const std::string& name) override {
        group_ = name;
        inGroup_ = true;
    }
    void endGroup() override {
        if (!inGroup_) return;
        inGroup_ = false;
        Value record;
        record.kind = Value::Kind::Struct;
        record.fields = std::move(fields_);
        fields_.clear();
        put(group_, std::move(record));
    }
    void realMatrix(const std::string& name, int64_t rows, int64_t cols, const double* const* data) override {
        put(name, matrix(Value::Kind::Double, rows, cols, reinterpret_cast<const void* const*>(data)));
    }
    void integerMatrix(const std::string& name, int64_t rows, int64_t cols, const int64_t* const* data) override {
        put(name, matrix(Value::Kind::Int64, rows, cols, reinterpret_cast<const void* const*>(data)));
    }
    // Read from the file while it is written; a read that fails part-way
    // leaves none of the variable behind.
    bool streamedMatrix(const std::string& name, int64_t rows, int64_t cols, bool integer, RowSource& source) override {
        if (inGroup_) return false;
        Value v = matrix(integer ? Value::Kind::Int64 : Value::Kind::Double, rows, cols, nullptr);
        v.source = &source;
        put(name, std::move(v));
        return true;
    }
    void integers(const std::string& name, int64_t count, const int64_t* values) override {
        put(name, column(Value::Kind::Int64, count, values));
    }
    void reals(const std::string& name, int64_t count, const double* values) override {
        put(name, column(Value::Kind::Double, count, values));
    }
    void texts(const std::string& name, const std::vector<std::string>& values) override {
        Value v;
        v.kind = Value::Kind::Cells;
        v.texts = values;
        put(name, std::move(v));
    }
    void alias(const std::string& name, const std::string& existing) override {
        for (const auto& field : fields_)
            if (field.first == existing) {
                Value copy = field.second;
                return put(name, std::move(copy));
            }
        fail(name);
    }
    void note(const std::string& name, const std::string& text) override {
        Value v;
        v.kind = Value::Kind::Char;
        v.text = text;
        notes_.emplace_back(name, std::move(v));
    }
    bool needsLargerFormat() const override { return tooLarge_; }

    bool close(std::string& why) override {
        endGroup();
        if (!notes_.empty()) {
            Value record;
            record.kind = Value::Kind::Struct;
            record.fields = std::move(notes_);
            put("notes", std::move(record));
        }
        if (!writer_.close() && failure_.empty()) failure_ = "could not write the file: " + writer_.why();
        std::string incomplete;
        if (failure_.empty() && !tooLarge_ && !completeMat5(path_, writer_.written(), incomplete))
            failure_ = "could not write the file: " + incomplete;
        why = failure_;
        return failure_.empty();
    }

private:
    static Value matrix(Value::Kind kind, int64_t rows, int64_t cols, const void* const* data) {
        Value v;
        v.kind = kind;
        v.rows = rows;
        v.columns = cols;
        v.rowPointers = data;
        return v;
    }
    static Value column(Value::Kind kind, int64_t count, const void* values) {
        Value v;
        v.kind = kind;
        v.rows = count;
        v.columns = 1;
        v.column = values;
        return v;
    }

    void fail(const std::string& what) {
        if (failure_.empty()) failure_ = "could not write " + what;
    }

    void put(const std::string& name, Value value) {
        if (inGroup_) {
            fields_.emplace_back(name, std::move(value));
            return;
        }
        // A variable beyond what MATLAB 5 holds: the conversion starts
        // again as MATLAB 7.3.
        if (value.elementBytes() > Mat5Writer::kLimit) {
            tooLarge_ = true;
            return;
        }
        if (!tooLarge_ && !writer_.write(name, value)) fail(name + ": " + writer_.why());
    }

    std::string path_;
    Mat5Writer writer_;
    bool inGroup_ = false;
    bool tooLarge_ = false;
    std::string group_;
    std::vector<std::pair<std::string, Value>> fields_;
    std::vector<std::pair<std::string, Value>> notes_;
    std::deque<int64_t> scalars_;
    std::string failure_;
};

std::unique_ptr<Archive> createMatArchive(const std::string& path, bool version73, std::string& why) {
    if (!version73) {
        auto archive = std::make_unique<Mat5Archive>(path);
        if (!archive->open(why)) return nullptr;
        return archive;
    }
    errno = 0;
    mat_t* file = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT73);
    // matio does not say when writing the file's header failed.
    std::string reason = hdf5SystemReason();
    if (reason.empty() && (errno == ENOSPC || errno == EFBIG || errno == EIO || errno == EDQUOT)) reason = systemReason(errno);
    if (file && !reason.empty()) {
        Mat_Close(file);
        why = "matio cannot create the file: " + reason;
        return nullptr;
    }
    if (!file) {
        why = "matio cannot create a MATLAB 7.3 file there (built without HDF5?)";
        return nullptr;
    }
    return std::make_unique<MatArchive>(file, path, version73);
}
