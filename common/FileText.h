// How texts from a classic file and paths travel into the front ends' outputs.
//
// A title or a node set name is a run of single-byte characters whose
// encoding the file does not record; a path is the system's bytes. The one
// rule, for zeldump and the Python package alike:
//  - Outputs that hold bytes (text, CSV, MATLAB char data, Python bytes)
//    get the bytes as they are.
//  - Outputs that hold Unicode (JSON, an HDF5 string tagged UTF-8, Python
//    str, a logged message) get unicodeText(): the bytes as they are when they
//    form valid UTF-8 (plain ASCII among them), otherwise each byte that
//    is not part of a valid sequence shown as U+FFFD. Bytes that are not
//    UTF-8 are never tagged as UTF-8.
//  - Where a Unicode output can also hold bytes (an HDF5 string of the ASCII
//    tag, Python's *_bytes fields), the original bytes stay reachable there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelText {

// The length of the valid UTF-8 sequence at text[at], or 0 when the byte
// there starts none (overlong forms, surrogates and values beyond U+10FFFF
// are not valid).
inline std::size_t utf8SequenceAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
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
        return 0;
    }
    if (text.size() - at < length) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(at + k) < 0x80 || byte(at + k) > 0xBF) return 0;
    return length;
}

inline bool isUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8SequenceAt(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// The text for an output that holds Unicode: as it is when valid UTF-8,
// otherwise with U+FFFD for each byte outside a valid sequence.
inline std::string unicodeText(std::string_view text) {
    if (isUtf8(text)) return std::string(text);
    std::string shown;
    shown.reserve(text.size() + 8);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8SequenceAt(text, at);
        if (length == 0) {
            shown += "\xEF\xBF\xBD";
            ++at;
        } else {
            shown.append(text.substr(at, length));
            at += length;
        }
    }
    return shown;
}

}  // namespace zelText
