#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

// The handle's file stream: opened "rb", positioned with 64-bit absolute
// seeks, read big-endian. Every failure is thrown as ZelClassicError.
// Small reads come from a read-ahead buffer of its own, which a request
// drops when it starts (beginRequest), so that every request reads the
// file's bytes anew; large reads go straight into their destination.
class ByteStream {
public:
    ByteStream() = default;
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;
    ~ByteStream() { close(); }

    bool open(const char* path);
    void close();
    bool isOpen() const { return file_ != nullptr; }
    int64_t position() const { return position_; }
    // Forgets the bytes read ahead. The directory is kept only while the
    // open file is provably the one it was read from (same size, modification
    // time and file number); otherwise it is dropped, the length measured
    // again, and true returned, so that the caller drops what it made of the
    // old bytes.
    bool beginRequest();

    // Seek to a place inside the 204-byte directory; a file too short for it
    // fails on the read that follows.
    void seekHeader(int64_t position);
    // Seek to a section position: -5 when the seek fails.
    void seekSection(int64_t position);

    // The integer at a place of the directory. The 204 bytes of the
    // directory are read once, on the first call, when the file holds them
    // all; a file shorter than that is read place by place as it is asked.
    int32_t readDirectoryInt32(int64_t place);

    int32_t readInt32();
    double readDouble();
    // Fills buffer[0..length]: the zero at index length, the first byte of
    // the file at index length - 1. Nothing is read for length <= 0.
    void readReversedString(int64_t length, char* buffer);
    // count big-endian 32-bit integers, widened with their sign, in one read.
    void readInt32Block(int64_t count, int64_t* values);
    // count big-endian doubles in one read, swapped in place.
    void readDoubleBlock(int64_t count, double* values);
    // rowCount runs of count values, the first at position, each the next
    // strideValues values after the one before: a block of columns of a
    // row-major matrix, run r into values[r * count ...]. Only the runs' own
    // bytes are read: one positioned read a run, or one for runs that touch.
    void readDoubleRunsAt(int64_t position, int64_t rowCount, int64_t strideValues, int64_t count, double* values);
    void readInt32RunsAt(int64_t position, int64_t rowCount, int64_t strideValues, int64_t count, int64_t* values);
    // Reads what there is, up to size bytes; returns the number read.
    std::size_t readUpTo(void* buffer, std::size_t size);

    // A count read from the file: -21 when negative.
    static void requireCount(int64_t count);
    // A count of entries of bytesEach bytes still to be read: -21 when
    // negative, -6 when the rest of the file cannot hold them.
    void requireAvailable(int64_t count, int64_t bytesEach);
    // The same for a table of rows x columns entries.
    void requireAvailable(int64_t rows, int64_t columns, int64_t bytesEach);

private:
    void readExact(void* buffer, std::size_t size);
    // bytes at position into destination, past the read-ahead buffer, which
    // it drops.
    void readStraightAt(int64_t position, void* destination, std::size_t bytes);
    // The runs of readDoubleRunsAt with valueBytes a value; decode(bytes,
    // run, destination) turns one run's file bytes into its values.
    template <class Value, class Decode>
    void readRunsAt(int64_t position, int64_t rowCount, int64_t strideValues, int64_t count, int64_t valueBytes,
                    Value* values, Decode decode);
    int64_t remainingBytes() const;
    bool buffered(int64_t position) const {
        return position >= bufferStart_ && position <= bufferStart_ + static_cast<int64_t>(bufferLength_);
    }
    // Puts the underlying stream at position; false when the seek fails.
    bool placeStream(int64_t position);
    // Reads what there is at position, up to bytes; returns the count.
    std::size_t readFileAt(int64_t position, void* destination, std::size_t bytes);
    // Reads ahead from position_; false when nothing is left.
    bool refill();

    static constexpr std::size_t kBufferBytes = 64 * 1024;
    static constexpr std::size_t kFirstRefillBytes = 4 * 1024;
    std::size_t refillBytes_ = kFirstRefillBytes;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t bufferCapacity_ = 0;  // no more than a small file needs
    int64_t bufferStart_ = 0;
    std::size_t bufferLength_ = 0;
    int64_t streamPosition_ = 0;  // where file_ stands

    // What the system says of the open file, to tell a rewrite from the file
    // the directory was read from (on Windows the time is the two halves of
    // the file time, in units of 100 ns).
    struct FileIdentity {
        int64_t size = -1;
        int64_t modifiedSeconds = 0;
        int64_t modifiedNanoseconds = 0;
        uint64_t fileNumber = 0;
        uint64_t device = 0;
        bool operator==(const FileIdentity& other) const {
            return size == other.size && modifiedSeconds == other.modifiedSeconds &&
                   modifiedNanoseconds == other.modifiedNanoseconds && fileNumber == other.fileNumber &&
                   device == other.device;
        }
    };
    // size -1 when the system cannot say, which never matches.
    FileIdentity currentIdentity() const;
    FileIdentity identity_;

    static constexpr int64_t kDirectoryBytes = 204;
    unsigned char directory_[kDirectoryBytes] = {};
    bool directoryHeld_ = false;

    std::FILE* file_ = nullptr;
    int64_t position_ = 0;
    int64_t size_ = 0;
};
