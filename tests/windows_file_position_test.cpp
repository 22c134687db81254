// File positions stay 64-bit on every platform: Windows' long is 32 bits, so
// a seek through fseek would wrap positions beyond 4 GiB. The file is sparse:
// only its first bytes and the two small sections are written.
#include <cstdint>
#include <cstdio>
#include <string>

#include "ReaderTest.h"

namespace {

constexpr int64_t kGiB = int64_t{1} << 30;
// Beyond 4 GiB, so that a position cut to 32 bits lands on the decoy.
constexpr int64_t kFarPosition = 5 * kGiB + 24;
constexpr int64_t kDecoyPosition = kFarPosition - 4 * kGiB;

bool seekTo(std::FILE* file, int64_t position) {
#if defined(_WIN32)
    return _fseeki64(file, position, SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

bool writeAt(const std::string& path, int64_t position, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (!file) return false;
    const bool written = seekTo(file, position) &&
                         std::fwrite(bytes.data().data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() { std::remove(path.c_str()); }
};

using WindowsFilePositionTest = ReaderTest;

TEST_F(WindowsFilePositionTest, SectionBeyondFourGibibytesIsReadAtItsPosition) {
    FileBuilder builder;
    builder.metaData(2);
    RemovedAtEnd file{builder.write()};
    ASSERT_TRUE(writeAt(file.path, kDecoyPosition, section::matrixDouble(1, 1, {-1.0})));
    ASSERT_TRUE(writeAt(file.path, kFarPosition, section::matrixDouble(1, 2, {4.5, 5.5})));

    ClassicFile* handle = open(file.path);
    ASSERT_NE(handle, nullptr);
    recordingClearMessages();
    {
        Handed<MatrixDouble> matrix;
        ASSERT_EQ(zelClassicReadMatrixDouble(matrix.out(), 99, kFarPosition, handle), 0);
        ASSERT_EQ(matrix->rowCount, 1);
        ASSERT_EQ(matrix->columnCount, 2);
        EXPECT_EQ(matrix->rows[0][0], 4.5);
        EXPECT_EQ(matrix->rows[0][1], 5.5);
    }
    {
        // Just past the end of the far section: nothing more to read there.
        Handed<MatrixDouble> matrix;
        EXPECT_EQ(zelClassicReadMatrixDouble(matrix.out(), 99, kFarPosition + 24, handle), -1);
        EXPECT_EQ(matrix.record, nullptr);
    }
    // Closed before the file is removed: Windows removes no open file.
    close(handle);
}

}  // namespace
