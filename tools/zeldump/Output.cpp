/*
 * Collects output bytes in one large buffer and passes them to a C stream, which is either a file
 * it owns or standard output. The first failure is kept as text and stops further writing, so
 * callers may write on without checks and ask close() at the end.
 */
#include "Output.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

// No terminating zero is written; the caller uses the returned length. The longest finite text,
// such as -2.2250738585072014e-308, takes 24 characters and so fits the 32 given to to_chars.
std::size_t realText(char* text, double value) {
    if (std::isnan(value)) {
        std::memcpy(text, "nan", 3);
        return 3;
    }
    if (std::isinf(value)) {
        const char* name = value < 0 ? "-inf" : "inf";
        std::memcpy(text, name, std::strlen(name));
        return std::strlen(name);
    }
    return static_cast<std::size_t>(std::to_chars(text, text + 32, value).ptr - text);
}

std::size_t integerText(char* text, int64_t value) {
    return static_cast<std::size_t>(std::to_chars(text, text + 32, value).ptr - text);
}

Output::Output(const std::string& path) : buffer_(new char[kCapacity]) {
    if (path.empty()) {
#if defined(_WIN32)
        // In text mode Windows would turn each newline byte into two bytes, which ruins binary
        // output such as npy.
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        file_ = stdout;
        return;
    }
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) error_ = systemReason(errno);
    owned_ = file_ != nullptr;
}

Output::~Output() {
    if (owned_) std::fclose(file_);
    delete[] buffer_;
}

void Output::flush() {
    if (file_ && error_.empty() && used_ > 0 && std::fwrite(buffer_, 1, used_, file_) != used_)
        error_ = systemReason(errno);
    // The buffer is emptied even after an error, so that put, real and integer find room again and
    // never run past its end.
    used_ = 0;
    if (file_ && error_.empty() && std::fflush(file_) != 0) error_ = systemReason(errno);
}

void Output::write(const char* bytes, std::size_t count) {
    // Comparing with the room left cannot overflow, as used_ stays at or below kCapacity.
    if (count > kCapacity - used_) {
        flush();
        // Large blocks (rows of a matrix) skip the buffer.
        if (count >= kCapacity) {
            if (file_ && error_.empty() && std::fwrite(bytes, 1, count, file_) != count) error_ = systemReason(errno);
            return;
        }
    }
    std::memcpy(buffer_ + used_, bytes, count);
    used_ += count;
}

Output& Output::operator<<(const char* text) {
    write(text, std::strlen(text));
    return *this;
}

void Output::real(double value) {
    if (kCapacity - used_ < 32) flush();
    used_ += realText(buffer_ + used_, value);
}

void Output::integer(int64_t value) {
    if (kCapacity - used_ < 32) flush();
    used_ += integerText(buffer_ + used_, value);
}

bool Output::close() {
    if (!file_) return false;
    flush();
    if (owned_) {
        if (std::fclose(file_) != 0 && error_.empty()) error_ = systemReason(errno);
        // Clearing owned_ keeps the destructor from closing the stream a second time.
        owned_ = false;
        file_ = nullptr;
    } else if (std::fflush(file_) != 0 && error_.empty()) {
        error_ = systemReason(errno);
    }
    return error_.empty();
}
