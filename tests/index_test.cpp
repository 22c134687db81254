// The index against the reader: for every item of many files (the fuzz
// seeds, the example files and prefixes of them), what the index says is
// what the reader answers, and the rows it reads are the reader's values.
#include <cstdlib>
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

// A path that cannot be opened gives an empty vector, not an error. Callers therefore treat "no
// file" and "empty file" alike, and the floors on file and answer counts in the tests are what
// notice missing input.
std::vector<char> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Writes the first length bytes, so length must not exceed bytes.size(). The same name overwrites
// the previous copy, so an index or reader on the old copy has to be closed before the next call.
fs::path writeCopy(const std::vector<char>& bytes, std::size_t length, const std::string& name) {
    const fs::path path = fs::path(testing::TempDir()) / (name + ".zel");
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the path is returned and opened.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(length));
    return path;
}

// One overload per record type, so that liveWhileHeld can release whatever it read by the static
// type of the pointer. A new record type measured there needs its overload here.
void freeRecord(MatrixDouble* record) { zelMemMatrixDoubleFree(record); }
void freeRecord(MatrixInt* record) { zelMemMatrixIntFree(record); }
void freeRecord(FeGeometry* record) { zelMemFeGeometryFree(record); }
void freeRecord(GeoStiff* record) { zelMemGeoStiffFree(record); }
void freeRecord(NodeSet* record) { zelMemNodeSetFree(record); }

// The host's live bytes while the record read(&record) hands out is held.
template <class Record, class Read>
uint64_t liveWhileHeld(Read&& read) {
    Record* record = nullptr;
    read(&record);
    // Taken before the free, while the record still counts. The figure is the host's total, so
    // callers subtract a total taken beforehand.
    const uint64_t live = recordingLiveBytes();
    freeRecord(record);
    return live;
}

// The messages printed since the last clear, one line each, as the index
// gives them.
std::string printedLines() {
    // Trailing line breaks are dropped and inner ones become spaces, so a break in the result only
    // ever separates two messages: "a\nb\n" followed by "c" gives "a b\nc".
    std::string lines;
    for (int64_t index = 0; index < recordingMessageCount(); ++index) {
        std::string line = recordingMessageText(index);
        while (!line.empty() && line.back() == '\n') line.pop_back();
        for (char& c : line)
            if (c == '\n') c = ' ';
        lines += (lines.empty() ? "" : "\n") + line;
    }
    return lines;
}

// The file version as the reader reads it; 0 (passing every gate) for a
// file too short to hold one, whose reads all fail.
int64_t storedVersion(const std::vector<char>& bytes) {
    // The version occupies bytes 56 to 59, so 60 bytes is the shortest file that holds all of it.
    if (bytes.size() < 60) return 0;
    // The step through unsigned char keeps bytes of 0x80 and above from being sign-extended, which
    // would set all the higher bits when the four are joined.
    const auto byte = [&](std::size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])); };
    // The most significant byte comes first: 01 31 55 52 is 0x01315552, which is 20010322. The
    // cast to a signed 32-bit value makes a version with its top bit set negative.
    return static_cast<int32_t>(byte(56) << 24 | byte(57) << 16 | byte(58) << 8 | byte(59));
}

// Checks the entries of one index against a reader handle opened on the same file. Both pointers
// are borrowed: compareFile opens them, fills the fields in the order declared here and closes
// them afterwards. The item method picks the reader call by the entry's kind, then uses outcome
// for state and message, rows for the values and answerSize for the memory.
struct Comparison {
    ClassicFile* file;
    ZelIndex* index;
    std::string where;
    int64_t version = 0;
    int64_t fileSize = 0;

    // Judges the messages printed since item cleared them, so it has to run straight after the
    // reader's call and before rows, which clears them again.
    void outcome(const ZelIndexItem& entry, int64_t code) const {
        const std::string printed = printedLines();
        // The reader returns -3 both for a section that is absent and for one that is too old;
        // only the message tells them apart. A silent -3 therefore means absent, and -3 with a
        // text means too old.
        const bool noted = code == -3 && !printed.empty();
        const int32_t expected = code == 0 ? ZEL_INDEX_PRESENT
                                 : code == -1 ? ZEL_INDEX_FAILED
                                 : noted      ? ZEL_INDEX_TOO_OLD
                                              : ZEL_INDEX_ABSENT;
        EXPECT_EQ(entry.state, expected) << where << " item " << entry.item << ": " << printed;
        // Compared whatever the state is, so a note the reader prints while still answering must
        // be in the entry as well, and an entry must stay silent where the reader does.
        EXPECT_EQ(std::string(entry.message), printed) << where << " item " << entry.item;
        // The entry's gate is the reader's: a refusal as too old only below
        // it, an answer only at or above it.
        if (expected == ZEL_INDEX_TOO_OLD) {
            // The bound is strict: with a gate of 20010322, a file of 20010321 may be refused but
            // one of 20010322 may not. Version 0 passes every gate, so a refusal there is an
            // error.
            EXPECT_TRUE(version != 0 && version < entry.minimumVersion)
                << where << " item " << entry.item << ": refused at " << version << ", gate " << entry.minimumVersion;
        }
        if (expected == ZEL_INDEX_PRESENT) {
            EXPECT_TRUE(version == 0 || version >= entry.minimumVersion)
                << where << " item " << entry.item << ": read at " << version << ", gate " << entry.minimumVersion;
        }
        // A position in the file, or 0.
        EXPECT_GE(entry.sectionPosition, 0) << where << " item " << entry.item;
        // For an empty file the bound is raised from 0 to 1, so that position 0 still passes.
        EXPECT_LT(entry.sectionPosition, std::max<int64_t>(fileSize, 1)) << where << " item " << entry.item;
    }

    // The bytes of the host record(s) the read hands out, measured on a
    // second read so that caches loaded by the first do not count, against
    // the entry's answerBytes: the host adds a header and pads each array.
    template <class Read>
    void answerSize(const ZelIndexItem& entry, Read&& read) const {
        // The other states hand out no record, so there is nothing to measure.
        if (entry.state != ZEL_INDEX_PRESENT) return;
        read();
        const uint64_t before = recordingLiveBytes();
        const uint64_t during = read();
        // The unsigned difference wraps if the second total is the smaller one, and the cast turns
        // it back into a negative number: 100 less 120 becomes -20.
        const int64_t allocated = static_cast<int64_t>(during - before);
        // The 160 bytes of slack apply in both directions and cover the whole answer, however many
        // records it has. With answerBytes 800, an allocation of 848 passes and one of 1000 does
        // not.
        EXPECT_LE(std::abs(allocated - entry.answerBytes), 160)
            << where << " item " << entry.item << ": answerBytes " << entry.answerBytes << ", allocated " << allocated;
    }

    // Value is deduced from the reading function, which must match the element type of the matrix.
    // The ASSERT checks in here leave only this method, so the caller still goes on to free its
    // matrix.
    template <class Matrix, class Value>
    void rows(const ZelIndexItem& entry, const Matrix& matrix,
              int64_t (*read)(ZelIndex*, uint64_t, int64_t, int64_t, Value*)) const {
        const auto item = static_cast<uint64_t>(entry.item);
        // A computed item has an answer but no rows that can be read through the index. The
        // request is refused with -3 even though it asks for zero rows.
        if (entry.computed) {
            std::vector<Value> none(1);
            EXPECT_EQ(read(index, item, 0, 0, none.data()), -3) << where << " item " << entry.item;
            return;
        }
        const int64_t columns = matrix.columnCount;
        // Holds at least one element, so the calls below get a usable pointer even when the matrix
        // has no rows or no columns.
        std::vector<Value> values(static_cast<std::size_t>(std::max<int64_t>(matrix.rowCount * columns, 1)));
        ASSERT_EQ(read(index, item, 0, matrix.rowCount, values.data()), 0) << where << " item " << entry.item;
        if (matrix.rowCount > 0 && columns > 0) {
            // Compares bytes, not numbers, so a NaN or a negative zero must match bit for bit. It
            // also relies on the rows of the matrix lying one after another from rows[0].
            EXPECT_EQ(std::memcmp(values.data(), matrix.rows[0], sizeof(Value) * matrix.rowCount * columns), 0)
                << where << " item " << entry.item;
        }
        // A range inside, and ranges that run out of the matrix.
        if (matrix.rowCount > 2 && columns > 0) {
            // Leaves out the first and the last row: of 5 rows it reads rows 1 to 3. This catches
            // an offset that is ignored or counted in the wrong unit, which a read from row 0
            // cannot show.
            ASSERT_EQ(read(index, item, 1, matrix.rowCount - 2, values.data()), 0);
            EXPECT_EQ(std::memcmp(values.data(), matrix.rows[1], sizeof(Value) * (matrix.rowCount - 2) * columns), 0);
        }
        // A block of columns inside, row by row.
        if (matrix.rowCount > 1 && columns > 1) {
            // Drops the first row and the first column. A matrix of 4 by 3 gives a block of 3 rows
            // by 2 columns, where block row r starts at value 2r and must equal rows[r + 1] from
            // column 1 on.
            const int64_t rows = matrix.rowCount - 1, width = columns - 1;
            std::vector<Value> block(static_cast<std::size_t>(rows * width));
            int64_t code = 0;
            // The choice has to be made at compile time, because the pointer to the block fits
            // only one of the two functions and the other call would not compile.
            if constexpr (std::is_same_v<Value, double>)
                code = zelIndexReadBlockDouble(index, item, 1, rows, 1, width, block.data());
            else
                code = zelIndexReadBlockInt(index, item, 1, rows, 1, width, block.data());
            ASSERT_EQ(code, 0) << where << " item " << entry.item;
            for (int64_t row = 0; row < rows; ++row)
                EXPECT_EQ(std::memcmp(block.data() + row * width, matrix.rows[row + 1] + 1, sizeof(Value) * width), 0)
                    << where << " item " << entry.item << " row " << row;
        }
        // Cleared so that the count below covers just the two refused reads, each of which is to
        // print one message.
        recordingClearMessages();
        // The first request starts one row past the end, the second one row before the beginning.
        // Both must fail with -1, unlike the -3 for an item that has no rows to read.
        EXPECT_EQ(read(index, item, matrix.rowCount, 1, values.data()), -1);
        EXPECT_EQ(read(index, item, -1, 1, values.data()), -1);
        EXPECT_EQ(recordingMessageCount(), 2);
    }

    // The kinds that hand out records share one order: read, judge the outcome, compare the
    // extents, free the record, then measure a fresh read. The outcome comes before the null check
    // so that failed reads are judged too.
    void item(const ZelIndexItem& entry) const {
        const auto item = static_cast<uint64_t>(entry.item);
        recordingClearMessages();
        switch (entry.kind) {
            // Such an item has no reader call to compare with; its state is checked in the test of
            // items without a section.
            case ZEL_INDEX_NONE: break;
            case ZEL_INDEX_MATRIX:
            case ZEL_INDEX_DOUBLE: {
                MatrixDouble* matrix = nullptr;
                const int64_t code = zelClassicReadMatrixDouble(&matrix, item, 0, file);
                outcome(entry, code);
                if (!matrix) break;
                EXPECT_EQ(entry.rowCount, matrix->rowCount) << where << " item " << item;
                EXPECT_EQ(entry.columnCount, matrix->columnCount) << where << " item " << item;
                rows(entry, *matrix, zelIndexReadRowsDouble);
                // Freed before the size check, which makes its own reads and frees their records
                // itself.
                zelMemMatrixDoubleFree(matrix);
                answerSize(entry, [&] { return liveWhileHeld<MatrixDouble>([&](MatrixDouble** out) { zelClassicReadMatrixDouble(out, item, 0, file); }); });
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
                answerSize(entry, [&] { return liveWhileHeld<MatrixInt>([&](MatrixInt** out) { zelClassicReadMatrixInt(out, item, file); }); });
                break;
            }
            case ZEL_INDEX_SUBSTRUCTURE: {
                FeGeometry* geometry = nullptr;
                outcome(entry, zelClassicReadFeGeometry(&geometry, file));
                if (!geometry) break;
                EXPECT_EQ(entry.nodeCount, geometry->nodeCount) << where;
                EXPECT_EQ(entry.dofCount, geometry->dofCount) << where;
                zelMemFeGeometryFree(geometry);
                answerSize(entry, [&] { return liveWhileHeld<FeGeometry>([&](FeGeometry** out) { zelClassicReadFeGeometry(out, file); }); });
                break;
            }
            case ZEL_INDEX_GEO_STIFF: {
                GeoStiff* geoStiff = nullptr;
                outcome(entry, zelClassicReadGeoStiff(&geoStiff, file));
                if (!geoStiff) break;
                EXPECT_EQ(entry.entryCount, geoStiff->entryCount) << where;
                zelMemGeoStiffFree(geoStiff);
                answerSize(entry, [&] { return liveWhileHeld<GeoStiff>([&](GeoStiff** out) { zelClassicReadGeoStiff(out, file); }); });
                break;
            }
            case ZEL_INDEX_METADATA: {
                MetaData metaData{};
                // The reader fills a struct on the stack, so this kind has no record to free and
                // no answer size to measure.
                const int64_t code = zelClassicReadFeMetadata(&metaData, file);
                outcome(entry, code);
                ZelIndexFile about{};
                ASSERT_EQ(zelIndexFile(index, &about), 0);
                // The file summary repeats the model type only when the metadata could be read and
                // says 0 otherwise. The beam flag is 1 for model type 10 and for no other.
                EXPECT_EQ(about.modelType, code == 0 ? metaData.modelType : 0) << where;
                EXPECT_EQ(about.beamModel, code == 0 && metaData.modelType == 10 ? 1 : 0) << where;
                break;
            }
            case ZEL_INDEX_RECOVERY: {
                FeGeometry* geometry = nullptr;
                MatrixDouble* matrix = nullptr;
                outcome(entry, zelClassicReadRecoveryData(&geometry, &matrix, 0, 0, 0, 0, 0, file));
                // One read hands out two records, and the geometry stands for both: once it is
                // there, the matrix is used without a check of its own.
                if (!geometry) break;
                EXPECT_EQ(entry.nodeCount, geometry->nodeCount) << where;
                EXPECT_EQ(entry.dofCount, geometry->dofCount) << where;
                EXPECT_EQ(entry.rowCount, matrix->rowCount) << where;
                EXPECT_EQ(entry.columnCount, matrix->columnCount) << where;
                zelMemFeGeometryFree(geometry);
                zelMemMatrixDoubleFree(matrix);
                // liveWhileHeld holds a single record, so the measurement is written out here: the
                // total is taken while both records are held, because answerBytes covers the two
                // together.
                answerSize(entry, [&] {
                    FeGeometry* againGeometry = nullptr;
                    MatrixDouble* againMatrix = nullptr;
                    zelClassicReadRecoveryData(&againGeometry, &againMatrix, 0, 0, 0, 0, 0, file);
                    const uint64_t live = recordingLiveBytes();
                    zelMemFeGeometryFree(againGeometry);
                    zelMemMatrixDoubleFree(againMatrix);
                    return live;
                });
                break;
            }
            case ZEL_INDEX_NODE_SETS: {
                NodeSet* sets = nullptr;
                outcome(entry, zelClassicReadNodeSet(&sets, file));
                if (!sets) {
                    // Without node sets even the first index is past the end, and the call must
                    // answer -3 although it is given no places to store a name or a count.
                    EXPECT_EQ(zelIndexNodeSet(index, 0, nullptr, nullptr), -3);
                    break;
                }
                EXPECT_EQ(entry.entryCount, sets->setCount) << where;
                EXPECT_EQ(entry.nodeCount, sets->totalNodeCount) << where;
                for (int64_t k = 0; k < sets->setCount; ++k) {
                    const char* name = nullptr;
                    // Starts at -1 so that a call which succeeds without storing a count does not
                    // pass as an empty set.
                    int64_t nodes = -1;
                    ASSERT_EQ(zelIndexNodeSet(index, k, &name, &nodes), 0);
                    EXPECT_STREQ(name, sets->setNames->names[k]) << where;
                    EXPECT_EQ(nodes, sets->setNodeCounts[k]) << where;
                }
                // The valid indexes are 0 to setCount - 1. The -3 just past them is what ends the
                // loop in describeIndex.
                EXPECT_EQ(zelIndexNodeSet(index, sets->setCount, nullptr, nullptr), -3);
                zelMemNodeSetFree(sets);
                answerSize(entry, [&] { return liveWhileHeld<NodeSet>([&](NodeSet** out) { zelClassicReadNodeSet(out, file); }); });
                break;
            }
            // A kind added to the index without a case here fails the test instead of passing
            // unchecked.
            default: ADD_FAILURE() << where << " item " << item << ": kind " << entry.kind;
        }
    }
};

// Returns the number of items that the reader answered.
int compareFile(const fs::path& path, const std::string& where) {
    // Opens one file both ways and compares all its items. The bytes are read separately, so the
    // version and the size used in the checks do not come from the index under test.
    const std::vector<char> bytes = fileBytes(path);
    recordingClearMessages();
    ZelIndex* index = zelIndexOpen(path.string().c_str());
    // Counted before the reader opens the same file, since the reader's own messages would
    // otherwise be added to the index's.
    const int64_t openMessages = recordingMessageCount();
    // The reader takes an array of non-const char pointers, so the path needs a writable string
    // that lives until the call returns.
    std::string name = path.string();
    char* paths[] = {name.data()};
    ClassicFile* file = zelClassicFileOpen(1, paths);
    // A file that one side accepts and the other refuses is a failure in itself, whatever the
    // items would say.
    EXPECT_EQ(index != nullptr, file != nullptr) << where;
    if (!index || !file) {
        // A refused file must have given exactly one message from the index. It then counts as
        // zero answers, which is why the prefix test can pass cuts that are too short to open.
        EXPECT_EQ(openMessages, 1) << where;
        zelIndexClose(index);
        zelClassicFileClose(file);
        return 0;
    }
    // Describing the file prints nothing: the entries carry the messages.
    EXPECT_EQ(openMessages, 0) << where;
    const Comparison comparison{file, index, where, storedVersion(bytes), static_cast<int64_t>(bytes.size())};
    int answered = 0;
    int64_t largest = 0;
    for (uint64_t item = 0; item < ZEL_INDEX_ITEM_COUNT; ++item) {
        ZelIndexItem entry{};
        EXPECT_EQ(zelIndexItem(index, item, &entry), 0);
        EXPECT_EQ(entry.item, static_cast<int64_t>(item));
        comparison.item(entry);
        if (entry.state == ZEL_INDEX_PRESENT) {
            ++answered;
            // The maximum is worked out again from the present entries and compared with the
            // index's own summary below; with no present entry both must be 0.
            largest = std::max(largest, entry.answerBytes);
        }
    }
    ZelIndexItem beyond{};
    // Valid items end at ZEL_INDEX_ITEM_COUNT - 1, and the first number beyond is refused with -3.
    EXPECT_EQ(zelIndexItem(index, ZEL_INDEX_ITEM_COUNT, &beyond), -3);
    ZelIndexFile about{};
    EXPECT_EQ(zelIndexFile(index, &about), 0);
    EXPECT_EQ(about.largestAnswerBytes, largest);
    zelIndexClose(index);
    zelClassicFileClose(file);
    return answered;
}

// The name only labels failures; the bytes are written to a fixed file name by each test.
struct NamedFile {
    std::string name;
    std::vector<char> bytes;
};

// The files of the fuzz seeds (a seed is a read program, its length in
// byte 0, before the file) and the two example files.
std::vector<NamedFile> seedAndExampleFiles() {
    std::vector<NamedFile> files;
    for (const auto& seed : fs::directory_iterator(ZEL_SEEDS_DIR)) {
        std::vector<char> bytes = fileBytes(seed.path());
        // An empty seed lacks even the length byte that is read next.
        if (bytes.empty()) continue;
        const std::size_t programLength = static_cast<unsigned char>(bytes[0]);
        // With 5 in byte 0 of a 20-byte seed, 6 bytes are skipped and 14 remain as the file. With
        // 200 there the program would not fit, so only the length byte is skipped and 19 remain. A
        // seed that ends with its program leaves an empty file, which is kept and compared.
        const std::size_t skipped = programLength > 0 && bytes.size() >= 1 + programLength ? 1 + programLength : 1;
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(skipped));
        files.push_back({seed.path().filename().string(), std::move(bytes)});
    }
    for (const char* model : {"plate", "beam"})
        files.push_back({model, fileBytes(fs::path(ZEL_EXAMPLES_DIR) / (std::string(model) + ".zel"))});
    return files;
}

TEST(IndexTest, EverySeedAsTheReaderAnswersIt) {
    int files = 0;
    int answered = 0;
    for (const NamedFile& seed : seedAndExampleFiles()) {
        // Every seed reuses one file name. That works because compareFile closes both handles
        // before it returns.
        answered += compareFile(writeCopy(seed.bytes, seed.bytes.size(), "seed"), seed.name);
        ++files;
    }
    // These floors keep the test from passing on nothing: an empty seeds directory, or files in
    // which hardly an item is answered, would otherwise satisfy every comparison.
    EXPECT_GE(files, 40);
    EXPECT_GT(answered, 5 * files);
    EXPECT_EQ(recordingLiveRecords(RECORDING_ALL_KINDS), 0);
}

// Each file again at the versions just below and at each section gate, and
// at 0: the index's state, note and gate of every item agree with the
// reader's at each of them.
TEST(IndexTest, EverySeedAtTheVersionsAroundEachGate) {
    // Apart from 0 the values come in pairs, the last version below a gate and the gate itself, so
    // a comparison that is off by one shows at one of the two.
    const int64_t versions[] = {0, 20010321, 20010322, 20070611, 20070612, 20080729, 20080730};
    int tooOld = 0;
    for (const NamedFile& seed : seedAndExampleFiles()) {
        if (seed.bytes.size() < 60) continue;
        for (const int64_t version : versions) {
            // A fresh copy for each version, since the next line overwrites its bytes.
            std::vector<char> bytes = seed.bytes;
            // Writes the most significant byte first, the order storedVersion reads: the shifts
            // are 24, 16, 8 and 0, so 20010322 becomes 01 31 55 52.
            for (int k = 0; k < 4; ++k) bytes[56 + k] = static_cast<char>((version >> (24 - 8 * k)) & 0xFF);
            const fs::path path = writeCopy(bytes, bytes.size(), "gated");
            compareFile(path, seed.name + " at version " + std::to_string(version));
            // compareFile has closed its index and returns only the number of answered items, so
            // the file is opened again to count the refusals.
            ZelIndex* index = zelIndexOpen(path.string().c_str());
            if (!index) continue;
            for (uint64_t item = 0; item < ZEL_INDEX_ITEM_COUNT; ++item) {
                ZelIndexItem entry{};
                zelIndexItem(index, item, &entry);
                tooOld += entry.state == ZEL_INDEX_TOO_OLD;
            }
            zelIndexClose(index);
        }
    }
    // Shows that the too-old outcome really occurred many times; if no version were ever refused,
    // the comparisons alone could still pass.
    EXPECT_GT(tooOld, 1000);
    EXPECT_EQ(recordingLiveRecords(RECORDING_ALL_KINDS), 0);
}

// Everything an index says, its messages' text included.
std::string describeIndex(ZelIndex* index) {
    std::string text;
    // The space after each number keeps neighbours apart, so that 1 and 23 do not read the same as
    // 12 and 3.
    const auto field = [&](int64_t value) { text += std::to_string(value) + ' '; };
    for (uint64_t item = 0; item < ZEL_INDEX_ITEM_COUNT; ++item) {
        ZelIndexItem e{};
        zelIndexItem(index, item, &e);
        // The list needs one element type, so the narrower fields are widened to int64_t. A field
        // added to the entry has to be added here too, or a difference in it goes unseen.
        for (int64_t value : {e.item, int64_t{e.state}, int64_t{e.kind}, int64_t{e.computed}, int64_t{e.valueBytes},
                              e.minimumVersion, e.rowCount, e.columnCount, e.nodeCount, e.dofCount, e.entryCount,
                              e.sectionPosition, e.valuesPosition, e.answerBytes})
            field(value);
        text += std::string(e.message) + '\n';
    }
    ZelIndexFile f{};
    zelIndexFile(index, &f);
    for (int64_t value : {f.formatStamp, f.fileVersion, f.modelType, int64_t{f.beamModel},
                          int64_t{f.cadElementsCounted}, f.cadLineCount, f.cadTriangleCount, f.cadQuadCount,
                          f.largestAnswerBytes})
        field(value);
    const char* name = nullptr;
    int64_t nodes = 0;
    // Runs until the first code other than 0, so an index without node sets adds nothing.
    for (int64_t k = 0; zelIndexNodeSet(index, k, &name, &nodes) == 0; ++k) text += std::string(name) + ' ' + std::to_string(nodes) + '\n';
    return text;
}

// A host may keep its own values in the fields that are its own (the
// counts of a NodeSet, its NameList and a GeoStiff, the reserved fields);
// the index reads none of them, so it says the same of every file whatever
// they hold.
TEST(IndexTest, TheHostsOwnFieldsChangeNothing) {
    int compared = 0;
    for (const NamedFile& seed : seedAndExampleFiles()) {
        const std::string path = writeCopy(seed.bytes, seed.bytes.size(), "sentinels").string();
        recordingSetHostFieldSentinels(0);
        ZelIndex* plain = zelIndexOpen(path.c_str());
        // Only the second open runs with the sentinels on. The setting belongs to the host and not
        // to an index, so it is switched off again before the ASSERT below, which could leave the
        // test early and carry it into later ones.
        recordingSetHostFieldSentinels(1);
        ZelIndex* sentinels = zelIndexOpen(path.c_str());
        recordingSetHostFieldSentinels(0);
        ASSERT_EQ(plain != nullptr, sentinels != nullptr) << seed.name;
        if (plain) {
            // Both texts are made with the sentinels off again, so the two indexes differ only in
            // the setting under which they were opened.
            EXPECT_EQ(describeIndex(sentinels), describeIndex(plain)) << seed.name;
            ++compared;
        }
        zelIndexClose(plain);
        zelIndexClose(sentinels);
    }
    EXPECT_GE(compared, 40);
    EXPECT_EQ(recordingLiveRecords(RECORDING_ALL_KINDS), 0);
}

TEST(IndexTest, PrefixesOfTheExampleFiles) {
    for (const char* model : {"plate", "beam"}) {
        const std::vector<char> bytes = fileBytes(fs::path(ZEL_EXAMPLES_DIR) / (std::string(model) + ".zel"));
        // Every length near the start, where the directory and the section
        // heads lie, then a spread over the rest.
        for (std::size_t length = 0; length <= bytes.size(); length += length < 400 ? 1 : 211)
            compareFile(writeCopy(bytes, length, "prefix"), std::string(model) + " cut at " + std::to_string(length));
        // The steps of 211 need not land on the full length, so the whole file is compared
        // separately; it must answer at least nine items.
        EXPECT_GT(compareFile(writeCopy(bytes, bytes.size(), model), model), 8);
    }
    EXPECT_EQ(recordingLiveRecords(RECORDING_ALL_KINDS), 0);
}

TEST(IndexTest, ItemsWithoutASectionOfTheirOwn) {
    const std::vector<char> bytes = fileBytes(fs::path(ZEL_EXAMPLES_DIR) / "plate.zel");
    // The temporary path string lives until the end of the full statement, so its pointer is valid
    // throughout the open.
    ZelIndex* index = zelIndexOpen(writeCopy(bytes, bytes.size(), "plate").string().c_str());
    ASSERT_NE(index, nullptr);
    const struct {
        uint64_t item;
        int32_t state;
    } cases[] = {{0, ZEL_INDEX_NO_SLOT}, {5, ZEL_INDEX_NO_SLOT}, {9, ZEL_INDEX_HEADER_PLACE}, {16, ZEL_INDEX_HEADER_PLACE}};
    for (const auto& c : cases) {
        ZelIndexItem entry{};
        // The call itself succeeds for these items: that they have no section is told by the
        // state, not by the return code.
        ASSERT_EQ(zelIndexItem(index, c.item, &entry), 0);
        EXPECT_EQ(entry.state, c.state) << c.item;
        EXPECT_EQ(entry.kind, ZEL_INDEX_NONE) << c.item;
    }
    zelIndexClose(index);
    // A null path and a path with no file behind it both give a null index. None of the copies
    // these tests write is named "missing".
    EXPECT_EQ(zelIndexOpen(nullptr), nullptr);
    EXPECT_EQ(zelIndexOpen((fs::path(testing::TempDir()) / "missing.zel").string().c_str()), nullptr);
}

}  // namespace
