// How texts from a classic file and paths travel into the front ends' outputs.
//
// A title or a node set name is a run of single-byte characters whose
// encoding the file does not record; a path is the system's bytes. The one
// rule, for zeldump and the Python package alike:
//  - Outputs that hold bytes (text, CSV, MATLAB char data, Python bytes)
//    get the bytes as they are.
//  - Outputs that hold Unicode (JSON, an HDF5 string tagged UTF-8, Python
//    str, a logged message) get unicodeText(): the bytes as they are when they
//    form valid UTF-8 (plain ASCII among them), otherwise with U+FFFD in
//    place of what is not (as Python's bytes.decode("utf-8", "replace")).
//    Bytes that are not UTF-8 are never tagged as UTF-8.
//  - Where a Unicode output can also hold bytes (an HDF5 string of the ASCII
//    tag, Python's *_bytes fields), the original bytes stay reachable there.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

namespace zelText {

// A number in a message: the shortest text that reads back as the same
// value, with a point for the decimals whatever locale the process runs
// under (std::to_string follows the C locale's LC_NUMERIC).
inline std::string numberText(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The bytes at text[at] that form one valid UTF-8 sequence, or, when they
// form none, the longest start of one there (at least one byte): Unicode's
// "maximal subpart", which each becomes one U+FFFD, as Python's "replace"
// does. Overlong forms, surrogates and values beyond U+10FFFF are not valid.
struct Utf8Step {
    std::size_t length;
    bool valid;
};

inline Utf8Step utf8StepAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {1, true};
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {1, false};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (at + k >= text.size()) return {k, false};
        const unsigned char next = byte(at + k);
        if (k == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) return {k, false};
    }
    return {length, true};
}

inline bool isUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8StepAt(text, at);
        if (!step.valid) return false;
        at += step.length;
    }
    return true;
}

// The text of a fixed-size field padded with zeros, such as the metadata's
// title or a node set's name: up to its first zero, never past its end.
inline std::string_view fieldText(const char* field, std::size_t capacity) {
    std::size_t length = 0;
    while (length < capacity && field[length] != '\0') ++length;
    return std::string_view(field, length);
}

template <std::size_t Size>
std::string_view fieldText(const char (&field)[Size]) {
    return fieldText(field, Size);
}

// The text for an output that holds Unicode: as it is when valid UTF-8,
// otherwise with U+FFFD for each maximal subpart that is not.
inline std::string unicodeText(std::string_view text) {
    if (isUtf8(text)) return std::string(text);
    std::string shown;
    shown.reserve(text.size() + 8);
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8StepAt(text, at);
        if (step.valid) shown.append(text.substr(at, step.length));
        else shown += "\xEF\xBF\xBD";
        at += step.length;
    }
    return shown;
}

}  // namespace zelText
