// One printed part of a file (an item, the geometry, ...) as fields and
// tables, and its writers for the output formats. Tables point into the host
// records that the document keeps alive, so that a writer streams the values
// from where the library put them instead of copying every cell.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "output/Output.h"
#include "views/RowSource.h"

enum class Kind { Integer, Real, Text };

// One column of a table: entry r is integers[r], reals[r],
// realRows[r][index] or texts[r], whichever is set.
struct Column {
    std::string name;
    Kind kind = Kind::Real;
    const int64_t* integers = nullptr;
    const double* reals = nullptr;
    const double* const* realRows = nullptr;
    int64_t index = 0;
    std::vector<std::string> texts;
    // Values that no record holds (the set of each node-set member).
    std::vector<int64_t> ownedIntegers;
};

Column integerColumn(std::string name, const int64_t* values);
Column realColumn(std::string name, const double* values);
Column textColumn(std::string name, std::vector<std::string> values);

struct Table {
    std::string name;
    int64_t rows = 0, cols = 0;
    // A matrix straight from its record, rows[r][c]; otherwise columns.
    const double* const* realMatrix = nullptr;
    const int64_t* const* integerMatrix = nullptr;
    std::vector<Column> columns;
    // A matrix read while it is written (see RowSource).
    std::shared_ptr<RowSource> source;
    bool integerSource = false;

    Kind kind(int64_t c) const;
    int64_t integer(int64_t r, int64_t c) const;
    double real(int64_t r, int64_t c) const;  // integers widened
    const std::string& text(int64_t r, int64_t c) const;
    std::string columnName(int64_t c) const;
    bool hasText() const;
    // All entries of one numeric kind: what a Matrix Market file holds.
    bool isMatrix() const;
    bool isInteger() const;
};

Table realMatrixTable(std::string name, int64_t rows, int64_t cols, const double* const* data);
Table integerMatrixTable(std::string name, int64_t rows, int64_t cols, const int64_t* const* data);
Table streamedMatrixTable(std::string name, int64_t rows, int64_t cols, std::shared_ptr<RowSource> source, bool integer);

struct Document {
    std::string title;  // what is printed, e.g. "item 3"
    std::vector<std::pair<std::string, nlohmann::json>> fields;
    std::vector<Table> tables;
    // The host records the tables point into.
    std::vector<std::shared_ptr<const void>> records;
};

enum class Format { Text, Csv, Json, Mtx, Npy };

struct ExportChoice {
    Format format = Format::Text;
    bool header = false;      // csv: a first row of column names
    bool coordinate = false;  // mtx: coordinate form instead of array form
    std::string table;        // only this table of the document
};

// Csv, mtx and npy hold one table a file.
bool holdsOneTable(Format format);

// The tables to write, in the document's order: the chosen one, or all of
// them. False, with the reason, when the format cannot hold one of them or
// the name is not a table of the document. A document of fields alone gives
// its fields as a table of names and values, for csv.
bool tablesToWrite(const Document& document, const ExportChoice& choice, std::vector<Table>& tables,
                   std::string& why);

// Text and JSON: the fields and the given tables; csv, mtx and npy: the one
// table (tables.front()).
void writeDocument(Output& out, const Document& document, const std::vector<Table>& tables,
                   const ExportChoice& choice);

// The names of the tables, joined by ", ".
std::string tableNames(const std::vector<Table>& tables);

// OUT.csv and table "nodes" give OUT.nodes.csv.
std::string tablePath(const std::string& output, const std::string& table);
