#pragma once

#include <cstdint>
#include <exception>
#include <string>

// The reader's one exception type. Its text is the host's text for the code.
struct ZelClassicError : std::exception {
    explicit ZelClassicError(int64_t errorCode) : code(errorCode) {}
    // A failure that comes with a message of its own (the note that a file is
    // too old for a section, the explanation of beam data that cannot be
    // reduced): the guarded call prints it at noteLevel before anything else,
    // and the index hands it out instead.
    ZelClassicError(int64_t errorCode, int32_t level, std::string text)
        : code(errorCode), noteLevel(level), note(std::move(text)) {}
    // May be null when the host has no text for the code.
    const char* what() const noexcept override;

    int64_t code;
    int32_t noteLevel = 0;
    std::string note;  // formatted, ending in its line feed; empty for none
};

// printf into a std::string.
std::string formatText(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
