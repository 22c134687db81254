/*
 * Opens a file and leaves the stream open only when its format stamp can be read and is accepted;
 * also empties the section caches.
 */
#include "SectionReader.h"

#include <stdexcept>

#include "Items.h"
#include "SlotDirectory.h"

void SectionReader::openPath(const char* path) {
    file.close();
    if (!file.open(path)) throw std::runtime_error("File cannot be opened for reading.");
    int64_t stamp = 0;
    try {
        stamp = readFormatStamp(file);
    } catch (...) {
        file.close();
        throw;
    }
    if (!isAcceptedFormatStamp(stamp)) {
        file.close();
        throw std::runtime_error("File is not a valid Movra 8.x classic .zel file.");
    }
}

// Reads through metaData, so that cache must be loaded first, and loaded again after dropCaches.
bool SectionReader::isBeamModel() const { return modelType() == kBeamModelType; }

void SectionReader::dropCaches() {
    cadConnectivity.clear();
    cadElementTable.clear();
    cadNodeCoordinates.clear();
    cadNodeIds.clear();
    substructure.reset();
    metaData.reset();
}
