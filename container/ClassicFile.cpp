/*
 * Turns a list of paths into an open handle, taking only those that end in .zel. A file is kept
 * open only if its directory stamp is an accepted one; otherwise the stream is closed before the
 * error leaves.
 */
#include "ClassicFile.h"

#include <cstring>
#include <stdexcept>

#include "SlotDirectory.h"
#include "ZelClassicError.h"

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Letter case is ignored, so "A.ZEL" matches; shorter paths return early because length - 4 would
// wrap around.
bool hasClassicSuffix(const char* path) {
    static const char kSuffix[] = ".zel";
    const std::size_t length = std::strlen(path);
    if (length < 4) return false;
    for (std::size_t index = 0; index < 4; ++index)
        if (lowerAscii(path[length - 4 + index]) != kSuffix[index]) return false;
    return true;
}

}  // namespace

void ClassicFile::openWalk(int64_t pathCount, char** paths, std::unique_ptr<ClassicFile>& holder) {
    holder.reset(new ClassicFile());
    for (int64_t index = 0; index < pathCount; ++index) {
        const char* path = paths[index];
        if (!path || !hasClassicSuffix(path)) continue;
        // Claimed before the open, so the entry stays null even when openPath throws.
        paths[index] = nullptr;
        zelMessagePrint(ZEL_LEVEL_OPENING, "Opening Movra 8.x .zel file\n\"%s\"...\n", path);
        holder->openPath(path);
    }
}

void ClassicFile::openPath(const char* path) {
    file.close();
    if (!file.open(path)) throw std::runtime_error("File cannot be opened for reading.");
    int64_t stamp = 0;
    try {
        stamp = readDirectoryPlace(file, kFormatStampPosition);
    } catch (...) {
        file.close();
        throw;
    }
    if (!isAcceptedFormatStamp(stamp)) {
        file.close();
        throw std::runtime_error("File is not a valid Movra 8.x classic .zel file.");
    }
}
