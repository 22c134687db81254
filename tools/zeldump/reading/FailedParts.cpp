/*
 * Keeps the first reason given for each failed part, in the order the failures came. Outcomes
 * enter through see, which passes failures to add, and the other methods read that one list.
 */
#include "reading/FailedParts.h"

#include <algorithm>
#include <ostream>

bool FailedParts::see(const std::string& part, const Outcome& outcome) {
    // An outcome of -3 is neither failed nor ok: nothing is recorded, yet the caller gets false.
    if (outcome.failed()) add(part, outcome.text());
    return outcome.ok();
}

bool FailedParts::has(const std::string& part) const {
    return std::any_of(failures_.begin(), failures_.end(), [&part](const Failure& f) { return f.part == part; });
}

bool FailedParts::tells(const std::string& line) const {
    return std::any_of(failures_.begin(), failures_.end(), [&line](const Failure& f) { return line == f.part + ": " + f.why; });
}

void FailedParts::add(const std::string& part, const std::string& why) {
    if (!has(part)) failures_.push_back({part, why});
}

std::string FailedParts::names() const {
    std::string text;
    for (const Failure& f : failures_) text += (text.empty() ? "" : ", ") + f.part;
    return text;
}

void FailedParts::print(std::ostream& err, const std::string& path) const {
    for (const Failure& f : failures_) err << "zeldump: " << path << ": " << f.part << ": " << f.why << '\n';
}
