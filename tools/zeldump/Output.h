// Where zeldump writes: a file or standard output, through one buffer of its
// own so that large exports go out in big blocks, and the numbers as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "SystemReason.h"

class Output {
public:
    // An empty path writes to standard output.
    explicit Output(const std::string& path);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    // The system's reason when opening, writing or closing failed.
    const std::string& error() const { return error_; }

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
    // Flushes and closes; false (with error()) when anything failed.
    bool close();

private:

    static constexpr std::size_t kCapacity = std::size_t{1} << 20;
    std::FILE* file_ = nullptr;
    bool owned_ = false;
    char* buffer_;
    std::size_t used_ = 0;
    std::string error_;
};

// The shortest round-trip text of a double ("nan", "inf" and "-inf" for
// those); returns the number of characters written to text (at most 32).
std::size_t realText(char* text, double value);
std::size_t integerText(char* text, int64_t value);
