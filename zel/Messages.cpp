// The message printer and the texts of the reader's error codes.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "HostHooks.h"
#include "zelSink.h"

namespace {

// Formats printf-style messages, sends them to a sink, and maps error codes to fixed texts. A
// print formats first, shows the text to the message hook, then tries the calling thread's own
// sink; only when that is null does it copy the process-wide setting, apply the minimum level and
// call the shared sink or write to standard error. The thread sink needs no lock because it is
// thread-local, while the process-wide setting is reached only with the lock held.
struct SinkSetting {
    ZelMessageSink sink = nullptr;
    void* context = nullptr;
    int32_t minimumLevel = 0;
};

// The process-wide setting may be changed while other threads print, so it
// is read and written under one lock; a copy is taken before the sink runs.
std::mutex& sinkLock() {
    static std::mutex lock;
    return lock;
}

SinkSetting& sinkSetting() {
    static SinkSetting setting;
    return setting;
}

// Returns a copy so that the lock is free again when the sink runs; a sink that itself prints or
// changes the setting would otherwise deadlock on this non-recursive mutex. A thread holding an
// older copy can still call the old sink after a setter has returned, so the old context must
// outlive such prints.
SinkSetting processSetting() {
    std::lock_guard<std::mutex> guard(sinkLock());
    return sinkSetting();
}

// A thread's own sink, for hosts that read several files at once and want
// the messages of each read apart.
struct ThreadSink {
    ZelMessageSink sink = nullptr;
    void* context = nullptr;
};

ThreadSink& threadSink() {
    static thread_local ThreadSink sink;
    return sink;
}

const char* levelName(int32_t level) {
    // Levels between or below the two named ones, negative ones included, read "info".
    if (level >= ZEL_LEVEL_FAILURE) return "error";
    if (level == ZEL_LEVEL_NOTICE) return "note";
    return "info";
}

std::string formatMessage(const char* format, std::va_list values) {
    // The measuring pass uses up its argument list, so it works on a copy and leaves values fresh
    // for the second pass.
    std::va_list measure;
    va_copy(measure, values);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // An empty result and a formatting failure (negative length) both give an empty string, which
    // is still delivered.
    if (length <= 0) return std::string();
    // One char extra for the terminating null that vsnprintf writes: "abc" needs 4, then the
    // resize cuts back to 3.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, values);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace

extern "C" {

ZEL_HOST_API void zelHostSetMessageSink(ZelMessageSink sink, void* context) {
    // Both fields change under one lock, so no print pairs a new sink with an old context.
    std::lock_guard<std::mutex> guard(sinkLock());
    sinkSetting().sink = sink;
    sinkSetting().context = context;
}

ZEL_HOST_API void zelHostSetMinimumLevel(int32_t level) {
    std::lock_guard<std::mutex> guard(sinkLock());
    sinkSetting().minimumLevel = level;
}

ZEL_HOST_API void zelHostSetThreadMessageSink(ZelMessageSink sink, void* context) {
    threadSink() = ThreadSink{sink, context};
}

ZEL_HOST_API void zelHostGetThreadMessageSink(ZelMessageSink* sink, void** context) {
    const ThreadSink& own = threadSink();
    if (sink) *sink = own.sink;
    if (context) *context = own.context;
}

ZEL_HOST_API int64_t zelMessagePrint(int32_t level, const char* format, ...) {
    if (!format) return -1;
    std::va_list values;
    va_start(values, format);
    const std::string text = formatMessage(format, values);
    va_end(values);
    // The hook comes before any filtering, so it also sees messages that the minimum level drops.
    if (hostHooks().message) hostHooks().message(level, text.c_str());
    const ThreadSink& own = threadSink();
    if (own.sink) {
        own.sink(level, text.c_str(), own.context);
        return 0;
    }
    const SinkSetting setting = processSetting();
    if (level < setting.minimumLevel) return 0;
    if (setting.sink) setting.sink(level, text.c_str(), setting.context);
    else std::fprintf(stderr, "%s: %s", levelName(level), text.c_str());
    return 0;
}

ZEL_HOST_API const char* zelMessageError(int64_t code) {
    const char* replaced = nullptr;
    if (hostHooks().errorText && hostHooks().errorText(code, &replaced)) return replaced;
    switch (code) {
        case 0: return "No error.";
        case ZEL_ERROR_INCONSISTENT_BEAM_DATA: return "The Trabex beam data of the file are inconsistent.";
        case ZEL_ERROR_NOT_AVAILABLE: return "The requested data are not in the file.";
        case ZEL_ERROR_SEEK_FAILED: return "A section position of the file cannot be reached.";
        case ZEL_ERROR_SHORT_READ: return "The file ends before the data that it announces.";
        case ZEL_ERROR_OUT_OF_MEMORY: return "Out of memory: a record could not be allocated.";
        case ZEL_ERROR_NAME_TOO_LONG: return "A node set name is longer than the host's name buffer.";
        case ZEL_ERROR_NEGATIVE_COUNT: return "The file holds a negative count where a number of entries belongs.";
        case ZEL_ERROR_NODE_SET_OVERFLOW:
            return "The node counts of the node sets add up to more than the section's total node count.";
        case ZEL_ERROR_UNKNOWN_ELEMENT_TYPE:
            return "The CAD connectivity list holds an entry that is not a known legacy element.";
        default: return "Unknown error.";
    }
}

}  // extern "C"
