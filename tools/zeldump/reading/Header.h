// Whether a path names a file that can be read at all, with the system's
// reason if not. (The stamp and version come from <zelClassic/FileHeader.h>.)
#pragma once

#include <string>

// False, with the system's reason ("No such file or directory", "Is a
// directory", ...), when the path is not a file that can be opened for reading.
bool readableFile(const std::string& path, std::string& why);
