/*
 * Wraps the library's calls so that a request's result code and messages come back together as one
 * Outcome. In ZelFile a request calls listen, which installs a thread sink that fills messages_,
 * then the library, then finish, which removes the sink and moves the messages out. IndexedFile
 * does the same through collected, with a local list, when it opens and when it reads rows or
 * blocks; its plain queries collect no messages.
 */
#include "reading/Library.h"

#include <cctype>

#include "text/FileText.h"

#include "zelSink.h"

namespace {

void sink(int32_t level, const char* text, void* context) {
    // The opening note only says which path is read; the inspector says so itself.
    if (level <= ZEL_LEVEL_OPENING) return;
    // The context must be the vector the sink was installed with. A null text becomes an empty
    // message, as a std::string cannot be built from null.
    static_cast<std::vector<Message>*>(context)->push_back({level, text ? text : ""});
}

}  // namespace

bool Outcome::tooOld() const {
    // The code alone does not settle it: a -3 without a notice is neither failed nor too old.
    if (code != -3) return false;
    for (const Message& m : messages)
        if (m.level == ZEL_LEVEL_NOTICE) return true;
    return false;
}

std::string Outcome::text() const {
    std::string all;
    for (const Message& m : messages) {
        // Trailing line feeds go first, or they would end up as trailing spaces: "a\nb\n" becomes
        // "a b".
        std::string line = m.text;
        while (!line.empty() && line.back() == '\n') line.pop_back();
        for (char& c : line)
            if (c == '\n') c = ' ';
        if (!all.empty()) all += '\n';
        all += line;
    }
    return all;
}

std::string nodeSetName(const NodeSet& sets, int64_t k) {
    const NameList* list = sets.setNames;
    // The bound is the list's own nameCount, not the number of sets, so a set without an entry
    // gets an empty name.
    if (!list || !list->names || k < 0 || k >= list->nameCount || !list->names[k]) return "";
    const char* name = list->names[k];
    return std::string(zelText::fieldText(name, static_cast<std::size_t>(list->nameCapacity)));
}

bool hasZelExtension(const std::string& path) {
    // Shorter paths must leave here, since size() - 4 is unsigned and would wrap.
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".zel";
}

// Pair each call with finish before the next request: the sink points at messages_, and finish is
// what empties it.
void ZelFile::listen() { sink_.emplace(sink, &messages_); }

Outcome ZelFile::finish(int64_t code) {
    // The sink goes before the list is taken, and the swap leaves messages_ empty for the next
    // request.
    sink_.reset();
    Outcome outcome{code, {}};
    outcome.messages.swap(messages_);
    return outcome;
}

ZelFile::ZelFile(const std::string& path) : path_(path) {
    listen();
    // The call takes non-const char pointers, so it gets a writable, zero-ended copy of the path.
    std::vector<char> copy(path.begin(), path.end());
    copy.push_back('\0');
    char* paths[] = {copy.data()};
    file_ = zelClassicFileOpen(1, paths);
    opening_ = finish(file_ ? 0 : -1);
}

ZelFile::~ZelFile() {
    // Messages printed while closing are collected too, then dropped with the outcome that finish
    // returns.
    listen();
    zelClassicFileClose(file_);
    finish(0);
}

MetaDataResult ZelFile::metaData() {
    MetaDataResult result;
    listen();
    const int64_t code = zelClassicReadFeMetadata(&result.block, file_);
    result.outcome = finish(code);
    return result;
}

Result<FeGeometry> ZelFile::geometry() {
    FeGeometry* record = nullptr;
    listen();
    const int64_t code = zelClassicReadFeGeometry(&record, file_);
    // Braces evaluate from left to right, so the record has its owner before finish runs, whatever
    // the code says.
    return {HostRecord<FeGeometry>(record), finish(code)};
}

Result<GeoStiff> ZelFile::geoStiff() {
    GeoStiff* record = nullptr;
    listen();
    const int64_t code = zelClassicReadGeoStiff(&record, file_);
    return {HostRecord<GeoStiff>(record), finish(code)};
}

Result<MatrixDouble> ZelFile::matrixDouble(uint64_t item, int64_t offset) {
    MatrixDouble* record = nullptr;
    listen();
    const int64_t code = zelClassicReadMatrixDouble(&record, item, offset, file_);
    return {HostRecord<MatrixDouble>(record), finish(code)};
}

Result<MatrixInt> ZelFile::matrixInt(uint64_t item) {
    MatrixInt* record = nullptr;
    listen();
    const int64_t code = zelClassicReadMatrixInt(&record, item, file_);
    return {HostRecord<MatrixInt>(record), finish(code)};
}

Result<NodeSet> ZelFile::nodeSets() {
    NodeSet* record = nullptr;
    listen();
    const int64_t code = zelClassicReadNodeSet(&record, file_);
    return {HostRecord<NodeSet>(record), finish(code)};
}

RecoveryResult ZelFile::recovery() {
    FeGeometry* geometry = nullptr;
    MatrixDouble* matrix = nullptr;
    listen();
    const int64_t code = zelClassicReadRecoveryData(&geometry, &matrix, 0, 0, 0, 0, 0, file_);
    RecoveryResult result;
    // Both records are taken over before the code is looked at, so one that was set ahead of a
    // failure is still freed.
    result.geometry.reset(geometry);
    result.matrix.reset(matrix);
    result.outcome = finish(code);
    return result;
}

namespace {

// Runs one call of the index with the messages collected, as for the reader.
template <class Call>
Outcome collected(Call&& call) {
    std::vector<Message> messages;
    int64_t code = 0;
    {
        // The inner block ends the sink's life before the messages are moved out below.
        zelclassic::ScopedThreadSink listening(sink, &messages);
        code = call();
    }
    Outcome outcome{code, {}};
    outcome.messages.swap(messages);
    return outcome;
}

}  // namespace

IndexedFile::IndexedFile(const std::string& path) {
    opening_ = collected([&]() -> int64_t {
        index_ = zelIndexOpen(path.c_str());
        return index_ ? 0 : -1;
    });
}

ZelIndexItem IndexedFile::item(int item) const {
    ZelIndexItem entry{};
    zelIndexItem(index_, static_cast<uint64_t>(item), &entry);
    // Callers can use the message as text without a null test.
    if (!entry.message) entry.message = "";
    return entry;
}

bool IndexedFile::holdsStoredMatrix(uint64_t item, bool integer) const {
    // The range is tested before the cast to int, which could otherwise turn 4294967296 into item
    // 0.
    if (!isOpen() || item >= ZEL_INDEX_ITEM_COUNT) return false;
    const ZelIndexItem entry = this->item(static_cast<int>(item));
    return entry.state == ZEL_INDEX_PRESENT && !entry.computed && entry.valueBytes == (integer ? 4 : 8) &&
           entry.kind != ZEL_INDEX_RECOVERY;
}

ZelIndexFile IndexedFile::file() const {
    ZelIndexFile about{};
    zelIndexFile(index_, &about);
    return about;
}

bool IndexedFile::nodeSet(int64_t k, std::string& name, int64_t& nodeCount) const {
    const char* text = nullptr;
    // On failure the caller's name stays as it was.
    if (zelIndexNodeSet(index_, k, &text, &nodeCount) != 0) return false;
    name = text ? text : "";
    return true;
}

Outcome IndexedFile::readRows(int item, int64_t firstRow, int64_t rowCount, double* values) {
    return collected([&] { return zelIndexReadRowsDouble(index_, static_cast<uint64_t>(item), firstRow, rowCount, values); });
}

// Integers arrive as 64-bit values, although holdsStoredMatrix looks for stored ones of 4 bytes.
Outcome IndexedFile::readRows(int item, int64_t firstRow, int64_t rowCount, int64_t* values) {
    return collected([&] { return zelIndexReadRowsInt(index_, static_cast<uint64_t>(item), firstRow, rowCount, values); });
}

// The type of values picks the overload, so it must suit the item's kind, which holdsStoredMatrix
// tells.
Outcome IndexedFile::readBlock(int item, int64_t firstRow, int64_t rowCount, int64_t firstColumn, int64_t columnCount,
                               double* values) {
    return collected([&] {
        return zelIndexReadBlockDouble(index_, static_cast<uint64_t>(item), firstRow, rowCount, firstColumn, columnCount,
                                       values);
    });
}

Outcome IndexedFile::readBlock(int item, int64_t firstRow, int64_t rowCount, int64_t firstColumn, int64_t columnCount,
                               int64_t* values) {
    return collected([&] {
        return zelIndexReadBlockInt(index_, static_cast<uint64_t>(item), firstRow, rowCount, firstColumn, columnCount,
                                    values);
    });
}
