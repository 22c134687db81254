// --check: reads every part of many files, in parallel, and reports one line
// per file in the order the files were given, then the totals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CheckOptions {
    bool verbose = false;       // every message, not only the first
    bool failuresOnly = false;  // lines of failed files only
    bool json = false;          // one JSON object per file (JSON Lines)
    unsigned jobs = 1;
    // The most bytes that the largest records of the checks running at once
    // may take together; 0 for half the physical memory.
    uint64_t memoryBudget = 0;
};

// The machine's physical memory in bytes; 0 when it cannot be told.
uint64_t physicalMemoryBytes();
// "512M", "4G", "1.5T", "1000000" (bytes); false for anything else.
bool parseByteCount(const std::string& text, uint64_t& bytes);

// The files of the entries: a file stands for itself, a folder for the files
// ending in .zel beneath it (sorted by path).
struct CheckEntry {
    std::string path;
    std::string failure;  // set when the entry cannot be checked at all
};
std::vector<CheckEntry> checkEntries(const std::vector<std::string>& arguments);

// Prints the report to standard output; 0 when every file read, else 1.
int runCheck(const std::vector<CheckEntry>& entries, const CheckOptions& options);
