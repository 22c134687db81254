// Big-endian writer of classic file bytes, shared by the test file builder
// and the example file writer; it needs nothing but the standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// Big-endian bytes of one section (or of anything else).
class Bytes {
public:
    Bytes& i32(int64_t value) {
        const uint32_t bits = static_cast<uint32_t>(value);
        for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<unsigned char>(bits >> shift));
        return *this;
    }
    Bytes& i32s(std::initializer_list<int64_t> values) {
        for (int64_t value : values) i32(value);
        return *this;
    }
    Bytes& i32s(const std::vector<int64_t>& values) {
        for (int64_t value : values) i32(value);
        return *this;
    }
    Bytes& f64(double value) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (int shift = 56; shift >= 0; shift -= 8) bytes_.push_back(static_cast<unsigned char>(bits >> shift));
        return *this;
    }
    Bytes& f64s(std::initializer_list<double> values) {
        for (double value : values) f64(value);
        return *this;
    }
    Bytes& f64s(const std::vector<double>& values) {
        for (double value : values) f64(value);
        return *this;
    }
    // Byte by byte: GCC 12 misreads a range insert into an empty vector as
    // an overflow.
    Bytes& raw(const std::string& text) {
        for (char c : text) bytes_.push_back(static_cast<unsigned char>(c));
        return *this;
    }
    Bytes& raw(std::initializer_list<unsigned char> values) {
        for (unsigned char value : values) bytes_.push_back(value);
        return *this;
    }
    // A string stored last character first.
    Bytes& reversed(const std::string& text) { return raw(std::string(text.rbegin(), text.rend())); }
    Bytes& zeros(std::size_t count) {
        bytes_.resize(bytes_.size() + count, 0);
        return *this;
    }
    // Writes other over the bytes from position on, growing with zeros where
    // it reaches past the end (byte by byte, for the reason given at raw).
    Bytes& overwrite(std::size_t position, const Bytes& other) {
        if (bytes_.size() < position + other.size()) bytes_.resize(position + other.size(), 0);
        for (std::size_t index = 0; index < other.size(); ++index) bytes_[position + index] = other.bytes_[index];
        return *this;
    }
    Bytes& append(const Bytes& other) {
        bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
        return *this;
    }
    // Keeps the first length bytes.
    Bytes& truncate(std::size_t length) {
        if (length < bytes_.size()) bytes_.resize(length);
        return *this;
    }
    std::size_t size() const { return bytes_.size(); }
    const std::vector<unsigned char>& data() const { return bytes_; }
    std::vector<unsigned char>& data() { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
};

// The metadata section: six integers, the model code, three more integers in
// files of version 0 or from 20100101 on (extended), then the 81-byte title.
inline Bytes metaDataSection(int64_t modelCode, const std::string& title, bool extended = true) {
    Bytes bytes;
    bytes.i32s({0, 0, 0, 0, 0, 0}).i32(modelCode);
    if (extended) bytes.i32s({0, 0, 0});
    std::string padded = title;
    padded.resize(81, '\0');
    return bytes.raw(padded);
}
