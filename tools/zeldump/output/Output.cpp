#include "output/Output.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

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

namespace {

#if defined(_WIN32)
int processId() { return _getpid(); }
int openNew(const std::string& path) {
    return _open(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
}
#else
int processId() { return static_cast<int>(getpid()); }
// As an ordinary new file: the user's umask decides who may read it.
int openNew(const std::string& path) { return open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666); }
#endif

}  // namespace

AtomicFile::AtomicFile(const std::string& destination) : destination_(destination) {
    namespace fs = std::filesystem;
    std::error_code status;
    const fs::file_status kind = fs::status(destination, status);
    if (fs::is_directory(kind)) {
        error_ = systemReason(EISDIR);
        return;
    }
    // A device or a pipe (/dev/null, a named pipe) cannot be replaced; it is
    // written as it is.
    if (fs::exists(kind) && !fs::is_regular_file(kind)) {
        handle_ = std::fopen(destination.c_str(), "wb");
        if (!handle_) error_ = systemReason(errno);
        else temporary_ = destination;
        return;
    }
    const fs::path target(destination);
    const std::string folder = target.has_parent_path() ? target.parent_path().string() + "/" : std::string();
    // The hidden name holds the process, a counter and the clock, so that
    // runs at the same time do not meet; one that exists is never reused.
    static std::atomic<unsigned> counter{0};
    const auto clock = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = folder + "." + target.filename().string() + "." + std::to_string(processId()) + "-" +
                                 std::to_string(counter++) + "-" + std::to_string(clock % 1000000) + ".part";
        const int descriptor = openNew(name);
        if (descriptor < 0) {
            if (errno == EEXIST) continue;
            error_ = systemReason(errno);
            return;
        }
#if defined(_WIN32)
        handle_ = _fdopen(descriptor, "wb");
#else
        handle_ = fdopen(descriptor, "wb");
#endif
        if (!handle_) {
            error_ = systemReason(errno);
#if defined(_WIN32)
            _close(descriptor);
#else
            ::close(descriptor);
#endif
            std::remove(name.c_str());
            return;
        }
        temporary_ = name;
        return;
    }
    error_ = systemReason(EEXIST);
}

AtomicFile::~AtomicFile() {
    releaseHandle();
    if (!temporary_.empty() && temporary_ != destination_) std::remove(temporary_.c_str());
}

std::FILE* AtomicFile::take() {
    std::FILE* handle = handle_;
    handle_ = nullptr;
    return handle;
}

void AtomicFile::releaseHandle() {
    if (handle_) std::fclose(handle_);
    handle_ = nullptr;
}

bool AtomicFile::commit() {
    releaseHandle();
    if (temporary_.empty()) return false;
    if (temporary_ == destination_) {
        temporary_.clear();
        return true;
    }
    // Replaces an existing destination in one step, also on Windows.
    std::error_code renamed;
    std::filesystem::rename(temporary_, destination_, renamed);
    if (renamed) {
        error_ = renamed.message();
        return false;
    }
    temporary_.clear();
    return true;
}

std::string outputName(const std::string& path) { return isStandardOutput(path) ? "standard output" : path; }

bool standardOutputIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(STDOUT_FILENO) == 1;
#endif
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

Output::Output(const std::string& path) : name_(outputName(path)), buffer_(new char[kCapacity]) {
    if (isStandardOutput(path)) {
#if defined(_WIN32)
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        file_ = stdout;
        return;
    }
    atomic_ = std::make_unique<AtomicFile>(path);
    if (!atomic_->created()) {
        error_ = atomic_->error();
        return;
    }
    file_ = atomic_->take();
    owned_ = true;
}

Output::~Output() {
    if (owned_) std::fclose(file_);
    delete[] buffer_;
}

void Output::fail(int error) {
    if (error_.empty()) error_ = systemReason(error);
}

void Output::flush() {
    if (file_ && error_.empty() && used_ > 0 && std::fwrite(buffer_, 1, used_, file_) != used_) fail(errno);
    used_ = 0;
    if (file_ && error_.empty() && std::fflush(file_) != 0) fail(errno);
}

void Output::write(const char* bytes, std::size_t count) {
    if (count > kCapacity - used_) {
        flush();
        // Large blocks (rows of a matrix) skip the buffer.
        if (count >= kCapacity) {
            if (file_ && error_.empty() && std::fwrite(bytes, 1, count, file_) != count) fail(errno);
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
        if (std::fclose(file_) != 0) fail(errno);
        owned_ = false;
        file_ = nullptr;
        if (error_.empty() && !atomic_->commit()) error_ = atomic_->error();
    } else if (std::fflush(file_) != 0 || std::ferror(file_)) {
        fail(errno ? errno : EIO);
    }
    return error_.empty();
}
