#pragma once

#include <cstdint>
#include <exception>

// The reader's one exception type. Its text is the host's text for the code.
struct ZelClassicError : std::exception {
    explicit ZelClassicError(int64_t errorCode) : code(errorCode) {}
    // May be null when the host has no text for the code.
    const char* what() const noexcept override;

    int64_t code;
};
