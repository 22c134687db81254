// The format stamp and the file version. The library checks the stamp at open
// and gates sections on the version but reports neither, so the inspector
// reads these two integers of the directory itself.
#pragma once

#include <cstdint>
#include <string>

struct Header {
    int64_t stamp = 0;
    int64_t version = 0;
};

// False when the file is shorter than the directory places.
bool readHeader(const std::string& path, Header& header);
