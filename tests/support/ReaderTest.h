// Fixture of the reader's tests: a fresh recording host per test, and at the
// end of every test no host record left alive.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileBuilder.h"
#include "RecordingHost.h"
#include "zelClassic.h"

class ReaderTest : public testing::Test {
protected:
    void SetUp() override { recordingReset(); }
    void TearDown() override {
        for (ClassicFile* file : opened_) zelClassicFileClose(file);
        opened_.clear();
        EXPECT_EQ(recordingLiveRecords(RECORDING_ALL_KINDS), 0) << "host records left alive";
    }

    // Opens one path; the handle is closed at the end of the test.
    ClassicFile* open(const std::string& path) {
        std::vector<char> copy(path.begin(), path.end());
        copy.push_back('\0');
        char* paths[] = {copy.data()};
        ClassicFile* file = zelClassicFileOpen(1, paths);
        if (file) opened_.push_back(file);
        return file;
    }
    ClassicFile* open(const FileBuilder& builder) { return open(builder.write()); }
    // Opens the file and forgets the opening message.
    ClassicFile* openQuietly(const FileBuilder& builder) {
        ClassicFile* file = open(builder);
        recordingClearMessages();
        return file;
    }
    void close(ClassicFile* file) {
        for (auto it = opened_.begin(); it != opened_.end(); ++it)
            if (*it == file) {
                opened_.erase(it);
                break;
            }
        zelClassicFileClose(file);
    }

    static std::string failureMessage(const std::string& text) {
        return "Error while reading Movra 8.x .zel file:\n" + text + "\n";
    }
    static std::string hostText(int64_t code) { return zelMessageError(code); }

private:
    std::vector<ClassicFile*> opened_;
};

// Frees a record handed out to the test when the scope ends.
template <class Record>
struct Handed {
    Record* record = nullptr;
    ~Handed() { reset(); }
    void reset() {
        if (record) free(record);
        record = nullptr;
    }
    Record** out() {
        reset();
        return &record;
    }
    Record* operator->() const { return record; }
    static void free(FeGeometry* r) { zelMemFeGeometryFree(r); }
    static void free(MatrixDouble* r) { zelMemMatrixDoubleFree(r); }
    static void free(MatrixInt* r) { zelMemMatrixIntFree(r); }
    static void free(NodeSet* r) { zelMemNodeSetFree(r); }
    static void free(GeoStiff* r) { zelMemGeoStiffFree(r); }
};
