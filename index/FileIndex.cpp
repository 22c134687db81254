#include "FileIndex.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>

#include "GuardedCall.h"
#include "Items.h"
#include "SlotDirectory.h"
#include "ZelClassicError.h"

namespace {

// A message as printed, on one line: its line feeds become spaces.
void appendLine(std::string& lines, const std::string& message) {
    // Trailing line feeds are cut before the inner ones are replaced, so "a\nb\n" becomes "a b"
    // with no space at its end.
    std::string line = message;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    std::replace(line.begin(), line.end(), '\n', ' ');
    if (!lines.empty()) lines += '\n';
    lines += line;
}

// What the guarded call prints for a failure, message by message.
std::string failureLines(const char* text, const std::string& note) {
    // The note comes before the formatted text. With no note and a null or empty text the result
    // is empty, a case describe has to fill in itself.
    std::string lines;
    if (!note.empty()) appendLine(lines, note);
    if (text && *text) appendLine(lines, formatText(kFailureFormat, "reading", text));
    return lines;
}

int64_t matrixBytes(int64_t rows, int64_t columns) {
    // The 32 bytes are the four fields of the matrix record; each row adds one 8-byte row pointer
    // and 8 bytes per value. A 2 x 3 matrix takes 32 + 8 * 2 * 4 = 96. Integers count 8 bytes too,
    // since the answer holds them as int64_t. Negative counts are taken as 0.
    return 32 + 8 * std::max<int64_t>(rows, 0) * (1 + std::max<int64_t>(columns, 0));
}

// The record, its name list with one buffer a set, the node counts and the
// node numbers.
int64_t nodeSetBytes(int64_t sets, int64_t nodes) {
    return 64 + std::max<int64_t>(sets, 0) * (ZEL_NAME_CAPACITY + 16) + 8 * std::max<int64_t>(nodes, 0);
}

int64_t geometryBytes(int64_t nodes, int64_t dofs) {
    // 56 is the seven 8-byte fields of FeGeometry. After the coordinates come one id per node and
    // two map entries per dof: 2 nodes and 12 dofs give 56 + 96 + 16 + 192 = 360.
    return 56 + matrixBytes(nodes, 3) + 8 * std::max<int64_t>(nodes, 0) + 16 * std::max<int64_t>(dofs, 0);
}

bool isIntegerItem(uint64_t item) {
    return item == kCadConnectivityItem || item == kCadElementTableItem || item == kCadNodeIdsItem;
}

// Kinds without a gate of their own share the matrix gate. describeAll asks while plain matrices
// still have ZEL_INDEX_MATRIX, before describeMatrix narrows the kind.
const VersionGate& gateOf(int32_t kind) {
    switch (kind) {
        case ZEL_INDEX_SUBSTRUCTURE: return gates::substructure;
        case ZEL_INDEX_GEO_STIFF: return gates::geoStiff;
        case ZEL_INDEX_METADATA: return gates::metaData;
        case ZEL_INDEX_RECOVERY: return gates::recovery;
        case ZEL_INDEX_NODE_SETS: return gates::nodeSets;
        default: return gates::matrices;
    }
}

constexpr const char* kFileChangedText =
    "The file has been rewritten since its index was read; open the index again.";

}  // namespace

FileIndex::FileIndex(const char* path) {
    // A failure to open leaves the constructor as an exception, while a part that does not read
    // afterwards only marks its entry.
    handle_.sections.openPath(path);
    describeAll();
}

template <class Describe>
void FileIndex::describe(ZelIndexItem& entry, Describe&& body) {
    // The message is kept outside the entry, so it survives the reset below.
    std::string& message = messages_[static_cast<std::size_t>(entry.item)];
    try {
        // On true the entry stays as the body filled it. On false or on a caught exception control
        // goes on to the reset at the end.
        if (body()) {
            entry.state = ZEL_INDEX_PRESENT;
            return;
        }
        entry.state = ZEL_INDEX_ABSENT;
    } catch (const ZelClassicError& error) {
        if (error.code == ZEL_ERROR_NOT_AVAILABLE) {
            // The same code has two meanings, told apart by the note: without one the item is just
            // absent, with one it counts as too old and the note becomes its message.
            entry.state = error.note.empty() ? ZEL_INDEX_ABSENT : ZEL_INDEX_TOO_OLD;
            if (!error.note.empty()) appendLine(message, error.note);
        } else {
            entry.state = ZEL_INDEX_FAILED;
            message = failureLines(error.what(), error.note);
        }
    } catch (const std::exception& error) {
        entry.state = ZEL_INDEX_FAILED;
        message = failureLines(error.what() ? error.what() : "", "");
        // An exception with an empty text would leave a failed entry without a message, so the
        // format is then printed with an empty text.
        if (message.empty()) message = formatText(kFailureFormat, "reading", "");
    }
    // Nothing of a part that does not read is handed out.
    const ZelIndexItem kept = entry;
    // A body may have set positions, counts or sizes before it threw; these go back to zero. Only
    // the item number, state, kind and minimum version are carried over.
    entry = ZelIndexItem{};
    entry.item = kept.item;
    entry.state = kept.state;
    entry.kind = kept.kind;
    entry.minimumVersion = kept.minimumVersion;
}

template <class Describe>
void FileIndex::describeAfterMetaData(ZelIndexItem& entry, Describe&& body) {
    // The reader loads the metadata before anything else of these items, and
    // meets its failure again on every request: so does the entry, without
    // trying it again.
    const ZelIndexItem& metaData = entries_[kMetaDataItem];
    if (metaData.state == ZEL_INDEX_PRESENT) return describe(entry, body);
    entry.state = metaData.state;
    messages_[static_cast<std::size_t>(entry.item)] = messages_[kMetaDataItem];
}

void FileIndex::describeAll() {
    SectionReader& sections = handle_.sections;
    try {
        file_.formatStamp = readDirectoryPlace(sections.file, kFormatStampPosition);
        file_.fileVersion = readFileVersion(sections.file);
    } catch (const ZelClassicError&) {
        // A file too short for its version: every section read says so.
    }
    for (uint64_t item = 0; item < entries_.size(); ++item) {
        ZelIndexItem& entry = entries_[item];
        entry.item = static_cast<int64_t>(item);
        entry.kind = ZEL_INDEX_MATRIX;
        switch (item) {
            case 0:
            case 5: entry.kind = ZEL_INDEX_NONE; entry.state = ZEL_INDEX_NO_SLOT; continue;
            case 9:
            case 16: entry.kind = ZEL_INDEX_NONE; entry.state = ZEL_INDEX_HEADER_PLACE; continue;
            case kSubstructureItem: entry.kind = ZEL_INDEX_SUBSTRUCTURE; break;
            case kGeoStiffItem: entry.kind = ZEL_INDEX_GEO_STIFF; break;
            case kMetaDataItem: entry.kind = ZEL_INDEX_METADATA; break;
            case kRecoveryItem: entry.kind = ZEL_INDEX_RECOVERY; break;
            case kNodeSetItem: entry.kind = ZEL_INDEX_NODE_SETS; break;
            default: break;
        }
        entry.minimumVersion = gateOf(entry.kind).threshold;
    }

    describe(entries_[kMetaDataItem], [&] {
        sections.loadMetaData();
        entries_[kMetaDataItem].answerBytes = sizeof(MetaData);
        entries_[kMetaDataItem].sectionPosition = readSlot(sections.file, itemSlot(kMetaDataItem));
        file_.modelType = sections.modelType();
        file_.beamModel = sections.isBeamModel() ? 1 : 0;
        return true;
    });

    describeAfterMetaData(entries_[kSubstructureItem], [&] {
        ZelIndexItem& entry = entries_[kSubstructureItem];
        sections.loadMetaData();
        if (sections.isBeamModel()) {
            entry.computed = 1;
            entry.nodeCount = handle_.beam.classNodeCount(sections, kIndependentNode);
            entry.dofCount = 6 * entry.nodeCount;
        } else {
            const SubstructureCounts counts = sections.readSubstructureCounts();
            sections.requireSubstructureBytes(counts);
            entry.nodeCount = counts.nodeCount;
            entry.dofCount = counts.dofCount;
        }
        entry.answerBytes = geometryBytes(entry.nodeCount, entry.dofCount);
        return true;
    });

    describeAfterMetaData(entries_[kRecoveryItem], [&] {
        ZelIndexItem& entry = entries_[kRecoveryItem];
        sections.loadMetaData();
        if (sections.isBeamModel()) {
            // Built from the substructure and the pattern matrix: the
            // recovery section and its gate play no part.
            entry.minimumVersion = std::max(gates::substructure.threshold, gates::matrices.threshold);
            const AnswerShape shape = handle_.beam.beamRecoveryShape(sections);
            entry.computed = 1;
            entry.nodeCount = shape.rowCount / 6;
            entry.dofCount = shape.rowCount;
            entry.rowCount = shape.rowCount;
            entry.columnCount = shape.columnCount;
        } else {
            const RecoveryCounts counts = sections.readRecoveryCounts();
            entry.nodeCount = counts.nodeCount;
            entry.dofCount = counts.dofCount;
            entry.rowCount = counts.matrix.rowCount;
            entry.columnCount = counts.matrix.columnCount;
            entry.valuesPosition = counts.matrix.valuesPosition;
            entry.valueBytes = 8;
        }
        entry.answerBytes = geometryBytes(entry.nodeCount, entry.dofCount) +
                            matrixBytes(entry.rowCount, entry.columnCount);
        return true;
    });

    describe(entries_[kGeoStiffItem], [&] {
        ZelIndexItem& entry = entries_[kGeoStiffItem];
        entry.entryCount = sections.readGeoStiffCount();
        entry.answerBytes = 40 + 32 * entry.entryCount;
        return true;
    });

    // Node sets are read whole: their names are what a listing shows, and
    // their checks lie all along the section.
    describe(entries_[kNodeSetItem], [&] {
        ZelIndexItem& entry = entries_[kNodeSetItem];
        // The counts come from the section: the record's count fields are
        // the host's, which may keep anything there.
        NodeSetCounts counts;
        HostRecord<NodeSet> sets = sections.readNodeSet(counts);
        entry.entryCount = counts.setCount;
        entry.nodeCount = counts.totalNodeCount;
        entry.answerBytes = nodeSetBytes(counts.setCount, counts.totalNodeCount);
        entry.sectionPosition = sectionPositionOrZero(sections.file, kNodeSetItem);
        std::vector<NodeSetEntry> names;
        for (int64_t set = 0; set < counts.setCount; ++set) {
            const char* name = sets->setNames->names[set];
            names.push_back({std::string(name, std::find(name, name + ZEL_NAME_CAPACITY, '\0')),
                             sets->setNodeCounts[set]});
        }
        nodeSets_.swap(names);
        return true;
    });

    for (uint64_t item = 0; item < entries_.size(); ++item) {
        ZelIndexItem& entry = entries_[item];
        if (entry.kind == ZEL_INDEX_MATRIX) describeAfterMetaData(entry, [&] { return describeMatrix(entry); });
    }

    for (const ZelIndexItem& entry : entries_)
        if (entry.state == ZEL_INDEX_PRESENT)
            file_.largestAnswerBytes = std::max(file_.largestAnswerBytes, entry.answerBytes);
}

// As readMatrixDouble and readMatrixInt of the handle, up to the values;
// false for an absent item.
bool FileIndex::describeMatrix(ZelIndexItem& entry) {
    SectionReader& sections = handle_.sections;
    BeamModel& beam = handle_.beam;
    const uint64_t item = static_cast<uint64_t>(entry.item);
    // Items the CAD lists answer pass the CAD sections' gate as well, which
    // is the later one; set before any read that may refuse.
    // A directory too short for the place fails on the reads that follow,
    // in the reader's order.
    int64_t cadSection = 0;
    if (const int64_t cadPlace = cadSectionPlace(item)) {
        try {
            cadSection = readDirectoryPlace(sections.file, cadPlace);
        } catch (const ZelClassicError&) {
        }
    }
    if (cadSection != 0) entry.minimumVersion = gates::cad.threshold;
    sections.loadMetaData();
    const bool beamModel = sections.isBeamModel();
    StoredMatrixShape stored;
    AnswerShape answer;
    bool storedAnswer = false;
    if (isIntegerItem(item)) {
        entry.kind = ZEL_INDEX_INT;
        if (beamModel && item == kCadNodeIdsItem) {
            answer = beam.beamNodeNumbersShape(sections);
        } else if (const MatrixSource source = sections.findStoredMatrixInt(item, stored);
                   source != MatrixSource::CadList) {
            if (source == MatrixSource::Absent) return false;
            answer = {stored.rowCount, stored.columnCount};
            storedAnswer = true;
        } else if (item == kCadNodeIdsItem) {
            answer = {sections.readCadNodeCount(), 1};
        } else {
            const CadElementCounts counts = sections.countCadElements();
            answer = {item == kCadElementTableItem ? counts.recordedCount() : counts.connectivityLength, 1};
            file_.cadElementsCounted = 1;
            file_.cadLineCount = counts.lineCount;
            file_.cadTriangleCount = counts.triangleCount;
            file_.cadQuadCount = counts.quadCount;
        }
        // Stored element codes go through the host's conversion, which only
        // their values can pass or fail: that item is read whole.
        if (storedAnswer && item == kCadConnectivityItem) {
            handle_.readMatrixInt(item);
            storedAnswer = false;
        }
    } else {
        // The format fixes the coordinates and, in beam models, the matrices it
        // reduces and the pattern; any other matrix is the caller's to name.
        if (item == kCadCoordinatesItem ||
            (beamModel && (item == kReducedMassItem || item == kReducedStiffnessItem || item == kPatternMatrixItem)))
            entry.kind = ZEL_INDEX_DOUBLE;
        if (beamModel && (item == kReducedMassItem || item == kReducedStiffnessItem)) {
            sections.locateStoredMatrixDouble(item, 0, stored);
            const int64_t order = beam.reducedOrder(sections, stored);
            answer = {order, order};
        } else if (beamModel && item == kCadCoordinatesItem) {
            answer = beam.beamCoordinatesShape(sections);
        } else if (const MatrixSource source = sections.findStoredMatrixDouble(item, 0, stored);
                   source != MatrixSource::CadList) {
            if (source == MatrixSource::Absent) return false;
            answer = {stored.rowCount, stored.columnCount};
            storedAnswer = true;
        } else {
            answer = {sections.readCadNodeCount(), 3};
        }
    }
    entry.rowCount = answer.rowCount;
    entry.columnCount = answer.columnCount;
    entry.computed = storedAnswer ? 0 : 1;
    entry.answerBytes = matrixBytes(answer.rowCount, answer.columnCount);
    entry.sectionPosition = answerSectionPosition(item, beamModel, cadSection);
    if (storedAnswer) {
        entry.valuesPosition = stored.valuesPosition;
        entry.valueBytes = entry.kind == ZEL_INDEX_INT ? 4 : 8;
    }
    return true;
}

// The one section the answer comes from: the stored section, or the CAD
// section whose list answers; 0 when the answer is built from several (the
// beam model's coordinates and node numbers). Only a position that was read
// as such is handed out, never a slot's raw value.
int64_t FileIndex::answerSectionPosition(uint64_t item, bool beamModel, int64_t cadSection) {
    if (beamModel && (item == kCadCoordinatesItem || item == kCadNodeIdsItem)) return 0;
    const int64_t position = cadSection != 0 ? cadSection : sectionPositionOrZero(handle_.sections.file, item);
    return position > 0 ? position : 0;
}

int64_t FileIndex::columnCountOf(uint64_t item) const {
    // The range check is needed here because readRows calls this before storedMatrix has checked
    // the item.
    return item < entries_.size() ? entries_[item].columnCount : 0;
}

const ZelIndexItem& FileIndex::storedMatrix(uint64_t item, int32_t valueBytes, int64_t firstRow, int64_t rowCount) {
    if (item >= entries_.size()) throw ZelClassicError(ZEL_ERROR_NOT_AVAILABLE);
    const ZelIndexItem& entry = entries_[item];
    if (entry.state != ZEL_INDEX_PRESENT || entry.computed || entry.valueBytes != valueBytes ||
        entry.kind == ZEL_INDEX_RECOVERY)
        throw ZelClassicError(ZEL_ERROR_NOT_AVAILABLE);
    // Comparing with the rows that are left avoids a sum that could overflow. Of 10 rows, 3 from
    // row 8 are refused since only 2 are left; 0 from row 10 pass.
    if (firstRow < 0 || rowCount < 0 || firstRow > entry.rowCount || rowCount > entry.rowCount - firstRow)
        throw std::out_of_range("The rows asked for lie outside the matrix.");
    return entry;
}

void FileIndex::readRows(uint64_t item, int64_t firstRow, int64_t rowCount, double* values) {
    readColumns(item, firstRow, rowCount, 0, columnCountOf(item), values);
}

void FileIndex::readRows(uint64_t item, int64_t firstRow, int64_t rowCount, int64_t* values) {
    readColumns(item, firstRow, rowCount, 0, columnCountOf(item), values);
}

// The stored values of a block, by the destination's value type.
static void readRunsAt(ByteStream& stream, int64_t position, int64_t rows, int64_t stride, int64_t count,
                       double* values) {
    stream.readDoubleRunsAt(position, rows, stride, count, values);
}

static void readRunsAt(ByteStream& stream, int64_t position, int64_t rows, int64_t stride, int64_t count,
                       int64_t* values) {
    stream.readInt32RunsAt(position, rows, stride, count, values);
}

template <class Value>
void FileIndex::readColumns(uint64_t item, int64_t firstRow, int64_t rowCount, int64_t firstColumn,
                            int64_t columnCount, Value* values) {
    constexpr int32_t valueBytes = std::is_same_v<Value, double> ? 8 : 4;
    const ZelIndexItem& entry = storedMatrix(item, valueBytes, firstRow, rowCount);
    if (firstColumn < 0 || columnCount < 0 || firstColumn > entry.columnCount ||
        columnCount > entry.columnCount - firstColumn)
        throw std::out_of_range("The columns asked for lie outside the matrix.");
    // The entries describe the file as it was when the index was read; once
    // it is found rewritten, no read trusts them again.
    if (handle_.beginRequest()) fileChanged_ = true;
    if (fileChanged_) throw std::runtime_error(kFileChangedText);
    const int64_t position = entry.valuesPosition + valueBytes * (firstRow * entry.columnCount + firstColumn);
    readRunsAt(handle_.sections.file, position, rowCount, entry.columnCount, columnCount, values);
}

void FileIndex::readBlock(uint64_t item, int64_t firstRow, int64_t rowCount, int64_t firstColumn, int64_t columnCount,
                          double* values) {
    readColumns(item, firstRow, rowCount, firstColumn, columnCount, values);
}

void FileIndex::readBlock(uint64_t item, int64_t firstRow, int64_t rowCount, int64_t firstColumn, int64_t columnCount,
                          int64_t* values) {
    readColumns(item, firstRow, rowCount, firstColumn, columnCount, values);
}
