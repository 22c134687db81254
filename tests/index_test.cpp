// The index against the reader: for every item of many files (the fuzz
// seeds, the example files and prefixes of them), what the index says is
// what the reader answers, and the rows it reads are the reader's values.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "RecordingHost.h"
#include "zelClassic.h"
#include <zelClassic/zelClassicIndex.h>

namespace fs = std::filesystem;

namespace {

// Opens a file through both the index and the reader and holds each entry of the index against the
// reader's answer: state, message, sizes and, for matrices, the values. compareFile walks the
// items and hands each entry to Comparison, which picks the matching read by the entry's kind.
// Messages from both sides land in one recorded list, so it has to be cleared before a read and
// examined before the next call can add to it. The tests feed this with files written to the
// temporary directory, whose names are reused from one case to the next.
std::vector<char> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// A length below bytes.size() makes a prefix; it must never be larger. The stream is a temporary,
// so the file is closed before the path is returned, and opening it discards what an earlier copy
// of the same name held.
fs::path writeCopy(const std::vector<char>& bytes, std::size_t length, const std::string& name) {
    const fs::path path = fs::path(testing::TempDir()) / (name + ".zel");
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(length));
    return path;
}

// The messages printed since the last clear, one line each, as the index
// gives them.
std::string printedLines() {
    std::string lines;
    for (int64_t index = 0; index < recordingMessageCount(); ++index) {
        // Trailing line breaks go and inner ones become spaces, so "a\nb\n" turns into "a b" and a
        // line break in the result only separates messages.
        std::string line = recordingMessageText(index);
        while (!line.empty() && line.back() == '\n') line.pop_back();
        for (char& c : line)
            if (c == '\n') c = ' ';
        lines += (lines.empty() ? "" : "\n") + line;
    }
    return lines;
}

// Borrows both handles; compareFile opens and closes them. The text in where goes into failure
// messages.
struct Comparison {
    ClassicFile* file;
    ZelIndex* index;
    std::string where;

    // Must run straight after the read that gave the code, because it takes the messages recorded
    // so far as that read's own.
    void outcome(const ZelIndexItem& entry, int64_t code) const {
        const std::string printed = printedLines();
        // The reader answers -3 both for data that is absent and for data it declines with a
        // message, so only the printed text tells the two states apart.
        const bool noted = code == -3 && !printed.empty();
        const int32_t expected = code == 0 ? ZEL_INDEX_PRESENT
                                 : code == -1 ? ZEL_INDEX_FAILED
                                 : noted      ? ZEL_INDEX_TOO_OLD
                                              : ZEL_INDEX_ABSENT;
        EXPECT_EQ(entry.state, expected) << where << " item " << entry.item << ": " << printed;
        EXPECT_EQ(std::string(entry.message), printed) << where << " item " << entry.item;
    }

    template <class Matrix, class Value>
    void rows(const ZelIndexItem& entry, const Matrix& matrix,
              int64_t (*read)(ZelIndex*, uint64_t, int64_t, int64_t, Value*)) const {
        const auto item = static_cast<uint64_t>(entry.item);
        // A computed matrix has no rows to read through the index: even an empty range at row 0 is
        // refused with -3.
        if (entry.computed) {
            std::vector<Value> none(1);
            EXPECT_EQ(read(index, item, 0, 0, none.data()), -3) << where << " item " << entry.item;
            return;
        }
        const int64_t columns = matrix.columnCount;
        // At least one element, so that the pointer stays usable for a matrix without values.
        std::vector<Value> values(static_cast<std::size_t>(std::max<int64_t>(matrix.rowCount * columns, 1)));
        ASSERT_EQ(read(index, item, 0, matrix.rowCount, values.data()), 0) << where << " item " << entry.item;
        if (matrix.rowCount > 0 && columns > 0) {
            // One comparison from rows[0] covers the matrix because its rows are contiguous. It
            // compares bytes, so equal NaN patterns match and -0.0 differs from 0.0.
            EXPECT_EQ(std::memcmp(values.data(), matrix.rows[0], sizeof(Value) * matrix.rowCount * columns), 0)
                << where << " item " << entry.item;
        }
        // A range inside, and ranges that run out of the matrix.
        if (matrix.rowCount > 2 && columns > 0) {
            // Leaves out the first and last row: of five rows it reads 1, 2 and 3.
            ASSERT_EQ(read(index, item, 1, matrix.rowCount - 2, values.data()), 0);
            EXPECT_EQ(std::memcmp(values.data(), matrix.rows[1], sizeof(Value) * (matrix.rowCount - 2) * columns), 0);
        }
        // A block of columns inside, row by row.
        if (matrix.rowCount > 1 && columns > 1) {
            // The block leaves out row 0 and column 0 and comes back packed. A 4 by 3 matrix gives
            // 3 rows of width 2, so block row 1 starts at value 2 while the matrix still steps by
            // 3; hence the comparison row by row.
            const int64_t rows = matrix.rowCount - 1, width = columns - 1;
            std::vector<Value> block(static_cast<std::size_t>(rows * width));
            int64_t code = 0;
            // The two block reads take different pointer types, so the branch for the other type
            // must not be compiled.
            if constexpr (std::is_same_v<Value, double>)
                code = zelIndexReadBlockDouble(index, item, 1, rows, 1, width, block.data());
            else
                code = zelIndexReadBlockInt(index, item, 1, rows, 1, width, block.data());
            ASSERT_EQ(code, 0) << where << " item " << entry.item;
            for (int64_t row = 0; row < rows; ++row)
                EXPECT_EQ(std::memcmp(block.data() + row * width, matrix.rows[row + 1] + 1, sizeof(Value) * width), 0)
                    << where << " item " << entry.item << " row " << row;
        }
        // Clears the list so that the two refused ranges below, one starting just past the end and
        // one before the start, account for exactly one message each.
        recordingClearMessages();
        EXPECT_EQ(read(index, item, matrix.rowCount, 1, values.data()), -1);
        EXPECT_EQ(read(index, item, -1, 1, values.data()), -1);
        EXPECT_EQ(recordingMessageCount(), 2);
    }

    void item(const ZelIndexItem& entry) const {
        const auto item = static_cast<uint64_t>(entry.item);
        recordingClearMessages();
        switch (entry.kind) {
            case ZEL_INDEX_NONE: break;
            case ZEL_INDEX_MATRIX:
            case ZEL_INDEX_DOUBLE: {
                MatrixDouble* matrix = nullptr;
                const int64_t code = zelClassicReadMatrixDouble(&matrix, item, 0, file);
                outcome(entry, code);
                // Without a matrix the outcome has been checked already and there is nothing to
                // compare or free.
                if (!matrix) break;
                EXPECT_EQ(entry.rowCount, matrix->rowCount) << where << " item " << item;
                EXPECT_EQ(entry.columnCount, matrix->columnCount) << where << " item " << item;
                // Comes after outcome because it clears the messages. A failed ASSERT inside
                // returns from rows alone, so the matrix is still freed.
                rows(entry, *matrix, zelIndexReadRowsDouble);
                zelMemMatrixDoubleFree(matrix);
                break;
            }
            case ZEL_INDEX_INT: {
                MatrixInt* matrix = nullptr;
                const int64_t code = zelClassicReadMatrixInt(&matrix, item, file);
                outcome(entry, code);
                if (!matrix) break;
                EXPECT_EQ(entry.rowCount, matrix->rowCount) << where << " item " << item;
                EXPECT_EQ(entry.columnCount, matrix->columnCount) << where << " item " << item;
                rows(entry, *matrix, zelIndexReadRowsInt);
                zelMemMatrixIntFree(matrix);
                break;
            }
            case ZEL_INDEX_SUBSTRUCTURE: {
                FeGeometry* geometry = nullptr;
                // The read is an argument, so it has finished before outcome collects its
                // messages.
                outcome(entry, zelClassicReadFeGeometry(&geometry, file));
                if (!geometry) break;
                EXPECT_EQ(entry.nodeCount, geometry->nodeCount) << where;
                EXPECT_EQ(entry.dofCount, geometry->dofCount) << where;
                zelMemFeGeometryFree(geometry);
                break;
            }
            case ZEL_INDEX_GEO_STIFF: {
                GeoStiff* geoStiff = nullptr;
                outcome(entry, zelClassicReadGeoStiff(&geoStiff, file));
                if (!geoStiff) break;
                EXPECT_EQ(entry.entryCount, geoStiff->entryCount) << where;
                zelMemGeoStiffFree(geoStiff);
                break;
            }
            case ZEL_INDEX_METADATA: {
                MetaData metaData{};
                const int64_t code = zelClassicReadFeMetadata(&metaData, file);
                outcome(entry, code);
                ZelIndexFile about{};
                ASSERT_EQ(zelIndexFile(index, &about), 0);
                // When the metadata cannot be read, the index has to report model type 0 and no
                // beam model.
                EXPECT_EQ(about.modelType, code == 0 ? metaData.modelType : 0) << where;
                EXPECT_EQ(about.beamModel, code == 0 && metaData.modelType == 10 ? 1 : 0) << where;
                break;
            }
            case ZEL_INDEX_RECOVERY: {
                FeGeometry* geometry = nullptr;
                MatrixDouble* matrix = nullptr;
                outcome(entry, zelClassicReadRecoveryData(&geometry, &matrix, 0, 0, 0, 0, 0, file));
                // The geometry stands for both results: the matrix is used below without a check
                // of its own, so the read must give both or neither.
                if (!geometry) break;
                EXPECT_EQ(entry.nodeCount, geometry->nodeCount) << where;
                EXPECT_EQ(entry.dofCount, geometry->dofCount) << where;
                EXPECT_EQ(entry.rowCount, matrix->rowCount) << where;
                EXPECT_EQ(entry.columnCount, matrix->columnCount) << where;
                zelMemFeGeometryFree(geometry);
                zelMemMatrixDoubleFree(matrix);
                break;
            }
            case ZEL_INDEX_NODE_SETS: {
                NodeSet* sets = nullptr;
                outcome(entry, zelClassicReadNodeSet(&sets, file));
                if (!sets) {
                    // Without node sets even set 0 is out of range. Null outputs are accepted
                    // here.
                    EXPECT_EQ(zelIndexNodeSet(index, 0, nullptr, nullptr), -3);
                    break;
                }
                EXPECT_EQ(entry.entryCount, sets->setCount) << where;
                EXPECT_EQ(entry.nodeCount, sets->totalNodeCount) << where;
                for (int64_t k = 0; k < sets->setCount; ++k) {
                    const char* name = nullptr;
                    // Starts at -1 so that an output left unwritten does not pass for an empty
                    // set.
                    int64_t nodes = -1;
                    ASSERT_EQ(zelIndexNodeSet(index, k, &name, &nodes), 0);
                    EXPECT_STREQ(name, sets->setNames->names[k]) << where;
                    EXPECT_EQ(nodes, sets->setNodeCounts[k]) << where;
                }
                EXPECT_EQ(zelIndexNodeSet(index, sets->setCount, nullptr, nullptr), -3);
                zelMemNodeSetFree(sets);
                break;
            }
            // A new kind fails here until it gets a case.
            default: ADD_FAILURE() << where << " item " << item << ": kind " << entry.kind;
        }
    }
};

// Returns the number of items that the reader answered.
int compareFile(const fs::path& path, const std::string& where) {
    recordingClearMessages();
    ZelIndex* index = zelIndexOpen(path.string().c_str());
    // Counted before the reader opens the same file, since its messages would join the list.
    const int64_t openMessages = recordingMessageCount();
    std::string name = path.string();
    char* paths[] = {name.data()};
    ClassicFile* file = zelClassicFileOpen(1, paths);
    // Index and reader must accept or refuse the same files. A refusal by the index prints exactly
    // one message.
    EXPECT_EQ(index != nullptr, file != nullptr) << where;
    if (!index || !file) {
        EXPECT_EQ(openMessages, 1) << where;
        zelIndexClose(index);
        zelClassicFileClose(file);
        return 0;
    }
    // Describing the file prints nothing: the entries carry the messages.
    EXPECT_EQ(openMessages, 0) << where;
    const Comparison comparison{file, index, where};
    int answered = 0;
    int64_t largest = 0;
    for (uint64_t item = 0; item < ZEL_INDEX_ITEM_COUNT; ++item) {
        ZelIndexItem entry{};
        EXPECT_EQ(zelIndexItem(index, item, &entry), 0);
        EXPECT_EQ(entry.item, static_cast<int64_t>(item));
        comparison.item(entry);
        if (entry.state == ZEL_INDEX_PRESENT) {
            // Only present items count towards the largest answer, which must match the figure the
            // index gives for the whole file.
            ++answered;
            largest = std::max(largest, entry.answerBytes);
        }
    }
    ZelIndexItem beyond{};
    EXPECT_EQ(zelIndexItem(index, ZEL_INDEX_ITEM_COUNT, &beyond), -3);
    ZelIndexFile about{};
    EXPECT_EQ(zelIndexFile(index, &about), 0);
    EXPECT_EQ(about.largestAnswerBytes, largest);
    zelIndexClose(index);
    zelClassicFileClose(file);
    return answered;
}

TEST(IndexTest, EverySeedAsTheReaderAnswersIt) {
    int files = 0;
    int answered = 0;
    for (const auto& seed : fs::directory_iterator(ZEL_SEEDS_DIR)) {
        // A seed is a read program (its length in byte 0) before the file.
        std::vector<char> bytes = fileBytes(seed.path());
        if (bytes.empty()) continue;
        const std::size_t programLength = static_cast<unsigned char>(bytes[0]);
        // With 3 in byte 0 and ten bytes in all, four are skipped and six form the file. If the
        // stated length does not fit, only byte 0 is skipped and the rest is taken as the file.
        const std::size_t skipped = programLength > 0 && bytes.size() >= 1 + programLength ? 1 + programLength : 1;
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(skipped));
        answered += compareFile(writeCopy(bytes, bytes.size(), "seed"), seed.path().filename().string());
        ++files;
    }
    // Guards against an empty run: too few seeds, or seeds that hardly ever yield an answer, would
    // otherwise pass unnoticed.
    EXPECT_GE(files, 40);
    EXPECT_GT(answered, 5 * files);
    // Every record the reader handed out during the comparisons has been freed.
    EXPECT_EQ(recordingLiveRecords(RECORDING_ALL_KINDS), 0);
}

TEST(IndexTest, PrefixesOfTheExampleFiles) {
    for (const char* model : {"plate", "beam"}) {
        const std::vector<char> bytes = fileBytes(fs::path(ZEL_EXAMPLES_DIR) / (std::string(model) + ".zel"));
        // Every length near the start, where the directory and the section
        // heads lie, then a spread over the rest.
        for (std::size_t length = 0; length <= bytes.size(); length += length < 400 ? 1 : 211)
            compareFile(writeCopy(bytes, length, "prefix"), std::string(model) + " cut at " + std::to_string(length));
        // Steps of 211 may miss the full length, so the whole file is compared separately and has
        // to answer more than eight items.
        EXPECT_GT(compareFile(writeCopy(bytes, bytes.size(), model), model), 8);
    }
    EXPECT_EQ(recordingLiveRecords(RECORDING_ALL_KINDS), 0);
}

TEST(IndexTest, ItemsWithoutASectionOfTheirOwn) {
    const std::vector<char> bytes = fileBytes(fs::path(ZEL_EXAMPLES_DIR) / "plate.zel");
    ZelIndex* index = zelIndexOpen(writeCopy(bytes, bytes.size(), "plate").string().c_str());
    ASSERT_NE(index, nullptr);
    // Comparison does nothing for entries of kind ZEL_INDEX_NONE, so the states of these four are
    // checked here.
    const struct {
        uint64_t item;
        int32_t state;
    } cases[] = {{0, ZEL_INDEX_NO_SLOT}, {5, ZEL_INDEX_NO_SLOT}, {9, ZEL_INDEX_HEADER_PLACE}, {16, ZEL_INDEX_HEADER_PLACE}};
    for (const auto& c : cases) {
        ZelIndexItem entry{};
        ASSERT_EQ(zelIndexItem(index, c.item, &entry), 0);
        EXPECT_EQ(entry.state, c.state) << c.item;
        EXPECT_EQ(entry.kind, ZEL_INDEX_NONE) << c.item;
    }
    zelIndexClose(index);
    EXPECT_EQ(zelIndexOpen(nullptr), nullptr);
    EXPECT_EQ(zelIndexOpen((fs::path(testing::TempDir()) / "missing.zel").string().c_str()), nullptr);
}

}  // namespace
