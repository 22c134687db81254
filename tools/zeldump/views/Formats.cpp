#include "views/Formats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "text/FileText.h"

#include "views/RowRuns.h"

namespace {

const std::string kNoText;

// What the aligned text shows of a number: six significant digits, as %.6g.
std::size_t shortText(char* text, const Table& t, int64_t r, int64_t c) {
    switch (t.kind(c)) {
        case Kind::Integer: return integerText(text, t.integer(r, c));
        case Kind::Real: {
            const double value = t.real(r, c);
            if (!std::isfinite(value)) return realText(text, value);
            return static_cast<std::size_t>(std::to_chars(text, text + 32, value, std::chars_format::general, 6).ptr - text);
        }
        case Kind::Text: break;
    }
    return 0;
}

// Tables of named columns have few of them; a plain matrix may have any number.
bool hasNamedColumns(const Table& t) { return !t.columns.empty(); }

std::string fieldText(const nlohmann::json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// A JSON string of a text that may come from the file (its bytes as Unicode).
std::string jsonString(const std::string& text) { return nlohmann::json(zelText::unicodeText(text)).dump(); }
std::string jsonValue(const nlohmann::json& value) {
    return value.is_string() ? jsonString(value.get<std::string>()) : value.dump();
}

// Values of a streamed matrix held at a time: a few MiB, whatever its size.
constexpr int64_t kWindowBytes = int64_t{4} << 20;

// Calls each(window, first) with the table's rows first .. first + window.rows
// - 1 as a matrix table in memory: the table itself when a record holds it,
// otherwise a few MiB of rows after another, read from its source.
template <class Each>
void forEachWindow(const Table& t, Each&& each) {
    if (!t.source) return each(t, int64_t{0});
    const int64_t perWindow = std::max<int64_t>(1, kWindowBytes / std::max<int64_t>(8 * t.cols, 1));
    const int64_t held = std::min(perWindow, t.rows);
    std::vector<double> reals(static_cast<std::size_t>(t.integerSource ? 0 : held * t.cols));
    std::vector<int64_t> integers(static_cast<std::size_t>(t.integerSource ? held * t.cols : 0));
    std::vector<const double*> realRows(static_cast<std::size_t>(t.integerSource ? 0 : held));
    std::vector<const int64_t*> integerRows(static_cast<std::size_t>(t.integerSource ? held : 0));
    for (int64_t r = 0; r < held; ++r) {
        if (t.integerSource) integerRows[static_cast<std::size_t>(r)] = integers.data() + r * t.cols;
        else realRows[static_cast<std::size_t>(r)] = reals.data() + r * t.cols;
    }
    for (int64_t first = 0; first < t.rows; first += held) {
        const int64_t count = std::min(held, t.rows - first);
        Table window;
        window.name = t.name;
        window.rows = count;
        window.cols = t.cols;
        if (t.integerSource) {
            t.source->read(first, count, 0, t.cols, integers.data());
            window.integerMatrix = integerRows.data();
        } else {
            t.source->read(first, count, 0, t.cols, reals.data());
            window.realMatrix = realRows.data();
        }
        each(static_cast<const Table&>(window), first);
    }
}

// The widest text of one number in the aligned text: what a streamed matrix,
// whose widths are not measured ahead, gives every column.
constexpr std::size_t kWidestShortReal = 13;   // -1.23457e-308
constexpr std::size_t kWidestInteger = 20;     // -9223372036854775808

void writeText(Output& out, const Document& d, const std::vector<Table>& tables) {
    std::size_t keyWidth = 0;
    for (const auto& field : d.fields) keyWidth = std::max(keyWidth, field.first.size());
    for (const auto& field : d.fields)
        out << field.first << std::string(keyWidth - field.first.size() + 2, ' ') << fieldText(field.second) << '\n';
    char buffer[40];
    for (const Table& t : tables) {
        if (!d.fields.empty() || &t != &tables.front()) out << '\n';
        out << t.name << " (" << std::to_string(t.rows) << " x " << std::to_string(t.cols) << ")\n";
        // A matrix without rows holds nothing but its shape, however many
        // columns it names (a few bytes of the file may name billions).
        if (t.rows == 0 && !hasNamedColumns(t)) continue;
        // Every column as wide as its widest entry, numbers to the right; a
        // first pass measures, the second writes, so no cell is kept.
        // A plain matrix labels its columns by number.
        auto label = [&](int64_t c) { return t.columns.empty() ? std::to_string(c) : t.columnName(c); };
        // A matrix read while it is written cannot be measured first: its
        // columns get the widest a number can take, and its first rows go out
        // at once.
        std::vector<std::size_t> width(static_cast<std::size_t>(t.cols));
        for (int64_t c = 0; c < t.cols; ++c)
            width[static_cast<std::size_t>(c)] =
                std::max(label(c).size(), t.source ? (t.integerSource ? kWidestInteger : kWidestShortReal) : 0);
        if (!t.source)
            for (int64_t r = 0; r < t.rows; ++r)
                for (int64_t c = 0; c < t.cols; ++c) {
                    const std::size_t size = t.kind(c) == Kind::Text ? t.text(r, c).size() : shortText(buffer, t, r, c);
                    width[static_cast<std::size_t>(c)] = std::max(width[static_cast<std::size_t>(c)], size);
                }
        // Columns of names read from the left; the last one is not padded.
        auto cell = [&](const char* entry, std::size_t size, int64_t c) {
            const std::size_t pad = width[static_cast<std::size_t>(c)] - size;
            out << "  ";
            if (t.kind(c) != Kind::Text) out << std::string(pad, ' ');
            out.write(entry, size);
            if (t.kind(c) == Kind::Text && c + 1 < t.cols) out << std::string(pad, ' ');
        };
        const std::size_t labelWidth = std::max<std::size_t>(3, std::to_string(t.rows).size());
        out << std::string(labelWidth, ' ');
        for (int64_t c = 0; c < t.cols; ++c) {
            const std::string name = label(c);
            cell(name.data(), name.size(), c);
        }
        out << '\n';
        forEachWindow(t, [&](const Table& w, int64_t first) {
            for (int64_t r = 0; r < w.rows; ++r) {
                const std::string row = std::to_string(first + r);
                out << std::string(labelWidth - std::min(labelWidth, row.size()), ' ') << row;
                for (int64_t c = 0; c < w.cols; ++c) {
                    if (w.kind(c) == Kind::Text) cell(w.text(r, c).data(), w.text(r, c).size(), c);
                    else cell(buffer, shortText(buffer, w, r, c), c);
                }
                out << '\n';
            }
        });
    }
}

// The full value: integers as they are, reals in their shortest text that
// reads back to the same bits.
void fullNumber(Output& out, const Table& t, int64_t r, int64_t c) {
    if (t.kind(c) == Kind::Integer) out.integer(t.integer(r, c));
    else out.real(t.real(r, c));
}

// Names are quoted, as CSV readers expect, when they hold a separator, a
// quote or a line break.
void csvText(Output& out, const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        out << text;
        return;
    }
    out << '"';
    for (char c : text) {
        if (c == '"') out << '"';
        out << c;
    }
    out << '"';
}

void writeCsv(Output& out, const Table& t, bool header) {
    if (header && (t.rows > 0 || hasNamedColumns(t))) {
        for (int64_t c = 0; c < t.cols; ++c) {
            if (c) out << ',';
            csvText(out, t.columnName(c));
        }
        out << '\n';
    }
    forEachWindow(t, [&](const Table& w, int64_t) {
        for (int64_t r = 0; r < w.rows; ++r) {
            for (int64_t c = 0; c < w.cols; ++c) {
                if (c) out << ',';
                if (w.kind(c) == Kind::Text) csvText(out, w.text(r, c));
                else fullNumber(out, w, r, c);
            }
            out << '\n';
        }
    });
}

// JSON has no NaN or infinity: they go out as null. A real always shows a
// point or an exponent, so that parsers keep it a float (and -0.0 its sign).
void jsonNumber(Output& out, const Table& t, int64_t r, int64_t c) {
    if (t.kind(c) != Kind::Real) return fullNumber(out, t, r, c);
    const double value = t.real(r, c);
    if (!std::isfinite(value)) return static_cast<void>(out << "null");
    char text[40];
    std::size_t size = realText(text, value);
    if (std::find_if(text, text + size, [](char ch) { return ch == '.' || ch == 'e'; }) == text + size) {
        text[size++] = '.';
        text[size++] = '0';
    }
    out.write(text, size);
}

void writeJson(Output& out, const Document& d, const std::vector<Table>& tables) {
    out << "{\n  \"what\": " << jsonString(d.title);
    for (const auto& field : d.fields) out << ",\n  " << jsonString(field.first) << ": " << jsonValue(field.second);
    for (const Table& t : tables) {
        out << ",\n  " << jsonString(t.name) << ": {\n    \"shape\": [" << std::to_string(t.rows) << ", "
            << std::to_string(t.cols) << "],\n";
        if (!t.columns.empty()) {
            out << "    \"columns\": [";
            for (int64_t c = 0; c < t.cols; ++c) out << (c ? ", " : "") << jsonString(t.columnName(c));
            out << "],\n";
        }
        out << "    \"data\": [";
        forEachWindow(t, [&](const Table& w, int64_t first) {
            for (int64_t r = 0; r < w.rows; ++r) {
                out << (first + r ? ",\n      [" : "\n      [");
                for (int64_t c = 0; c < w.cols; ++c) {
                    if (c) out << ", ";
                    if (w.kind(c) == Kind::Text) out << jsonString(w.text(r, c));
                    else jsonNumber(out, w, r, c);
                }
                out << ']';
            }
        });
        out << (t.rows ? "\n    ]\n  }" : "]\n  }");
    }
    out << "\n}\n";
}

// A matrix column after column. Walking down a column of a row-major block
// touches a new cache line at every entry, so a few MiB of columns are first
// gathered row by row into a buffer and written from there.
template <class Entry>
void arrayColumns(Output& out, int64_t rows, int64_t cols, const Entry* const* data) {
    if (rows == 0) return;
    constexpr int64_t kBufferEntries = int64_t{1} << 19;
    const int64_t width = std::max<int64_t>(1, std::min<int64_t>(64, kBufferEntries / std::max<int64_t>(rows, 1)));
    std::vector<Entry> gathered(static_cast<std::size_t>(width > 1 ? width * rows : 0));
    for (int64_t first = 0; first < cols; first += width) {
        const int64_t count = std::min(width, cols - first);
        if (width > 1)
            for (int64_t r = 0; r < rows; ++r)
                for (int64_t k = 0; k < count; ++k) gathered[static_cast<std::size_t>(k * rows + r)] = data[r][first + k];
        for (int64_t k = 0; k < count; ++k)
            for (int64_t r = 0; r < rows; ++r) {
                const Entry value = width > 1 ? gathered[static_cast<std::size_t>(k * rows + r)] : data[r][first + k];
                if constexpr (std::is_same_v<Entry, double>) out.real(value);
                else out.integer(value);
                out << '\n';
            }
    }
}

// Values of a streamed matrix held at a time when it goes out column after
// column: each strip costs one read a row, so strips are wide. Walking down
// a strip touches one cache line a row, which the next columns reuse.
constexpr int64_t kColumnStripBytes = int64_t{64} << 20;

// A streamed matrix column after column: strips of columns, each row's part
// read where it lies.
template <class Entry>
void streamedColumns(Output& out, const Table& t) {
    if (t.rows == 0) return;
    const int64_t width =
        std::max<int64_t>(1, std::min<int64_t>(t.cols, kColumnStripBytes / std::max<int64_t>(8 * t.rows, 1)));
    std::vector<Entry> strip(static_cast<std::size_t>(width * t.rows));
    for (int64_t first = 0; first < t.cols; first += width) {
        const int64_t count = std::min(width, t.cols - first);
        t.source->read(0, t.rows, first, count, strip.data());
        for (int64_t k = 0; k < count; ++k)
            for (int64_t r = 0; r < t.rows; ++r) {
                const Entry value = strip[static_cast<std::size_t>(r * count + k)];
                if constexpr (std::is_same_v<Entry, double>) out.real(value);
                else out.integer(value);
                out << '\n';
            }
    }
}

// Array form: every entry, column after column, as the format orders them;
// coordinate form: the nonzero entries, 1-based, row after row.
void writeMtx(Output& out, const std::string& title, const Table& t, bool coordinate) {
    const bool integer = t.isInteger();
    out << "%%MatrixMarket matrix " << (coordinate ? "coordinate " : "array ") << (integer ? "integer" : "real")
        << " general\n% " << title << ", " << t.name << '\n';
    if (!coordinate) {
        out << std::to_string(t.rows) << ' ' << std::to_string(t.cols) << '\n';
        if (t.source && t.integerSource) streamedColumns<int64_t>(out, t);
        else if (t.source) streamedColumns<double>(out, t);
        else if (t.realMatrix) arrayColumns(out, t.rows, t.cols, t.realMatrix);
        else if (t.integerMatrix) arrayColumns(out, t.rows, t.cols, t.integerMatrix);
        else
            for (int64_t c = 0; c < t.cols; ++c)
                for (int64_t r = 0; r < t.rows; ++r) {
                    fullNumber(out, t, r, c);
                    out << '\n';
                }
        return;
    }
    auto nonzeroIn = [&](const Table& w, int64_t r, int64_t c) {
        return integer ? w.integer(r, c) != 0 : w.real(r, c) != 0.0;
    };
    int64_t count = 0;
    forEachWindow(t, [&](const Table& w, int64_t) {
        for (int64_t r = 0; r < w.rows; ++r)
            for (int64_t c = 0; c < w.cols; ++c) count += nonzeroIn(w, r, c);
    });
    out << std::to_string(t.rows) << ' ' << std::to_string(t.cols) << ' ' << std::to_string(count) << '\n';
    forEachWindow(t, [&](const Table& w, int64_t first) {
        for (int64_t r = 0; r < w.rows; ++r)
            for (int64_t c = 0; c < w.cols; ++c)
                if (nonzeroIn(w, r, c)) {
                    out.integer(first + r + 1);
                    out << ' ';
                    out.integer(c + 1);
                    out << ' ';
                    fullNumber(out, w, r, c);
                    out << '\n';
                }
    });
}

constexpr bool littleEndian() {
    return true
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
           && false
#endif
        ;
}

template <class Entry>
void littleEndianRow(Output& out, const Entry* row, int64_t count) {
    if constexpr (littleEndian()) {
        out.write(reinterpret_cast<const char*>(row), static_cast<std::size_t>(count) * sizeof(Entry));
    } else {
        for (int64_t k = 0; k < count; ++k) {
            uint64_t bits;
            std::memcpy(&bits, row + k, sizeof bits);
            char bytes[8];
            for (int b = 0; b < 8; ++b) bytes[b] = static_cast<char>((bits >> (8 * b)) & 0xff);
            out.write(bytes, 8);
        }
    }
}

// Rows that lie one after the other (a host matrix is one block) go out in
// one write, past the output's buffer.
template <class Entry>
void npyRows(Output& out, int64_t rows, int64_t cols, const Entry* const* data) {
    forEachRowRun(rows, cols, data, [&](int64_t first, int64_t count) { littleEndianRow(out, data[first], count * cols); });
}

// NumPy format 1.0: magic, header length, a dict padded to 64 bytes, then
// the little-endian entries in C order. A table of mixed kinds goes out as
// doubles.
void writeNpy(Output& out, const Table& t) {
    const bool integer = t.isInteger();
    std::string header = std::string("{'descr': '") + (integer ? "<i8" : "<f8") + "', 'fortran_order': False, 'shape': (" +
                         std::to_string(t.rows) + ", " + std::to_string(t.cols) + "), }";
    const std::size_t prefix = 10;
    header.append(63 - (prefix + header.size()) % 64, ' ');
    header += '\n';
    out.write("\x93NUMPY\x01\x00", 8);
    out.put(static_cast<char>(header.size() & 0xff));
    out.put(static_cast<char>(header.size() >> 8));
    out << header;
    if (t.source) {
        return forEachWindow(t, [&](const Table& w, int64_t) {
            if (w.realMatrix) npyRows(out, w.rows, w.cols, w.realMatrix);
            else npyRows(out, w.rows, w.cols, w.integerMatrix);
        });
    }
    if (t.realMatrix) return npyRows(out, t.rows, t.cols, t.realMatrix);
    if (t.integerMatrix) return npyRows(out, t.rows, t.cols, t.integerMatrix);
    for (int64_t r = 0; r < t.rows; ++r)
        for (int64_t c = 0; c < t.cols; ++c) {
            if (integer) {
                const int64_t value = t.integer(r, c);
                littleEndianRow(out, &value, 1);
            } else {
                const double value = t.real(r, c);
                littleEndianRow(out, &value, 1);
            }
        }
}

Table fieldTable(const Document& d) {
    Table t;
    t.name = "fields";
    t.rows = static_cast<int64_t>(d.fields.size());
    t.cols = 2;
    std::vector<std::string> names, values;
    for (const auto& field : d.fields) {
        names.push_back(field.first);
        values.push_back(fieldText(field.second));
    }
    t.columns.push_back(textColumn("field", std::move(names)));
    t.columns.push_back(textColumn("value", std::move(values)));
    return t;
}

const char* formatName(Format format) {
    switch (format) {
        case Format::Text: return "text";
        case Format::Csv: return "csv";
        case Format::Json: return "json";
        case Format::Mtx: return "mtx";
        case Format::Npy: return "npy";
    }
    return "";
}

}  // namespace

std::string tableNames(const std::vector<Table>& tables) {
    std::string names;
    for (const Table& t : tables) names += (names.empty() ? "" : ", ") + t.name;
    return names;
}

Column integerColumn(std::string name, const int64_t* values) {
    Column c;
    c.name = std::move(name);
    c.kind = Kind::Integer;
    c.integers = values;
    return c;
}
Column realColumn(std::string name, const double* values) {
    Column c;
    c.name = std::move(name);
    c.reals = values;
    return c;
}
Column textColumn(std::string name, std::vector<std::string> values) {
    Column c;
    c.name = std::move(name);
    c.kind = Kind::Text;
    c.texts = std::move(values);
    return c;
}

Kind Table::kind(int64_t c) const {
    if (source) return integerSource ? Kind::Integer : Kind::Real;
    if (realMatrix) return Kind::Real;
    if (integerMatrix) return Kind::Integer;
    return columns[static_cast<std::size_t>(c)].kind;
}

int64_t Table::integer(int64_t r, int64_t c) const {
    if (integerMatrix) return integerMatrix[r][c];
    const Column& column = columns[static_cast<std::size_t>(c)];
    return column.integers ? column.integers[r] : column.ownedIntegers[static_cast<std::size_t>(r)];
}

double Table::real(int64_t r, int64_t c) const {
    if (realMatrix) return realMatrix[r][c];
    if (kind(c) == Kind::Integer) return static_cast<double>(integer(r, c));
    const Column& column = columns[static_cast<std::size_t>(c)];
    return column.reals ? column.reals[r] : column.realRows[r][column.index];
}

const std::string& Table::text(int64_t r, int64_t c) const {
    if (source || realMatrix || integerMatrix) return kNoText;
    return columns[static_cast<std::size_t>(c)].texts[static_cast<std::size_t>(r)];
}

std::string Table::columnName(int64_t c) const {
    return columns.empty() ? "c" + std::to_string(c) : columns[static_cast<std::size_t>(c)].name;
}

bool Table::hasText() const {
    return std::any_of(columns.begin(), columns.end(), [](const Column& c) { return c.kind == Kind::Text; });
}

bool Table::isInteger() const {
    if (source) return integerSource;
    if (realMatrix) return false;
    if (integerMatrix) return true;
    return std::all_of(columns.begin(), columns.end(), [](const Column& c) { return c.kind == Kind::Integer; });
}

bool Table::isMatrix() const {
    if (source || realMatrix || integerMatrix) return true;
    return std::all_of(columns.begin(), columns.end(), [&](const Column& c) { return c.kind == columns.front().kind; }) &&
           !hasText();
}

namespace {

template <class Entry>
Table matrixOf(std::string name, int64_t rows, int64_t cols, const Entry* const* data) {
    Table t;
    t.name = std::move(name);
    t.rows = rows;
    t.cols = cols;
    if constexpr (std::is_same_v<Entry, double>) t.realMatrix = data;
    else t.integerMatrix = data;
    return t;
}

}  // namespace

Table realMatrixTable(std::string name, int64_t rows, int64_t cols, const double* const* data) {
    return matrixOf(std::move(name), rows, cols, data);
}

Table integerMatrixTable(std::string name, int64_t rows, int64_t cols, const int64_t* const* data) {
    return matrixOf(std::move(name), rows, cols, data);
}

Table streamedMatrixTable(std::string name, int64_t rows, int64_t cols, std::shared_ptr<RowSource> source, bool integer) {
    Table t;
    t.name = std::move(name);
    t.rows = rows;
    t.cols = cols;
    t.source = std::move(source);
    t.integerSource = integer;
    return t;
}

bool holdsOneTable(Format format) { return format == Format::Csv || format == Format::Mtx || format == Format::Npy; }

bool tablesToWrite(const Document& d, const ExportChoice& choice, std::vector<Table>& tables, std::string& why) {
    tables.clear();
    if (!choice.table.empty()) {
        for (const Table& t : d.tables)
            if (t.name == choice.table) tables.push_back(t);
        if (tables.empty()) {
            why = d.tables.empty() ? "the " + d.title + " has no tables"
                                   : "the " + d.title + " has no table " + choice.table + " (its tables: " + tableNames(d.tables) + ")";
            return false;
        }
    } else if (d.tables.empty() && choice.format == Format::Csv) {
        tables.push_back(fieldTable(d));
    } else {
        tables = d.tables;
    }
    for (const Table& t : tables) {
        if (choice.format == Format::Mtx && !t.isMatrix()) {
            why = "mtx holds only matrices of one kind of number, which the " + t.name + " table of the " + d.title +
                  " is not; choose csv, json or npy";
            return false;
        }
        if (choice.format == Format::Npy && t.hasText()) {
            why = "npy holds only tables of numbers, which the " + t.name + " table of the " + d.title +
                  " is not; choose csv or json";
            return false;
        }
    }
    if (holdsOneTable(choice.format) && tables.empty()) {
        why = std::string(formatName(choice.format)) + " holds tables, and the " + d.title + " has none; choose text or json";
        return false;
    }
    return true;
}

void writeDocument(Output& out, const Document& d, const std::vector<Table>& tables, const ExportChoice& choice) {
    switch (choice.format) {
        case Format::Text: writeText(out, d, tables); return;
        case Format::Json: writeJson(out, d, tables); return;
        case Format::Csv: writeCsv(out, tables.front(), choice.header); return;
        case Format::Mtx: writeMtx(out, d.title, tables.front(), choice.coordinate); return;
        case Format::Npy: writeNpy(out, tables.front()); return;
    }
}

std::string tablePath(const std::string& output, const std::string& table) {
    const std::size_t slash = output.find_last_of("/\\");
    const std::size_t dot = output.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return output + "." + table;
    return output.substr(0, dot) + "." + table + output.substr(dot);
}
