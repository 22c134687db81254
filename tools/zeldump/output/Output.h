// Where zeldump writes: a file or standard output, through one buffer of its
// own so that large exports go out in big blocks, and the numbers as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "output/SystemReason.h"

// One output file, written the way a user's `>` would write it, except that
// the old content stays until the new is complete:
// - what is not a regular file (a device, a pipe, /dev/stdout, /proc/self/fd/N,
//   or a link to one) is written directly;
// - a symbolic link is followed, and the file it names is written (a
//   dangling link gets its target created);
// - a regular file is written under a short temporary name in its folder,
//   made durable, given the old file's mode, owner and group, and renamed
//   over it. Where the rename would lose something (a second hard link, an
//   owner this user cannot give, a folder this user may not write), the
//   complete temporary is copied into the file itself instead;
// - whether the file may be written is the file's own permission;
// - the temporary is removed on failure, on giving up, and on SIGINT,
//   SIGTERM and SIGHUP.
class AtomicFile {
public:
    explicit AtomicFile(const std::string& destination);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // False, with error(), when the destination cannot be written.
    bool created() const { return !temporary_.empty(); }
    const std::string& error() const { return error_; }
    // Where the writer puts the bytes (the destination itself when written
    // directly), and its open handle (closed by the writer, or by
    // releaseHandle() for writers that open the path themselves).
    const std::string& temporaryPath() const { return temporary_; }
    std::FILE* handle() const { return handle_; }
    // Hands the open handle over; the caller closes it.
    std::FILE* take();
    // Closes the handle when still held (a writer that opens the path itself).
    void releaseHandle();
    // Puts the complete content in place; false, with error(), when that
    // failed, and then the destination is as it was (a copy in place that
    // fails part-way excepted: see the class comment).
    bool commit();

private:
    enum class Way { Direct, Rename, InPlace };
    void openDirect(const std::string& path);
    bool makeTemporary(const std::string& folder);

    std::string target_;  // the file the destination names, after links
    std::string temporary_;
    Way way_ = Way::Rename;
#if !defined(_WIN32)
    bool copyInPlace(int from);
    int existing_ = -1;  // the old file, open for writing, when copied in place
    int slot_ = -1;      // the temporary's entry in the list removed on signals
    int mode_ = -1;      // the old file's permissions, given to its replacement
#endif
    std::FILE* handle_ = nullptr;
    std::string error_;
};

class Output {
public:
    // An empty path, or "-", writes to standard output.
    explicit Output(const std::string& path);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    // The system's reason when opening, writing or closing failed.
    const std::string& error() const { return error_; }
    // The path, or "standard output": what a message names.
    const std::string& name() const { return name_; }

    void write(const char* bytes, std::size_t count);
    void put(char c) {
        if (used_ == kCapacity) flush();
        buffer_[used_++] = c;
    }
    Output& operator<<(const std::string& text) {
        write(text.data(), text.size());
        return *this;
    }
    Output& operator<<(const char* text);
    Output& operator<<(char c) {
        put(c);
        return *this;
    }
    // Shortest text that reads back to the same double.
    void real(double value);
    void integer(int64_t value);
    // Hands the buffered bytes to the system now.
    void flush();
    // Flushes, closes and puts the file in place; false (with error()) when
    // anything failed, and then the destination is left as it was.
    bool close();

private:
    void fail(int error);

    static constexpr std::size_t kCapacity = std::size_t{1} << 20;
    std::string name_;
    std::unique_ptr<AtomicFile> atomic_;
    std::FILE* file_ = nullptr;
    bool owned_ = false;
    char* buffer_;
    std::size_t used_ = 0;
    std::string error_;
};

// An output path that means standard output: none given, or "-" as
// coreutils and h5dump take it.
inline bool isStandardOutput(const std::string& path) { return path.empty() || path == "-"; }
// Whether standard output is a terminal, where binary bytes do not belong.
bool standardOutputIsTerminal();

// The name a message gives an output path: the path, or "standard output".
std::string outputName(const std::string& path);

// Whether two paths name one file (after links; same device and inode):
// false when either does not exist.
bool sameFile(const std::string& a, const std::string& b);

// The shortest round-trip text of a double ("nan", "inf" and "-inf" for
// those); returns the number of characters written to text (at most 32).
std::size_t realText(char* text, double value);
std::size_t integerText(char* text, int64_t value);
