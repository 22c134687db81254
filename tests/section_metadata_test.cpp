// The metadata section: model code translation, the two layouts around file
// version 20100101, the 81-byte title and the cache.
#include <cstring>
#include <chrono>
#include <filesystem>

#include "SectionFixtures.h"

namespace {

using section::placed;

class MetaDataSectionTest : public ReaderTest {
protected:
    static FileBuilder fileWith(const Bytes& section, int64_t version = kDefaultVersion) {
        FileBuilder builder;
        builder.version(version);
        padBeyondStreamBuffer(builder);
        builder.section(kMetaDataSlot, section);
        return builder;
    }
    static std::string title(const MetaData& metaData) { return std::string(metaData.title); }
};

TEST_F(MetaDataSectionTest, ModelCodesTranslate) {
    const struct {
        int64_t modelCode;
        int64_t modelType;
    } cases[] = {{1, 5}, {2, 2}, {3, 8}, {4, 6}, {5, 4}, {6, 2}, {7, 10}, {8, 7}, {0, 2}, {9, 2}, {-1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modelCode);
        ClassicFile* file = openQuietly(fileWith(section::metaData(c.modelCode, "kind")));
        ASSERT_NE(file, nullptr);
        MetaData metaData{};
        ASSERT_EQ(zelClassicReadFeMetadata(&metaData, file), 0);
        EXPECT_EQ(metaData.modelType, c.modelType);
        EXPECT_EQ(title(metaData), "kind");
    }
}

TEST_F(MetaDataSectionTest, TitlePlaceFollowsTheFileVersion) {
    // The three integers of newer files read as text "AAAABBBBCCCC" if taken
    // for the title.
    const Bytes extended = placed({{24, Bytes().i32(5)},
                                   {28, Bytes().raw("AAAABBBBCCCC")},
                                   {40, Bytes().raw("new layout")},
                                   {120, Bytes().raw("!")}});
    const Bytes older = placed({{24, Bytes().i32(5)}, {28, Bytes().raw("old layout")}, {108, Bytes().raw("!")}});
    const struct {
        int64_t version;
        const Bytes& section;
        std::string title;
    } cases[] = {
        {20100101, extended, "new layout"}, {20100727, extended, "new layout"}, {0, extended, "new layout"},
        {20100100, older, "old layout"},    {20080730, older, "old layout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        ClassicFile* file = openQuietly(fileWith(c.section, c.version));
        ASSERT_NE(file, nullptr);
        MetaData metaData{};
        ASSERT_EQ(zelClassicReadFeMetadata(&metaData, file), 0);
        EXPECT_EQ(metaData.modelType, 4);
        // 81 title bytes: the last one (section byte 120 or 108) is the '!'.
        EXPECT_EQ(std::string(metaData.title, 10), c.title);
        EXPECT_EQ(metaData.title[80], '!');
        EXPECT_EQ(metaData.title[81], '\0');
        EXPECT_EQ(recordingMessageCount(), 0);
    }
}

TEST_F(MetaDataSectionTest, TitleBytesAreCopiedAsStored) {
    const std::string full(81, 'T');
    ClassicFile* file = openQuietly(fileWith(section::metaData(2, full)));
    ASSERT_NE(file, nullptr);
    MetaData metaData;
    std::memset(&metaData, 0xAB, sizeof metaData);
    ASSERT_EQ(zelClassicReadFeMetadata(&metaData, file), 0);
    EXPECT_EQ(title(metaData), full);
    EXPECT_EQ(metaData.title[81], '\0');
    // The whole block is written: the host's zero bytes outside the title
    // and the model type replace the caller's bytes.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&metaData);
    for (std::size_t at = 0; at < 2048; ++at) ASSERT_EQ(bytes[at], 0) << at;
    for (std::size_t at = 2130; at < 3072; ++at) ASSERT_EQ(bytes[at], 0) << at;
    for (std::size_t at = 3080; at < sizeof metaData; ++at) ASSERT_EQ(bytes[at], 0) << at;

    // A zero at the fifth place ends the text; the bytes behind it are kept.
    std::string stopped = "abcd";
    stopped += '\0';
    stopped += "efgh";
    ClassicFile* second = openQuietly(fileWith(section::metaData(2, stopped)));
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(zelClassicReadFeMetadata(&metaData, second), 0);
    EXPECT_EQ(title(metaData), "abcd");
    EXPECT_EQ(std::string(metaData.title + 5, 4), "efgh");
}

TEST_F(MetaDataSectionTest, SectionEndingInsideTheTitle) {
    // 30 bytes: six integers, the model code, then two title bytes.
    const Bytes shortSection = placed({{24, Bytes().i32(8)}, {28, Bytes().raw("Hi")}});
    ASSERT_EQ(shortSection.size(), 30u);

    ClassicFile* older = openQuietly(fileWith(shortSection, 20080730));
    ASSERT_NE(older, nullptr);
    MetaData metaData{};
    ASSERT_EQ(zelClassicReadFeMetadata(&metaData, older), 0);
    EXPECT_EQ(metaData.modelType, 7);
    EXPECT_EQ(title(metaData), "Hi");
    for (std::size_t at = 2; at < sizeof metaData.title; ++at) ASSERT_EQ(metaData.title[at], '\0') << at;
    EXPECT_EQ(recordingMessageCount(), 0);
    close(older);
    EXPECT_EQ(recordingAllocations(RECORDING_META_DATA), 2);

    // Newer files need three more integers: the load fails every time, and
    // every time it reads the section again.
    ClassicFile* newer = openQuietly(fileWith(shortSection, 20100101));
    ASSERT_NE(newer, nullptr);
    for (int64_t request = 1; request <= 2; ++request) {
        recordingClearMessages();
        EXPECT_EQ(zelClassicReadFeMetadata(&metaData, newer), -1);
        expectOnlyFailure(ZEL_ERROR_SHORT_READ);
        EXPECT_EQ(recordingAllocations(RECORDING_META_DATA), 2 + request);
        EXPECT_EQ(recordingLiveRecords(RECORDING_META_DATA), 0);
    }
}

TEST_F(MetaDataSectionTest, SectionIsReadOncePerHandle) {
    const FileBuilder first = fileWith(section::metaData(1, "first title"));
    const std::string path = first.write();
    // A modification time of whole seconds, which every system's clock and
    // the runtime's setter hold exactly, so that it can be put back.
    const auto written = std::chrono::time_point_cast<std::chrono::seconds>(std::filesystem::last_write_time(path));
    std::filesystem::last_write_time(path, written);
    ClassicFile* file = open(path);
    ASSERT_NE(file, nullptr);
    MetaData before;
    std::memset(&before, 0x11, sizeof before);
    ASSERT_EQ(zelClassicReadFeMetadata(&before, file), 0);

    // The same file, rewritten with another model and title of the same
    // size, its modification time put back: to the handle it is the file it
    // read, and it keeps what it read (a rewrite it can tell is read anew,
    // see file_change_test).
    FileBuilder::writeBytes(path, fileWith(section::metaData(3, "other title")).image().data());
    std::filesystem::last_write_time(path, written);
    MetaData after;
    std::memset(&after, 0x22, sizeof after);
    ASSERT_EQ(zelClassicReadFeMetadata(&after, file), 0);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(after.modelType, 5);
    EXPECT_EQ(title(after), "first title");
    // The cache, then one copy per request.
    EXPECT_EQ(recordingAllocations(RECORDING_META_DATA), 3);
    EXPECT_EQ(recordingLiveRecords(RECORDING_META_DATA), 1);

    // A new handle sees the new contents.
    ClassicFile* fresh = open(path);
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(zelClassicReadFeMetadata(&after, fresh), 0);
    EXPECT_EQ(after.modelType, 8);
    EXPECT_EQ(title(after), "other title");
}

}  // namespace
