// A file rewritten while a handle and an index are open on it. Rewritten in
// place, the handle answers from the bytes the file holds now and the index
// refuses to read with a clear message; replaced by a rename, both keep the
// file they opened. Never the old directory's positions into new bytes.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "SectionFixtures.h"
#include <zelClassic/zelClassicIndex.h>

namespace fs = std::filesystem;

namespace {


// The first file: metadata, item 2 (1 x 1) and item 3 (2 x 2).
FileBuilder firstFile() {
    FileBuilder builder;
    builder.metaData(2, "first");
    builder.section(2, section::matrixDouble(1, 1, {2}));
    builder.section(3, section::matrixDouble(2, 2, {3, 3.5, 4, 4.5}));
    return builder;
}

// Its new version: one more item ahead of item 2, as long as the first
// file's item 2, so that the first file's position of item 3 is where the
// new item 2 starts; and 8 bytes longer.
FileBuilder secondFile() {
    FileBuilder builder;
    builder.metaData(2, "secnd");
    builder.section(6, section::matrixDouble(1, 1, {6}));  // item 7
    builder.section(2, section::matrixDouble(1, 1, {20}));
    builder.section(3, section::matrixDouble(1, 3, {30, 31, 32}));
    return builder;
}

// The same size as the first file, other values.
FileBuilder sameSizeFile() {
    FileBuilder builder;
    builder.metaData(2, "third");
    builder.section(2, section::matrixDouble(1, 1, {-2}));
    builder.section(3, section::matrixDouble(2, 2, {-3, -3.5, -4, -4.5}));
    return builder;
}

std::vector<double> matrixOf(ClassicFile* file, uint64_t item) {
    Handed<MatrixDouble> matrix;
    const int64_t result = zelClassicReadMatrixDouble(matrix.out(), item, 0, file);
    EXPECT_EQ(result, 0) << "item " << item;
    if (result != 0) return {};
    std::vector<double> values = {static_cast<double>(matrix->rowCount), static_cast<double>(matrix->columnCount)};
    for (double value : entriesOf(*matrix.record)) values.push_back(value);
    return values;
}

std::string titleOf(ClassicFile* file) {
    MetaData metaData{};
    EXPECT_EQ(zelClassicReadFeMetadata(&metaData, file), 0);
    return metaData.title;
}

std::vector<double> indexRows(ZelIndex* index, uint64_t item, int64_t rows, int64_t columns, int64_t& result) {
    std::vector<double> values(static_cast<std::size_t>(rows * columns));
    result = zelIndexReadRowsDouble(index, item, 0, rows, values.data());
    return values;
}

// The first file with a handle and an index open on it, its metadata read
// (cached) by the handle.
class FileChangeTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        path = firstFile().write();
        file = open(path);
        ASSERT_NE(file, nullptr);
        index = zelIndexOpen(path.c_str());
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(titleOf(file), "first");
    }
    void TearDown() override {
        zelIndexClose(index);
        ReaderTest::TearDown();
    }
    std::string path;
    ClassicFile* file = nullptr;
    ZelIndex* index = nullptr;
};

TEST_F(FileChangeTest, RewrittenInPlaceTheHandleReadsTheNewFile) {
    EXPECT_EQ(matrixOf(file, 3), (std::vector<double>{2, 2, 3, 3.5, 4, 4.5}));

    ASSERT_NE(secondFile().size(), firstFile().size());
    FileBuilder::writeBytes(path, secondFile().image().data());  // the same file, truncated
    // Every later read answers from the new directory and the new bytes,
    // the cached metadata included.
    EXPECT_EQ(matrixOf(file, 3), (std::vector<double>{1, 3, 30, 31, 32}));
    EXPECT_EQ(matrixOf(file, 2), (std::vector<double>{1, 1, 20}));
    EXPECT_EQ(matrixOf(file, 7), (std::vector<double>{1, 1, 6}));
    EXPECT_EQ(titleOf(file), "secnd");

    // The index describes the file it read; it refuses to read from another.
    recordingClearMessages();
    int64_t result = 0;
    indexRows(index, 3, 2, 2, result);
    EXPECT_EQ(result, -1);
    const std::vector<RecordedMessage> refused = {
        {ZEL_LEVEL_FAILURE,
         failureMessage("The file has been rewritten since its index was read; open the index again.")}};
    EXPECT_EQ(recordedMessages(), refused);
    // Also once the file is left alone again.
    recordingClearMessages();
    std::vector<double> block(1);
    EXPECT_EQ(zelIndexReadBlockDouble(index, 2, 0, 1, 0, 1, block.data()), -1);
    EXPECT_EQ(recordedMessages(), refused);

    // A new index reads the new file.
    ZelIndex* fresh = zelIndexOpen(path.c_str());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(indexRows(fresh, 3, 1, 3, result), (std::vector<double>{30, 31, 32}));
    EXPECT_EQ(result, 0);
    zelIndexClose(fresh);
}

// A rewrite that keeps the size is told by the modification time.
TEST_F(FileChangeTest, RewrittenInPlaceAtTheSameSize) {
    ASSERT_EQ(firstFile().size(), sameSizeFile().size());
    const auto written = fs::last_write_time(path);
    FileBuilder::writeBytes(path, sameSizeFile().image().data());  // the same file, truncated
    fs::last_write_time(path, written + std::chrono::seconds(2));
    EXPECT_EQ(titleOf(file), "third");
    EXPECT_EQ(matrixOf(file, 3), (std::vector<double>{2, 2, -3, -3.5, -4, -4.5}));
    int64_t result = 0;
    indexRows(index, 3, 2, 2, result);
    EXPECT_EQ(result, -1);
}

// Replaced by a rename, the open file is still the old one: the handle and
// the index keep answering from it.
TEST_F(FileChangeTest, ReplacedByRenameBothKeepTheOldFile) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows does not rename over an open file";
#endif
    const std::string replacement = secondFile().write();
    fs::rename(replacement, path);
    EXPECT_EQ(matrixOf(file, 3), (std::vector<double>{2, 2, 3, 3.5, 4, 4.5}));
    EXPECT_EQ(matrixOf(file, 2), (std::vector<double>{1, 1, 2}));
    EXPECT_EQ(titleOf(file), "first");
    int64_t result = 0;
    EXPECT_EQ(indexRows(index, 3, 2, 2, result), (std::vector<double>{3, 3.5, 4, 4.5}));
    EXPECT_EQ(result, 0);
}

}  // namespace
