// Metadata section: six integers, the model code, three more integers in
// files of version 0 or from 20100101 on, then an 81-byte title.
#include <cstring>

#include "SectionReader.h"
#include "Items.h"
#include "SlotDirectory.h"

namespace {

constexpr int64_t kExtendedLayoutVersion = 20100101;
constexpr std::size_t kStoredTitleLength = 81;

int64_t translateModelCode(int64_t modelCode) {
    switch (modelCode) {
        case 1: return 5;
        case 3: return 8;
        case 4: return 6;
        case 5: return 4;
        case 7: return kBeamModelType;
        case 8: return 7;
        default: return 2;
    }
}

}  // namespace

void SectionReader::loadMetaData() {
    if (metaData) return;
    const int64_t version = locateSection(file, kMetaDataItem, gates::metaData);
    int64_t leading[7];
    file.readInt32Block(7, leading);
    HostRecord<MetaData> block = allocateMetaData();
    block->modelType = translateModelCode(leading[6]);
    if (version == 0 || version >= kExtendedLayoutVersion) {
        int64_t dropped[3];
        file.readInt32Block(3, dropped);
    }
    // A section that ends inside the title leaves the rest of it zero.
    std::memset(block->title, 0, sizeof block->title);
    file.readUpTo(block->title, kStoredTitleLength);
    metaData = std::move(block);
}

HostRecord<MetaData> SectionReader::readMetaData() {
    loadMetaData();
    HostRecord<MetaData> copy = allocateMetaData();
    std::memcpy(copy.get(), metaData.get(), sizeof(MetaData));
    return copy;
}
