// zeldump's whole-file outputs with a matrix streamed from a source: the
// values arrive column after column where the format wants them, and a read
// that fails part-way leaves none of the matrix in the file, while what was
// written before and after it stays.
#include <gtest/gtest.h>

#include <hdf5.h>
#include <matio.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "conversion/Archive.h"

namespace {

// A rows x cols matrix whose entry (r, c) is r * 1000 + c, read in blocks;
// the read after `failAfter` reads throws as a failed file read does.
class CountingSource : public RowSource {
public:
    explicit CountingSource(int64_t failAfter) : failAfter_(failAfter) {}
    void read(int64_t first, int64_t count, int64_t firstColumn, int64_t columnCount, void* values) override {
        if (reads_++ == failAfter_) throw std::runtime_error("The file ends before the data that it announces.");
        double* out = static_cast<double*>(values);
        for (int64_t r = 0; r < count; ++r)
            for (int64_t c = 0; c < columnCount; ++c)
                out[r * columnCount + c] = static_cast<double>((first + r) * 1000 + firstColumn + c);
    }
    int64_t reads() const { return reads_; }

private:
    int64_t failAfter_;
    int64_t reads_ = 0;
};

// Large enough for several runs of columns (MAT) and windows of rows (HDF5).
constexpr int64_t kRows = 1500, kCols = 1500;

std::string pathFor(const std::string& name) { return testing::TempDir() + name; }

std::unique_ptr<Archive> create(const std::string& format, const std::string& path) {
    std::string why;
    std::unique_ptr<Archive> archive = format == "h5" ? createHdf5Archive(path, why)
                                                      : createMatArchive(path, format == "mat73", why);
    EXPECT_TRUE(archive) << why;
    return archive;
}

// Writes "before", the streamed "item_3" and "after"; true when the stream
// went through.
bool writeWithStream(const std::string& format, const std::string& path, int64_t failAfter, int64_t& reads) {
    std::unique_ptr<Archive> archive = create(format, path);
    if (!archive) return false;
    archive->integer("before", 1);
    CountingSource source(failAfter);
    bool streamed = false;
    try {
        streamed = archive->streamedMatrix("item_3", kRows, kCols, false, source);
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "The file ends before the data that it announces.");
    }
    reads = source.reads();
    archive->integer("after", 2);
    std::string why;
    EXPECT_TRUE(archive->close(why)) << why;
    return streamed;
}

// The variable as MATLAB sees it (rows x cols, column-major), or empty.
std::vector<double> matVariable(const std::string& path, const char* name, std::size_t& rows, std::size_t& cols) {
    mat_t* file = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
    EXPECT_NE(file, nullptr);
    if (!file) return {};
    std::vector<double> values;
    if (matvar_t* variable = Mat_VarRead(file, name)) {
        rows = variable->dims[0];
        cols = variable->dims[1];
        const double* data = static_cast<const double*>(variable->data);
        values.assign(data, data + rows * cols);
        Mat_VarFree(variable);
    }
    Mat_Close(file);
    return values;
}

bool h5Has(const std::string& path, const char* name) {
    hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    EXPECT_GE(file, 0);
    const bool has = H5Lexists(file, name, H5P_DEFAULT) > 0;
    H5Fclose(file);
    return has;
}

TEST(ZeldumpArchive, StreamedMatricesArriveWhole) {
    prepareHdf5();
    for (const std::string format : {"mat5", "mat73"}) {
        const std::string path = pathFor("whole-" + format + ".mat");
        int64_t reads = 0;
        ASSERT_TRUE(writeWithStream(format, path, -1, reads)) << format;
        EXPECT_GT(reads, 1) << format;
        std::size_t rows = 0, cols = 0;
        const std::vector<double> values = matVariable(path, "item_3", rows, cols);
        ASSERT_EQ(rows, static_cast<std::size_t>(kRows)) << format;
        ASSERT_EQ(cols, static_cast<std::size_t>(kCols)) << format;
        // Column c starts at c * rows: every run in its own columns.
        for (int64_t c = 0; c < kCols; c += 7)
            for (int64_t r = 0; r < kRows; r += 11)
                ASSERT_EQ(values[static_cast<std::size_t>(c * kRows + r)], static_cast<double>(r * 1000 + c))
                    << format << " at " << r << ", " << c;
        EXPECT_EQ(values.back(), static_cast<double>((kRows - 1) * 1000 + kCols - 1)) << format;
        std::remove(path.c_str());
    }
}

TEST(ZeldumpArchive, AStreamThatFailsPartWayLeavesNoneOfTheMatrix) {
    prepareHdf5();
    for (const std::string format : {"mat5", "mat73", "h5"}) {
        const std::string path = pathFor("failed-" + format + (format == "h5" ? ".h5" : ".mat"));
        int64_t reads = 0;
        // The second read fails, the first run or window being written.
        writeWithStream(format, path, 1, reads);
        EXPECT_EQ(reads, 2) << format;
        if (format == "h5") {
            EXPECT_FALSE(h5Has(path, "item_3"));
            continue;
        }
        std::size_t rows = 0, cols = 0;
        EXPECT_TRUE(matVariable(path, "item_3", rows, cols).empty()) << format;
        EXPECT_FALSE(matVariable(path, "before", rows, cols).empty()) << format;
        EXPECT_FALSE(matVariable(path, "after", rows, cols).empty()) << format;
        std::remove(path.c_str());
    }
}

}  // namespace
