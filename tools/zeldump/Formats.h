// One printed part of a file (an item, the geometry, ...) as fields and
// tables, and its writers for the output formats.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

struct Value {
    enum class Kind { Integer, Real, Text };
    Kind kind = Kind::Real;
    int64_t i = 0;
    double d = 0.0;
    std::string text;

    bool isInteger() const { return kind == Kind::Integer; }
    bool isText() const { return kind == Kind::Text; }
};

Value integerValue(int64_t i);
Value realValue(double d);
Value textValue(std::string text);

struct Table {
    std::string name;
    std::vector<std::string> columns;  // empty for a plain matrix
    int64_t rows = 0, cols = 0;
    std::vector<Value> cells;  // row-major
    // A matrix of one kind of entry, so .mtx and .npy can hold it.
    bool matrix = false;
    // Numbers only, though of mixed kinds: .npy holds it as doubles, but it is
    // a table, not a matrix that .mtx tools would take.
    bool numeric = false;
    bool integer = false;

    const Value& at(int64_t r, int64_t c) const { return cells[static_cast<std::size_t>(r * cols + c)]; }
};

struct Document {
    std::string title;  // what is printed, e.g. "item 3"
    std::vector<std::pair<std::string, nlohmann::json>> fields;
    std::vector<Table> tables;
    int primary = -1;  // the table that .mtx and .npy write
};

enum class Format { Text, Csv, Json, Mtx, Npy };

// False, with the reason, when the format cannot hold the document.
bool writeDocument(std::ostream& out, const Document& document, Format format, std::string& why);

Table matrixTable(const std::string& name, int64_t rows, int64_t cols, const double* const* data);
Table matrixTable(const std::string& name, int64_t rows, int64_t cols, const int64_t* const* data);
