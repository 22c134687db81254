// The parts of a file that failed to read, as every output of zeldump names
// them: one line each on standard error ("zeldump: FILE: PART: messages"),
// and their names in the output itself, so that a written file says what it
// lacks.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "reading/Library.h"

class FailedParts {
public:
    struct Failure {
        std::string part;  // "node sets", "item 3"
        std::string why;   // the library's messages on one line
    };

    // True when the part read. A part is named once: read again another
    // way, its second failure adds nothing.
    bool see(const std::string& part, const Outcome& outcome);
    void add(const std::string& part, const std::string& why);

    bool empty() const { return failures_.empty(); }
    bool has(const std::string& part) const;
    // Whether a line "PART: why" says what a failure here says.
    bool tells(const std::string& line) const;
    const std::vector<Failure>& failures() const { return failures_; }
    // The parts' names, comma separated.
    std::string names() const;
    void print(std::ostream& err, const std::string& path) const;

private:
    std::vector<Failure> failures_;
};
