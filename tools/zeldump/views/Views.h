// Turns one request's record into a printable document.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "views/Formats.h"
#include "reading/Library.h"

// What a view produced: the document, or the library's outcome and a reason.
struct View {
    bool ok = false;
    Document document;
    Outcome outcome;
    std::string why;  // when not ok
};

// A stored matrix item larger than 1 MiB whose file bytes are its answer,
// as a source of its rows read from the file; null for any other item.
struct StoredMatrix {
    std::shared_ptr<RowSource> source;
    int64_t rows = 0, cols = 0;
};
StoredMatrix openStoredMatrix(const std::string& path, uint64_t item, bool integer);

View itemView(ZelFile& file, uint64_t item, bool integer, int64_t offset);
View geometryView(ZelFile& file);
View metaDataView(ZelFile& file);
View nodeSetView(ZelFile& file);
View recoveryView(ZelFile& file);
View geoStiffView(ZelFile& file);
