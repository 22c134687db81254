// Handles read at the same time from two threads, through the real host
// library: a handle's answers depend on nothing another handle does, so every
// answer in the threads is the one the same read gives alone. Built with
// ThreadSanitizer by scripts/test-threads.sh, where any unsynchronized state
// shared between handles is reported even when the answers come out right.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <gtest/gtest.h>

#include "Answers.h"
#include "zelClassic.h"
#include "zelSink.h"

namespace {

// Each thread opens a fresh handle every round, so the caches are loaded
// concurrently every round, not only in the first.
constexpr int kRounds = 50;
constexpr uint64_t kLastItem = 46;
// Right behind the slot directory, where no matrix section starts: read as
// one all the same (the beam model's reduction of it fails).
constexpr int64_t kBehindDirectory = 204;

std::string examplePath(const char* name) { return std::string(ZEL_EXAMPLES_DIR) + "/" + name; }

// Slot 3 of the directory, the big-endian integer at byte 8, holds where the
// section of item 3 starts.
int64_t item3Section(const std::string& path) {
    unsigned char bytes[4] = {};
    std::ifstream in(path, std::ios::binary);
    in.seekg(8);
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    return static_cast<int32_t>(uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3]);
}

// Double matrices first: the first read of the process then reaches the byte
// swap and its processor check in both threads at once.
std::vector<Request> everyRequest(const std::string& path) {
    std::vector<Request> requests;
    for (uint64_t item = 0; item <= kLastItem; ++item) requests.push_back({Read::MatrixDouble, item, 0});
    requests.push_back({Read::MatrixDouble, 3, item3Section(path)});
    requests.push_back({Read::MatrixDouble, 3, kBehindDirectory});
    for (uint64_t item = 0; item <= kLastItem; ++item) requests.push_back({Read::MatrixInt, item});
    for (Read read : {Read::FeMetadata, Read::FeGeometry, Read::GeoStiff, Read::NodeSet, Read::RecoveryData})
        requests.push_back({read});
    return requests;
}

// Messages go to the log of the thread that printed them. The sink itself is
// set before any thread starts and not changed while they run.
thread_local std::string* threadLog = nullptr;

void logMessage(int32_t level, const char* text, void*) {
    if (threadLog) threadLog->append(std::to_string(level)).append(": ").append(text);
}

// Every read the test made, in any thread: the first test checks that it
// comes before all others.
std::atomic<int64_t> readsMade{0};

// One read's whole answer and the messages it printed.
struct ThreadAnswer {
    Answer answer;
    std::string messages;
    bool operator==(const ThreadAnswer& other) const {
        return answer == other.answer && answer.outsWrong == other.answer.outsWrong && messages == other.messages;
    }
};

ThreadAnswer answerInThread(const Request& request, ClassicFile* file) {
    ++readsMade;
    ThreadAnswer answer;
    threadLog = &answer.messages;
    answer.answer = answerOf(request, file);
    threadLog = nullptr;
    return answer;
}

ClassicFile* openFile(const std::string& path, std::string& log) {
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    char* paths[] = {name.data()};
    threadLog = &log;
    ClassicFile* file = zelClassicFileOpen(1, paths);
    threadLog = nullptr;
    return file;
}

// Where two answers part, for the failure message.
std::string difference(const Request& request, const ThreadAnswer& expected, const ThreadAnswer& got) {
    std::string text = describe(request) + ": ";
    const Answer &want = expected.answer, &have = got.answer;
    if (have.code != want.code)
        text += "result " + std::to_string(have.code) + " instead of " + std::to_string(want.code) + "; ";
    if (have.content != want.content) {
        std::size_t at = 0;
        while (at < have.content.size() && at < want.content.size() && have.content[at] == want.content[at]) ++at;
        text += "content differs from byte " + std::to_string(at) + " (" + std::to_string(have.content.size()) +
                " bytes, expected " + std::to_string(want.content.size()) + "); ";
    }
    if (got.messages != expected.messages)
        text += "messages \"" + got.messages + "\" instead of \"" + expected.messages + "\"; ";
    if (have.outsWrong) text += "out pointers disagree with the result; ";
    return text;
}

// Both threads leave it together; it can be passed again at once.
class StartLine {
public:
    explicit StartLine(int threads) : threads_(threads) {}
    void pass() {
        const int generation = generation_.load();
        if (arrived_.fetch_add(1) + 1 == threads_) {
            arrived_.store(0);
            generation_.fetch_add(1);
            return;
        }
        // Spinning rather than sleeping: the threads start within
        // microseconds of each other.
        while (generation_.load() == generation) std::this_thread::yield();
    }

private:
    const int threads_;
    std::atomic<int> arrived_{0};
    std::atomic<int> generation_{0};
};

// One thread's work: every round a fresh handle, every request in order
// (caches being filled), then in reverse (caches in use). Compared with the
// expected answers when given, otherwise with the thread's own first pass,
// which it hands back.
struct Worker {
    Worker(std::string file, const std::vector<Request>& all, const std::vector<ThreadAnswer>* want = nullptr)
        : path(std::move(file)), requests(&all), expected(want) {}

    std::string path;
    const std::vector<Request>* requests;
    const std::vector<ThreadAnswer>* expected;
    std::vector<ThreadAnswer> firstPass;
    std::vector<std::string> faults;
    int64_t reads = 0;

    void compare(std::size_t index, const ThreadAnswer& got, int round) {
        const std::vector<ThreadAnswer>& want = expected ? *expected : firstPass;
        if (index < want.size() && !(got == want[index]) && faults.size() < 20)
            faults.push_back("round " + std::to_string(round) + ", " + difference((*requests)[index], want[index], got));
    }

    void run(StartLine& start) {
        for (int round = 0; round < kRounds; ++round) {
            start.pass();
            std::string log;
            ClassicFile* file = openFile(path, log);
            if (!file) {
                faults.push_back("round " + std::to_string(round) + ": " + path + " not opened: " + log);
                continue;
            }
            for (std::size_t index = 0; index < requests->size(); ++index) {
                ThreadAnswer got = answerInThread((*requests)[index], file);
                ++reads;
                if (!expected && round == 0) firstPass.push_back(std::move(got));
                else compare(index, got, round);
            }
            for (std::size_t index = requests->size(); index-- > 0;) {
                compare(index, answerInThread((*requests)[index], file), round);
                ++reads;
            }
            zelClassicFileClose(file);
        }
    }
};

// The same requests, alone on a fresh handle; the reverse pass on the same
// handle must agree with the first before any thread is compared with them.
std::vector<ThreadAnswer> aloneAnswers(const std::string& path, const std::vector<Request>& requests) {
    std::string log;
    ClassicFile* file = openFile(path, log);
    EXPECT_NE(file, nullptr) << path << ": " << log;
    if (!file) return {};
    std::vector<ThreadAnswer> answers;
    for (const Request& request : requests) answers.push_back(answerInThread(request, file));
    for (std::size_t index = requests.size(); index-- > 0;) {
        const ThreadAnswer again = answerInThread(requests[index], file);
        EXPECT_TRUE(again == answers[index]) << path << ", read again: " << difference(requests[index], answers[index], again);
    }
    zelClassicFileClose(file);
    for (std::size_t index = 0; index < requests.size(); ++index)
        EXPECT_FALSE(answers[index].answer.outsWrong) << path << ", " << describe(requests[index]);
    return answers;
}

int64_t answered(const std::vector<ThreadAnswer>& answers, int64_t code) {
    int64_t count = 0;
    for (const ThreadAnswer& answer : answers) count += answer.answer.code == code;
    return count;
}

// One example file and every request made of it.
struct Example {
    explicit Example(const char* file) : name(file), path(examplePath(file)), requests(everyRequest(path)) {}

    const ThreadAnswer& answerTo(const std::vector<ThreadAnswer>& answers, Read read, uint64_t item = 0, int64_t offset = 0) const {
        for (std::size_t index = 0; index < requests.size(); ++index)
            if (requests[index].read == read && requests[index].item == item && requests[index].offset == offset)
                return answers[index];
        static const ThreadAnswer none{{-99, {}, false}, {}};
        return none;
    }

    // What the file holds, so that a reader answering -3 to everything does
    // not pass: plate.zel an ordinary model with geometric stiffening,
    // beam.zel a beam model whose matrices 2 and 3 come reduced, also when
    // the section is named by its position.
    void expectHeld(const std::vector<ThreadAnswer>& answers) const {
        SCOPED_TRACE(name);
        ASSERT_EQ(answers.size(), requests.size());
        for (Read read : {Read::FeMetadata, Read::FeGeometry, Read::NodeSet, Read::RecoveryData})
            EXPECT_EQ(answerTo(answers, read).answer.code, 0) << describe({read});
        EXPECT_EQ(answerTo(answers, Read::GeoStiff).answer.code, name == "plate.zel" ? 0 : -3);
        for (uint64_t item : {2, 3, 20}) EXPECT_EQ(answerTo(answers, Read::MatrixDouble, item).answer.code, 0) << item;
        for (uint64_t item : {19, 21, 22}) EXPECT_EQ(answerTo(answers, Read::MatrixInt, item).answer.code, 0) << item;
        const ThreadAnswer& atPosition = answerTo(answers, Read::MatrixDouble, 3, item3Section(path));
        EXPECT_EQ(atPosition.answer.code, 0);
        EXPECT_TRUE(atPosition == answerTo(answers, Read::MatrixDouble, 3));
    }

    // Compared after the threads ran, for the answers they did not know.
    void expectSame(const std::vector<ThreadAnswer>& alone, const std::vector<ThreadAnswer>& threaded) const {
        ASSERT_EQ(threaded.size(), alone.size()) << name;
        for (std::size_t index = 0; index < alone.size(); ++index)
            EXPECT_TRUE(threaded[index] == alone[index])
                << name << ", round 0, " << difference(requests[index], alone[index], threaded[index]);
    }

    std::string name;
    std::string path;
    std::vector<Request> requests;
};

class ThreadsTest : public ::testing::Test {
protected:
    void SetUp() override { zelHostSetMessageSink(logMessage, nullptr); }
    void TearDown() override { zelHostSetMessageSink(nullptr, nullptr); }

    static void runTwo(Worker& first, Worker& second) {
        StartLine start(2);
        std::thread one([&] { first.run(start); });
        std::thread two([&] { second.run(start); });
        one.join();
        two.join();
    }

    static void report(const Example& example, const Worker& worker) {
        for (const std::string& fault : worker.faults) ADD_FAILURE() << example.name << ": " << fault;
        EXPECT_EQ(worker.reads, 2 * kRounds * static_cast<int64_t>(worker.requests->size())) << example.name;
        const std::vector<ThreadAnswer>& answers = worker.expected ? *worker.expected : worker.firstPass;
        std::printf("threads: %s, %d rounds of 2 x %zu reads (%lld answered 0, %lld -3, %lld -1)\n",
                    example.name.c_str(), kRounds, worker.requests->size(),
                    static_cast<long long>(answered(answers, 0)), static_cast<long long>(answered(answers, -3)),
                    static_cast<long long>(answered(answers, -1)));
    }
};

// Before any other read of the process, so that the one-time work of the
// first read (the processor check of the byte swap) happens in both threads
// at once. The answers alone are read afterwards: reading them first would
// do that work before the threads start.
TEST_F(ThreadsTest, FirstReadsOfTheProcessInTwoThreadsOnTwoFiles) {
    if (readsMade.load() != 0) std::printf("threads: other reads came first, the first read is not covered\n");
    const Example plate("plate.zel"), beam("beam.zel");
    Worker plateWorker(plate.path, plate.requests), beamWorker(beam.path, beam.requests);
    runTwo(plateWorker, beamWorker);
    report(plate, plateWorker);
    report(beam, beamWorker);
    const std::vector<ThreadAnswer> plateAlone = aloneAnswers(plate.path, plate.requests);
    const std::vector<ThreadAnswer> beamAlone = aloneAnswers(beam.path, beam.requests);
    plate.expectHeld(plateAlone);
    beam.expectHeld(beamAlone);
    plate.expectSame(plateAlone, plateWorker.firstPass);
    beam.expectSame(beamAlone, beamWorker.firstPass);
}

TEST_F(ThreadsTest, TwoFilesInTwoThreads) {
    const Example plate("plate.zel"), beam("beam.zel");
    const std::vector<ThreadAnswer> plateAlone = aloneAnswers(plate.path, plate.requests);
    const std::vector<ThreadAnswer> beamAlone = aloneAnswers(beam.path, beam.requests);
    plate.expectHeld(plateAlone);
    beam.expectHeld(beamAlone);
    Worker plateWorker(plate.path, plate.requests, &plateAlone), beamWorker(beam.path, beam.requests, &beamAlone);
    runTwo(plateWorker, beamWorker);
    report(plate, plateWorker);
    report(beam, beamWorker);
}

class SameFileTest : public ThreadsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SameFileTest, TwoHandlesInTwoThreads) {
    const Example example(GetParam());
    const std::vector<ThreadAnswer> alone = aloneAnswers(example.path, example.requests);
    example.expectHeld(alone);
    Worker first(example.path, example.requests, &alone), second(example.path, example.requests, &alone);
    runTwo(first, second);
    report(example, first);
    report(example, second);
}

INSTANTIATE_TEST_SUITE_P(Examples, SameFileTest, ::testing::Values("plate.zel", "beam.zel"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(0, std::strlen(info.param) - 4);
                         });

// The recording host has the same name and counts without locks; these
// threads must have the real one.
TEST(ThreadsHostTest, TheRealHostLibraryIsLoaded) {
#if defined(_WIN32)
    HMODULE host = GetModuleHandleA("zel.dll");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(GetProcAddress(host, "recordingReset"), nullptr);
#else
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "recordingReset"), nullptr);
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&zelMemMatrixDoubleDenseAlloc), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    EXPECT_TRUE(std::filesystem::equivalent(info.dli_fname, ZEL_REAL_HOST)) << info.dli_fname;
#endif
}

}  // namespace
