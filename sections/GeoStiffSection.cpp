// Geometric stiffening section: entry count e, then four arrays of e values
// one after another: indexA, indexB, values, indexC.
#include "SectionReader.h"
#include "Items.h"
#include "SlotDirectory.h"

int64_t SectionReader::readGeoStiffCount() {
    locateSection(file, kGeoStiffItem, gates::geoStiff);
    const int64_t entryCount = file.readInt32();
    file.requireAvailable(entryCount, 3 * 4 + 8);
    return entryCount;
}

HostRecord<GeoStiff> SectionReader::readGeoStiff() {
    const int64_t entryCount = readGeoStiffCount();
    HostRecord<GeoStiff> geoStiff = takeAllocated(zelMemGeoStiffAlloc(entryCount));
    file.readInt32Block(entryCount, geoStiff->indexA);
    file.readInt32Block(entryCount, geoStiff->indexB);
    file.readDoubleBlock(entryCount, geoStiff->values);
    file.readInt32Block(entryCount, geoStiff->indexC);
    return geoStiff;
}
