// What a classic file holds, gathered through the library: the basis of the
// summary (text or JSON) and of --check.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "reading/FailedParts.h"
#include "reading/Library.h"

// How a part of the file read.
enum class PartState { Present, Absent, TooOld, Failed, NoSlot, HeaderPlace };

struct Part {
    PartState state = PartState::Absent;
    std::string message;  // the library's messages, for TooOld and Failed
};

struct ItemInfo {
    int item = 0;
    std::string kind;  // "double", "int", or the section the item names
    Part part;
    int64_t rows = 0, columns = 0;
    std::string detail;
};

struct NodeSetInfo {
    std::string name;
    int64_t nodes = 0;
};

struct Summary {
    std::string path;
    bool opened = false;
    std::string openMessage;
    bool headerRead = false;
    int64_t stamp = 0, version = 0;

    Part metaData;
    int64_t modelType = 0;
    std::string title;

    Part geometry;
    int64_t nodeCount = 0, dofCount = 0;
    // Beam models: the geometry request gives the independent nodes, the
    // recovery request the dependent ones.
    int64_t independentNodes = 0, dependentNodes = 0;

    Part cadNodes, cadElements;
    int64_t cadNodeCount = 0, cadLines = 0, cadTriangles = 0, cadQuads = 0;

    Part nodeSets;
    std::vector<NodeSetInfo> sets;
    int64_t nodeSetNodes = 0;  // the record's total: the nodes of all sets

    Part recovery;
    int64_t recoveryNodes = 0, recoveryDofs = 0, recoveryRows = 0, recoveryColumns = 0;

    Part geoStiff;
    int64_t geoStiffEntries = 0;

    std::vector<ItemInfo> items;

    bool isBeam() const { return metaData.state == PartState::Present && modelType == kBeamModelType; }
    // Failed parts (the open included).
    int failures() const;
};

// The parts a summary read, each with the name the reports give it: the
// sections, then the matrix items.
struct NamedPart {
    std::string name;
    const Part* part;
};
std::vector<NamedPart> namedParts(const Summary& summary);
// The parts that failed, the open included, with the library's messages.
FailedParts failedParts(const Summary& summary);

// From the file's index: shapes and counts, and only the small records the
// lines show (metadata, node set names); no matrix is read.
Summary summarise(const std::string& path);
// Through every read of the library, each part read whole: what --check does.
// With the file's index, the parts it shows absent are not asked for.
Summary readWholeFile(const std::string& path, const IndexedFile* index = nullptr);
void printSummary(std::ostream& out, const Summary& summary);
nlohmann::json summaryJson(const Summary& summary);

const char* stateName(PartState state);
// Item numbers whose slots hold the format stamp and the file version.
bool isHeaderItem(int item);
// Items whose data are integers (the CAD lists), and the items the library
// answers with a matrix: shared with the Python package.
using zelclassic::isIntegerItem;
using zelclassic::isMatrixItem;
