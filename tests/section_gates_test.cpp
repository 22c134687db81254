// Version gates at each threshold and the file without a metadata section.
#include "Answers.h"

namespace {

using SectionGatesTest = ReaderTest;

struct Gate {
    // The lowest version that passes. A file with version 0 passes as well, and a negative version
    // counts as older than any threshold.
    int64_t threshold;
    const char* note;  // the section's words in its level-5 note
};
const Gate kMetaDataGate{20010322, "metadata data"};
const Gate kGeoStiffGate{20010322, "read geometric stiffening matrices"};
const Gate kCadGate{20070612, "read CAD data"};
const Gate kNodeSetGate{20080730, "read node set data"};
// Has the same threshold as the node set gate, so the two can be told apart only by the words of
// their notes.
const Gate kRecoveryGate{20080730, "read displacement recovery data"};

// Tries each gate at one below its threshold, at the threshold, and with versions 0 and -1. CAD
// coordinates at 20010321 are stopped by the metadata gate, at 20010322 they pass it and are
// stopped by the CAD gate, and at 20070612 they are read.
TEST_F(SectionGatesTest, EachThresholdRefusesOlderFilesWithItsNote) {
    // The gates each request meets, in order: the reads that load the
    // metadata meet its gate first.
    const struct {
        Request request;
        std::vector<Gate> gates;
    } cases[] = {
        {kFeGeometry, {kMetaDataGate}},
        {kFeMetadata, {kMetaDataGate}},
        {kStoredDouble, {kMetaDataGate}},
        {kStoredInt, {kMetaDataGate}},
        {kGeoStiff, {kGeoStiffGate}},
        {kCadCoordinates, {kMetaDataGate, kCadGate}},
        {kCadConnectivity, {kMetaDataGate, kCadGate}},
        {kCadElementTable, {kMetaDataGate, kCadGate}},
        {kCadNodeIds, {kMetaDataGate, kCadGate}},
        {kNodeSet, {kNodeSetGate}},
        {kRecovery, {kMetaDataGate, kRecoveryGate}},
    };
    for (const auto& c : cases) {
        for (const Gate& tested : c.gates) {
            for (const int64_t version : {tested.threshold - 1, tested.threshold, int64_t{0}, int64_t{-1}}) {
                SCOPED_TRACE(describe(c.request) + " version " + std::to_string(version));
                // Ends up at the first gate in the list that refuses the version. Later gates are
                // not reached, so a file that is too old for both gives the metadata note alone.
                const Gate* refusing = nullptr;
                for (const Gate& gate : c.gates)
                    if (!refusing && version != 0 && version < gate.threshold) refusing = &gate;
                ClassicFile* file = openQuietly(everySection(version));
                ASSERT_NE(file, nullptr);
                int outsLeft = 0;
                // A refusal is the answer -3, as for a section that is not there, and not the -1
                // of a failed read.
                EXPECT_EQ(perform(c.request, file, &outsLeft), refusing ? -3 : 0);
                EXPECT_EQ(outsLeft, 0);
                const std::vector<RecordedMessage> expected =
                    refusing ? std::vector<RecordedMessage>{{ZEL_LEVEL_NOTICE, tooOldNote(refusing->note, version)}}
                             : std::vector<RecordedMessage>{};
                // Compares the whole list, so a second note or a note on a successful read fails
                // the test as well.
                EXPECT_EQ(recordedMessages(), expected);
                close(file);
            }
        }
    }
}

// Version 20080729 lies above the metadata and CAD thresholds and one below 20080730. Recovery
// shares that last threshold, so it is left out along with the node sets.
TEST_F(SectionGatesTest, FileOneBelowTheNodeSetGateServesEverythingElse) {
    for (const Request& request : {kFeGeometry, kFeMetadata, kGeoStiff, kStoredDouble, kStoredInt, kCadCoordinates,
                                   kCadConnectivity, kCadElementTable, kCadNodeIds}) {
        SCOPED_TRACE(describe(request));
        ClassicFile* file = openQuietly(everySection(20080729));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(perform(request, file), 0);
        EXPECT_EQ(recordingMessageCount(), 0);
        close(file);
    }
}

// Geometric stiffening and node sets are read without the metadata, so they still succeed. All
// requests share one handle, which shows that a metadata load that found nothing does not spoil
// the later reads.
TEST_F(SectionGatesTest, WithoutMetadataFiveReadsAreNotAvailable) {
    FileBuilder builder = everySection();
    builder.slot(kMetaDataSlot, 0);
    const struct {
        Request request;
        int64_t code;
    } cases[] = {
        {kFeGeometry, -3}, {kFeMetadata, -3}, {kStoredDouble, -3}, {kStoredInt, -3}, {kCadCoordinates, -3},
        {kCadNodeIds, -3}, {kRecovery, -3},   {kGeoStiff, 0},      {kNodeSet, 0},
    };
    ClassicFile* file = openQuietly(builder);
    ASSERT_NE(file, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.request));
        int outsLeft = 0;
        EXPECT_EQ(perform(c.request, file, &outsLeft), c.code);
        EXPECT_EQ(outsLeft, 0);
    }
    // Absence is no fault and no version refusal, so neither an error nor a note is recorded.
    EXPECT_EQ(recordingMessageCount(), 0);
    // The failed metadata loads allocated nothing.
    EXPECT_EQ(recordingAllocations(RECORDING_META_DATA), 0);
}

// Empties one directory slot at a time in a file that is otherwise complete. The answer is the
// same -3 as at a version gate, but without a note.
TEST_F(SectionGatesTest, EmptySlotsAnswerNotAvailableSilently) {
    const struct {
        int64_t slot;
        Request request;
    } cases[] = {
        {kSubstructureSlot, kFeGeometry}, {kGeoStiffSlot, kGeoStiff}, {3, kStoredDouble},
        {6, kStoredInt},                  {kRecoverySlot, kRecovery}, {kNodeSetSlot, kNodeSet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.request));
        // Built anew for each case, so that only the slot under test is empty.
        FileBuilder builder = everySection();
        builder.slot(c.slot, 0);
        ClassicFile* file = openQuietly(builder);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(perform(c.request, file), -3);
        EXPECT_EQ(recordingMessageCount(), 0);
        close(file);
    }
}

}  // namespace
