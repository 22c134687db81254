// The recording host: the real host library's records and texts behind seams
// that record every message, count live records, fail a chosen allocation,
// replace error texts and the converter's result. Tests link it in place of
// the real host library; it carries the same name.
#pragma once

#include <stdint.h>

#include "zelHost.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Record kinds, as counted by recordingLiveRecords. */
#define RECORDING_FE_GEOMETRY 0
#define RECORDING_META_DATA 1
#define RECORDING_MATRIX_DOUBLE 2
#define RECORDING_MATRIX_INT 3
#define RECORDING_NODE_SET 4
#define RECORDING_GEO_STIFF 5
#define RECORDING_ALL_KINDS (-1)

ZEL_HOST_API void recordingReset(void);
ZEL_HOST_API int64_t recordingMessageCount(void);
ZEL_HOST_API int32_t recordingMessageLevel(int64_t index);
ZEL_HOST_API const char* recordingMessageText(int64_t index);
ZEL_HOST_API void recordingClearMessages(void);
ZEL_HOST_API int64_t recordingLiveRecords(int32_t kind);
/* Allocation requests since the reset, failed ones included. */
ZEL_HOST_API int64_t recordingAllocations(int32_t kind);
/* Bytes of every block requested since the reset or restart (refused ones
 * too, saturating), of the blocks alive now, and the most alive at once. */
ZEL_HOST_API uint64_t recordingRequestedBytes(void);
ZEL_HOST_API uint64_t recordingLiveBytes(void);
ZEL_HOST_API uint64_t recordingPeakLiveBytes(void);
ZEL_HOST_API void recordingRestartByteCounts(void);
/* The n-th allocation request from now (1 = the next) returns null; 0: none. */
ZEL_HOST_API void recordingFailAllocation(int64_t n);
ZEL_HOST_API void recordingSetErrorText(int64_t code, const char* text);
ZEL_HOST_API void recordingSetErrorTextNull(int64_t code);
/* The converter returns this result without converting anything. */
ZEL_HOST_API void recordingSetConverterResult(int64_t result);
/* From now on every record is handed out with the host's own fields (the
 * counts of NodeSet, NameList and GeoStiff, the reserved fields) holding
 * sentinels, as a host that keeps its own values there would; 0: zeros. */
ZEL_HOST_API void recordingSetHostFieldSentinels(int32_t on);
ZEL_HOST_API int64_t recordingConverterCalls(void);
ZEL_HOST_API int64_t recordingConverterLastModelType(void);
ZEL_HOST_API int64_t recordingConverterLastCount(void);
ZEL_HOST_API int32_t recordingConverterLastEntriesNull(void);

#ifdef __cplusplus
}

#include <string>
#include <vector>

struct RecordedMessage {
    int32_t level;
    std::string text;
    bool operator==(const RecordedMessage& other) const { return level == other.level && text == other.text; }
};

// Whether a failure (level 6) was recorded since the messages were cleared.
inline bool recordedFailure() {
    for (int64_t index = 0; index < recordingMessageCount(); ++index)
        if (recordingMessageLevel(index) == ZEL_LEVEL_FAILURE) return true;
    return false;
}

inline std::vector<RecordedMessage> recordedMessages() {
    std::vector<RecordedMessage> messages;
    for (int64_t index = 0; index < recordingMessageCount(); ++index)
        messages.push_back({recordingMessageLevel(index), recordingMessageText(index)});
    return messages;
}
#endif
