#include "reading/Header.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "output/SystemReason.h"

bool readableFile(const std::string& path, std::string& why) {
    // A folder opens for reading on some systems and fails only at the first read.
    std::error_code error;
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
