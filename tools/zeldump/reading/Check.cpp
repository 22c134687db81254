/*
 * Turns the given paths into a list of files, reads each one whole, and prints a report per file
 * with a total at the end. runCheck lets its workers draw entry numbers from a shared counter;
 * each opens the file's index, waits for its turn in MemoryBudget, runs checkFile and stores the
 * finished text under its number. The calling thread takes the texts out in entry order, so the
 * order of the output does not depend on which check ends first. The result is 0 when no file
 * failed and standard output took all the text, else 1.
 */
#include "reading/Check.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>
#include "text/FileText.h"

#include "reading/Header.h"
#include "reading/Library.h"
#include "output/Output.h"
#include "reading/Summary.h"

namespace {

struct Finding {
    std::string part;
    std::string message;
    bool failure = true;  // false for a note: a part the file is too old for
};

// `ok` starts false, so a return before the parts are counted reports a failure.
struct FileReport {
    bool ok = false;
    int read = 0, absent = 0;
    std::vector<Finding> findings;
};

int failureCount(const FileReport& report) {
    return static_cast<int>(std::count_if(report.findings.begin(), report.findings.end(),
                                          [](const Finding& f) { return f.failure; }));
}

FileReport checkFile(const CheckEntry& entry, const IndexedFile* index) {
    FileReport report;
    // The system's reason first: a missing path is missing, whatever its name.
    std::string why = entry.failure;
    // A file whose index opened was readable a moment ago.
    if (why.empty() && !index) readableFile(entry.path, why);
    // The first reason found stands: each test runs only while `why` is still empty.
    if (why.empty() && !hasZelExtension(entry.path)) why = notZelText;
    if (!why.empty()) {
        report.findings.push_back({"open", why});
        return report;
    }
    const Summary s = readWholeFile(entry.path, index);
    if (!s.opened) {
        report.findings.push_back({"open", s.openMessage});
        return report;
    }
    for (const NamedPart& named : namedParts(s)) {
        switch (named.part->state) {
            case PartState::Present: ++report.read; break;
            case PartState::Failed: report.findings.push_back({named.name, named.part->message}); break;
            // Counted as absent and also noted, without failing the file: five parts present, one
            // absent and one too old give "OK (5 read, 2 absent)".
            case PartState::TooOld:
                ++report.absent;
                report.findings.push_back({named.name, named.part->message, false});
                break;
            case PartState::Absent: ++report.absent; break;
            case PartState::NoSlot:
            case PartState::HeaderPlace: break;
        }
    }
    report.ok = failureCount(report) == 0;
    return report;
}

// An OK file under failuresOnly gives an empty text, which runCheck still takes as that entry's
// result and counts.
std::string reportText(const std::string& path, const FileReport& report, const CheckOptions& options) {
    if (options.failuresOnly && report.ok) return "";
    if (options.json) {
        nlohmann::ordered_json j;
        j["file"] = zelText::unicodeText(path);
        j["status"] = report.ok ? "ok" : "failed";
        j["read"] = report.read;
        j["absent"] = report.absent;
        nlohmann::ordered_json findings = nlohmann::ordered_json::array();
        for (const Finding& f : report.findings)
            if (f.failure || options.verbose)
                findings.push_back(nlohmann::ordered_json{{"part", f.part}, {"message", zelText::unicodeText(f.message)}, {"failure", f.failure}});
        j["messages"] = findings;
        // Indent -1 keeps the object on one line, and the replace handler puts a substitute for
        // invalid UTF-8 where dump would otherwise throw.
        return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
    }
    std::string text = path + ": ";
    const Finding* shown = nullptr;
    if (report.ok) {
        text += "OK (" + std::to_string(report.read) + " read, " + std::to_string(report.absent) + " absent)\n";
    } else {
        const int failed = failureCount(report);
        // Dereferenced without a test: checkFile leaves `ok` false only with at least one failure
        // among the findings.
        shown = &*std::find_if(report.findings.begin(), report.findings.end(), [](const Finding& f) { return f.failure; });
        text += "FAILED: " + (shown->part == "open" ? std::string() : shown->part + ": ") + shown->message;
        if (failed > 1) text += " (" + std::to_string(failed) + " parts failed)";
        text += '\n';
    }
    // The finding already in the first line is left out by its address, so another with the same
    // words is still listed. For an OK file `shown` is null and all notes appear.
    if (options.verbose)
        for (const Finding& f : report.findings)
            if (&f != shown) text += "  " + std::string(f.failure ? "" : "note: ") + f.part + ": " + f.message + '\n';
    return text;
}

}  // namespace

// Arguments keep their order, and only the files found within one folder are sorted. A file named
// twice is checked twice.
std::vector<CheckEntry> checkEntries(const std::vector<std::string>& arguments) {
    namespace fs = std::filesystem;
    std::vector<CheckEntry> entries;
    for (const std::string& argument : arguments) {
        std::error_code error;
        // A path that is missing or cannot be examined also lands here, with no failure set;
        // checkFile finds the reason later.
        if (!fs::is_directory(argument, error)) {
            entries.push_back({argument, ""});
            continue;
        }
        std::vector<std::string> found;
        fs::recursive_directory_iterator walk(argument, fs::directory_options::skip_permission_denied, error);
        for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
            // Kept apart from `error`, so an entry whose type cannot be read is passed over and
            // does not end the walk. An error of the walk itself drops the files found so far and
            // leaves one failed entry for the folder.
            std::error_code kind;
            if (walk->is_regular_file(kind) && hasZelExtension(walk->path().filename().string()))
                found.push_back(walk->path().generic_string());
        }
        if (error) {
            entries.push_back({argument, error.message()});
            continue;
        }
        if (found.empty()) entries.push_back({argument, "no file ending in .zel in this folder"});
        std::sort(found.begin(), found.end());
        for (std::string& path : found) entries.push_back({std::move(path), ""});
    }
    return entries;
}

uint64_t physicalMemoryBytes() {
#if defined(_WIN32)
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? static_cast<uint64_t>(status.ullTotalPhys) : 0;
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
#endif
}

// Units are powers of 1024, with or without "iB": "1.5G" and "1.5GiB" both give 1.5 * 2^30 =
// 1610612736, while "1.5GB" is refused. `bytes` is set only on success.
bool parseByteCount(const std::string& text, uint64_t& bytes) {
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        return false;
    }
    const std::string unit = text.substr(used);
    const char* const units[] = {"", "K", "M", "G", "T"};
    for (int power = 0; power < 5; ++power) {
        if (unit != units[power] && !(power > 0 && unit == std::string(units[power]) + "iB")) continue;
        const double scaled = value * static_cast<double>(uint64_t(1) << (10 * power));
        // The negated test also refuses NaN. The upper bound lies below 2^64, so the cast cannot
        // overflow.
        if (!(scaled >= 1) || scaled > 1.8e19) return false;
        bytes = static_cast<uint64_t>(scaled);
        return true;
    }
    return false;
}

namespace {

// Admits checks in the order of their files while the largest records of
// those running fit the budget together. A file whose record alone exceeds
// the budget runs when nothing else does.
class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t limit) : limit_(limit) {}
    // Each ticket from 0 up must enter once, since a later one waits for it even if it would fit.
    // With a limit of 100 and 60 in use, 50 waits and 30 enters. A record of 250 waits until
    // nothing runs and counts as 100, so `used_` never passes `limit_` and the subtraction cannot
    // wrap.
    void enter(std::size_t ticket, uint64_t bytes) {
        std::unique_lock<std::mutex> hold(lock_);
        turn_.wait(hold, [&] { return next_ == ticket && (running_ == 0 || bytes <= limit_ - used_); });
        ++next_;
        ++running_;
        used_ += std::min(bytes, limit_);
        // Wakes all waiters, because only the one holding the next ticket can go on and notify_one
        // might pick another.
        turn_.notify_all();
    }
    // Takes the same `bytes` as enter, so that the capped amount taken off equals the one added.
    void leave(uint64_t bytes) {
        std::lock_guard<std::mutex> hold(lock_);
        --running_;
        used_ -= std::min(bytes, limit_);
        turn_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable turn_;
    uint64_t limit_;
    uint64_t used_ = 0;
    unsigned running_ = 0;
    std::size_t next_ = 0;
};

// The file's index, which the check keeps while it reads the file: null when
// the file does not open (its check fails at once).
std::unique_ptr<IndexedFile> openIndex(const CheckEntry& entry) {
    if (!entry.failure.empty() || !hasZelExtension(entry.path)) return nullptr;
    auto index = std::make_unique<IndexedFile>(entry.path);
    return index->isOpen() ? std::move(index) : nullptr;
}

// The largest record a check of the file will hold; 0 without an index.
uint64_t largestRecord(const IndexedFile* index) {
    // A negative size becomes 0; cast as it is, it would turn into a huge unsigned number.
    return index ? static_cast<uint64_t>(std::max<int64_t>(index->file().largestAnswerBytes, 0)) : 0;
}

}  // namespace

int runCheck(const std::vector<CheckEntry>& entries, const CheckOptions& options) {
    const std::size_t count = entries.size();
    std::vector<std::optional<std::pair<bool, std::string>>> done(count);
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    // A budget of 0 means none was given, and half the physical memory is used. If that is
    // unknown, the limit is 1 byte, since the budget then has to admit larger records one at a
    // time.
    const uint64_t budgetBytes = options.memoryBudget ? options.memoryBudget : std::max<uint64_t>(physicalMemoryBytes() / 2, 1);
    MemoryBudget budget(budgetBytes);
    auto work = [&] {
        // Numbers are drawn in rising order, so the ticket the budget waits for is already with
        // some worker.
        for (std::size_t k; (k = next++) < count;) {
            const std::unique_ptr<IndexedFile> index = openIndex(entries[k]);
            const uint64_t largest = largestRecord(index.get());
            // Entries that did not open enter too, with 0 bytes: a skipped ticket would hold up
            // all later ones.
            budget.enter(k, largest);
            const FileReport report = checkFile(entries[k], index.get());
            budget.leave(largest);
            std::pair<bool, std::string> line{report.ok, reportText(entries[k].path, report, options)};
            std::lock_guard<std::mutex> hold(lock);
            done[k] = std::move(line);
            ready.notify_all();
        }
    };
    // At least one, even for no jobs or no entries; 8 jobs for 3 files give 3 threads.
    const unsigned threads = std::max(1u, std::min<unsigned>(options.jobs, static_cast<unsigned>(count)));
    std::vector<std::thread> workers;
    if (threads > 1)
        for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);

    // The main thread prints each file's lines as soon as every file before it
    // is printed, and checks the files itself when it works alone.
    Output out("");
    std::size_t okCount = 0;
    // Fills every slot before the loop starts, so its waits return at once.
    if (threads == 1) work();
    for (std::size_t k = 0; k < count; ++k) {
        std::pair<bool, std::string> line;
        {
            std::unique_lock<std::mutex> hold(lock);
            ready.wait(hold, [&] { return done[k].has_value(); });
            line = std::move(*done[k]);
            done[k].reset();
        }
        okCount += line.first;
        out << line.second;
        if (k + 1 < count) {
            std::unique_lock<std::mutex> hold(lock);
            // When the next result is not ready, the lines so far are flushed and do not sit in
            // the buffer during a long check. The lock is let go first, so workers can store
            // results while the output is written.
            if (!done[k + 1]) {
                hold.unlock();
                out.flush();
            }
        }
    }
    for (std::thread& worker : workers) worker.join();
    // The total is plain text, so JSON output goes without it and stays one object per line.
    if (!options.json)
        out << std::to_string(count) << (count == 1 ? " file" : " files") << " checked: " << std::to_string(okCount)
            << " OK, " << std::to_string(count - okCount) << " failed\n";
    if (!out.close()) {
        std::fprintf(stderr, "zeldump: standard output: %s\n", out.error().c_str());
        return 1;
    }
    return okCount == count ? 0 : 1;
}
