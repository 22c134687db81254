/*
 * Builds host integers and doubles from big-endian bytes by shifting, so the result doesn't depend
 * on the host's byte order or the pointer's alignment.
 */
#pragma once

#include <cstdint>
#include <cstring>

// The file is big-endian throughout: most significant byte first.

inline uint32_t loadBigEndian32(const unsigned char* bytes) {
    // Widened before the shift: a byte of 0x80 or more, promoted to int, would overflow at 24.
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
           uint32_t(bytes[3]);
}

inline uint64_t loadBigEndian64(const unsigned char* bytes) {
    return (uint64_t(loadBigEndian32(bytes)) << 32) | uint64_t(loadBigEndian32(bytes + 4));
}

inline int32_t decodeInt32(const unsigned char* bytes) {
    return static_cast<int32_t>(loadBigEndian32(bytes));
}

inline double decodeDouble(const unsigned char* bytes) {
    const uint64_t bits = loadBigEndian64(bytes);
    double value;
    // Copies the bit pattern; a pointer cast would break the aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
