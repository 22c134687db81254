#pragma once

#include <cstdint>

class ByteStream;

// The file starts with 51 big-endian integers; slot s lies at 4 * (s - 1).
inline constexpr int64_t kSlotCount = 51;
inline constexpr int64_t kFormatStampPosition = 28;
inline constexpr int64_t kFileVersionPosition = 56;
inline constexpr int64_t kCadNodeSectionPlace = 172;
inline constexpr int64_t kCadElementSectionPlace = 184;

bool isAcceptedFormatStamp(int64_t stamp);

// Directory slot of a caller's item number, 0 when the item has none.
int64_t itemSlot(uint64_t item);
// The directory place of the CAD section whose lists answer the item when
// the file has it; 0 for the items the CAD lists never answer.
int64_t cadSectionPlace(uint64_t item);

// A section's version gate: files whose version is not 0 and below the
// threshold are too old for the section.
struct VersionGate {
    int64_t threshold;
    const char* message;  // level-5 note, one %lld: the file version
};

namespace gates {
extern const VersionGate substructure;
extern const VersionGate metaData;
extern const VersionGate geoStiff;
extern const VersionGate matrices;
extern const VersionGate cad;
extern const VersionGate nodeSets;
extern const VersionGate recovery;
}  // namespace gates

// The integer at a fixed place of the directory, from the directory the
// stream holds once it has been read.
int64_t readDirectoryPlace(ByteStream& stream, int64_t place);
// The stamp alone, as the open reads it.
int64_t readFormatStamp(ByteStream& stream);
// Slot s for s in 1..51, otherwise 0 without touching the stream.
int64_t readSlot(ByteStream& stream, int64_t slot);
int64_t readFileVersion(ByteStream& stream);
// The file version when it is below the threshold (too old), else 0.
int64_t fileVersionBefore(int64_t version, int64_t threshold);
// Prints the gate's note and throws -3 when the file is too old; returns the
// file version otherwise.
int64_t passVersionGate(ByteStream& stream, const VersionGate& gate);
// Position of the item's section from the directory: -3 when the item has no
// slot or its slot holds 0.
int64_t sectionPosition(ByteStream& stream, uint64_t item);
// The same, 0 for an item without a slot or whose slot holds 0.
int64_t sectionPositionOrZero(ByteStream& stream, uint64_t item);
// Position held at a fixed directory place: -3 when it is 0.
int64_t sectionPositionAt(ByteStream& stream, int64_t place);
// Version gate, slot lookup and seek: the stream stands at the section.
// Returns the file version.
int64_t locateSection(ByteStream& stream, uint64_t item, const VersionGate& gate);
