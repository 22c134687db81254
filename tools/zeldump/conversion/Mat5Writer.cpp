#include "conversion/Mat5Writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <zelClassic/zelClassicVersion.h>

#include "output/SystemReason.h"

namespace {

constexpr uint32_t miINT8 = 1, miUINT8 = 2, miINT32 = 5, miUINT32 = 6, miDOUBLE = 9, miINT64 = 12, miMATRIX = 14;
constexpr uint32_t mxCELL = 1, mxSTRUCT = 2, mxCHAR = 4, mxDOUBLE = 6, mxINT64 = 14;
// Columns gathered at once: about 1 MiB of a matrix at a time from a
// record; 4 MiB from the file, which reads each row's part where it lies.
constexpr uint64_t kBufferBytes = uint64_t{1} << 20;
constexpr uint64_t kSourceBytes = uint64_t{4} << 20;

uint64_t padded(uint64_t count) { return (count + 7) / 8 * 8; }

// Tag and data of a sub-element with `count` bytes of data.
uint64_t subElement(uint64_t count) { return 8 + padded(count); }

// Field names are stored at one width, each ended by a zero.
std::size_t fieldNameWidth(const Mat5Writer::Value& value) {
    std::size_t width = 1;
    for (const auto& field : value.fields) width = std::max(width, field.first.size() + 1);
    return width;
}

uint64_t contentBytes(const Mat5Writer::Value& value, std::size_t nameLength) {
    using Kind = Mat5Writer::Value::Kind;
    uint64_t bytes = subElement(8) + subElement(8) + subElement(nameLength);  // flags, dimensions, name
    switch (value.kind) {
        case Kind::Double:
        case Kind::Int64: return bytes + subElement(8 * static_cast<uint64_t>(value.rows) * static_cast<uint64_t>(value.columns));
        case Kind::Char: return bytes + subElement(value.text.size());
        case Kind::Cells:
            for (const std::string& text : value.texts) {
                Mat5Writer::Value cell;
                cell.kind = Kind::Char;
                cell.text = text;
                bytes += cell.elementBytes();
            }
            return bytes;
        case Kind::Struct:
            bytes += 8 + subElement(fieldNameWidth(value) * value.fields.size());  // width (small element), names
            for (const auto& field : value.fields) bytes += field.second.elementBytes();
            return bytes;
    }
    return bytes;
}

}  // namespace

uint64_t Mat5Writer::Value::elementBytes() const { return 8 + contentBytes(*this, 0); }

bool Mat5Writer::open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        why_ = systemReason(errno);
        return false;
    }
    char header[128];
    std::memset(header, ' ', 116);
    const std::string text = std::string("MATLAB 5.0 MAT-file, written by zeldump ") + ZELCLASSIC_VERSION;
    std::memcpy(header, text.data(), std::min<std::size_t>(text.size(), 116));
    std::memset(header + 116, 0, 8);  // no subsystem data
    header[124] = 0x00;               // version 0x0100, little-endian
    header[125] = 0x01;
    header[126] = 'I';  // read as a 16-bit word on a little-endian machine: "MI"
    header[127] = 'M';
    bytes(header, sizeof header);
    return why_.empty();
}

void Mat5Writer::bytes(const void* data, std::size_t count) {
    if (!why_.empty() || count == 0) return;
    if (std::fwrite(data, 1, count, file_) != count) why_ = systemReason(errno ? errno : EIO);
    else offset_ += count;
}

void Mat5Writer::tag(uint32_t type, uint32_t count) {
    const uint32_t words[2] = {type, count};
    bytes(words, sizeof words);
}

void Mat5Writer::padTo8(uint64_t count) {
    static const unsigned char zeros[8] = {};
    bytes(zeros, static_cast<std::size_t>(padded(count) - count));
}

bool Mat5Writer::write(const std::string& name, const Value& value) {
    if (!why_.empty()) return false;
    const uint64_t start = offset_;
    try {
        element(name, value);
    } catch (...) {
        dropFrom(start);
        throw;
    }
    if (why_.empty()) ++written_;
    return why_.empty();
}

void Mat5Writer::element(const std::string& name, const Value& value) {
    using Kind = Value::Kind;
    tag(miMATRIX, static_cast<uint32_t>(contentBytes(value, name.size())));
    uint32_t klass = mxDOUBLE;
    switch (value.kind) {
        case Kind::Double: klass = mxDOUBLE; break;
        case Kind::Int64: klass = mxINT64; break;
        case Kind::Char: klass = mxCHAR; break;
        case Kind::Cells: klass = mxCELL; break;
        case Kind::Struct: klass = mxSTRUCT; break;
    }
    const uint32_t flags[2] = {klass, 0};
    tag(miUINT32, 8);
    bytes(flags, sizeof flags);
    int32_t dims[2] = {1, 1};
    if (value.kind == Kind::Double || value.kind == Kind::Int64) {
        dims[0] = static_cast<int32_t>(value.rows);
        dims[1] = static_cast<int32_t>(value.columns);
    } else if (value.kind == Kind::Char) {
        dims[1] = static_cast<int32_t>(value.text.size());
    } else if (value.kind == Kind::Cells) {
        dims[0] = static_cast<int32_t>(value.texts.size());
    }
    tag(miINT32, 8);
    bytes(dims, sizeof dims);
    tag(miINT8, static_cast<uint32_t>(name.size()));
    bytes(name.data(), name.size());
    padTo8(name.size());

    switch (value.kind) {
        case Kind::Double:
        case Kind::Int64: numbers(value); break;
        case Kind::Char:
            tag(miUINT8, static_cast<uint32_t>(value.text.size()));
            bytes(value.text.data(), value.text.size());
            padTo8(value.text.size());
            break;
        case Kind::Cells:
            for (const std::string& text : value.texts) {
                Value cell;
                cell.kind = Kind::Char;
                cell.text = text;
                element("", cell);
            }
            break;
        case Kind::Struct: {
            const std::size_t width = fieldNameWidth(value);
            // The name width as a small element: type and byte count share the first word.
            const uint32_t small[2] = {miINT32 | (4u << 16), static_cast<uint32_t>(width)};
            bytes(small, sizeof small);
            std::vector<char> names(width * value.fields.size(), '\0');
            for (std::size_t k = 0; k < value.fields.size(); ++k)
                std::copy(value.fields[k].first.begin(), value.fields[k].first.end(), names.begin() + k * width);
            tag(miINT8, static_cast<uint32_t>(names.size()));
            bytes(names.data(), names.size());
            padTo8(names.size());
            for (const auto& field : value.fields) element("", field.second);
            break;
        }
    }
}

// Cuts the file back to the end of the last whole variable, so that the
// variables written after it follow on from there.
void Mat5Writer::dropFrom(uint64_t offset) {
    if (!why_.empty()) return;
    errno = 0;
#if defined(_WIN32)
    const bool ok = std::fflush(file_) == 0 && _chsize_s(_fileno(file_), static_cast<__int64>(offset)) == 0 &&
                    _fseeki64(file_, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    const bool ok = std::fflush(file_) == 0 && ftruncate(fileno(file_), static_cast<off_t>(offset)) == 0 &&
                    fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
    if (ok) offset_ = offset;
    else why_ = systemReason(errno ? errno : EIO);
}

// MATLAB keeps a matrix column after column: each run of columns is gathered
// from the rows (of the record, or of the block the source read) into the
// buffer and written out.
void Mat5Writer::numbers(const Value& value) {
    const uint64_t rows = static_cast<uint64_t>(std::max<int64_t>(value.rows, 0));
    const uint64_t columns = static_cast<uint64_t>(std::max<int64_t>(value.columns, 0));
    const uint64_t total = 8 * rows * columns;
    tag(value.kind == Value::Kind::Double ? miDOUBLE : miINT64, static_cast<uint32_t>(total));
    if (value.column) {
        bytes(value.column, static_cast<std::size_t>(total));
    } else if (total > 0) {
        const uint64_t perRun = std::max<uint64_t>(1, (value.source ? kSourceBytes : kBufferBytes) / (8 * rows));
        const std::size_t held = static_cast<std::size_t>(8 * rows * std::min(perRun, columns));
        buffer_.resize(held);
        if (value.source) block_.resize(held);
        for (uint64_t first = 0; first < columns && why_.empty(); first += perRun) {
            const uint64_t run = std::min(perRun, columns - first);
            if (value.source)
                value.source->read(0, static_cast<int64_t>(rows), static_cast<int64_t>(first), static_cast<int64_t>(run),
                                   block_.data());
            unsigned char* out = buffer_.data();
            for (uint64_t r = 0; r < rows; ++r) {
                const unsigned char* row = value.source ? block_.data() + 8 * run * r
                                                        : static_cast<const unsigned char*>(value.rowPointers[r]) + 8 * first;
                for (uint64_t c = 0; c < run; ++c) std::memcpy(out + 8 * (c * rows + r), row + 8 * c, 8);
            }
            bytes(out, static_cast<std::size_t>(8 * rows * run));
        }
    }
    padTo8(total);
}

bool Mat5Writer::close() {
    if (!file_) return false;
    errno = 0;
    if (std::fflush(file_) != 0 && why_.empty()) why_ = systemReason(errno ? errno : EIO);
    if (std::fclose(file_) != 0 && why_.empty()) why_ = systemReason(errno ? errno : EIO);
    file_ = nullptr;
    return why_.empty();
}
