/*
 * Turns a Document, made of named fields and tables, into text, CSV, JSON, Matrix Market or NumPy
 * output. writeDocument() picks the writer. Text, CSV and JSON take the whole document, while mtx
 * and npy take just its primary table and refuse one they cannot hold before anything is written.
 * The writers rely on cells being row by row and on the table's integer flag agreeing with its
 * values, which makeMatrix() ensures for matrices.
 */
#include "Formats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

// With full set, 17 significant digits let a double be read back exactly; otherwise 6 keep tables
// legible. So 0.1 prints as 0.10000000000000001 or as 0.1. The longest %.17g result takes 24
// characters, well within the buffer.
std::string number(const Value& v, bool full) {
    if (v.isText()) return v.text;
    if (v.isInteger()) return std::to_string(v.i);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, full ? "%.17g" : "%.6g", v.d);
    return buffer;
}

nlohmann::json jsonValue(const Value& v) {
    if (v.isText()) return v.text;
    if (v.isInteger()) return v.i;
    // JSON has no NaN or infinity: they go out as null.
    if (!std::isfinite(v.d)) return nullptr;
    return v.d;
}

// Strings go out bare, since dump() would put them in JSON quotes; other values use their JSON
// spelling.
std::string fieldText(const nlohmann::json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

void writeText(std::ostream& out, const Document& d) {
    // The longest key sets where the values start, two spaces after it, so that they line up.
    std::size_t keyWidth = 0;
    for (const auto& field : d.fields) keyWidth = std::max(keyWidth, field.first.size());
    for (const auto& field : d.fields)
        out << field.first << std::string(keyWidth - field.first.size() + 2, ' ') << fieldText(field.second) << '\n';
    for (const Table& t : d.tables) {
        // A blank line separates a table from what precedes it, so the first table has none when
        // there are no fields.
        if (!d.fields.empty() || &t != &d.tables.front()) out << '\n';
        out << t.name << " (" << t.rows << " x " << t.cols << ")\n";
        // Every column as wide as its widest entry, numbers to the right.
        std::vector<std::string> header(static_cast<std::size_t>(t.cols));
        for (int64_t c = 0; c < t.cols; ++c)
            header[static_cast<std::size_t>(c)] = t.columns.empty() ? std::to_string(c) : t.columns[static_cast<std::size_t>(c)];
        std::vector<std::size_t> width(header.size());
        for (std::size_t c = 0; c < header.size(); ++c) width[c] = header[c].size();
        // Columns of names read from the left; the last one is not padded.
        std::vector<bool> left(header.size(), false);
        std::vector<std::string> text(t.cells.size());
        // Cells are row by row, so k % header.size() is the column: with 3 columns, cell 7 is in
        // column 1 of row 2. A table without columns has no cells, and the division by zero never
        // comes up.
        for (std::size_t k = 0; k < t.cells.size(); ++k) {
            text[k] = number(t.cells[k], false);
            width[k % header.size()] = std::max(width[k % header.size()], text[k].size());
            if (t.cells[k].isText()) left[k % header.size()] = true;
        }
        auto cell = [&](const std::string& entry, std::size_t c) {
            // width is the maximum over the heading and all entries of the column, so this
            // subtraction cannot go below zero.
            const std::string pad(width[c] - entry.size(), ' ');
            if (!left[c]) out << "  " << pad << entry;
            else out << "  " << entry << (c + 1 < header.size() ? pad : "");
        };
        // Row numbers get at least three places, and more when the row count has more digits; the
        // heading line is indented by the same width.
        const std::size_t labelWidth = std::max<std::size_t>(3, std::to_string(t.rows).size());
        out << std::string(labelWidth, ' ');
        for (std::size_t c = 0; c < header.size(); ++c) cell(header[c], c);
        out << '\n';
        for (int64_t r = 0; r < t.rows; ++r) {
            const std::string label = std::to_string(r);
            out << std::string(labelWidth - label.size(), ' ') << label;
            for (std::size_t c = 0; c < header.size(); ++c) cell(text[static_cast<std::size_t>(r) * header.size() + c], c);
            out << '\n';
        }
    }
}

// Names are quoted, as CSV readers expect, when they hold a separator, a
// quote or a line break.
std::string csvField(const Value& v) {
    if (!v.isText()) return number(v, true);
    if (v.text.find_first_of(",\"\r\n") == std::string::npos) return v.text;
    std::string quoted = "\"";
    // A quote inside the text is doubled, so a"b becomes "a""b" with its outer quotes.
    for (char c : v.text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + '"';
}

// A single plain matrix is bare numbers after its "#" field lines (numpy.loadtxt
// reads it); anything
// else gets a header row per table and '#' lines for fields and names.
void writeCsv(std::ostream& out, const Document& d) {
    // One table without column names counts as bare. Two such tables do not: each then gets its
    // name and made-up headings c0, c1 and so on, to tell them apart.
    const bool bare = d.tables.size() == 1 && d.tables[0].columns.empty();
    for (const auto& field : d.fields) out << "# " << field.first << ": " << fieldText(field.second) << '\n';
    for (const Table& t : d.tables) {
        if (!bare) {
            out << "# " << t.name << '\n';
            for (int64_t c = 0; c < t.cols; ++c)
                out << (c ? "," : "") << (t.columns.empty() ? "c" + std::to_string(c) : t.columns[static_cast<std::size_t>(c)]);
            out << '\n';
        }
        for (int64_t r = 0; r < t.rows; ++r) {
            for (int64_t c = 0; c < t.cols; ++c) out << (c ? "," : "") << csvField(t.at(r, c));
            out << '\n';
        }
    }
}

// Fields and tables share the top level with "what", so their names must differ: a later one
// replaces an earlier one of the same name.
void writeJson(std::ostream& out, const Document& d) {
    nlohmann::json j = nlohmann::json::object();
    j["what"] = d.title;
    for (const auto& field : d.fields) j[field.first] = field.second;
    for (const Table& t : d.tables) {
        nlohmann::json table;
        // The shape keeps the column count of a table without rows, which the empty data array
        // cannot show.
        table["shape"] = {t.rows, t.cols};
        if (!t.columns.empty()) table["columns"] = t.columns;
        nlohmann::json data = nlohmann::json::array();
        for (int64_t r = 0; r < t.rows; ++r) {
            nlohmann::json row = nlohmann::json::array();
            for (int64_t c = 0; c < t.cols; ++c) row.push_back(jsonValue(t.at(r, c)));
            data.push_back(row);
        }
        table["data"] = data;
        j[t.name] = table;
    }
    out << j.dump(2) << '\n';
}

// Coordinate form with the nonzero entries, 1-based, as matrix tools expect.
void writeMtx(std::ostream& out, const Table& t) {
    // The size line precedes the entries and states their number, so they are counted in a first
    // pass. Its test must stay the same as the one in the loop below. NaN differs from zero and is
    // counted and written.
    std::size_t nonzero = 0;
    for (const Value& v : t.cells)
        if (v.isInteger() ? v.i != 0 : v.d != 0.0) ++nonzero;
    out << "%%MatrixMarket matrix coordinate " << (t.integer ? "integer" : "real") << " general\n";
    out << "% " << t.name << '\n';
    out << t.rows << ' ' << t.cols << ' ' << nonzero << '\n';
    for (int64_t r = 0; r < t.rows; ++r)
        for (int64_t c = 0; c < t.cols; ++c) {
            const Value& v = t.at(r, c);
            if (v.isInteger() ? v.i != 0 : v.d != 0.0) out << r + 1 << ' ' << c + 1 << ' ' << number(v, true) << '\n';
        }
}

// NumPy format 1.0: magic, header length, a dict padded to 64 bytes, then
// the little-endian entries in C order.
void writeNpy(std::ostream& out, const Table& t) {
    std::string header = std::string("{'descr': '") + (t.integer ? "<i8" : "<f8") +
                         "', 'fortran_order': False, 'shape': (" + std::to_string(t.rows) + ", " +
                         std::to_string(t.cols) + "), }";
    const std::size_t prefix = 10;
    // Leaves room for the line break, so that prefix, dict and padding end on a multiple of 64.
    // For a 3 x 2 table of doubles the dict has 59 characters: 69 with the prefix, 58 spaces and
    // the line break make 128.
    header.append(63 - (prefix + header.size()) % 64, ' ');
    header += '\n';
    // Written by length because the text holds a zero byte, where << would stop.
    out.write("\x93NUMPY\x01\x00", 8);
    // The length counts the padding and the line break but not the 10 bytes before the dict, low
    // byte first: 118 and 0 in the 3 x 2 case.
    const unsigned char length[2] = {static_cast<unsigned char>(header.size() & 0xff),
                                     static_cast<unsigned char>(header.size() >> 8)};
    out.write(reinterpret_cast<const char*>(length), 2);
    out << header;
    for (const Value& v : t.cells) {
        uint64_t bits;
        if (t.integer) {
            bits = static_cast<uint64_t>(v.i);
        } else {
            // A table of mixed kinds holds its integers as doubles.
            const double d = v.isInteger() ? static_cast<double>(v.i) : v.d;
            std::memcpy(&bits, &d, sizeof bits);
        }
        char bytes[8];
        // Shifting takes the lowest byte first whatever the machine's own byte order: 258 gives 2,
        // 1 and then six zeros.
        for (int k = 0; k < 8; ++k) bytes[k] = static_cast<char>((bits >> (8 * k)) & 0xff);
        out.write(bytes, 8);
    }
}

template <class Entry>
Table makeMatrix(const std::string& name, int64_t rows, int64_t cols, const Entry* const* data, bool integer) {
    Table t;
    t.name = name;
    t.rows = rows;
    t.cols = cols;
    t.matrix = true;
    t.integer = integer;
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t c = 0; c < cols; ++c) {
            // Chosen at compile time by the entry type, so int64 values are never turned into
            // doubles. The integer argument must match that type, because writeNpy() reads v.i or
            // v.d by it.
            if constexpr (std::is_same_v<Entry, double>) t.cells.push_back(realValue(data[r][c]));
            else t.cells.push_back(integerValue(data[r][c]));
        }
    return t;
}

}  // namespace

Value integerValue(int64_t i) {
    Value v;
    v.kind = Value::Kind::Integer;
    v.i = i;
    return v;
}
// Sets no kind, since a new Value is Real already.
Value realValue(double d) {
    Value v;
    v.d = d;
    return v;
}
Value textValue(std::string text) {
    Value v;
    v.kind = Value::Kind::Text;
    v.text = std::move(text);
    return v;
}

Table matrixTable(const std::string& name, int64_t rows, int64_t cols, const double* const* data) {
    return makeMatrix(name, rows, cols, data, false);
}
Table matrixTable(const std::string& name, int64_t rows, int64_t cols, const int64_t* const* data) {
    return makeMatrix(name, rows, cols, data, true);
}

// why is set when mtx or npy refuses the document. A primary that is not negative must be a valid
// index into tables.
bool writeDocument(std::ostream& out, const Document& d, Format format, std::string& why) {
    switch (format) {
        case Format::Text: writeText(out, d); return true;
        case Format::Csv: writeCsv(out, d); return true;
        case Format::Json: writeJson(out, d); return true;
        case Format::Mtx: {
            const Table* t = d.primary < 0 ? nullptr : &d.tables[static_cast<std::size_t>(d.primary)];
            if (!t || !t->matrix) {
                why = "mtx holds only matrices (items, geometry coordinates, recovery matrix), not the " + d.title;
                return false;
            }
            writeMtx(out, *t);
            return true;
        }
        case Format::Npy: {
            const Table* t = d.primary < 0 ? nullptr : &d.tables[static_cast<std::size_t>(d.primary)];
            // Looser than mtx: a table of mixed integers and reals passes through its numeric flag
            // and is written as doubles.
            if (!t || !(t->matrix || t->numeric)) {
                why = "npy holds only tables of numbers (items, geometry coordinates, recovery matrix, geometric "
                      "stiffening entries), not the " + d.title;
                return false;
            }
            writeNpy(out, *t);
            return true;
        }
    }
    return false;
}
