/*
 * Hooks a recorder into the host library so tests can see what a reader asked of it and can make
 * it misbehave. Static initialisation installs the callbacks; from then on the host reports
 * allocations, frees, messages, error-text lookups and conversions to them, and they update one
 * shared state. The exported functions read that state or arm it with a failing allocation,
 * replacement texts, a forced converter result or sentinels. Arm it after recordingReset, which
 * drops such settings.
 */
#include "RecordingHost.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "HostHooks.h"
#include "zelSink.h"

namespace {

// Default member values are the neutral state: no failure armed, no text replaced, no converter
// forced. recordingReset relies on this by assigning a fresh object.
struct Recording {
    std::vector<RecordedMessage> messages;
    std::array<int64_t, static_cast<int>(RecordKind::Count)> live{};
    std::array<int64_t, static_cast<int>(RecordKind::Count)> allocations{};
    uint64_t requestedBytes = 0;
    uint64_t liveBytes = 0;
    uint64_t peakLiveBytes = 0;
    int64_t failCountdown = 0;
    std::map<int64_t, std::string> texts;
    std::map<int64_t, bool> nullTexts;
    bool converterForced = false;
    int64_t converterResult = 0;
    int64_t converterCalls = 0;
    int64_t converterModelType = 0;
    int64_t converterCount = 0;
    bool converterEntriesNull = false;
    bool hostFieldSentinels = false;
};

// A function-local static is built on first use, so a hook can run during static initialisation
// without depending on the order of globals.
Recording& recording() {
    static Recording state;
    return state;
}

// Clamps at UINT64_MAX, so a huge refused request cannot wrap the total round to a small number
// that would pass a memory bound.
uint64_t saturatingSum(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Runs before the allocation, so refused requests count in allocations and requestedBytes too, but
// not in the live figures.
bool allowAllocation(RecordKind kind, uint64_t bytes) {
    Recording& state = recording();
    ++state.allocations[static_cast<int>(kind)];
    state.requestedBytes = saturatingSum(state.requestedBytes, bytes);
    // Armed with 3, the countdown lets two requests pass (3 to 2, 2 to 1) and refuses the third;
    // it then rests at 0, so later requests pass again.
    if (state.failCountdown > 0 && --state.failCountdown == 0) return false;
    return true;
}

// A host may keep its own values in the fields that are its own; a
// sentinel there that any reader of the record took for a count would make
// it read far outside the record, or answer with the sentinel.
constexpr int64_t kHostFieldSentinel = int64_t{0x5E57} << 32;

// Follows the pointers inside geometry and node-set records, so those inner records must exist
// before the hook is called. The offsets +1 to +5 tell the count fields apart when one leaks into
// an answer.
void fillHostFields(RecordKind kind, const void* record) {
    switch (kind) {
        case RecordKind::MatrixDouble: static_cast<MatrixDouble*>(const_cast<void*>(record))->reserved = kHostFieldSentinel; break;
        case RecordKind::MatrixInt: static_cast<MatrixInt*>(const_cast<void*>(record))->reserved = kHostFieldSentinel; break;
        case RecordKind::FeGeometry: {
            auto* geometry = static_cast<FeGeometry*>(const_cast<void*>(record));
            geometry->reserved = kHostFieldSentinel;
            geometry->nodeCoordinates->reserved = kHostFieldSentinel;
            break;
        }
        case RecordKind::NodeSet: {
            auto* sets = static_cast<NodeSet*>(const_cast<void*>(record));
            sets->setCount = kHostFieldSentinel + 1;
            sets->totalNodeCount = kHostFieldSentinel + 2;
            sets->setNames->nameCount = kHostFieldSentinel + 3;
            sets->setNames->nameCapacity = kHostFieldSentinel + 4;
            break;
        }
        case RecordKind::GeoStiff: static_cast<GeoStiff*>(const_cast<void*>(record))->entryCount = kHostFieldSentinel + 5; break;
        default: break;
    }
}

void allocated(RecordKind kind, const void* record, uint64_t bytes) {
    Recording& state = recording();
    if (state.hostFieldSentinels) fillHostFields(kind, record);
    ++state.live[static_cast<int>(kind)];
    state.liveBytes += bytes;
    state.peakLiveBytes = std::max(state.peakLiveBytes, state.liveBytes);
}

// Needs the same byte count that allocated received: liveBytes is unsigned, and a larger one could
// wrap it.
void freed(RecordKind kind, const void*, uint64_t bytes) {
    Recording& state = recording();
    --state.live[static_cast<int>(kind)];
    state.liveBytes -= bytes;
}

// True means the answer is replaced, even by a null pointer; false leaves the code without a
// replacement. Null marks are checked first and so hide a stored text.
bool errorText(int64_t code, const char** text) {
    Recording& state = recording();
    if (state.nullTexts.count(code)) {
        *text = nullptr;
        return true;
    }
    auto found = state.texts.find(code);
    if (found == state.texts.end()) return false;
    *text = found->second.c_str();
    return true;
}

// Records the call's arguments even when no result is forced, and leaves the entries untouched.
bool convert(int64_t modelType, int64_t entryCount, int64_t* entries, int64_t* result) {
    Recording& state = recording();
    ++state.converterCalls;
    state.converterModelType = modelType;
    state.converterCount = entryCount;
    state.converterEntriesNull = entries == nullptr;
    if (!state.converterForced) return false;
    *result = state.converterResult;
    return true;
}

void message(int32_t level, const char* text) { recording().messages.push_back({level, text}); }

// Installed when the library is loaded, before any test runs.
[[maybe_unused]] const bool kInstalled = [] {
    HostHooks& hooks = hostHooks();
    hooks.allowAllocation = allowAllocation;
    hooks.allocated = allocated;
    hooks.freed = freed;
    hooks.errorText = errorText;
    hooks.convert = convert;
    hooks.message = message;
    return true;
}();

// Recorded messages are not shown on standard error.
void silentSink(int32_t, const char*, void*) {}
[[maybe_unused]] const bool kSilenced = [] {
    zelHostSetMessageSink(silentSink, nullptr);
    return true;
}();

}  // namespace

extern "C" {

// Live counts survive because a record allocated before the reset may be freed after it, which
// would otherwise drive the counts below zero.
ZEL_HOST_API void recordingReset(void) {
    Recording& state = recording();
    std::array<int64_t, static_cast<int>(RecordKind::Count)> live = state.live;
    const uint64_t liveBytes = state.liveBytes;
    state = Recording();
    state.live = live;  // records still alive stay counted
    state.liveBytes = liveBytes;
    state.peakLiveBytes = liveBytes;
}

ZEL_HOST_API int64_t recordingMessageCount(void) { return static_cast<int64_t>(recording().messages.size()); }
ZEL_HOST_API int32_t recordingMessageLevel(int64_t index) { return recording().messages.at(index).level; }
// The pointer belongs to the stored message, so use it before further messages arrive or the list
// is cleared.
ZEL_HOST_API const char* recordingMessageText(int64_t index) { return recording().messages.at(index).text.c_str(); }
ZEL_HOST_API void recordingClearMessages(void) { recording().messages.clear(); }

// A negative kind sums over the kinds; one past the end throws from at().
ZEL_HOST_API int64_t recordingLiveRecords(int32_t kind) {
    if (kind >= 0) return recording().live.at(kind);
    int64_t total = 0;
    for (int64_t count : recording().live) total += count;
    return total;
}

ZEL_HOST_API int64_t recordingAllocations(int32_t kind) {
    if (kind >= 0) return recording().allocations.at(kind);
    int64_t total = 0;
    for (int64_t count : recording().allocations) total += count;
    return total;
}

ZEL_HOST_API uint64_t recordingRequestedBytes(void) { return recording().requestedBytes; }
ZEL_HOST_API uint64_t recordingLiveBytes(void) { return recording().liveBytes; }
ZEL_HOST_API uint64_t recordingPeakLiveBytes(void) { return recording().peakLiveBytes; }
// The peak restarts from the bytes still alive, not from zero, as those records still occupy
// memory.
ZEL_HOST_API void recordingRestartByteCounts(void) {
    recording().requestedBytes = 0;
    recording().peakLiveBytes = recording().liveBytes;
}

// Counts from the next request, whatever its kind; zero or less disarms it.
ZEL_HOST_API void recordingFailAllocation(int64_t n) { recording().failCountdown = n; }
ZEL_HOST_API void recordingSetErrorText(int64_t code, const char* text) {
    // Without this erase an earlier null mark would still win in errorText.
    recording().nullTexts.erase(code);
    recording().texts[code] = text;
}
ZEL_HOST_API void recordingSetErrorTextNull(int64_t code) { recording().nullTexts[code] = true; }
ZEL_HOST_API void recordingSetConverterResult(int64_t result) {
    recording().converterForced = true;
    recording().converterResult = result;
}
// Affects only records allocated while it is on; existing ones keep their fields.
ZEL_HOST_API void recordingSetHostFieldSentinels(int32_t on) { recording().hostFieldSentinels = on != 0; }
ZEL_HOST_API int64_t recordingConverterCalls(void) { return recording().converterCalls; }
ZEL_HOST_API int64_t recordingConverterLastModelType(void) { return recording().converterModelType; }
ZEL_HOST_API int64_t recordingConverterLastCount(void) { return recording().converterCount; }
ZEL_HOST_API int32_t recordingConverterLastEntriesNull(void) { return recording().converterEntriesNull ? 1 : 0; }

}  // extern "C"
