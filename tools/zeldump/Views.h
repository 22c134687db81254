// Turns one request's record into a printable document.
#pragma once

#include <cstdint>
#include <string>

#include "Formats.h"
#include "Library.h"

// What a view produced: the document, or the library's outcome and a reason.
struct View {
    bool ok = false;
    Document document;
    Outcome outcome;
    std::string why;  // when not ok
};

View itemView(ZelFile& file, uint64_t item, bool integer, int64_t offset);
View geometryView(ZelFile& file);
View metaDataView(ZelFile& file);
View nodeSetView(ZelFile& file);
View recoveryView(ZelFile& file);
View geoStiffView(ZelFile& file);
