/*
 * Turns item numbers into section positions in the file. An item maps to a slot, the slot to a
 * 4-byte place in the directory, and the integer there is the section's position, with 0 meaning
 * absent. locateSection runs the whole path after a version check and leaves the stream at the
 * section.
 */
#include "SlotDirectory.h"

#include <array>

#include "ByteStream.h"
#include "Items.h"
#include "ZelClassicError.h"
#include "zelHost.h"

namespace {

// Indexed by item number; 0 marks an item without a slot. Items 1 to 4 use the slot of the same
// number, items 6 to 44 the one before, since item 5 has none.
constexpr std::array<int64_t, 47> kItemSlotTable = {
    0,  1,  2,  3,  4,  0,                   // items 0 to 5
    5,  6,  7,  8,  9,  10, 11, 12,          // items 6 to 13
    13, 14, 15, 16, 17, 18, 19, 20,          // items 14 to 21
    21, 22, 23, 24, 25, 26, 27, 28,          // items 22 to 29
    29, 30, 31, 32, 33, 34, 35, 36,          // items 30 to 37
    37, 38, 39, 40, 41, 42, 43,              // items 38 to 44
    49, 50,                                  // items 45, 46
};

constexpr std::array<int64_t, 5> kFormatStamps = {20010322, 20070612, 20080730, 20100101, 20100727};

}  // namespace

namespace gates {
const VersionGate substructure = {
    20010322,
    "Can not read FE substructure geometry data from Movra 8.x .zel file because file is too old (file "
    "version %lld).\n"};
const VersionGate metaData = {
    20010322, "Can not metadata data from Movra 8.x .zel file because file is too old (file version %lld).\n"};
const VersionGate geoStiff = {
    20010322,
    "Can not read geometric stiffening matrices from Movra 8.x .zel file because file is too old (file version "
    "%lld).\n"};
const VersionGate matrices = {
    20010322,
    "Can not read matrix data from Movra 8.x .zel file because file is too old (file version %lld).\n"};
const VersionGate cad = {
    20070612, "Can not read CAD data from Movra 8.x .zel file because file is too old (file version %lld).\n"};
const VersionGate nodeSets = {
    20080730,
    "Can not read node set data from Movra 8.x .zel file because file is too old (file version %lld).\n"};
const VersionGate recovery = {
    20080730,
    "Can not read displacement recovery data from Movra 8.x .zel file because file is too old (file version "
    "%lld).\n"};
}  // namespace gates

bool isAcceptedFormatStamp(int64_t stamp) {
    for (int64_t accepted : kFormatStamps)
        if (stamp == accepted) return true;
    return false;
}

// The size test comes first because items are unsigned and unchecked: item 47 or above gives 0
// instead of indexing past the table.
int64_t itemSlot(uint64_t item) { return item < kItemSlotTable.size() ? kItemSlotTable[item] : 0; }

// These places correspond to slots 44 and 47, which kItemSlotTable gives to no item, so itemSlot
// cannot lead to them.
int64_t cadSectionPlace(uint64_t item) {
    if (item == kCadCoordinatesItem || item == kCadNodeIdsItem) return kCadNodeSectionPlace;
    if (item == kCadConnectivityItem || item == kCadElementTableItem) return kCadElementSectionPlace;
    return 0;
}

int64_t readDirectoryPlace(ByteStream& stream, int64_t place) { return stream.readDirectoryInt32(place); }

// Seeks and reads just this integer, without going through readDirectoryInt32 and its held
// directory.
int64_t readFormatStamp(ByteStream& stream) {
    stream.seekHeader(kFormatStampPosition);
    return stream.readInt32();
}

// Item 45, for example, has slot 49, read at place 4 * 48 = 192; slot 51 ends exactly at byte 204.
int64_t readSlot(ByteStream& stream, int64_t slot) {
    if (slot < 1 || slot > kSlotCount) return 0;
    return readDirectoryPlace(stream, 4 * (slot - 1));
}

int64_t readFileVersion(ByteStream& stream) { return readDirectoryPlace(stream, kFileVersionPosition); }

// The threshold itself passes: 20080730 against 20080730 gives 0, while 20070612 gives 20070612,
// which the caller prints.
int64_t fileVersionBefore(int64_t version, int64_t threshold) { return version < threshold ? version : 0; }

int64_t passVersionGate(ByteStream& stream, const VersionGate& gate) {
    const int64_t version = readFileVersion(stream);
    // A stored version of 0 is never too old.
    if (const int64_t tooOld = fileVersionBefore(version, gate.threshold))
        throw ZelClassicError(ZEL_ERROR_NOT_AVAILABLE, ZEL_LEVEL_NOTICE,
                              formatText(gate.message, static_cast<long long>(tooOld)));
    return version;
}

int64_t sectionPositionOrZero(ByteStream& stream, uint64_t item) {
    const int64_t slot = itemSlot(item);
    if (slot < 1 || slot > kSlotCount) return 0;
    return readSlot(stream, slot);
}

int64_t sectionPosition(ByteStream& stream, uint64_t item) {
    const int64_t position = sectionPositionOrZero(stream, item);
    if (position == 0) throw ZelClassicError(ZEL_ERROR_NOT_AVAILABLE);
    return position;
}

int64_t sectionPositionAt(ByteStream& stream, int64_t place) {
    const int64_t position = readDirectoryPlace(stream, place);
    if (position == 0) throw ZelClassicError(ZEL_ERROR_NOT_AVAILABLE);
    return position;
}

// The gate goes first, so a file that is too old fails with the gate's message even when the
// item's slot is also empty.
int64_t locateSection(ByteStream& stream, uint64_t item, const VersionGate& gate) {
    const int64_t version = passVersionGate(stream, gate);
    stream.seekSection(sectionPosition(stream, item));
    return version;
}
