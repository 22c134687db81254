// The format stamp and the file version. The reader checks the stamp at open
// and gates sections on the version but hands out neither, so the front ends
// read these two integers of the directory themselves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zelclassic {

struct FileHeader {
    int64_t stamp = 0;
    int64_t version = 0;
};

namespace detail {
inline bool readBigEndianInt32(std::FILE* file, long place, int64_t& value) {
    unsigned char bytes[4];
    if (std::fseek(file, place, SEEK_SET) != 0 || std::fread(bytes, 1, 4, file) != 4) return false;
    const uint32_t bits = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    value = static_cast<int32_t>(bits);
    return true;
}
}  // namespace detail

// False when the file cannot be read or is shorter than the two places;
// a place it does not reach stays 0.
inline bool readFileHeader(const std::string& path, FileHeader& header) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    const bool ok =
        detail::readBigEndianInt32(file, 28, header.stamp) && detail::readBigEndianInt32(file, 56, header.version);
    std::fclose(file);
    return ok;
}

}  // namespace zelclassic
