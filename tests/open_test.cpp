// The open walk over the caller's paths: which paths are claimed, what is
// announced, which stream the handle keeps, and how opening fails.
#include <string>
#include <vector>

#include "ReaderTest.h"

namespace {

// Heads each failure message of an open. The reason follows on the next line, so a failed open
// prints this text plus, for example, the short-read text and a newline.
const std::string kOpenFailure = "Error while opening Movra 8.x .zel file:\n";

// The notice printed for a path before its stream is opened; it quotes the path exactly as the
// caller wrote it.
std::string opening(const std::string& path) { return "Opening Movra 8.x .zel file\n\"" + path + "\"...\n"; }

// The caller's path array: owned strings, entries the open may set to null.
class PathList {
public:
    // Copies all strings before taking any address. Growing storage_ may move its strings, and the
    // characters of a short string can move with it, so a pointer taken in the first loop could
    // dangle.
    explicit PathList(const std::vector<const char*>& paths) {
        // A null path gets an empty placeholder, which keeps the indexes of storage_ and entries_
        // equal.
        for (const char* path : paths) storage_.push_back(path ? std::string(path) : std::string());
        // Null stays null, while an empty path becomes a non-null pointer to its terminator; the
        // open sees the two as different inputs.
        for (std::size_t i = 0; i < paths.size(); ++i)
            entries_.push_back(paths[i] ? &storage_[i][0] : nullptr);
        original_ = entries_;
    }
    char** entries() { return entries_.data(); }
    int64_t count() const { return static_cast<int64_t>(entries_.size()); }
    // An entry counts as claimed only if it was non-null at first. A null supplied by the test is
    // therefore not mistaken for one the open has set.
    bool claimed(std::size_t index) const { return entries_[index] == nullptr && original_[index] != nullptr; }
    bool unchanged() const { return entries_ == original_; }

private:
    // Owns the characters that entries_ points to, so it must not change after the constructor.
    std::vector<std::string> storage_;
    std::vector<char*> entries_;
    // The pointers as first handed over, the reference for claimed() and unchanged().
    std::vector<char*> original_;
};

class OpenTest : public ReaderTest {
protected:
    // Keeps each non-null handle for TearDown to close. A test must not close such a handle
    // itself, or it would be closed twice.
    ClassicFile* openList(PathList& list) {
        ClassicFile* file = zelClassicFileOpen(list.count(), list.entries());
        if (file) handles_.push_back(file);
        return file;
    }
    void TearDown() override {
        for (ClassicFile* file : handles_) zelClassicFileClose(file);
        ReaderTest::TearDown();
    }
    // Reads the title through the handle, which tells which of several opened files the handle's
    // stream belongs to.
    static std::string titleOf(ClassicFile* file) {
        MetaData metaData{};
        EXPECT_EQ(zelClassicReadFeMetadata(&metaData, file), 0);
        return metaData.title;
    }
    static FileBuilder titled(const std::string& title) {
        FileBuilder builder;
        builder.metaData(2, title);
        return builder;
    }

    std::vector<ClassicFile*> handles_;
};

TEST_F(OpenTest, ClaimsOnlyTheClassicPathOfAMixedList) {
    // This file exists, so it is passed over because of its name and not because opening it
    // failed.
    const std::string text = FileBuilder::temporaryPath("notes.txt");
    FileBuilder::writeBytes(text, {1, 2, 3});
    const std::string path = titled("mixed").write("Mixed.ZEL");
    PathList list({text.c_str(), nullptr, path.c_str()});
    ClassicFile* file = openList(list);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(list.claimed(0));
    EXPECT_FALSE(list.claimed(1));
    EXPECT_TRUE(list.claimed(2));
    // Exactly one notice: the text file and the null entry are skipped without a word.
    EXPECT_EQ(recordedMessages(), (std::vector<RecordedMessage>{{ZEL_LEVEL_OPENING, opening(path)}}));
    EXPECT_EQ(titleOf(file), "mixed");
}

TEST_F(OpenTest, SuffixIsComparedWithoutCaseOnTheLastFourCharacters) {
    const FileBuilder builder = titled("suffix");
    struct Case {
        std::string name;
        bool taken;
    };
    const Case cases[] = {{"a.zel", true}, {"b.Zel", true},     {"c.ZEL", true},   {"d.zel.bak", false},
                          {"e.zeI", false}, {"f_zel", false}, {"g.zelx", false}, {".zel", true}};
    for (const Case& c : cases) {
        recordingReset();
        // Each name is written with the same valid content, so a refusal can only come from the
        // name.
        const std::string path = builder.write(c.name);
        PathList list({path.c_str()});
        ClassicFile* file = openList(list);
        EXPECT_EQ(file != nullptr, c.taken) << c.name;
        EXPECT_EQ(list.claimed(0), c.taken) << c.name;
        EXPECT_EQ(recordingMessageCount(), c.taken ? 1 : 0) << c.name;
    }
}

TEST_F(OpenTest, ListsWithoutClassicPathGiveNullAndPrintNothing) {
    // Paths of three, two and no characters have no last four to compare; they must be passed over
    // without reading before their start.
    PathList shortPaths({"zel", "el", "", nullptr});
    EXPECT_EQ(openList(shortPaths), nullptr);
    EXPECT_TRUE(shortPaths.unchanged());
    EXPECT_EQ(zelClassicFileOpen(1, nullptr), nullptr);
    // The file is a valid one, so the null answers below come from the counts 0 and -2, not from
    // the path.
    const std::string path = titled("x").write("counted.zel");
    PathList list({path.c_str()});
    EXPECT_EQ(zelClassicFileOpen(0, list.entries()), nullptr);
    EXPECT_EQ(zelClassicFileOpen(-2, list.entries()), nullptr);
    EXPECT_TRUE(list.unchanged());
    EXPECT_EQ(recordingMessageCount(), 0);
}

TEST_F(OpenTest, OpenAndCloseWithoutRequestReleasesNoRecord) {
    ClassicFile* file = open(titled("idle"));
    ASSERT_NE(file, nullptr);
    close(file);
    // Counted after the close, so neither opening nor closing asks the host for a record of any
    // kind.
    EXPECT_EQ(recordingAllocations(RECORDING_ALL_KINDS), 0);
}

TEST_F(OpenTest, TwoValidPathsKeepTheStreamOfTheLast) {
    const std::string first = titled("first").write("first.zel");
    const std::string second = titled("second").write("second.zel");
    PathList list({first.c_str(), second.c_str()});
    ClassicFile* file = openList(list);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(list.claimed(0));
    EXPECT_TRUE(list.claimed(1));
    EXPECT_EQ(recordedMessages(), (std::vector<RecordedMessage>{{ZEL_LEVEL_OPENING, opening(first)},
                                                                {ZEL_LEVEL_OPENING, opening(second)}}));
    // Both paths are claimed and announced in list order, but requests are answered from the
    // second file alone.
    EXPECT_EQ(titleOf(file), "second");
}

TEST_F(OpenTest, AMissingLaterPathFailsTheWholeOpen) {
    const std::string first = titled("first").write("present.zel");
    // The directory does not exist, so the name passes the suffix check and the stream then cannot
    // be opened.
    const std::string missing = FileBuilder::temporaryPath("no_such_dir/missing.zel");
    const std::string third = titled("third").write("third.zel");
    PathList list({first.c_str(), missing.c_str(), third.c_str()});
    EXPECT_EQ(openList(list), nullptr);
    // Claims are not undone on failure: the first path stays null although the caller gets no
    // handle. The missing path is claimed too, while the third is never reached.
    EXPECT_TRUE(list.claimed(0));
    EXPECT_TRUE(list.claimed(1));
    EXPECT_FALSE(list.claimed(2));
    EXPECT_EQ(recordedMessages(),
              (std::vector<RecordedMessage>{{ZEL_LEVEL_OPENING, opening(first)},
                                            {ZEL_LEVEL_OPENING, opening(missing)},
                                            {ZEL_LEVEL_FAILURE, kOpenFailure + "File cannot be opened for reading.\n"}}));
}

TEST_F(OpenTest, FormatStampDecidesWhetherTheFileOpens) {
    struct Case {
        const char* what;
        FileBuilder builder;
        // The reason expected after kOpenFailure, with its closing newline.
        const char* failure;  // null: opens
    };
    FileBuilder fortyBytes;
    fortyBytes.truncate(40);
    // Ends inside the stamp, whereas the 40 bytes above still hold all of it.
    FileBuilder thirtyOneBytes;
    thirtyOneBytes.truncate(31);
    FileBuilder wrongStamp;
    wrongStamp.stamp(20100728);
    FileBuilder oldestStamp;
    oldestStamp.stamp(20010322);
    // A named string, because the table keeps only its c_str() pointer and a temporary would be
    // gone before the loop runs.
    const std::string shortRead = std::string(zelMessageError(ZEL_ERROR_SHORT_READ)) + "\n";
    const Case cases[] = {
        {"40 bytes with a valid stamp", fortyBytes, nullptr},
        {"oldest stamp", oldestStamp, nullptr},
        {"stamp cut short", thirtyOneBytes, shortRead.c_str()},
        {"wrong stamp", wrongStamp, "File is not a valid Movra 8.x classic .zel file.\n"},
    };
    for (const Case& c : cases) {
        recordingReset();
        const std::string path = c.builder.write();
        PathList list({path.c_str()});
        ClassicFile* file = openList(list);
        // The path is claimed whether or not the stamp is accepted.
        EXPECT_TRUE(list.claimed(0)) << c.what;
        std::vector<RecordedMessage> expected{{ZEL_LEVEL_OPENING, opening(path)}};
        if (c.failure) {
            EXPECT_EQ(file, nullptr) << c.what;
            expected.push_back({ZEL_LEVEL_FAILURE, kOpenFailure + c.failure});
        } else {
            EXPECT_NE(file, nullptr) << c.what;
        }
        EXPECT_EQ(recordedMessages(), expected) << c.what;
    }
}

TEST_F(OpenTest, AFortyByteFileFailsEveryRequestOnTheFileVersion) {
    FileBuilder builder;
    // Enough for the stamp, so the file opens, but too short for the file version that each
    // request needs first.
    builder.truncate(40);
    ClassicFile* file = openQuietly(builder);
    ASSERT_NE(file, nullptr);
    Handed<GeoStiff> geoStiff;
    EXPECT_EQ(zelClassicReadGeoStiff(geoStiff.out(), file), -1);
    MetaData metaData{};
    EXPECT_EQ(zelClassicReadFeMetadata(&metaData, file), -1);
    // Two equal messages, one per request: the first failure is not remembered as an answer, and
    // the second request reports it again.
    EXPECT_EQ(recordedMessages(),
              (std::vector<RecordedMessage>(2, {ZEL_LEVEL_FAILURE, failureMessage(hostText(ZEL_ERROR_SHORT_READ))})));
}

TEST_F(OpenTest, AnEmptyHostTextSilencesTheOpenFailure) {
    // Set before the open, because the text is looked up while the open fails.
    recordingSetErrorText(ZEL_ERROR_SHORT_READ, "");
    FileBuilder builder;
    builder.truncate(20);
    const std::string path = builder.write();
    PathList list({path.c_str()});
    EXPECT_EQ(openList(list), nullptr);
    // The prefix is not printed alone when the host has no text; the null handle is then the only
    // sign of the failure.
    EXPECT_EQ(recordedMessages(), (std::vector<RecordedMessage>{{ZEL_LEVEL_OPENING, opening(path)}}));
}

}  // namespace
