// What the section readers do with damaged files and failing hosts: every
// truncation, counts that the file cannot hold, negative counts, node sets
// that do not fit their record, and an allocation failure at every
// allocation of every read.
#include <limits>

#include "Answers.h"

namespace {

// The largest count that a stored 32-bit field can hold. No section built in these tests has
// anywhere near the bytes that such a count would need.
constexpr int64_t kHuge = std::numeric_limits<int32_t>::max();

using SectionFaultsTest = ReaderTest;

// One request on a file whose last bytes are the section that it reads.
struct SectionCase {
    // Names the row in failure traces; the request alone would not tell two rows apart that read
    // the same section.
    const char* what;
    Request request;
    int64_t slot;   // directory slot, or the CAD place (172, 184) when place is set
    // True writes the bytes with sectionAtPlace, false with section, so the same number in slot
    // means two different positions depending on this flag.
    bool place;
    // The complete section in the truncation test; in the count tests only a header, with few or
    // no entries behind it.
    Bytes bytes;
    // Allocations and live records are counted for this kind alone. A recovery request hands out a
    // geometry and a matrix, so its rows name the one that the damaged count belongs to.
    int32_t kind;   // the kind of record the request hands out
};

// Writes the metadata first and the section last. The order matters: the truncation test finds the
// section's start as the file size minus the section size, and cutting the tail must damage the
// section and leave the metadata whole.
FileBuilder fileEndingWith(const SectionCase& c) {
    FileBuilder builder;
    builder.metaData(2, "faults");
    if (c.place) builder.sectionAtPlace(c.slot, c.bytes);
    else builder.section(c.slot, c.bytes);
    return builder;
}

// Runs the request twice and expects both to fail with the
// code's one failure message, handing out nothing.
void expectFailsTwice(ClassicFile* file, const Request& request, int64_t code) {
    // The second attempt runs on the same handle. It shows that a failure leaves nothing behind,
    // such as a half-filled cache, that would turn the next request into a success or into another
    // error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Cleared for each attempt, so that the check for a single message does not also see the
        // message of the attempt before.
        recordingClearMessages();
        int outsLeft = 0;
        EXPECT_EQ(perform(request, file, &outsLeft), -1) << "attempt " << attempt;
        EXPECT_EQ(outsLeft, 0);
        expectOnlyFailure(code);
    }
}

// Reads each whole section once and then every shorter version of it, down to no bytes at all. The
// 2 by 2 double matrix, for example, takes 8 + 4 * 8 = 40 bytes and is therefore tried at the 40
// lengths from 0 to 39. Wherever the cut falls, in a count, between two arrays or inside a value,
// the answer must be the same short-read failure.
TEST_F(SectionFaultsTest, EveryTruncationFailsWithOneMessage) {
    // The samples keep their arrays short because each byte costs one more file and two more
    // requests. They still hold the special shapes: a CAD element with no nodes, an unnamed node
    // set, and more than one row or set.
    const SectionCase cases[] = {
        {"substructure", kFeGeometry, kSubstructureSlot, false,
         section::substructure({1, 2, 3, 4, 5, 6}, {7, 8}, {1, 2, 3}, {4, 5, 6}), RECORDING_FE_GEOMETRY},
        {"geometric stiffening", kGeoStiff, kGeoStiffSlot, false,
         section::geoStiff({1, 2}, {3, 4}, {0.5, 1.5}, {5, 6}), RECORDING_GEO_STIFF},
        {"double matrix", kStoredDouble, 3, false, section::matrixDouble(2, 2, {1, 2, 3, 4}), RECORDING_MATRIX_DOUBLE},
        {"integer matrix", kStoredInt, 6, false, section::matrixInt(1, 3, {1, 2, 3}), RECORDING_MATRIX_INT},
        {"CAD coordinates", kCadCoordinates, kCadNodePlace, true, section::cadNodes({1, 2, 3, 4, 5, 6}),
         RECORDING_MATRIX_DOUBLE},
        {"CAD node numbers", kCadNodeIds, kCadNodePlace, true, section::cadNodes({1, 2, 3}), RECORDING_MATRIX_INT},
        {"CAD connectivity", kCadConnectivity, kCadElementPlace, true,
         section::cadElements({{3, 2, {1, 0, 0, 2, 0, 0}}, {0, 5, {1, 2, 3, 4, 5}}, {1, 3, {1, 0, 2, 0, 3, 0}}}),
         RECORDING_MATRIX_INT},
        {"CAD element table", kCadElementTable, kCadElementPlace, true,
         section::cadElements({{0, 0, {}}, {2, 4, {1, 0, 2, 0, 3, 0, 4, 0}}}), RECORDING_MATRIX_INT},
        {"node sets", kNodeSet, kNodeSetSlot, false,
         section::nodeSets({{"one", {1}}, {"", {2, 3}}, {"third", {4, 5}}}), RECORDING_NODE_SET},
        {"recovery", kRecovery, kRecoverySlot, false, section::recovery(2, {1, 2}, {3, 4}, 2, 2, {1, 2, 3, 4}),
         RECORDING_MATRIX_DOUBLE},
    };
    for (const SectionCase& c : cases) {
        const FileBuilder whole = fileEndingWith(c);
        // Offset of the section's first byte, which holds only because the section is the last
        // thing in the file.
        const std::size_t start = whole.size() - c.bytes.size();
        {
            // The undamaged file has to be read first. If the sample itself were malformed, every
            // cut would fail too and the loop below would prove nothing.
            SCOPED_TRACE(std::string(c.what) + " whole");
            ClassicFile* file = openQuietly(whole);
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(perform(c.request, file), 0);
            close(file);
        }
        // At the first length no byte of the section is left, and at the last only its final byte
        // is gone. The full length is excluded because that read succeeds.
        for (std::size_t length = start; length < whole.size(); ++length) {
            SCOPED_TRACE(std::string(c.what) + " cut after " + std::to_string(length - start) + " bytes");
            // truncate changes the builder it is called on, so each length starts from a fresh
            // copy of the whole file.
            FileBuilder cut = whole;
            cut.truncate(length);
            ClassicFile* file = openQuietly(cut);
            ASSERT_NE(file, nullptr);
            expectFailsTwice(file, c.request, ZEL_ERROR_SHORT_READ);
            close(file);
            // Checked after the close, so the handle's caches must be gone as well as the records
            // of the failed reads. It stops the test at once, since a leaked record would
            // otherwise be reported again for every later cut.
            ASSERT_EQ(recordingLiveRecords(RECORDING_ALL_KINDS), 0);
        }
    }
}

// The title runs to the end of the file here, so a cut inside it cannot be told from a shorter
// title. The fixed fields before it take 40 bytes in the extended form and 28 in the older one: a
// cut among them is a short read, and a cut from there on only shortens the title.
TEST_F(SectionFaultsTest, TruncatedMetadataFailsOnlyBeforeTheTitle) {
    for (const bool extended : {true, false}) {
        FileBuilder whole;
        // The version and the extended flag must change together, as the two forms differ by 12
        // bytes ahead of the title.
        whole.version(extended ? 20100101 : 20080730);
        whole.metaData(5, std::string(81, 'x'), extended);
        const std::size_t start = whole.size() - 81 - (extended ? 40 : 28);
        // Unlike the section truncations, this loop includes the full length, where all 81
        // characters of the title must come back.
        for (std::size_t length = start; length <= whole.size(); ++length) {
            const std::size_t kept = length - start;
            SCOPED_TRACE((extended ? "newer file, cut after " : "older file, cut after ") + std::to_string(kept));
            FileBuilder cut = whole;
            cut.truncate(length);
            ClassicFile* file = openQuietly(cut);
            ASSERT_NE(file, nullptr);
            MetaData metaData{};
            const std::size_t titleAt = extended ? 40 : 28;
            // In an extended file 39 kept bytes fail, 40 give an empty title and 45 give a title
            // of five characters.
            if (kept < titleAt) {
                EXPECT_EQ(zelClassicReadFeMetadata(&metaData, file), -1);
                expectOnlyFailure(ZEL_ERROR_SHORT_READ);
            } else {
                ASSERT_EQ(zelClassicReadFeMetadata(&metaData, file), 0);
                // The file stores the model code 5, and the reader hands it out as 4.
                EXPECT_EQ(metaData.modelType, 4);
                // The comparison stops at the first zero character, so it also checks that a
                // shortened title is terminated right after its last kept character.
                EXPECT_EQ(std::string(metaData.title), std::string(kept - titleAt, 'x'));
                // A title cut short is an ordinary read and leaves no message behind.
                EXPECT_EQ(recordingMessageCount(), 0);
            }
            close(file);
        }
    }
}

// The substructure is cached on the handle, so a failed load must not count as loaded. The first
// half fails on a damaged file at each request; the second half fails once on an allocation and
// then succeeds on the same handle.
TEST_F(SectionFaultsTest, FailedSubstructureLoadIsRetried) {
    FileBuilder builder;
    builder.metaData(2);
    // The file ends inside the last dofMapA entry.
    builder.section(kSubstructureSlot, section::substructure({1, 2, 3}, {4}, {5, 6}, {7, 8}).truncate(8 + 28 + 16 - 1));
    ClassicFile* file = openQuietly(builder);
    ASSERT_NE(file, nullptr);
    // Starts at 1 because the attempt number is also the expected number of geometry allocations
    // so far. Clearing the messages does not reset that counter.
    for (int64_t attempt = 1; attempt <= 3; ++attempt) {
        recordingClearMessages();
        Handed<FeGeometry> geometry;
        EXPECT_EQ(zelClassicReadFeGeometry(geometry.out(), file), -1);
        EXPECT_EQ(geometry.record, nullptr);
        expectOnlyFailure(ZEL_ERROR_SHORT_READ);
        // Each request reads the section again and allocates the cache anew.
        EXPECT_EQ(recordingAllocations(RECORDING_FE_GEOMETRY), attempt);
        // The record allocated for the cache is released when its load fails, and no copy for the
        // caller was made.
        EXPECT_EQ(recordingLiveRecords(RECORDING_FE_GEOMETRY), 0);
    }

    // A load that fails on its allocation leaves the cache unloaded too: the
    // next request loads it and hands out the section's data.
    FileBuilder whole;
    whole.metaData(2);
    whole.section(kSubstructureSlot, section::substructure({1, 2, 3}, {4}, {5, 6}, {7, 8}));
    ClassicFile* second = openQuietly(whole);
    ASSERT_NE(second, nullptr);
    MetaData metaData{};
    // Loads the metadata into its cache beforehand. Otherwise the allocation made to fail below
    // would be the metadata's, and the substructure load would not be reached.
    ASSERT_EQ(zelClassicReadFeMetadata(&metaData, second), 0);
    recordingClearMessages();
    // Makes the next allocation fail, here the one for the substructure cache. It strikes once, so
    // the read that follows needs no reset.
    recordingFailAllocation(1);
    Handed<FeGeometry> geometry;
    EXPECT_EQ(zelClassicReadFeGeometry(geometry.out(), second), -1);
    expectOnlyFailure(ZEL_ERROR_OUT_OF_MEMORY);
    // The same empty holder is passed again; the failed read before it handed out nothing that
    // would need releasing.
    ASSERT_EQ(zelClassicReadFeGeometry(geometry.out(), second), 0);
    EXPECT_EQ(geometry->nodeIds[0], 4);
    EXPECT_EQ(arrayOf(geometry->dofMapA, 2), (std::vector<int64_t>{7, 8}));
}

// A count must be compared with the bytes left in the file before memory is requested for it.
// Otherwise a header of a few bytes could ask the host for gigabytes: 2147483647 rows of 2 doubles
// come to about 34 GB.
TEST_F(SectionFaultsTest, CountsBeyondTheFileFailBeforeAnyAllocation) {
    // Rows and columns both at the maximum give about 4.6e18 entries, which still fits 64 bits,
    // but 8 bytes for each of them does not, so a plain product would wrap. Rows without columns
    // need no entry bytes at all, so a check of the product alone would accept them; the row count
    // has to be bounded by itself.
    const SectionCase cases[] = {
        {"matrix rows and columns", kStoredDouble, 3, false, Bytes().i32s({kHuge, kHuge}), RECORDING_MATRIX_DOUBLE},
        {"matrix rows", kStoredDouble, 3, false, Bytes().i32s({kHuge, 2}).f64s({1, 2}), RECORDING_MATRIX_DOUBLE},
        {"matrix rows without columns", kStoredDouble, 3, false, Bytes().i32s({kHuge, 0}), RECORDING_MATRIX_DOUBLE},
        {"matrix columns", kStoredDouble, 3, false, Bytes().i32s({1, kHuge}), RECORDING_MATRIX_DOUBLE},
        {"integer matrix rows", kStoredInt, 6, false, Bytes().i32s({kHuge, 1, 5}), RECORDING_MATRIX_INT},
        {"integer matrix rows without columns", kStoredInt, 6, false, Bytes().i32s({kHuge, 0}),
         RECORDING_MATRIX_INT},
        {"substructure DOFs", kFeGeometry, kSubstructureSlot, false, Bytes().i32s({kHuge, 0}), RECORDING_FE_GEOMETRY},
        {"substructure nodes", kFeGeometry, kSubstructureSlot, false, Bytes().i32s({0, kHuge}),
         RECORDING_FE_GEOMETRY},
        {"geometric stiffening entries", kGeoStiff, kGeoStiffSlot, false, Bytes().i32(kHuge).i32s({1, 2}),
         RECORDING_GEO_STIFF},
        {"node sets", kNodeSet, kNodeSetSlot, false, Bytes().i32s({kHuge, 0}), RECORDING_NODE_SET},
        {"node set total", kNodeSet, kNodeSetSlot, false, Bytes().i32s({0, kHuge}), RECORDING_NODE_SET},
        {"recovery nodes", kRecovery, kRecoverySlot, false, Bytes().i32s({kHuge, 0, 0, 0}), RECORDING_FE_GEOMETRY},
        {"recovery DOFs", kRecovery, kRecoverySlot, false, Bytes().i32s({1, kHuge, 0, 0}), RECORDING_FE_GEOMETRY},
        {"recovery rows", kRecovery, kRecoverySlot, false, Bytes().i32s({1, 0, kHuge, 1}), RECORDING_MATRIX_DOUBLE},
        {"CAD nodes", kCadCoordinates, kCadNodePlace, true, Bytes().i32(kHuge).f64s({1, 2, 3}),
         RECORDING_MATRIX_DOUBLE},
        {"CAD elements", kCadElementTable, kCadElementPlace, true, Bytes().i32(kHuge).i32s({0, 2, 1, 2}),
         RECORDING_MATRIX_INT},
        {"nodes of a CAD element", kCadElementTable, kCadElementPlace, true, Bytes().i32s({1, 0, kHuge, 1, 2}),
         RECORDING_MATRIX_INT},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        ClassicFile* file = openQuietly(fileEndingWith(c));
        ASSERT_NE(file, nullptr);
        // Taken after the open and for the one kind only, so that metadata loaded on the way to
        // the section does not disturb the comparison.
        const int64_t allocationsBefore = recordingAllocations(c.kind);
        expectFailsTwice(file, c.request, ZEL_ERROR_SHORT_READ);
        // Covers both attempts: neither may have asked for a record of this kind.
        EXPECT_EQ(recordingAllocations(c.kind), allocationsBefore);
        close(file);
    }
}

// A negative count is reported as such and not as a short read, even where the file also ends
// right behind the header.
TEST_F(SectionFaultsTest, NegativeCountsFailWithTheirOwnError) {
    // Several rows pair the negative count with a zero, as in -2 rows by 0 columns. The product is
    // then 0 and would pass for an empty matrix, so each count needs its own check.
    const struct {
        SectionCase section;
        // Set only for the node count of a single set. The record is allocated from the two totals
        // in the header, and the counts of the single sets are read after that.
        bool allocatesFirst;  // the count comes after the record's allocation
    } cases[] = {
        {{"matrix rows", kStoredDouble, 3, false, Bytes().i32s({-1, 2}), RECORDING_MATRIX_DOUBLE}, false},
        {{"matrix columns", kStoredDouble, 3, false, Bytes().i32s({2, -1}), RECORDING_MATRIX_DOUBLE}, false},
        {{"integer matrix rows", kStoredInt, 6, false, Bytes().i32s({-2, 0}), RECORDING_MATRIX_INT}, false},
        {{"integer matrix columns", kStoredInt, 6, false, Bytes().i32s({0, -2}), RECORDING_MATRIX_INT}, false},
        {{"stored item 19 rows", kCadConnectivity, 18, false, Bytes().i32s({-1, 1}), RECORDING_MATRIX_INT}, false},
        {{"substructure DOFs", kFeGeometry, kSubstructureSlot, false, Bytes().i32s({-1, 0}), RECORDING_FE_GEOMETRY},
         false},
        {{"substructure nodes", kFeGeometry, kSubstructureSlot, false, Bytes().i32s({0, -1}), RECORDING_FE_GEOMETRY},
         false},
        {{"geometric stiffening entries", kGeoStiff, kGeoStiffSlot, false, Bytes().i32(-1), RECORDING_GEO_STIFF},
         false},
        {{"node sets", kNodeSet, kNodeSetSlot, false, Bytes().i32s({-1, 0}), RECORDING_NODE_SET}, false},
        {{"node set total", kNodeSet, kNodeSetSlot, false, Bytes().i32s({0, -1}), RECORDING_NODE_SET}, false},
        {{"nodes of a set", kNodeSet, kNodeSetSlot, false, Bytes().i32s({1, 1, -1, 0, 5}), RECORDING_NODE_SET},
         true},
        {{"recovery nodes", kRecovery, kRecoverySlot, false, Bytes().i32s({-1, 0, 0, 0}), RECORDING_FE_GEOMETRY},
         false},
        {{"recovery DOFs", kRecovery, kRecoverySlot, false, Bytes().i32s({0, -1, 0, 0}), RECORDING_FE_GEOMETRY},
         false},
        {{"recovery rows", kRecovery, kRecoverySlot, false, Bytes().i32s({0, 0, -1, 0}), RECORDING_MATRIX_DOUBLE},
         false},
        {{"recovery columns", kRecovery, kRecoverySlot, false, Bytes().i32s({0, 0, 0, -1}), RECORDING_MATRIX_DOUBLE},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section.what);
        ClassicFile* file = openQuietly(fileEndingWith(c.section));
        ASSERT_NE(file, nullptr);
        const int64_t allocationsBefore = recordingAllocations(c.section.kind);
        expectFailsTwice(file, c.section.request, ZEL_ERROR_NEGATIVE_COUNT);
        // The request runs twice, so a record allocated before the bad count was met is counted
        // once per attempt, which makes 2.
        EXPECT_EQ(recordingAllocations(c.section.kind), allocationsBefore + (c.allocatesFirst ? 2 : 0));
        // Matters most for the row that allocates first: the record already made must be released
        // on the way out.
        EXPECT_EQ(recordingLiveRecords(c.section.kind), 0);
        close(file);
    }
}

// Names go into buffers of fixed size, and the node numbers of all sets go into one array sized by
// the total in the header. The cases stand on both sides of each limit. With a total of 3, two
// sets of 2 fail at the second, since 2 + 2 = 4, while sets of 2 and 1 just fit.
TEST_F(SectionFaultsTest, NodeSetsThatDoNotFitTheirRecord) {
    // One character less than the capacity, which leaves room for the terminating zero.
    const std::string longest(ZEL_NAME_CAPACITY - 1, 'n');
    const struct {
        const char* what;
        Bytes bytes;
        // Also selects the branch below: any other value is the failure expected from both
        // attempts.
        int64_t code;           // 0: read
        std::string firstName;  // when read
    } cases[] = {
        {"name of the buffer's capacity", section::nodeSets({{longest + "n", {1}}}), ZEL_ERROR_NAME_TOO_LONG, ""},
        {"longest name that fits", section::nodeSets({{longest, {1}}}), 0, longest},
        {"second name too long", section::nodeSets({{"a", {1}}, {longest + "nn", {2}}}), ZEL_ERROR_NAME_TOO_LONG,
         ""},
        {"set counts above the total", section::nodeSets({{"a", {1, 2}}, {"b", {3, 4}}}, 3),
         ZEL_ERROR_NODE_SET_OVERFLOW, ""},
        {"one set above the total", section::nodeSets({{"a", {1, 2}}}, 1), ZEL_ERROR_NODE_SET_OVERFLOW, ""},
        {"set counts equal to the total", section::nodeSets({{"a", {1, 2}}, {"b", {3}}}, 3), 0, "a"},
        {"set counts below the total", section::nodeSets({{"a", {1}}}, 2), 0, "a"},
        {"negative node count", Bytes().i32s({2, 1, 1, 1}).raw("a").i32(1).i32s({-1, 1}).raw("b"),
         ZEL_ERROR_NEGATIVE_COUNT, ""},
    };
    // In the last case the second set has -1 nodes after a first set of 1. The running sum drops
    // to 0 and stays within the total of 1, so the overflow check alone would let it pass and the
    // sign must be tested too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileBuilder builder;
        // No metadata is written, because the node set request does not load it.
        builder.section(kNodeSetSlot, c.bytes);
        ClassicFile* file = openQuietly(builder);
        ASSERT_NE(file, nullptr);
        if (c.code != 0) {
            expectFailsTwice(file, kNodeSet, c.code);
            // The names and counts of the sets are read after the allocation, so each of these
            // failures has a partly filled record to release.
            EXPECT_EQ(recordingLiveRecords(RECORDING_NODE_SET), 0);
        } else {
            Handed<NodeSet> nodeSet;
            ASSERT_EQ(zelClassicReadNodeSet(nodeSet.out(), file), 0);
            EXPECT_EQ(nodeSet->setNodeIds[0], 1);
            EXPECT_EQ(std::string(nodeSet->setNames->names[0]), c.firstName);
            EXPECT_EQ(recordingMessageCount(), 0);
        }
        close(file);
    }
}

// Counts the allocations that a request makes on a new handle, then repeats the request once per
// allocation with exactly that one failing. A request with three allocations is run on three
// further handles, failing at the first, second and third in turn.
TEST_F(SectionFaultsTest, AllocationFailureAtEveryAllocationOfEveryRead) {
    const Request requests[] = {
        {Read::FeGeometry},         {Read::FeMetadata},       {Read::GeoStiff},     {Read::MatrixDouble, 3, 0},
        {Read::MatrixDouble, 20, 0}, {Read::MatrixInt, 7},     {Read::MatrixInt, 19}, {Read::MatrixInt, 21},
        {Read::MatrixInt, 22},       {Read::NodeSet},          {Read::RecoveryData},
    };
    const FileBuilder builder = everySection();
    const std::string path = builder.write();
    for (const Request& request : requests) {
        // How many allocations the request makes on a new handle.
        ClassicFile* counted = open(path);
        ASSERT_NE(counted, nullptr);
        // Taken after the open, so that the number covers the request alone and matches the
        // numbering used when the failure is armed below.
        const int64_t before = recordingAllocations(RECORDING_ALL_KINDS);
        ASSERT_EQ(perform(request, counted), 0) << describe(request);
        const int64_t allocations = recordingAllocations(RECORDING_ALL_KINDS) - before;
        close(counted);
        // Without at least one allocation the loop below would not run, and the request would pass
        // untested.
        ASSERT_GE(allocations, 1) << describe(request);

        for (int64_t failing = 1; failing <= allocations; ++failing) {
            SCOPED_TRACE(describe(request) + ", allocation " + std::to_string(failing) + " of " +
                         std::to_string(allocations));
            // A new handle each time. One used before would have its caches filled, make fewer
            // allocations, and the chosen number might never be reached.
            ClassicFile* file = open(path);
            ASSERT_NE(file, nullptr);
            recordingClearMessages();
            // Armed after the open, so the count of allocations starts with the request.
            recordingFailAllocation(failing);
            int outsLeft = 0;
            EXPECT_EQ(perform(request, file, &outsLeft), -1);
            EXPECT_EQ(outsLeft, 0);
            expectOnlyFailure(ZEL_ERROR_OUT_OF_MEMORY);
            // Only the handle's caches may stay: the metadata and, for the
            // geometry request, the substructure.
            for (const int32_t kind : {RECORDING_MATRIX_DOUBLE, RECORDING_MATRIX_INT, RECORDING_NODE_SET,
                                       RECORDING_GEO_STIFF})
                EXPECT_EQ(recordingLiveRecords(kind), 0) << "kind " << kind;
            // Whether the metadata stays depends on which allocation failed: none is live if it
            // was the metadata's own, and one may be if a later one failed.
            EXPECT_LE(recordingLiveRecords(RECORDING_META_DATA), 1);
            // A geometry request may fail on the caller's copy when the cache is already loaded,
            // and the cache is then kept. For the recovery request a geometry would belong to the
            // caller, so none may be left.
            EXPECT_LE(recordingLiveRecords(RECORDING_FE_GEOMETRY), request.read == Read::FeGeometry ? 1 : 0);
            // The handle still answers.
            recordingClearMessages();
            // The armed failure is used up, so the same request now completes from whatever caches
            // the failed attempt left.
            EXPECT_EQ(perform(request, file), 0);
            EXPECT_EQ(recordingMessageCount(), 0);
            close(file);
            // Closing the handle must release its caches, and perform must have released the
            // records it received.
            ASSERT_EQ(recordingLiveRecords(RECORDING_ALL_KINDS), 0);
        }
    }
}

}  // namespace
