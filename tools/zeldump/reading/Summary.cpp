/*
 * Gathers what one classic file holds into a Summary and writes it as aligned text or JSON. The
 * gathering has two routes: summarise takes states and counts from the file's index, while
 * readWholeFile asks the reader for each part, and both fill the same fields so that one pair of
 * writers serves them. Either way the metadata comes first, since the beam test depends on it,
 * then the sections, then the list of items 0 to 46, which copies the section parts. Outcomes of
 * the reader and entries of the index are both turned into a Part, and the failure counts and
 * reports work from those states alone.
 */
#include "reading/Summary.h"

#include <algorithm>
#include <iomanip>
#include <optional>
#include <ostream>
#include <sstream>

#include "text/FileText.h"

#include "reading/Header.h"
#include "reading/Mesh.h"
#include "zelSink.h"

namespace {

// Tests run from success downwards: an outcome that answers to both tooOld and failed is taken as
// TooOld, and one that answers to none of the three is Absent.
Part partOf(const Outcome& outcome) {
    Part part;
    if (outcome.ok()) part.state = PartState::Present;
    else if (outcome.tooOld()) part.state = PartState::TooOld;
    else if (outcome.failed()) part.state = PartState::Failed;
    else part.state = PartState::Absent;
    // Only these two states carry a message, so an empty message elsewhere means there is nothing
    // to report, and partJson leaves the key out.
    if (part.state == PartState::TooOld || part.state == PartState::Failed) part.message = outcome.text();
    return part;
}

// Rows come first: 12 rows and 6 columns give "12 x 6".
std::string shape(int64_t rows, int64_t columns) { return std::to_string(rows) + " x " + std::to_string(columns); }

// What the summary says of a part that is not there.
std::string stateText(const Part& part) {
    // The switch has no default, so a compiler can warn when a new PartState lacks its text; the
    // return after it serves only values outside the enum.
    switch (part.state) {
        case PartState::Present: return "";
        case PartState::Absent: return "absent";
        // The state looks at the file and the text at the part: a file too old for a part is a
        // part too new for the file. stateName words it the same way.
        case PartState::TooOld: return "too new for this file: " + part.message;
        case PartState::Failed: return "FAILED: " + part.message;
        case PartState::NoSlot: return "no slot";
        case PartState::HeaderPlace: return "header place";
    }
    return "";
}

// The number is shown for every type, and only the beam type gets words after it.
std::string modelTypeText(int64_t type) {
    return std::to_string(type) + (type == kBeamModelType ? " (beam model, Trabex)" : "");
}

// Names the items that stand for a whole section rather than a matrix. placeItem assigns the
// result to a std::string, which must not be given null, so an item that isMatrixItem turns down
// needs a case here unless placeItem handles it earlier.
const char* itemSection(int item) {
    switch (item) {
        case 1: return "FE substructure";
        case 4: return "geometric stiffening";
        case 8: return "metadata";
        case 45: return "recovery data";
        case 46: return "node sets";
        default: return nullptr;
    }
}

// The same mapping for an entry of the index, which can also say that an item has no slot or lies
// in the header. A state not named here becomes Absent.
Part partOf(const ZelIndexItem& entry) {
    Part part;
    switch (entry.state) {
        case ZEL_INDEX_PRESENT: part.state = PartState::Present; break;
        case ZEL_INDEX_TOO_OLD: part.state = PartState::TooOld; break;
        case ZEL_INDEX_FAILED: part.state = PartState::Failed; break;
        case ZEL_INDEX_NO_SLOT: part.state = PartState::NoSlot; break;
        case ZEL_INDEX_HEADER_PLACE: part.state = PartState::HeaderPlace; break;
        default: part.state = PartState::Absent; break;
    }
    if (part.state == PartState::TooOld || part.state == PartState::Failed) part.message = entry.message;
    return part;
}

// In a beam model some items hold something else than their number suggests, and the detail says
// so. It must run after the part's state and item number are set, because an item that is not
// Present gets no detail.
void describeBeamItem(ItemInfo& info, bool beam) {
    if (!beam || info.part.state != PartState::Present) return;
    if (info.item == 2 || info.item == 3) info.detail = "reduced to the independent nodes";
    if (info.item == 26) info.detail = "pattern matrix";
    if (info.item == 20) info.detail = "dependent node coordinates, then the CAD nodes";
    if (info.item == 22) info.detail = "dependent node numbers, then the CAD nodes";
}

// Adds to the CAD counts of the summary, so it is to be called once per summary. Call it after
// cadElements has been set from the read: a list that was read but does not decode turns the part
// from Present to Failed, with the decoder's reason as its message.
void countCells(const MatrixInt& connectivity, Summary& s) {
    std::vector<Cell> cells;
    std::string why;
    if (!zelclassic::decodeCadConnectivity(connectivity, cells, why)) {
        s.cadElements.state = PartState::Failed;
        s.cadElements.message = why;
    }
    // A cell that is neither a line nor a triangle counts as a quad, so a new cell type would land
    // there unless it gets its own branch.
    for (const Cell& cell : cells) {
        if (cell.type == ZEL_ELEMENT_LINE) ++s.cadLines;
        else if (cell.type == ZEL_ELEMENT_TRIANGLE) ++s.cadTriangles;
        else ++s.cadQuads;
    }
}

// The items of other sections share their parts; items 0, 5, 9 and 16 hold
// none of their own.
bool placeItem(ItemInfo& info, const Summary& s) {
    // Returns true when the item is settled here and false when it is a matrix whose state and
    // shape the caller must still fill in. Section parts are copied, not referenced, so they must
    // all be final before the item loop starts. Items without a slot and header items leave kind
    // empty, which keeps "kind" out of their JSON.
    const int item = info.item;
    if (item == 0 || item == 5) {
        info.part.state = PartState::NoSlot;
    } else if (isHeaderItem(item)) {
        info.part.state = PartState::HeaderPlace;
        info.detail = item == 9 ? "the slot holds the format stamp" : "the slot holds the file version";
    } else if (!isMatrixItem(item)) {
        info.kind = itemSection(item);
        switch (item) {
            case 1: info.part = s.geometry; break;
            case 4: info.part = s.geoStiff; break;
            case 8: info.part = s.metaData; break;
            case 45: info.part = s.recovery; break;
            default: info.part = s.nodeSets; break;
        }
    } else {
        return false;
    }
    return true;
}

// What the file's index shows of a part that does not read: absent, too old
// or failing, with the reader's messages (the index's tests hold it to the
// reader's answer, message for message), so that its request is spared.
// Empty for a part that reads, or without an index.
std::optional<Part> unreadPart(const IndexedFile* index, int item) {
    // An empty answer means "ask the reader", so a missing index and a readable part take the same
    // path in the callers.
    if (!index) return std::nullopt;
    const ZelIndexItem entry = index->item(item);
    if (entry.state == ZEL_INDEX_PRESENT) return std::nullopt;
    return partOf(entry);
}

// The kind is set even when the read is spared, so the item keeps its type in the JSON whether or
// not it could be read.
void readMatrixItem(ZelFile& file, ItemInfo& info, bool beam, const IndexedFile* index) {
    if (std::optional<Part> unread = unreadPart(index, info.item)) {
        info.kind = isIntegerItem(info.item) ? "int" : "double";
        info.part = *unread;
    } else if (isIntegerItem(info.item)) {
        info.kind = "int";
        Result<MatrixInt> m = file.matrixInt(static_cast<uint64_t>(info.item));
        info.part = partOf(m.outcome);
        // The comma keeps both assignments under the one condition; without a record the shape
        // stays 0 x 0.
        if (m.record) info.rows = m.record->rowCount, info.columns = m.record->columnCount;
    } else {
        info.kind = "double";
        Result<MatrixDouble> m = file.matrixDouble(static_cast<uint64_t>(info.item));
        info.part = partOf(m.outcome);
        if (m.record) info.rows = m.record->rowCount, info.columns = m.record->columnCount;
    }
    // Comes last because the detail depends on the state that the branches above have set.
    describeBeamItem(info, beam);
}

}  // namespace

bool isHeaderItem(int item) { return item == 9 || item == 16; }

// These words are the "state" values of the JSON output, so changing one changes what its readers
// see.
const char* stateName(PartState state) {
    switch (state) {
        case PartState::Present: return "present";
        case PartState::Absent: return "absent";
        case PartState::TooOld: return "too-new-for-file";
        case PartState::Failed: return "failed";
        case PartState::NoSlot: return "no-slot";
        case PartState::HeaderPlace: return "header-place";
    }
    return "";
}

// The result points into the summary it was given: that summary must outlive the list, and its
// items must not grow or move meanwhile. Never pass a temporary and keep the list.
std::vector<NamedPart> namedParts(const Summary& s) {
    std::vector<NamedPart> parts = {{"metadata", &s.metaData},     {"FE substructure", &s.geometry},
                                    {"CAD nodes", &s.cadNodes},    {"CAD elements", &s.cadElements},
                                    {"node sets", &s.nodeSets},    {"recovery data", &s.recovery},
                                    {"geometric stiffening", &s.geoStiff}};
    // Section items are left out because their parts are copies of the ones above; listing them
    // would count one failed section twice.
    for (const ItemInfo& info : s.items)
        if (isMatrixItem(info.item)) parts.push_back({"item " + std::to_string(info.item), &info.part});
    return parts;
}

// For a file that did not open, the parts still have their default state, Absent, so the open is
// the one entry.
FailedParts failedParts(const Summary& s) {
    FailedParts failed;
    if (!s.opened) failed.add("file", s.openMessage);
    for (const NamedPart& named : namedParts(s))
        if (named.part->state == PartState::Failed) failed.add(named.name, named.part->message);
    return failed;
}

// Absent and TooOld parts are not failures. The count uses the same list as failedParts, so the
// two agree: a failed open gives 1 here and one entry there.
int Summary::failures() const {
    if (!opened) return 1;
    const std::vector<NamedPart> parts = namedParts(*this);
    return static_cast<int>(
        std::count_if(parts.begin(), parts.end(), [](const NamedPart& p) { return p.part->state == PartState::Failed; }));
}

namespace {

// The summary of a path before any part is read: its stamp and version.
Summary headed(const std::string& path) {
    Summary s;
    s.path = path;
    zelclassic::FileHeader header;
    // The header is read apart from the library's open, so stamp and version can be shown even for
    // a file that does not open. The writers look at headerRead before they use either.
    s.headerRead = zelclassic::readFileHeader(path, header);
    s.stamp = header.stamp;
    s.version = header.version;
    return s;
}

// The model type and title, through the reader.
void readMetaData(Summary& s, ZelFile& file) {
    MetaDataResult meta = file.metaData();
    s.metaData = partOf(meta.outcome);
    // Without a good read the model type stays 0 and the title empty, and isBeam answers false
    // because it also asks for a Present state.
    if (meta.outcome.ok()) {
        s.modelType = meta.block.modelType;
        s.title = zelText::fieldText(meta.block.title);
    }
}

// Whether the index or the reader opened the file; the summary keeps why not.
template <class Opener>
bool opened(Summary& s, const Opener& file) {
    // A template because it needs no more than isOpen() and opening().text(), which both kinds of
    // opener offer.
    s.opened = file.isOpen();
    if (!s.opened) s.openMessage = file.opening().text();
    return s.opened;
}

}  // namespace

Summary summarise(const std::string& path) {
    Summary s = headed(path);

    IndexedFile index(path);
    // An unopened file returns with its path, header and message alone; its item list stays empty.
    if (!opened(s, index)) return s;
    // The title comes from the reader, the one record a line shows whole.
    ZelFile file(path);
    readMetaData(s, file);
    // Valid only after readMetaData, which sets both values that isBeam looks at.
    const bool beam = s.isBeam();

    const ZelIndexItem geometry = index.item(1);
    s.geometry = partOf(geometry);
    s.nodeCount = geometry.nodeCount;
    s.dofCount = geometry.dofCount;
    const ZelIndexItem recovery = index.item(45);
    s.recovery = partOf(recovery);
    s.recoveryNodes = recovery.nodeCount;
    s.recoveryDofs = recovery.dofCount;
    s.recoveryRows = recovery.rowCount;
    s.recoveryColumns = recovery.columnCount;
    // The general counts are kept as well: dependentNodes is needed below to split item 22, so
    // recovery has to be handled before the CAD nodes.
    if (beam) {
        s.independentNodes = s.nodeCount;
        s.dependentNodes = s.recoveryNodes;
    }
    const ZelIndexItem nodeSets = index.item(46);
    s.nodeSets = partOf(nodeSets);
    s.nodeSetNodes = nodeSets.nodeCount;
    NodeSetInfo set;
    // The index itself ends the loop by answering false for the first k past its sets. The one
    // NodeSetInfo is filled again each turn and copied into the list.
    for (int64_t k = 0; index.nodeSet(k, set.name, set.nodes); ++k) s.sets.push_back(set);
    const ZelIndexItem geoStiff = index.item(4);
    s.geoStiff = partOf(geoStiff);
    s.geoStiffEntries = geoStiff.entryCount;

    const ZelIndexItem connectivity = index.item(19);
    s.cadElements = partOf(connectivity);
    if (s.cadElements.state == PartState::Present) {
        const ZelIndexFile about = index.file();
        if (about.cadElementsCounted) {
            s.cadLines = about.cadLineCount;
            s.cadTriangles = about.cadTriangleCount;
            s.cadQuads = about.cadQuadCount;
        } else {
            // A stored list of element codes: its cells are known only from
            // its values.
            Result<MatrixInt> stored = file.matrixInt(19);
            // The state now comes from the actual read instead of the index, and countCells may
            // still turn it to Failed.
            s.cadElements = partOf(stored.outcome);
            if (stored.record) countCells(*stored.record, s);
        }
    }
    const ZelIndexItem cadNumbers = index.item(22);
    s.cadNodes = partOf(cadNumbers);
    // A beam model's item 22 lists the dependent nodes before the CAD nodes, so they are taken
    // off: 130 rows with 30 dependent nodes leave 100 CAD nodes.
    if (s.cadNodes.state == PartState::Present) s.cadNodeCount = cadNumbers.rowCount - (beam ? s.dependentNodes : 0);

    // One entry per number, in order, so an item's number is also its position in s.items.
    for (int item = 0; item <= 46; ++item) {
        ItemInfo info;
        info.item = item;
        if (!placeItem(info, s)) {
            const ZelIndexItem entry = index.item(item);
            info.kind = isIntegerItem(item) ? "int" : "double";
            info.part = partOf(entry);
            // A shape is taken only from a Present entry; otherwise it stays 0 x 0.
            if (info.part.state == PartState::Present) info.rows = entry.rowCount, info.columns = entry.columnCount;
            describeBeamItem(info, beam);
        }
        s.items.push_back(info);
    }
    return s;
}

// Follows the same order as summarise and fills the same fields, so a field added to one needs its
// counterpart in the other. With a null index each part is requested from the reader.
Summary readWholeFile(const std::string& path, const IndexedFile* index) {
    Summary s = headed(path);

    ZelFile file(path);
    if (!opened(s, file)) return s;

    readMetaData(s, file);
    const bool beam = s.isBeam();

    // Each record is freed as soon as its counts are taken, so that a check
    // holds one record at a time.
    if (std::optional<Part> unread = unreadPart(index, 1)) {
        // A spared part takes its state and messages from the index, and its counts keep their
        // zeros.
        s.geometry = *unread;
    } else {
        Result<FeGeometry> geometry = file.geometry();
        s.geometry = partOf(geometry.outcome);
        if (geometry.record) {
            s.nodeCount = geometry.record->nodeCount;
            s.dofCount = geometry.record->dofCount;
        }
    }
    if (std::optional<Part> unread = unreadPart(index, 45)) {
        s.recovery = *unread;
    } else {
        RecoveryResult recovery = file.recovery();
        s.recovery = partOf(recovery.outcome);
        // Recovery consists of two records, and its counts are taken only when both are there.
        if (recovery.geometry && recovery.matrix) {
            s.recoveryNodes = recovery.geometry->nodeCount;
            s.recoveryDofs = recovery.geometry->dofCount;
            s.recoveryRows = recovery.matrix->rowCount;
            s.recoveryColumns = recovery.matrix->columnCount;
        }
    }
    if (beam) {
        s.independentNodes = s.nodeCount;
        s.dependentNodes = s.recoveryNodes;
    }

    if (std::optional<Part> unread = unreadPart(index, 46)) {
        s.nodeSets = *unread;
    } else {
        Result<NodeSet> nodeSets = file.nodeSets();
        s.nodeSets = partOf(nodeSets.outcome);
        if (nodeSets.record) {
            s.nodeSetNodes = nodeSets.record->totalNodeCount;
            for (int64_t k = 0; k < nodeSets.record->setCount; ++k)
                s.sets.push_back({nodeSetName(*nodeSets.record, k), nodeSets.record->setNodeCounts[k]});
        }
    }
    if (std::optional<Part> unread = unreadPart(index, 4)) {
        s.geoStiff = *unread;
    } else {
        Result<GeoStiff> geoStiff = file.geoStiff();
        s.geoStiff = partOf(geoStiff.outcome);
        if (geoStiff.record) s.geoStiffEntries = geoStiff.record->entryCount;
    }
    if (std::optional<Part> unread = unreadPart(index, 19)) {
        s.cadElements = *unread;
    } else {
        Result<MatrixInt> connectivity = file.matrixInt(19);
        s.cadElements = partOf(connectivity.outcome);
        // Runs after the state is set, since a list that fails to decode must overwrite it.
        if (connectivity.record) countCells(*connectivity.record, s);
    }
    if (std::optional<Part> unread = unreadPart(index, 22)) {
        s.cadNodes = *unread;
    } else {
        Result<MatrixInt> cadNumbers = file.matrixInt(22);
        s.cadNodes = partOf(cadNumbers.outcome);
        if (cadNumbers.record) s.cadNodeCount = cadNumbers.record->rowCount - (beam ? s.dependentNodes : 0);
    }

    for (int item = 0; item <= 46; ++item) {
        ItemInfo info;
        info.item = item;
        // Only matrix items are read here; the sections reuse the parts gathered above.
        if (!placeItem(info, s)) readMatrixItem(file, info, beam, index);
        s.items.push_back(info);
    }
    return s;
}

namespace {

// A beam model tells its two kinds of node apart, and its DOF count belongs to the reduced set, so
// the line says so.
std::string geometryText(const Summary& s) {
    if (s.geometry.state != PartState::Present) return stateText(s.geometry);
    if (s.isBeam())
        return std::to_string(s.independentNodes) + " independent nodes, " + std::to_string(s.dependentNodes) +
               " dependent nodes; " + std::to_string(s.dofCount) + " DOFs after the reduction";
    return std::to_string(s.nodeCount) + " nodes, " + std::to_string(s.dofCount) + " DOFs";
}

// Nodes and elements are separate items and can fail separately, so each half gives its own count
// or state, as in "100 nodes; elements absent".
std::string cadText(const Summary& s) {
    std::string text;
    text += s.cadNodes.state == PartState::Present ? std::to_string(s.cadNodeCount) + " nodes"
                                                     : "nodes " + stateText(s.cadNodes);
    text += "; ";
    if (s.cadElements.state == PartState::Present)
        text += std::to_string(s.cadLines + s.cadTriangles + s.cadQuads) + " elements: " + std::to_string(s.cadLines) +
                " lines, " + std::to_string(s.cadTriangles) + " triangles, " + std::to_string(s.cadQuads) + " quads";
    else
        text += "elements " + stateText(s.cadElements);
    return text;
}

std::string recoveryText(const Summary& s) {
    if (s.recovery.state != PartState::Present) return stateText(s.recovery);
    return std::to_string(s.recoveryNodes) + (s.recoveryNodes == 1 ? " node, " : " nodes, ") + std::to_string(s.recoveryDofs) + " DOFs, matrix " +
           shape(s.recoveryRows, s.recoveryColumns);
}

// Only exactly 1 takes the singular: 0 gives "0 nodes".
std::string counted(int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string nodeSetText(const Summary& s) {
    if (s.nodeSets.state != PartState::Present) return stateText(s.nodeSets);
    return counted(static_cast<int64_t>(s.sets.size()), "set", "sets") + ", " +
           counted(s.nodeSetNodes, "node", "nodes") + " in all";
}

std::string geoStiffText(const Summary& s) {
    if (s.geoStiff.state != PartState::Present) return stateText(s.geoStiff);
    return counted(s.geoStiffEntries, "entry", "entries");
}

// Meant for Present items. Sections have no rows and columns of their own in ItemInfo, so they
// borrow the text of their summary line; a matrix shows its shape and, after two blanks, its
// detail, as in "6 x 6  pattern matrix".
std::string itemShape(const ItemInfo& info, const Summary& s) {
    switch (info.item) {
        case 1: return geometryText(s);
        case 45: return recoveryText(s);
        // The metadata line shows the quoted title, or the model type when the title is empty.
        case 8: return s.title.empty() ? "model type " + modelTypeText(s.modelType) : "\"" + s.title + "\"";
        case 4: return geoStiffText(s);
        case 46: return nodeSetText(s);
        default: return shape(info.rows, info.columns) + (info.detail.empty() ? "" : "  " + info.detail);
    }
}

std::string numberList(const std::vector<int>& numbers) {
    std::string text;
    for (int n : numbers) text += (text.empty() ? "" : " ") + std::to_string(n);
    return text;
}

// Text that comes from the file or the library goes through unicodeText first, because nlohmann's
// dump throws on a string that is not valid UTF-8.
nlohmann::json partJson(const Part& part) {
    nlohmann::json j;
    j["state"] = stateName(part.state);
    if (!part.message.empty()) j["message"] = zelText::unicodeText(part.message);
    return j;
}

}  // namespace

void printSummary(std::ostream& out, const Summary& s) {
    // Padding alone leaves two blanks after a key of 20 characters, such as "Geometric
    // stiffening". From 21 characters on, two blanks are added, so a key of 30 still stands clear
    // of its value.
    const int w = 22;
    auto line = [&](const std::string& key, const std::string& value) {
        // A long set name still leaves a gap before its value.
        out << std::left << std::setw(w) << key << (static_cast<int>(key.size()) + 1 < w ? "" : "  ") << value << '\n';
    };
    line("File", s.path);
    if (s.headerRead) {
        line("Format stamp", std::to_string(s.stamp));
        line("File version", std::to_string(s.version));
    }
    if (!s.opened) {
        line("Open", "FAILED: " + s.openMessage);
        return;
    }
    line("Model type", s.metaData.state == PartState::Present ? modelTypeText(s.modelType) : stateText(s.metaData));
    if (s.metaData.state == PartState::Present) line("Title", s.title);
    out << '\n';
    line("FE substructure", geometryText(s));
    line("CAD mesh", cadText(s));
    line("Node sets", nodeSetText(s));
    // The list is empty unless the node sets were read, so the loop needs no check of its own.
    for (const NodeSetInfo& set : s.sets)
        line("  " + (set.name.empty() ? std::string("(no name)") : set.name), counted(set.nodes, "node", "nodes"));
    line("Recovery data", recoveryText(s));
    line("Geometric stiffening", geoStiffText(s));
    out << '\n' << "Items held by the file\n";
    std::vector<int> absent, noSlot;
    std::vector<std::string> unreadable;
    // One pass prints the readable items at once and sorts the others into lists, which are
    // printed after it by group.
    for (const ItemInfo& info : s.items) {
        switch (info.part.state) {
            case PartState::Present:
                out << "  " << std::right << std::setw(2) << info.item << "  " << std::left << std::setw(22) << info.kind
                    << itemShape(info, s) << '\n';
                break;
            case PartState::Absent: absent.push_back(info.item); break;
            case PartState::NoSlot: noSlot.push_back(info.item); break;
            // Header items are skipped because the closing line about slots names them in fixed
            // words.
            case PartState::HeaderPlace: break;
            case PartState::TooOld:
            case PartState::Failed:
                unreadable.push_back("  " + std::to_string(info.item) + "  " + stateText(info.part));
                break;
        }
    }
    if (!unreadable.empty()) {
        out << "Items that do not read\n";
        for (const std::string& text : unreadable) out << text << '\n';
    }
    out << "Absent items          " << (absent.empty() ? "none" : numberList(absent)) << '\n';
    out << "Items without a slot  " << numberList(noSlot) << "; 9 and 16 name the stamp and version places\n";
    const int failed = s.failures();
    out << '\n' << (failed == 0 ? "Every part read." : std::to_string(failed) + " part(s) failed to read.") << '\n';
}

// Each section carries its state, and its counts are added only when that state is Present. A
// reader of the JSON can thus tell a true 0 from a part that was not read.
nlohmann::json summaryJson(const Summary& s) {
    nlohmann::json j;
    j["file"] = zelText::unicodeText(s.path);
    if (s.headerRead) {
        j["formatStamp"] = s.stamp;
        j["fileVersion"] = s.version;
    }
    j["opened"] = s.opened;
    if (!s.opened) {
        j["openMessage"] = zelText::unicodeText(s.openMessage);
        // The key is written on this early return too, where it is 1, so "failures" can be relied
        // on in either form.
        j["failures"] = s.failures();
        return j;
    }
    j["metadata"] = partJson(s.metaData);
    if (s.metaData.state == PartState::Present) {
        j["modelType"] = s.modelType;
        j["beamModel"] = s.isBeam();
        j["title"] = zelText::unicodeText(s.title);
    }
    nlohmann::json fe = partJson(s.geometry);
    if (s.geometry.state == PartState::Present) {
        // For a beam model nodeCount covers the independent nodes alone, so the total is the sum:
        // 40 independent and 60 dependent nodes give 100.
        fe["nodes"] = s.isBeam() ? s.independentNodes + s.dependentNodes : s.nodeCount;
        fe["dofs"] = s.dofCount;
        if (s.isBeam()) {
            fe["independentNodes"] = s.independentNodes;
            fe["dependentNodes"] = s.dependentNodes;
        }
    }
    j["feSubstructure"] = fe;
    nlohmann::json cad;
    cad["nodes"] = partJson(s.cadNodes);
    if (s.cadNodes.state == PartState::Present) cad["nodes"]["count"] = s.cadNodeCount;
    cad["elements"] = partJson(s.cadElements);
    if (s.cadElements.state == PartState::Present) {
        cad["elements"]["lines"] = s.cadLines;
        cad["elements"]["triangles"] = s.cadTriangles;
        cad["elements"]["quads"] = s.cadQuads;
    }
    j["cadMesh"] = cad;
    nlohmann::json sets = partJson(s.nodeSets);
    if (s.nodeSets.state == PartState::Present) {
        sets["count"] = s.sets.size();
        sets["totalNodes"] = s.nodeSetNodes;
        // Starts as an explicit array, so a file with no sets shows [] instead of null.
        sets["sets"] = nlohmann::json::array();
        // nlohmann turns a list of pairs that each begin with a string into an object, so each set
        // becomes one object with "name" and "nodes".
        for (const NodeSetInfo& set : s.sets) sets["sets"].push_back({{"name", zelText::unicodeText(set.name)}, {"nodes", set.nodes}});
    }
    j["nodeSets"] = sets;
    nlohmann::json rec = partJson(s.recovery);
    if (s.recovery.state == PartState::Present) {
        rec["nodes"] = s.recoveryNodes;
        rec["dofs"] = s.recoveryDofs;
        // Two plain numbers in braces become an array, rows first.
        rec["matrix"] = {s.recoveryRows, s.recoveryColumns};
    }
    j["recoveryData"] = rec;
    nlohmann::json geo = partJson(s.geoStiff);
    if (s.geoStiff.state == PartState::Present) geo["entries"] = s.geoStiffEntries;
    j["geometricStiffening"] = geo;
    nlohmann::json items = nlohmann::json::array();
    for (const ItemInfo& info : s.items) {
        nlohmann::json item = partJson(info.part);
        item["item"] = info.item;
        if (!info.kind.empty()) item["kind"] = info.kind;
        // The test on kind keeps out the section items, whose rows and columns were never filled
        // and would show as [0, 0].
        if (info.part.state == PartState::Present && (info.kind == "double" || info.kind == "int"))
            item["shape"] = {info.rows, info.columns};
        if (!info.detail.empty()) item["detail"] = zelText::unicodeText(info.detail);
        items.push_back(item);
    }
    j["items"] = items;
    j["failures"] = s.failures();
    return j;
}
