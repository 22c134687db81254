#include "ByteStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#include <immintrin.h>
#endif

#include <sys/stat.h>
#include <sys/types.h>
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "ByteOrder.h"
#include "ZelClassicError.h"
#include "zelHost.h"

namespace {

#if defined(_WIN32)
bool seekAbsolute(std::FILE* file, int64_t position) { return _fseeki64(file, position, SEEK_SET) == 0; }
#endif

int64_t streamLength(std::FILE* file) {
#if defined(_WIN32)
    if (_fseeki64(file, 0, SEEK_END) != 0) return std::numeric_limits<int64_t>::max();
    const int64_t length = _ftelli64(file);
    seekAbsolute(file, 0);
#else
    struct stat status;
    const int64_t length = fstat(fileno(file), &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
#endif
    return length < 0 ? std::numeric_limits<int64_t>::max() : length;
}

// 256 KiB: large enough that the read calls cost nothing, small enough to
// stay in the second-level cache until it is swapped.
constexpr int64_t kDoubleChunkCount = 32 * 1024;

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define ZEL_BYTE_SWAP_AVX2 1
// Four doubles at a time with one byte shuffle, on processors that have it.
__attribute__((target("avx2"))) int64_t swapDoublesAvx2(const unsigned char* bytes, int64_t count,
                                                        double* values) {
    const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4,
                                             3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    int64_t index = 0;
    for (; index + 4 <= count; index += 4) {
        const __m256i four = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 8 * index));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + index), _mm256_shuffle_epi8(four, reverse));
    }
    return index;
}

// Asked on first use, not when the library is loaded: the processor must
// have AVX2 and the system must save the wide registers.
bool detectAvx2() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE) || !(ecx & bit_AVX)) return false;
    unsigned xcrLow = 0, xcrHigh = 0;
    __asm__("xgetbv" : "=a"(xcrLow), "=d"(xcrHigh) : "c"(0));
    if ((xcrLow & 0x6) != 0x6) return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return (ebx & bit_AVX2) != 0;
}

bool hasAvx2() {
    static const bool available = detectAvx2();
    return available;
}
#endif

// count big-endian doubles from bytes into values; bytes may be values.
void swapDoubles(const unsigned char* bytes, int64_t count, double* values) {
    int64_t index = 0;
#if defined(ZEL_BYTE_SWAP_AVX2)
    if (hasAvx2()) index = swapDoublesAvx2(bytes, count, values);
#endif
#if defined(__SSE2__) || defined(_M_X64)
    // Two doubles at a time: reverse the four 16-bit words of each double,
    // then the two bytes of each word.
    for (; index + 2 <= count; index += 2) {
        __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 8 * index));
        pair = _mm_shufflehi_epi16(_mm_shufflelo_epi16(pair, 0x1B), 0x1B);
        pair = _mm_or_si128(_mm_slli_epi16(pair, 8), _mm_srli_epi16(pair, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values + index), pair);
    }
#endif
    for (; index < count; ++index) values[index] = decodeDouble(bytes + 8 * index);
}

}  // namespace

bool ByteStream::open(const char* path) {
    close();
    file_ = std::fopen(path, "rb");
    if (!file_) return false;
    // The stream's own buffer would keep bytes across requests; this one
    // is dropped at each.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    identity_ = currentIdentity();
    // The system's length of the open file, when it gave one.
    size_ = identity_.size >= 0 ? identity_.size : streamLength(file_);
    position_ = 0;
    streamPosition_ = 0;
    bufferLength_ = 0;
    return true;
}

ByteStream::FileIdentity ByteStream::currentIdentity() const {
    FileIdentity identity;
#if defined(_WIN32)
    // The runtime's own status holds whole seconds only. The system's size
    // and write time (100 ns steps) through the runtime's handle are asked
    // for alone: an open handle keeps naming the one file, so its volume and
    // file index cannot change, and asking for them costs a query of the
    // volume at every request.
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_)));
    LARGE_INTEGER size;
    FILETIME written;
    if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &size) || !GetFileTime(handle, nullptr, nullptr, &written))
        return identity;
    identity.modifiedSeconds = static_cast<int64_t>(written.dwHighDateTime);
    identity.modifiedNanoseconds = static_cast<int64_t>(written.dwLowDateTime);
    identity.size = static_cast<int64_t>(size.QuadPart);
    return identity;
#else
    struct stat status;
    if (fstat(fileno(file_), &status) != 0) return identity;
    identity.modifiedSeconds = static_cast<int64_t>(status.st_mtim.tv_sec);
    identity.modifiedNanoseconds = static_cast<int64_t>(status.st_mtim.tv_nsec);
    identity.fileNumber = static_cast<uint64_t>(status.st_ino);
    identity.device = static_cast<uint64_t>(status.st_dev);
    identity.size = static_cast<int64_t>(status.st_size);
    return identity;
#endif
}

bool ByteStream::beginRequest() {
    bufferLength_ = 0;
    refillBytes_ = kFirstRefillBytes;
    if (!file_) return false;
    const FileIdentity now = currentIdentity();
    if (now.size >= 0 && now == identity_) return false;
    directoryHeld_ = false;
    size_ = now.size >= 0 ? now.size : streamLength(file_);
    streamPosition_ = -1;
    identity_ = now;
    return true;
}

void ByteStream::close() {
    directoryHeld_ = false;
    if (file_) std::fclose(file_);
    file_ = nullptr;
    position_ = 0;
    size_ = 0;
    streamPosition_ = 0;
    bufferLength_ = 0;
}

bool ByteStream::placeStream(int64_t position) {
#if defined(_WIN32)
    if (position == streamPosition_) return true;
    if (!seekAbsolute(file_, position)) return false;
    streamPosition_ = position;
    return true;
#else
    // Every read says where it reads: the stream itself is never moved.
    return position >= 0;
#endif
}

std::size_t ByteStream::readFileAt(int64_t position, void* destination, std::size_t bytes) {
#if defined(_WIN32)
    if (!placeStream(position)) return 0;
    std::clearerr(file_);
    const std::size_t got = std::fread(destination, 1, bytes, file_);
    streamPosition_ += static_cast<int64_t>(got);
    return got;
#else
    // One call instead of a seek and a read; the stream is unbuffered, so
    // nothing it holds goes stale.
    if (position < 0) return 0;
    std::size_t got = 0;
    unsigned char* const out = static_cast<unsigned char*>(destination);
    while (got < bytes) {
        const ssize_t count =
            pread(fileno(file_), out + got, bytes - got, static_cast<off_t>(position) + static_cast<off_t>(got));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        got += static_cast<std::size_t>(count);
    }
    return got;
#endif
}

void ByteStream::seekHeader(int64_t position) {
    if (buffered(position) || placeStream(position)) position_ = position;
}

void ByteStream::seekSection(int64_t position) {
    // A place inside what was read ahead is a place the stream reached.
    if (position < 0 || !(buffered(position) || placeStream(position))) throw ZelClassicError(ZEL_ERROR_SEEK_FAILED);
    position_ = position;
}

bool ByteStream::refill() {
    if (!buffer_) {
        bufferCapacity_ = static_cast<std::size_t>(std::clamp<int64_t>(size_, 4096, kBufferBytes));
        buffer_.reset(new unsigned char[bufferCapacity_]);
    }
    bufferLength_ = 0;
    // As far as the file goes when it was last measured: a read that would
    // find the end costs a call of its own. A request's first reads are
    // small, most sections being short; they double while it goes on.
    const int64_t left = size_ - position_;
    const std::size_t step = std::min(refillBytes_, bufferCapacity_);
    refillBytes_ = std::min(2 * refillBytes_, bufferCapacity_);
    const std::size_t wanted =
        left > 0 && left < static_cast<int64_t>(step) ? static_cast<std::size_t>(left) : step;
    const std::size_t got = readFileAt(position_, buffer_.get(), wanted);
    bufferStart_ = position_;
    bufferLength_ = got;
    return got > 0;
}

void ByteStream::readExact(void* buffer, std::size_t size) {
    const std::size_t got = readUpTo(buffer, size);
    if (got != size) throw ZelClassicError(ZEL_ERROR_SHORT_READ);
}

std::size_t ByteStream::readUpTo(void* buffer, std::size_t size) {
    unsigned char* const out = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < size) {
        if (buffered(position_) && position_ < bufferStart_ + static_cast<int64_t>(bufferLength_)) {
            const std::size_t offset = static_cast<std::size_t>(position_ - bufferStart_);
            const std::size_t count = std::min(size - got, bufferLength_ - offset);
            std::memcpy(out + got, buffer_.get() + offset, count);
            got += count;
            position_ += static_cast<int64_t>(count);
            continue;
        }
        const std::size_t wanted = size - got;
        if (wanted < kBufferBytes) {
            if (!refill()) break;
            continue;
        }
        const std::size_t count = readFileAt(position_, out + got, wanted);
        position_ += static_cast<int64_t>(count);
        got += count;
        if (count < wanted) break;
    }
    return got;
}

int32_t ByteStream::readDirectoryInt32(int64_t place) {
    if (!directoryHeld_ && size_ >= kDirectoryBytes) {
        seekHeader(0);
        directoryHeld_ = readUpTo(directory_, sizeof directory_) == sizeof directory_;
    }
    if (directoryHeld_ && place >= 0 && place + 4 <= kDirectoryBytes) return decodeInt32(directory_ + place);
    seekHeader(place);
    return readInt32();
}

int32_t ByteStream::readInt32() {
    unsigned char bytes[4];
    readExact(bytes, sizeof bytes);
    return decodeInt32(bytes);
}

double ByteStream::readDouble() {
    unsigned char bytes[8];
    readExact(bytes, sizeof bytes);
    return decodeDouble(bytes);
}

void ByteStream::readReversedString(int64_t length, char* buffer) {
    if (length <= 0) {
        buffer[0] = '\0';
        return;
    }
    buffer[length] = '\0';
    readExact(buffer, static_cast<std::size_t>(length));
    std::reverse(buffer, buffer + length);
}

// The 4-byte values of an integer block are read into the upper half of
// their 8-byte destination; widening front to back never overwrites a value
// not yet decoded.
static unsigned char* packedInt32Half(int64_t count, int64_t* values) {
    return reinterpret_cast<unsigned char*>(values) + 4 * count;
}

static void widenInt32(const unsigned char* packed, int64_t count, int64_t* values) {
    for (int64_t index = 0; index < count; ++index) values[index] = decodeInt32(packed + 4 * index);
}

void ByteStream::readInt32Block(int64_t count, int64_t* values) {
    if (count <= 0) return;
    unsigned char* const packed = packedInt32Half(count, values);
    readExact(packed, static_cast<std::size_t>(count) * 4);
    widenInt32(packed, count, values);
}

void ByteStream::readDoubleBlock(int64_t count, double* values) {
    if (count <= 0) return;
    // Each chunk is read straight into its place and swapped there while it
    // is still in cache: one pass over the destination in main memory.
    for (int64_t done = 0; done < count; done += kDoubleChunkCount) {
        const int64_t entries = std::min(kDoubleChunkCount, count - done);
        unsigned char* const bytes = reinterpret_cast<unsigned char*>(values + done);
        readExact(bytes, static_cast<std::size_t>(entries) * 8);
        swapDoubles(bytes, entries, values + done);
    }
}

void ByteStream::readStraightAt(int64_t position, void* destination, std::size_t bytes) {
    bufferLength_ = 0;
    if (!placeStream(position)) throw ZelClassicError(ZEL_ERROR_SEEK_FAILED);
    const std::size_t got = readFileAt(position, destination, bytes);
    position_ = position + static_cast<int64_t>(got);
    if (got != bytes) throw ZelClassicError(ZEL_ERROR_SHORT_READ);
}

template <class Value, class Decode>
void ByteStream::readRunsAt(int64_t position, int64_t rowCount, int64_t strideValues, int64_t count,
                            int64_t valueBytes, Value* values, Decode decode) {
    if (rowCount <= 0 || count <= 0) return;
    const int64_t runBytes = count * valueBytes;
    const int64_t strideBytes = strideValues * valueBytes;
    const int64_t gapBytes = strideBytes - runBytes;
    if (rowCount == 1 || gapBytes == 0) {
        // One stretch: straight into the destination.
        const int64_t total = (rowCount - 1) * strideBytes + runBytes;
        unsigned char* const bytes = reinterpret_cast<unsigned char*>(values) + (sizeof(Value) - valueBytes) * rowCount * count;
        readStraightAt(position, bytes, static_cast<std::size_t>(total));
        decode(bytes, rowCount * count, values);
        return;
    }
    // Each run where it lies, read into the end of its own place: only the
    // block's own bytes are read, one call a run.
    for (int64_t row = 0; row < rowCount; ++row) {
        Value* const run = values + row * count;
        unsigned char* const bytes = reinterpret_cast<unsigned char*>(run) + (sizeof(Value) - valueBytes) * count;
        readStraightAt(position + row * strideBytes, bytes, static_cast<std::size_t>(runBytes));
        decode(bytes, count, run);
    }
}

void ByteStream::readDoubleRunsAt(int64_t position, int64_t rowCount, int64_t strideValues, int64_t count,
                                  double* values) {
    readRunsAt(position, rowCount, strideValues, count, 8, values,
               [](const unsigned char* bytes, int64_t n, double* out) { swapDoubles(bytes, n, out); });
}

void ByteStream::readInt32RunsAt(int64_t position, int64_t rowCount, int64_t strideValues, int64_t count,
                                 int64_t* values) {
    readRunsAt(position, rowCount, strideValues, count, 4, values,
               [](const unsigned char* bytes, int64_t n, int64_t* out) { widenInt32(bytes, n, out); });
}

int64_t ByteStream::remainingBytes() const { return position_ < size_ ? size_ - position_ : 0; }

void ByteStream::requireCount(int64_t count) {
    if (count < 0) throw ZelClassicError(ZEL_ERROR_NEGATIVE_COUNT);
}

void ByteStream::requireAvailable(int64_t count, int64_t bytesEach) {
    requireCount(count);
    if (bytesEach <= 0) return;
    // Divide first: count * bytesEach may not fit. The length is measured
    // again before refusing, in case the file has grown since it was opened.
    if (count <= remainingBytes() / bytesEach) return;
    size_ = streamLength(file_);
    streamPosition_ = -1;
    if (count > remainingBytes() / bytesEach) throw ZelClassicError(ZEL_ERROR_SHORT_READ);
}

void ByteStream::requireAvailable(int64_t rows, int64_t columns, int64_t bytesEach) {
    requireCount(columns);
    // columns < 2^31 and bytesEach <= 8: the row size fits. Rows without
    // columns still cost the host a row pointer each, so even an empty row
    // counts as one byte of the file.
    requireAvailable(rows, std::max<int64_t>(columns * bytesEach, 1));
}
