/*
 * Reads two integers at fixed places of a file and finds out whether a path can be read at all.
 * The two functions open and close the file on their own and share no state.
 */
#include "Header.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "SystemReason.h"

namespace {

bool readInt(std::FILE* file, long place, int64_t& value) {
    unsigned char bytes[4];
    if (std::fseek(file, place, SEEK_SET) != 0 || std::fread(bytes, 1, 4, file) != 4) return false;
    // Highest byte first: 0, 0, 2, 1 gives 513. The int32_t step below keeps the sign, so FF FF FF
    // FE becomes -2 and not 4294967294.
    const uint32_t bits = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    value = static_cast<int32_t>(bits);
    return true;
}

}  // namespace

bool readHeader(const std::string& path, Header& header) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    // If the second read fails, stamp is already set, so header counts only when the result is
    // true.
    const bool ok = readInt(file, 28, header.stamp) && readInt(file, 56, header.version);
    std::fclose(file);
    return ok;
}

bool readableFile(const std::string& path, std::string& why) {
    // A folder opens for reading on some systems and fails only at the first read.
    std::error_code error;
    // If this query itself fails it answers false, and fopen below then supplies the reason.
    if (std::filesystem::is_directory(path, error)) {
        why = systemReason(EISDIR);
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        why = systemReason(errno);
        return false;
    }
    std::fclose(file);
    return true;
}
