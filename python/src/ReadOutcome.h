// What one call into the reader printed, and how it reaches Python: notes go
// to the "zelclassic" logger, failures become the call's exception.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sinks/ThreadSink.h"

struct ReadMessage {
    int32_t level;
    std::string text;  // without the line feed that ends every message
};

// Collects every message the host library prints on the calling thread while
// it lives. Reads in other threads keep their own messages, since the host
// library's thread sink is a setting of the thread that sets it.
class ThreadMessages {
public:
    ThreadMessages();
    ~ThreadMessages();
    ThreadMessages(const ThreadMessages&) = delete;
    ThreadMessages& operator=(const ThreadMessages&) = delete;

    std::vector<ReadMessage> take() { return std::move(messages_); }

private:
    static void collect(int32_t level, const char* text, void* context);
    std::vector<ReadMessage> messages_;
    // Last member: the host's own sink comes back before the messages go.
    zelclassic::ScopedThreadSink sink_;
};

// The exception types of the package, created when the module loads.
struct ErrorTypes {
    pybind11::object notAvailable;
    pybind11::object readError;
};
ErrorTypes& errorTypes();

// Hands the notes to logging, then raises for -3 (NotAvailable) and for any
// other nonzero code (ReadError). The GIL must be held. `what` names the
// request in the text of an exception the library gave no message for.
void finishRead(int64_t code, const std::vector<ReadMessage>& messages, const std::string& what,
                const std::string& path);

// Raises ReadError with this text; `path` becomes the exception's path.
[[noreturn]] void raiseReadError(const std::string& text, const std::string& path);
