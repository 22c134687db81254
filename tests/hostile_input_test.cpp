// The example files under every allocation failure and cut at every byte,
// and the memory any read may ask for.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Answers.h"
#include "MemoryBound.h"
#include "StandardAllocations.h"

namespace {

// What one read asked of the host and of the standard library.
struct ReadCharge {
    std::optional<HostReadCharge> host;
    uint64_t standardAtStart = 0;
    uint64_t standard = 0;
    void start() {
        host.emplace();
        standardAtStart = standardBytesRequested();
    }
    void stop() {
        standard = standardBytesRequested() - standardAtStart;
        host->finish();
    }
};

std::string examplePath(const std::string& name) { return std::string(ZEL_EXAMPLES_DIR) + "/" + name; }

std::vector<unsigned char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every read: the five single ones, both matrix reads of every item and of
// the first item past the last, and a double matrix at an explicit offset.
std::vector<Request> everyRequest() {
    std::vector<Request> requests = {{Read::FeMetadata}, {Read::FeGeometry}, {Read::GeoStiff}, {Read::NodeSet},
                                     {Read::RecoveryData}};
    for (uint64_t item = 0; item <= 47; ++item) {
        requests.push_back({Read::MatrixDouble, item, 0});
        requests.push_back({Read::MatrixInt, item});
    }
    requests.push_back({Read::MatrixDouble, 3, 204});
    return requests;
}

// A read's answer on a fresh handle of the whole file, for each request.
struct Example {
    std::string name;
    std::string path;
    std::vector<unsigned char> bytes;
    std::vector<Request> requests;
    std::vector<Answer> answers;
    bool beamModel = false;
};

class HostileInputTest : public ReaderTest {
protected:
    Example example(const std::string& name) {
        Example example{name, examplePath(name), fileBytes(examplePath(name)), everyRequest(), {}, false};
        if (example.bytes.empty()) ADD_FAILURE() << "missing example file " << example.path;
        ClassicFile* file = open(example.path);
        EXPECT_NE(file, nullptr);
        for (const Request& request : example.requests) example.answers.push_back(answerOf(request, file));
        close(file);
        recordingClearMessages();
        MetaData metaData{};
        file = open(example.path);
        example.beamModel = zelClassicReadFeMetadata(&metaData, file) == 0 && metaData.modelType == 10;
        close(file);
        recordingClearMessages();
        return example;
    }
};

const char* const kExamples[] = {"plate.zel", "beam.zel"};

TEST_F(HostileInputTest, EveryAllocationFailureOfEveryReadOfTheExamples) {
    int64_t reads = 0, failures = 0;
    for (const char* name : kExamples) {
        const Example whole = example(name);
        for (std::size_t index = 0; index < whole.requests.size(); ++index) {
            const Request& request = whole.requests[index];
            if (whole.answers[index].code != 0) continue;
            ++reads;
            // Failing the k-th allocation for every k until the read no
            // longer reaches a k-th one.
            for (int64_t failing = 1;; ++failing) {
                SCOPED_TRACE(std::string(name) + " " + describe(request) + ", allocation " + std::to_string(failing));
                ClassicFile* file = open(whole.path);
                ASSERT_NE(file, nullptr);
                recordingClearMessages();
                recordingFailAllocation(failing);
                const int64_t before = recordingAllocations(RECORDING_ALL_KINDS);
                const Answer failed = answerOf(request, file);
                const bool reached = recordingAllocations(RECORDING_ALL_KINDS) - before >= failing;
                recordingFailAllocation(0);
                if (!reached) {
                    EXPECT_EQ(failed, whole.answers[index]);
                    close(file);
                    break;
                }
                ++failures;
                EXPECT_EQ(failed.code, -1);
                EXPECT_FALSE(failed.outsWrong);
                expectOnlyFailure(ZEL_ERROR_OUT_OF_MEMORY);
                recordingClearMessages();
                // Nothing half-built stays: the next read gives the whole answer.
                EXPECT_EQ(answerOf(request, file), whole.answers[index]);
                EXPECT_EQ(recordingMessageCount(), 0);
                close(file);
                ASSERT_EQ(recordingLiveRecords(RECORDING_ALL_KINDS), 0);
            }
        }
    }
    std::printf("fault sweep: %zu files x %lld reads, %lld failed allocations\n", std::size(kExamples),
                static_cast<long long>(reads), static_cast<long long>(failures));
    EXPECT_GT(failures, reads);
}

// Files whose counts are as large as their bytes allow: the reads succeed
// and stay within the bound, which these files come closest to.
TEST_F(HostileInputTest, TheLargestCountsAFileCanHoldStayWithinTheBound) {
    constexpr int64_t kCount = 20000;
    const std::vector<int64_t> ids(kCount, 7);
    std::vector<section::StoredNodeSet> emptySets(kCount);
    std::vector<section::StoredCadElement> lines(kCount, {0, 2, {1, 2}});
    struct Case {
        const char* name;
        Request request;
        int64_t place;  // a directory slot, or a fixed place when atPlace
        bool atPlace;
        Bytes section;
    };
    const Case cases[] = {
        {"recovery nodes", kRecovery, kRecoverySlot, false, Bytes().i32s({kCount, 0, 0, 0}).zeros(kCount)},
        {"node sets with empty names", kNodeSet, kNodeSetSlot, false, section::nodeSets(emptySets)},
        {"matrix rows without columns", kStoredDouble, 3, false, section::matrixDouble(kCount, 0, {}).zeros(kCount)},
        {"integer matrix of one column", kStoredInt, 6, false, section::matrixInt(kCount, 1, ids)},
        {"substructure nodes", kFeGeometry, kSubstructureSlot, false,
         section::substructure(std::vector<double>(3 * kCount), ids, {}, {})},
        {"geometric stiffening entries", kGeoStiff, kGeoStiffSlot, false,
         section::geoStiff(ids, ids, std::vector<double>(kCount), ids)},
        {"CAD node coordinates", kCadCoordinates, kCadNodePlace, true,
         section::cadNodes(std::vector<double>(3 * kCount))},
        {"CAD node numbers", kCadNodeIds, kCadNodePlace, true, section::cadNodes(std::vector<double>(3 * kCount))},
        {"CAD connectivity", kCadConnectivity, kCadElementPlace, true, section::cadElements(lines)},
        {"CAD element table", kCadElementTable, kCadElementPlace, true, section::cadElements(lines)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileBuilder builder;
        builder.metaData(2);
        if (c.atPlace) builder.sectionAtPlace(c.place, c.section);
        else builder.section(c.place, c.section);
        ClassicFile* file = openQuietly(builder);
        ASSERT_NE(file, nullptr);
        MetaData metaData{};
        ASSERT_EQ(zelClassicReadFeMetadata(&metaData, file), 0);
        ReadCharge charge;
        const Answer answer = answerOf(c.request, file, &charge);
        EXPECT_EQ(answer.code, 0);
        const uint64_t bytes = builder.size();
        EXPECT_TRUE(charge.host->withinBound(bytes, false));
        EXPECT_LE(charge.standard, readMemoryBound(bytes));
        std::printf("memory bound: %-30s %7llu file bytes, host %9llu bytes (%5.2f per file byte), standard "
                    "library %9llu (%5.2f)\n",
                    c.name, static_cast<unsigned long long>(bytes),
                    static_cast<unsigned long long>(charge.host->requested()),
                    static_cast<double>(charge.host->requested()) / static_cast<double>(bytes),
                    static_cast<unsigned long long>(charge.standard),
                    static_cast<double>(charge.standard) / static_cast<double>(bytes));
        close(file);
    }
}

// A section that ends inside the metadata title is read as far as it goes,
// and the rest of the title is zero: a prefix's title is the whole title cut
// short. Every other part of the metadata is the whole file's.
bool titleCutShort(const Answer& prefix, const Answer& whole) {
    if (prefix.code != 0 || whole.code != 0 || prefix.content.size() != whole.content.size()) return false;
    const std::size_t title = offsetof(MetaData, title), end = title + sizeof(MetaData::title);
    if (prefix.content.compare(0, title, whole.content, 0, title) != 0 ||
        prefix.content.compare(end, std::string::npos, whole.content, end, std::string::npos) != 0)
        return false;
    std::size_t same = title;
    while (same < end && prefix.content[same] == whole.content[same]) ++same;
    return prefix.content.find_first_not_of('\0', same) >= end;
}

// The prefixes are cut into parts by length, one process each.
constexpr std::size_t kPrefixParts = 16;

struct PrefixPart {
    const char* example;
    std::size_t part;
};

class PrefixSweepTest : public HostileInputTest, public testing::WithParamInterface<PrefixPart> {};

TEST_P(PrefixSweepTest, EveryPrefixAnswersSafely) {
    const auto [name, part] = GetParam();
    const Example whole = example(name);
    const std::string path =
        FileBuilder::temporaryPath("prefix-" + std::to_string(part) + "-" + name);
    FileBuilder::writeBytes(path, whole.bytes);
    int64_t prefixes = 0, unopened = 0, reads = 0;
    std::map<int64_t, int64_t> codes;
    // Cut from the end, so that one file serves every length.
    for (std::size_t length = whole.bytes.size() + 1; length-- > 0;) {
        if (length % kPrefixParts != part) continue;
        std::filesystem::resize_file(path, length);
        ++prefixes;
        ClassicFile* file = open(path);
        recordingClearMessages();
        if (!file) {
            // Too short to hold the file's stamp: no handle, and nothing else.
            ++unopened;
            EXPECT_LT(length, 32u);
            ASSERT_EQ(recordingLiveRecords(RECORDING_ALL_KINDS), 0);
            continue;
        }
        MetaData metaData{};
        const bool beamModel = zelClassicReadFeMetadata(&metaData, file) == 0 && metaData.modelType == 10;
        recordingClearMessages();
        for (std::size_t index = 0; index < whole.requests.size(); ++index) {
            const Request& request = whole.requests[index];
            const Answer& wholeAnswer = whole.answers[index];
            ReadCharge charge;
            const Answer answer = answerOf(request, file, &charge);
            ++reads;
            ++codes[answer.code];
            const bool failureMessage = recordedFailure();
            recordingClearMessages();
            const uint64_t bound = readMemoryBound(length);
            const bool safe =
                (answer.code == 0 || answer.code == -1 || answer.code == -3) && !answer.outsWrong &&
                failureMessage == (answer.code == -1) &&
                // A prefix holds all of a section's data, or the read fails.
                (answer.code != 0 || answer == wholeAnswer ||
                 (request.read == Read::FeMetadata && titleCutShort(answer, wholeAnswer))) &&
                charge.host->withinBound(length, beamModel) &&
                // The coupling matrix's tiles take the reader's own memory in
                // proportion to the nodes, within the bound for every model.
                charge.standard <= bound;
            if (!safe) {
                close(file);
                FAIL() << name << " cut at " << length << ", " << describe(request) << ": code " << answer.code
                       << (answer.outsWrong ? ", out pointers wrong" : "")
                       << (failureMessage ? ", failure printed" : ", no failure printed")
                       << (answer.code == 0 && !(answer == wholeAnswer) ? ", not the whole file's answer" : "")
                       << ", host " << charge.host->requested() << " bytes (" << charge.host->transient()
                       << " released), standard library " << charge.standard << " bytes, bound " << bound;
            }
        }
        close(file);
        ASSERT_EQ(recordingLiveRecords(RECORDING_ALL_KINDS), 0) << name << " cut at " << length;
    }
    std::remove(path.c_str());
    std::printf("truncation sweep: %s, lengths %zu mod %zu: %lld prefixes (%lld too short to open), %lld reads: "
                "%lld answered 0, %lld -1, %lld -3\n",
                name, part, kPrefixParts, static_cast<long long>(prefixes), static_cast<long long>(unopened),
                static_cast<long long>(reads),
                static_cast<long long>(codes[0]), static_cast<long long>(codes[-1]),
                static_cast<long long>(codes[-3]));
    EXPECT_EQ(codes.size(), 3u) << "every prefix answered the same way";
}

std::vector<PrefixPart> everyPrefixPart() {
    std::vector<PrefixPart> parts;
    for (const char* name : kExamples)
        for (std::size_t part = 0; part < kPrefixParts; ++part) parts.push_back({name, part});
    return parts;
}

INSTANTIATE_TEST_SUITE_P(Examples, PrefixSweepTest, testing::ValuesIn(everyPrefixPart()),
                         [](const testing::TestParamInfo<PrefixPart>& info) {
                             std::string name = info.param.example;
                             return name.substr(0, name.find('.')) + "_" + std::to_string(info.param.part);
                         });

}  // namespace
