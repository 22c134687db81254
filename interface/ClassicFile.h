#pragma once

#include <cstdint>
#include <memory>

#include "BeamModel.h"
#include "HostRecord.h"
#include "SectionReader.h"
#include "zelHost.h"

// The handle a host holds: the file's sections and, for beam models, what
// beam/ makes of them. The read operations of the exports sit here, above
// both, and send beam models' requests to beam/; the sections know nothing
// of beam models.
struct ClassicFile {
    // Creates the handle in the holder and opens every ".zel" path of the list,
    // claiming each (its entry becomes null).
    static void openWalk(int64_t pathCount, char** paths, std::unique_ptr<ClassicFile>& holder);

    HostRecord<FeGeometry> readFeGeometry();
    HostRecord<MetaData> readMetaData();
    HostRecord<GeoStiff> readGeoStiff();
    HostRecord<MatrixDouble> readMatrixDouble(uint64_t item, int64_t offset);
    HostRecord<MatrixInt> readMatrixInt(uint64_t item);
    HostRecord<NodeSet> readNodeSet();
    RecoveryData readRecoveryData();

    bool isOpen() const { return sections.file.isOpen(); }
    // Each request reads the file's bytes anew; the directory and the caches
    // are kept between requests only while the file is the one they were
    // read from. Returns true when the file was found changed and all that
    // was made of it dropped.
    bool beginRequest();

    // The beam model goes first: it is released after the sections' caches.
    BeamModel beam;
    SectionReader sections;
};
