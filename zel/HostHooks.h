#pragma once

#include <cstdint>

// Internal seams of the host library, used by the recording host that the
// tests link instead of the real one. The real library leaves them empty.
enum class RecordKind { FeGeometry, MetaData, MatrixDouble, MatrixInt, NodeSet, GeoStiff, Count };

struct HostHooks {
    // Asked before each block is obtained, with its size in bytes (the most
    // a uint64_t holds when the counts overflow); false makes it fail.
    bool (*allowAllocation)(RecordKind kind, uint64_t bytes) = nullptr;
    void (*allocated)(RecordKind kind, const void* record, uint64_t bytes) = nullptr;
    void (*freed)(RecordKind kind, const void* record, uint64_t bytes) = nullptr;
    // Returns true and sets text (which may be null) to replace the text.
    bool (*errorText)(int64_t code, const char** text) = nullptr;
    // Returns true and sets result to replace the conversion's result.
    bool (*convert)(int64_t modelType, int64_t entryCount, int64_t* entries, int64_t* result) = nullptr;
    // Receives messages before the sink.
    void (*message)(int32_t level, const char* text) = nullptr;
};

HostHooks& hostHooks();
