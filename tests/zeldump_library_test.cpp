// zeldump's layer over the reader: each request collects its own messages
// through a sink of the calling thread, and gives the thread back the sink
// its host had set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reading/Library.h"
#include "zelSink.h"

namespace {

struct Captured {
    std::vector<std::string> texts;
};

void capture(int32_t, const char* text, void* context) { static_cast<Captured*>(context)->texts.push_back(text); }

TEST(ZeldumpLibrary, EveryRequestGivesTheHostItsThreadSinkBack) {
    Captured host;
    zelHostSetThreadMessageSink(capture, &host);
    {
        // Opening a missing file fails with a message, reading the example works.
        ZelFile missing(std::string(ZEL_EXAMPLES_DIR) + "/no-such-file.zel");
        EXPECT_FALSE(missing.isOpen());
        EXPECT_FALSE(missing.opening().messages.empty());
        ZelFile file(std::string(ZEL_EXAMPLES_DIR) + "/beam.zel");
        ASSERT_TRUE(file.isOpen());
        EXPECT_TRUE(file.matrixDouble(3).outcome.ok());
        const Result<MatrixDouble> absent = file.matrixDouble(7);
        EXPECT_EQ(absent.outcome.code, -3);
        const Result<MatrixDouble> beyond = file.matrixDouble(3, int64_t{1} << 40);
        EXPECT_TRUE(beyond.outcome.failed());
        EXPECT_FALSE(beyond.outcome.messages.empty());
    }
    EXPECT_TRUE(host.texts.empty()) << host.texts.front();
    zelMessagePrint(ZEL_LEVEL_FAILURE, "the host's own %s\n", "message");
    EXPECT_EQ(host.texts, (std::vector<std::string>{"the host's own message\n"}));
    zelHostSetThreadMessageSink(nullptr, nullptr);
}

}  // namespace
