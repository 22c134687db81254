// The format stamp and the file version. The library checks the stamp at open
// and gates sections on the version but reports neither, so the inspector
// reads these two integers of the directory itself. Before that, whether the
// path names a file that can be read at all, with the system's reason if not.
#pragma once

#include <cstdint>
#include <string>

struct Header {
    int64_t stamp = 0;
    int64_t version = 0;
};

// False when the file is shorter than the directory places.
bool readHeader(const std::string& path, Header& header);

// False, with the system's reason ("No such file or directory", "Is a
// directory", ...), when the path is not a file that can be opened for reading.
bool readableFile(const std::string& path, std::string& why);
