// Byte order, the slot directory, the item table and the version gates, on
// the stream of files made with the test file builder.
#include <cmath>
#include <cstdio>
#include <functional>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "ByteOrder.h"
#include "ByteStream.h"
#include "FileBuilder.h"
#include "RecordingHost.h"
#include "SlotDirectory.h"
#include "ZelClassicError.h"

namespace {

// Turns a thrown ZelClassicError into its code so a test can compare it in one expression. Normal
// return gives 0, so 0 stands for success in the tests below. Other exception types are not caught
// here and fail the test that raised them.
int64_t errorCodeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ZelClassicError& error) {
        return error.code;
    }
    return 0;
}

class ContainerTest : public testing::Test {
protected:
    // Runs before each test of this fixture, so the tests that expect a message count of zero do
    // not depend on what ran earlier.
    void SetUp() override { recordingReset(); }
    // Writes the bytes to a file named after the running test, then opens the shared stream_ on
    // it. A second call in the same test reuses that path, so loops close stream_ first. A failed
    // open is only recorded by EXPECT_TRUE, and the reference is still returned.
    ByteStream& openStream(const Bytes& bytes) {
        const std::string path = FileBuilder::temporaryPath(
            std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".bin");
        FileBuilder::writeBytes(path, bytes.data());
        EXPECT_TRUE(stream_.open(path.c_str()));
        return stream_;
    }
    // Takes the image as it stands at the call, so slots, version and truncation must be set on
    // the builder beforehand.
    ByteStream& openStream(const FileBuilder& builder) { return openStream(builder.image()); }

    ByteStream stream_;
};

TEST(ByteOrderTest, DecodesBigEndianValues) {
    const unsigned char answer[] = {0x00, 0x00, 0x00, 0x2A};
    // Two's complement: 0xFFFFFFFD is 4294967293, and less 2^32 that is -3.
    const unsigned char minusThree[] = {0xFF, 0xFF, 0xFF, 0xFD};
    const unsigned char lowest[] = {0x80, 0x00, 0x00, 0x00};
    // The exponent bits are 0x3FF, which is 1023 and equals the bias, and the fraction is zero,
    // giving 2^0 = 1.0.
    const unsigned char one[] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    const unsigned char negativeZero[] = {0x80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(decodeInt32(answer), 42);
    EXPECT_EQ(decodeInt32(minusThree), -3);
    EXPECT_EQ(decodeInt32(lowest), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(decodeDouble(one), 1.0);
    // Negative zero compares equal to 0.0, so only the sign bit shows that the top byte arrived in
    // the right place.
    EXPECT_TRUE(std::signbit(decodeDouble(negativeZero)));
    EXPECT_EQ(decodeDouble(negativeZero), 0.0);
}

TEST_F(ContainerTest, BlockReadsWidenWithSignAndSwapInPlace) {
    ByteStream& stream =
        openStream(Bytes().i32s({42, -3, -2147483648LL, 2147483647}).f64s({1.0, -2.5, 1e-310}));
    // Four stored values take 16 bytes in the file but 32 here. Widening without the sign would
    // turn -3 into 4294967293.
    int64_t integers[4];
    stream.readInt32Block(4, integers);
    EXPECT_EQ(integers[0], 42);
    EXPECT_EQ(integers[1], -3);
    EXPECT_EQ(integers[2], -2147483648LL);
    EXPECT_EQ(integers[3], 2147483647);
    double reals[3];
    stream.readDoubleBlock(3, reals);
    EXPECT_EQ(reals[0], 1.0);
    EXPECT_EQ(reals[1], -2.5);
    // This value is subnormal, below about 2.2e-308, so it would be lost if the swap flushed tiny
    // numbers to zero.
    EXPECT_EQ(reals[2], 1e-310);
    // The blocks used up 16 + 24 = 40 bytes, the whole file.
    EXPECT_EQ(errorCodeOf([&] { stream.readInt32(); }), ZEL_ERROR_SHORT_READ);
}

TEST_F(ContainerTest, ReversedStringsEndWithZeroAtTheirLength) {
    ByteStream& stream = openStream(Bytes().raw({0x63, 0x62, 0x61}).raw("zy"));
    char buffer[8];
    // The filler makes a missing terminator visible, because the comparison would run on into the
    // x characters.
    std::memset(buffer, 'x', sizeof buffer);
    stream.readReversedString(3, buffer);
    EXPECT_STREQ(buffer, "abc");
    stream.readReversedString(0, buffer);
    EXPECT_STREQ(buffer, "");
    stream.readReversedString(-4, buffer);
    EXPECT_STREQ(buffer, "");
    // Only the two bytes of "zy" are left for a request of three.
    EXPECT_EQ(errorCodeOf([&] { stream.readReversedString(3, buffer); }), ZEL_ERROR_SHORT_READ);
}

TEST(ItemSlotTableTest, MapsItemsToSlots) {
    struct Case {
        uint64_t item;
        int64_t slot;
    };
    // Items 1 to 4 keep their number, 6 to 44 move down by one because 5 has no slot, and 45 and
    // 46 jump to 49 and 50. The answer 0 means no slot, which also covers values far beyond the
    // table.
    const Case cases[] = {{0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 0},   {6, 5},
                          {8, 7},   {9, 8},   {16, 15}, {19, 18}, {26, 25}, {44, 43}, {45, 49},
                          {46, 50}, {47, 0},  {uint64_t(-1), 0}};
    for (const Case& c : cases) EXPECT_EQ(itemSlot(c.item), c.slot) << "item " << c.item;
    for (uint64_t item = 6; item <= 44; ++item) EXPECT_EQ(itemSlot(item), int64_t(item) - 1);
}

TEST_F(ContainerTest, SlotsAreReadOnlyInsideTheDirectory) {
    FileBuilder builder;
    // These are the first and last slots of the directory; the reads of 0 and 52 below fall just
    // outside and answer 0 instead of throwing.
    builder.slot(1, 111).slot(51, -7);
    ByteStream& stream = openStream(builder);
    EXPECT_EQ(readSlot(stream, 1), 111);
    EXPECT_EQ(readSlot(stream, 51), -7);
    EXPECT_EQ(readSlot(stream, 8), kDefaultStamp);
    EXPECT_EQ(readSlot(stream, 0), 0);
    EXPECT_EQ(readSlot(stream, 52), 0);
}

TEST_F(ContainerTest, SectionLookupAnswersAbsentSlotsAndItemsWithNotAvailable) {
    FileBuilder builder;
    builder.slot(2, 300).slot(3, -8);
    ByteStream& stream = openStream(builder);
    EXPECT_EQ(sectionPosition(stream, 2), 300);
    // Item 7 does have a slot, 7 - 1 = 6, but the builder was given no position for it. The other
    // four items map to slot 0. Both cases must give the same error.
    for (uint64_t item : {uint64_t(0), uint64_t(5), uint64_t(7), uint64_t(47), uint64_t(-1)})
        EXPECT_EQ(errorCodeOf([&] { sectionPosition(stream, item); }), ZEL_ERROR_NOT_AVAILABLE) << item;
    // A negative position is not a place in the file; one past the end is
    // reached and fails on the first read.
    EXPECT_EQ(errorCodeOf([&] { locateSection(stream, 3, gates::matrices); }), ZEL_ERROR_SEEK_FAILED);
    EXPECT_EQ(errorCodeOf([&] {
                  locateSection(stream, 2, gates::matrices);
                  stream.readInt32();
              }),
              ZEL_ERROR_SHORT_READ);
    EXPECT_EQ(recordingMessageCount(), 0);
}

TEST_F(ContainerTest, VersionGatesAtEachThreshold) {
    struct Case {
        int64_t version;
        const VersionGate* gate;
        bool tooOld;
    };
    // Thresholds are tried one below and exactly at the limit, and the limit itself passes.
    // Version 0 passes, while negative versions are refused as plain signed numbers, so -20100727
    // is too old although 20100727 is not.
    const Case cases[] = {
        {20010321, &gates::matrices, true},   {20010322, &gates::matrices, false},
        {20070611, &gates::cad, true},        {20070612, &gates::cad, false},
        {20080729, &gates::nodeSets, true},   {20080730, &gates::nodeSets, false},
        {20080729, &gates::recovery, true},   {20080729, &gates::metaData, false},
        {0, &gates::nodeSets, false},         {-1, &gates::substructure, true},
        {-20100727, &gates::geoStiff, true},  {20100727, &gates::recovery, false},
    };
    for (const Case& c : cases) {
        // SetUp runs once per test, not per case, so the recorder is reset here as well.
        recordingReset();
        FileBuilder builder;
        builder.version(c.version);
        ByteStream& stream = openStream(builder);
        // The note travels with the refusal, for the guarded call to print.
        int64_t code = 0;
        RecordedMessage note{0, ""};
        try {
            EXPECT_EQ(passVersionGate(stream, *c.gate), c.version);
        } catch (const ZelClassicError& error) {
            code = error.code;
            note = {error.noteLevel, error.note};
        }
        // The helper answers with the version itself when it is too old and 0 otherwise. Version 0
        // is never too old, so the two answers cannot be confused.
        EXPECT_EQ(fileVersionBefore(c.version, c.gate->threshold), c.tooOld ? c.version : 0);
        EXPECT_EQ(recordingMessageCount(), 0);
        if (c.tooOld) {
            EXPECT_EQ(code, ZEL_ERROR_NOT_AVAILABLE) << c.version;
            char expected[256];
            // The gate message is a printf format that takes the version as a long long, hence the
            // cast.
            std::snprintf(expected, sizeof expected, c.gate->message, static_cast<long long>(c.version));
            EXPECT_EQ(note, (RecordedMessage{ZEL_LEVEL_NOTICE, expected}));
        } else {
            EXPECT_EQ(code, 0) << c.version;
        }
        // The next case rewrites the same path, so the stream is released first.
        stream_.close();
    }
}

TEST_F(ContainerTest, ItemsWithoutSlotFailAfterTheGateWithoutReadingTheDirectory) {
    // The directory is cut after the file version: reading any slot past it
    // would fail with -6.
    FileBuilder builder;
    // Sixty bytes still hold the complete file version; the test after this one shows that 59 do
    // not.
    builder.truncate(60);
    ByteStream& stream = openStream(builder);
    EXPECT_EQ(errorCodeOf([&] { locateSection(stream, 0, gates::matrices); }), ZEL_ERROR_NOT_AVAILABLE);
    EXPECT_EQ(errorCodeOf([&] { locateSection(stream, 5, gates::matrices); }), ZEL_ERROR_NOT_AVAILABLE);
    // Item 45 has slot 49, so this lookup passes the gate and then needs the directory bytes that
    // were cut off.
    EXPECT_EQ(errorCodeOf([&] { locateSection(stream, 45, gates::recovery); }), ZEL_ERROR_SHORT_READ);
}

TEST_F(ContainerTest, ShortFilesFailOnTheFileVersion) {
    FileBuilder builder;
    builder.truncate(59);
    ByteStream& stream = openStream(builder);
    EXPECT_EQ(errorCodeOf([&] { locateSection(stream, 1, gates::substructure); }), ZEL_ERROR_SHORT_READ);
}

TEST_F(ContainerTest, CountsAreCheckedAgainstTheBytesThatRemain) {
    ByteStream& stream = openStream(Bytes().zeros(100));
    stream.seekSection(20);  // 80 bytes remain
    struct Case {
        int64_t count;
        int64_t bytesEach;
        int64_t code;
    };
    // Ten items of 8 bytes fit the 80 exactly, and 11 need 88. The largest int64 count times 24
    // does not fit in 64 bits, so it must be refused without a wrapped product slipping through.
    const Case cases[] = {{10, 8, 0},
                          {11, 8, ZEL_ERROR_SHORT_READ},
                          {0, 8, 0},
                          {-1, 8, ZEL_ERROR_NEGATIVE_COUNT},
                          {2147483647, 8, ZEL_ERROR_SHORT_READ},
                          {std::numeric_limits<int64_t>::max(), 24, ZEL_ERROR_SHORT_READ},
                          {2147483647, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(errorCodeOf([&] { stream.requireAvailable(c.count, c.bytesEach); }), c.code)
            << c.count << " x " << c.bytesEach;
    // With three arguments the need is the product of all of them: 5 x 2 x 8 = 80 fits, while 5 x
    // 3 x 8 = 120 does not.
    EXPECT_EQ(errorCodeOf([&] { stream.requireAvailable(5, 2, 8); }), 0);
    EXPECT_EQ(errorCodeOf([&] { stream.requireAvailable(5, 3, 8); }), ZEL_ERROR_SHORT_READ);
    // The full product is about 3.7e19, above the int64 limit of about 9.2e18.
    EXPECT_EQ(errorCodeOf([&] { stream.requireAvailable(2147483647, 2147483647, 8); }), ZEL_ERROR_SHORT_READ);
    // Rows without columns still need a row pointer each from the host.
    EXPECT_EQ(errorCodeOf([&] { stream.requireAvailable(80, 0, 8); }), 0);
    // The row count alone is held to the remaining bytes, so 80 rows pass and 81 fail even though
    // the product is zero.
    EXPECT_EQ(errorCodeOf([&] { stream.requireAvailable(81, 0, 8); }), ZEL_ERROR_SHORT_READ);
    EXPECT_EQ(errorCodeOf([&] { stream.requireAvailable(0, 2147483647, 8); }), 0);
    EXPECT_EQ(errorCodeOf([&] { stream.requireAvailable(3, -1, 8); }), ZEL_ERROR_NEGATIVE_COUNT);
    // Past the end nothing remains.
    stream.seekSection(500);
    EXPECT_EQ(errorCodeOf([&] { stream.requireAvailable(1, 1); }), ZEL_ERROR_SHORT_READ);
}

TEST(FormatStampTest, AcceptsExactlyTheFiveStamps) {
    for (int64_t stamp : {20010322, 20070612, 20080730, 20100101, 20100727}) EXPECT_TRUE(isAcceptedFormatStamp(stamp));
    // Acceptance is by exact match, not by range: 20100100 lies between accepted stamps and is
    // still refused. So is 0, which the version gates let through.
    for (int64_t stamp : {0, 20010321, 20100728, -20100727, 20100100}) EXPECT_FALSE(isAcceptedFormatStamp(stamp));
}

}  // namespace

namespace {

TEST_F(ContainerTest, AFileThatGrowsAfterOpeningIsMeasuredAgain) {
    ByteStream& stream = openStream(Bytes().i32s({2, 2}));
    // The position is now at the end of the 8-byte file, where the appended doubles will begin.
    stream.seekSection(8);
    EXPECT_EQ(errorCodeOf([&] { stream.requireAvailable(2, 8); }), ZEL_ERROR_SHORT_READ);
    // Must be built the same way as in openStream, or the append would go to another file.
    const std::string path =
        FileBuilder::temporaryPath(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".bin");
    std::FILE* appended = std::fopen(path.c_str(), "ab");
    ASSERT_NE(appended, nullptr);
    const Bytes more = Bytes().f64s({1.5, -2.5});
    std::fwrite(more.data().data(), 1, more.size(), appended);
    // Closing flushes the 16 bytes, which must be in the file before the next check measures it.
    std::fclose(appended);
    EXPECT_EQ(errorCodeOf([&] { stream.requireAvailable(2, 8); }), 0);
    double values[2];
    // Reading 1.5 first also shows that neither check moved the position from byte 8.
    stream.readDoubleBlock(2, values);
    EXPECT_EQ(values[0], 1.5);
    EXPECT_EQ(values[1], -2.5);
}

TEST_F(ContainerTest, DoubleBlocksOfEveryLengthAroundTheVectorWidths) {
    // Lengths that leave every remainder of the four- and two-wide swaps, and
    // one that spans several read chunks.
    for (int64_t count : {1, 2, 3, 4, 5, 7, 8, 9, 32 * 1024 + 3}) {
        std::vector<double> expected(static_cast<std::size_t>(count));
        Bytes bytes;
        for (int64_t i = 0; i < count; ++i) {
            expected[static_cast<std::size_t>(i)] = static_cast<double>(i) * -1.25 + 1e-300 * static_cast<double>(i % 3);
            bytes.f64(expected[static_cast<std::size_t>(i)]);
        }
        ByteStream& stream = openStream(bytes);
        // Expected values are zero or negative, so an element the read skipped would stand out as
        // 99.0.
        std::vector<double> values(static_cast<std::size_t>(count), 99.0);
        stream.readDoubleBlock(count, values.data());
        EXPECT_EQ(values, expected) << count;
        stream_.close();
    }
}

}  // namespace
