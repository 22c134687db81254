/*
 * Routes each read of an open file to one of two sources: the stored sections, or beam, which
 * makes its answer from those same sections. The geometry, recovery and matrix reads load the
 * metadata first, because the choice between the two rests on isBeamModel. Metadata, stiffening
 * entries and node sets come straight from the sections. After beginRequest reports a change, both
 * sources start again from nothing.
 */
#include "ClassicFile.h"

#include <cstring>

#include "Items.h"
#include "zelHost.h"

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool hasClassicSuffix(const char* path) {
    static const char kSuffix[] = ".zel";
    const std::size_t length = std::strlen(path);
    // Keeps the unsigned length - 4 below from wrapping. For "a.ZEL" the length is 5, so positions
    // 1 to 4 are compared and match.
    if (length < 4) return false;
    for (std::size_t index = 0; index < 4; ++index)
        if (lowerAscii(path[length - 4 + index]) != kSuffix[index]) return false;
    return true;
}

}  // namespace

void ClassicFile::openWalk(int64_t pathCount, char** paths, std::unique_ptr<ClassicFile>& holder) {
    // The caller's holder owns the handle before a path is opened, so it has an owner even if
    // openPath throws.
    holder.reset(new ClassicFile());
    for (int64_t index = 0; index < pathCount; ++index) {
        const char* path = paths[index];
        if (!path || !hasClassicSuffix(path)) continue;
        // Claimed before the open, so the entry is null even when openPath fails.
        paths[index] = nullptr;
        zelMessagePrint(ZEL_LEVEL_OPENING, "Opening Movra 8.x .zel file\n\"%s\"...\n", path);
        holder->sections.openPath(path);
    }
}

bool ClassicFile::beginRequest() {
    if (!sections.file.beginRequest()) return false;
    // Rewritten in place: nothing read from the old bytes may answer for the
    // new ones.
    beam = BeamModel();
    sections.dropCaches();
    return true;
}

HostRecord<FeGeometry> ClassicFile::readFeGeometry() {
    sections.loadMetaData();
    if (sections.isBeamModel()) return beam.readClassGeometry(sections, kIndependentNode);
    return sections.readStoredFeGeometry();
}

HostRecord<MetaData> ClassicFile::readMetaData() { return sections.readMetaData(); }

HostRecord<GeoStiff> ClassicFile::readGeoStiff() { return sections.readGeoStiff(); }

HostRecord<MatrixDouble> ClassicFile::readMatrixDouble(uint64_t item, int64_t offset) {
    sections.loadMetaData();
    if (sections.isBeamModel()) {
        // A nonzero offset goes to the reduction whatever the item is, so the coordinates item
        // reaches its own branch only at offset 0.
        if (item == kReducedMassItem || item == kReducedStiffnessItem || offset != 0)
            return beam.readReducedMatrix(sections, item, offset);
        if (item == kCadCoordinatesItem) return beam.readBeamCoordinates(sections);
    }
    return sections.readStoredMatrixDouble(item, offset);
}

HostRecord<MatrixInt> ClassicFile::readMatrixInt(uint64_t item) {
    sections.loadMetaData();
    if (sections.isBeamModel() && item == kCadNodeIdsItem) return beam.readBeamNodeNumbers(sections);
    return sections.readStoredMatrixInt(item);
}

HostRecord<NodeSet> ClassicFile::readNodeSet() { return sections.readNodeSet(); }

RecoveryData ClassicFile::readRecoveryData() {
    sections.loadMetaData();
    if (sections.isBeamModel()) return beam.readBeamRecovery(sections);
    return sections.readStoredRecovery();
}
