// The fuzz input: byte 0 is a program length L, bytes 1..L the read program,
// the rest the classic file. L = 0, or an input too short for its program,
// runs the default program over the bytes after byte 0.
//
// A program step is three bytes: the read, the item, the offset. The item and
// offset bytes are only used by the reads that take them. Most item bytes
// name items 0 to 46; the rest name items beyond the table, some of them with
// an item of the table in their low 32 bits. The offset byte's top three bits
// choose a kind of position, its low five bits one of that kind. Shared by
// the target and the seed writer, which builds programs with encodeItem and
// encodeOffset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace program {

enum class Read : uint8_t { FeMetadata, FeGeometry, GeoStiff, NodeSet, RecoveryData, MatrixDouble, MatrixInt };
constexpr int kReadKinds = 7;
constexpr std::size_t kStepBytes = 3;

struct Request {
    Read read;
    uint64_t item;   // matrix reads only
    int64_t offset;  // double matrix reads only
    bool operator<(const Request& other) const {
        if (read != other.read) return read < other.read;
        if (item != other.item) return item < other.item;
        return offset < other.offset;
    }
};

constexpr uint64_t kTableItems = 47;
constexpr unsigned kFirstOutsideByte = 192;
constexpr unsigned kFirstAliasByte = 224;
constexpr uint64_t kOutsideItems[32] = {
    47, 48, 49, 50, 51, 52, 53, 63, 64, 100, 127, 128, 255, 256, 1000, 65535,
    65536, 0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu, uint64_t(1) << 32, (uint64_t(1) << 32) + 1,
    uint64_t(1) << 48, (uint64_t(1) << 63) - 1, uint64_t(1) << 63, (uint64_t(1) << 63) + 3, (uint64_t(1) << 63) + 46,
    ~uint64_t(0) - 46, ~uint64_t(0) - 2, ~uint64_t(0) - 1, ~uint64_t(0)};

// 0..191: an item of the table; 192..223: one past it; 224..255: k << 32
// plus an item of the table, for a reader that keeps only 32 bits.
inline uint64_t decodeItem(uint8_t byte) {
    if (byte < kFirstOutsideByte) return byte % kTableItems;
    if (byte < kFirstAliasByte) return kOutsideItems[byte - kFirstOutsideByte];
    return (uint64_t(byte - kFirstAliasByte + 1) << 32) | (byte % kTableItems);
}

// Offset kinds (top three bits).
enum OffsetKind : uint8_t {
    kZero = 0,        // 0 and 1: the item's own section
    kSmall = 2,       // low bits 1..31; 0 stands for 204, the end of the directory
    kSlotLow = 3,     // the position held in slot low + 1 (slots 1..32)
    kSlotHigh = 4,    // the position held in slot low + 20 (slots 20..51)
    kFraction = 5,    // low / 32 of the file's length, on a 4-byte boundary
    kEnd = 6,         // near the end: low < 16 from 64 bytes before it, else past it
    kFar = 7,         // low < 16 negative, else huge
};

constexpr int64_t kNegativeOffsets[16] = {
    -1, -2, -4, -8, -204, -65536, -(int64_t(1) << 31), -(int64_t(1) << 32), -(int64_t(1) << 40),
    -(int64_t(1) << 62), std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min() + 1, -3, -7,
    -1000, 0 /* minus the file's length */};
constexpr int64_t kHugeOffsets[16] = {
    (int64_t(1) << 31) - 1, int64_t(1) << 31, (int64_t(1) << 32) - 1, int64_t(1) << 32, (int64_t(1) << 32) + 204,
    int64_t(1) << 33, int64_t(1) << 40, int64_t(1) << 48, int64_t(1) << 62, std::numeric_limits<int64_t>::max(),
    std::numeric_limits<int64_t>::max() - 3, std::numeric_limits<int64_t>::max() - 7, int64_t(0x7fffffff00000000),
    1000000000000, int64_t(1) << 52, std::numeric_limits<int64_t>::max() - 204};

// The directory integer at 4 * (slot - 1), signed as the reader widens it;
// a file too short for it gives the slot number itself.
inline int64_t slotValue(const uint8_t* file, std::size_t fileSize, unsigned slot) {
    const std::size_t place = 4 * (std::size_t(slot) - 1);
    if (place + 4 > fileSize) return slot;
    const uint32_t bits = (uint32_t(file[place]) << 24) | (uint32_t(file[place + 1]) << 16) |
                          (uint32_t(file[place + 2]) << 8) | uint32_t(file[place + 3]);
    return static_cast<int32_t>(bits);
}

inline int64_t decodeOffset(uint8_t byte, const uint8_t* file, std::size_t fileSize) {
    const unsigned kind = byte >> 5;
    const unsigned low = byte & 31u;
    const int64_t length = static_cast<int64_t>(fileSize);
    switch (kind) {
        case kSmall: return low == 0 ? 204 : low;
        case kSlotLow: return slotValue(file, fileSize, low + 1);
        case kSlotHigh: return slotValue(file, fileSize, low + 20);
        case kFraction: return length * low / 32 / 4 * 4;
        case kEnd: return low < 16 ? length - 64 + 4 * low : length + (int64_t(1) << (low - 16)) - 1;
        case kFar:
            if (low < 15) return kNegativeOffsets[low];
            if (low == 15) return -length;
            return kHugeOffsets[low - 16];
        default: return 0;
    }
}

inline uint8_t encodeOffset(OffsetKind kind, unsigned low) { return static_cast<uint8_t>((kind << 5) | (low & 31u)); }

// A step that reads the item as it is named by the byte (see decodeItem).
inline void addStep(std::vector<uint8_t>& steps, Read read, uint8_t itemByte = 0, uint8_t offsetByte = 0) {
    steps.push_back(static_cast<uint8_t>(read));
    steps.push_back(itemByte);
    steps.push_back(offsetByte);
}

// The requests of a program of length bytes; a last step cut short reads
// its missing bytes as zeros.
inline std::vector<Request> decodeProgram(const uint8_t* steps, std::size_t length, const uint8_t* file,
                                          std::size_t fileSize) {
    std::vector<Request> requests;
    for (std::size_t at = 0; at < length; at += kStepBytes) {
        uint8_t step[kStepBytes] = {0, 0, 0};
        for (std::size_t index = 0; index < kStepBytes && at + index < length; ++index) step[index] = steps[at + index];
        Request request{static_cast<Read>(step[0] % kReadKinds), 0, 0};
        if (request.read == Read::MatrixDouble || request.read == Read::MatrixInt) request.item = decodeItem(step[1]);
        if (request.read == Read::MatrixDouble) request.offset = decodeOffset(step[2], file, fileSize);
        requests.push_back(request);
    }
    return requests;
}

// Every read once: the five single reads, both matrix reads of items 0 to
// 47, and a double matrix at an explicit offset; the target runs it twice.
inline std::vector<Request> defaultProgram() {
    std::vector<Request> requests = {{Read::FeMetadata, 0, 0}, {Read::FeGeometry, 0, 0}, {Read::GeoStiff, 0, 0},
                                     {Read::NodeSet, 0, 0}, {Read::RecoveryData, 0, 0}};
    for (uint64_t item = 0; item <= 47; ++item) {
        requests.push_back({Read::MatrixDouble, item, 0});
        requests.push_back({Read::MatrixInt, item, 0});
    }
    requests.push_back({Read::MatrixDouble, 99, 204});
    return requests;
}

}  // namespace program
