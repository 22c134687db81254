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
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <climits>
#include <csignal>
#include <cstdlib>
#include <signal.h>
#include <sys/resource.h>
#include <sys/statfs.h>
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
void closeDescriptor(int descriptor) { _close(descriptor); }
std::FILE* openStream(int descriptor) { return _fdopen(descriptor, "wb"); }
#else
int processId() { return static_cast<int>(getpid()); }
// As an ordinary new file: the user's umask decides who may read it.
int openNew(const std::string& path) { return open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666); }
void closeDescriptor(int descriptor) { ::close(descriptor); }
std::FILE* openStream(int descriptor) { return fdopen(descriptor, "wb"); }

// The temporaries of this process, removed when a signal ends it: fixed
// storage, since the handler may only call what is safe in a signal.
constexpr int kSlots = 8;
char slotPaths[kSlots][PATH_MAX];
volatile std::sig_atomic_t slotUsed[kSlots];
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeTemporariesAndEnd(int signalNumber) {
    for (int k = 0; k < kSlots; ++k)
        if (slotUsed[k]) unlink(slotPaths[k]);
    // Ends the process as the signal would have, for the caller to see.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signalNumber, &standard, nullptr);
    raise(signalNumber);
}

void installCleanup() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndEnd;
    sigemptyset(&action.sa_mask);
    for (int s : kCleanupSignals) sigaddset(&action.sa_mask, s);
    for (int s : kCleanupSignals) {
        struct sigaction old {};
        // A signal the caller ignores (nohup) stays ignored.
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

int claimSlot(const std::string& path) {
    installCleanup();
    if (path.size() >= PATH_MAX) return -1;
    for (int k = 0; k < kSlots; ++k) {
        if (slotUsed[k]) continue;
        std::memcpy(slotPaths[k], path.c_str(), path.size() + 1);
        slotUsed[k] = 1;
        return k;
    }
    return -1;
}

void releaseSlot(int& slot) {
    if (slot >= 0) slotUsed[slot] = 0;
    slot = -1;
}

// Holds SIGINT, SIGTERM and SIGHUP back while the new content is put in
// place, so that the step is not cut in two.
class HeldSignals {
public:
    HeldSignals() {
        sigset_t held;
        sigemptyset(&held);
        for (int s : kCleanupSignals) sigaddset(&held, s);
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~HeldSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t previous_;
};

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether a link lies in /proc, where /proc/self/fd/N names an open file
// (a pipe, a terminal, a file that may have no name left) and only open()
// can follow it.
bool insideProc(const std::string& link) {
#if defined(__linux__)
    struct statfs system {};
    return statfs(folderOf(link).c_str(), &system) == 0 && system.f_type == 0x9fa0;  // PROC_SUPER_MAGIC
#else
    (void)link;
    return false;
#endif
}

// Follows symbolic links one at a time, as open() would: `path` becomes the
// file the last link names (which need not exist), `viaProc` tells a link in
// /proc. 0, or the errno value of the failure.
int followLinks(std::string& path, bool& viaProc) {
    viaProc = false;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(info.st_mode)) return 0;
        if (insideProc(path)) {
            viaProc = true;
            return 0;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0) return errno;
        target.resize(static_cast<std::size_t>(length));
        path = target.front() == '/' ? target : folderOf(path) + "/" + target;
    }
    return ELOOP;
}

// The descriptor a link names when it is one of this process's own
// (/proc/self/fd/N, /dev/fd/N, /proc/PID/fd/N), else -1. That descriptor is
// written through a copy, as a shell does for `> /dev/stdout`: opening the
// link anew would be refused for a pipe another user made, and would start
// a file over at its first byte.
int ownDescriptor(const std::string& link) {
    for (const std::string& folder :
         {std::string("/proc/self/fd/"), std::string("/dev/fd/"), "/proc/" + std::to_string(getpid()) + "/fd/"}) {
        if (link.compare(0, folder.size(), folder) != 0 || link.size() == folder.size()) continue;
        int descriptor = 0;
        const char* digits = link.c_str() + folder.size();
        const auto [end, failure] = std::from_chars(digits, link.c_str() + link.size(), descriptor);
        if (failure == std::errc() && *end == '\0') return descriptor;
    }
    return -1;
}

const char* temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}
#endif

}  // namespace

void AtomicFile::openDirect(const std::string& path) {
    way_ = Way::Direct;
    handle_ = std::fopen(path.c_str(), "wb");
    if (!handle_) {
        error_ = systemReason(errno);
        return;
    }
    temporary_ = path;
}

// A new file with a short name of its own in `folder` (an output's name may
// be as long as the system allows, so the temporary's cannot depend on it).
// Runs at the same time do not meet: the name holds the process and a
// counter, and one that exists is never reused.
bool AtomicFile::makeTemporary(const std::string& folder) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            folder + "/.zeldump-" + std::to_string(processId()) + "-" + std::to_string(counter++) + ".part";
        const int descriptor = openNew(name);
        if (descriptor < 0) {
            if (errno == EEXIST) continue;
            error_ = systemReason(errno);
            return false;
        }
        handle_ = openStream(descriptor);
        if (!handle_) {
            error_ = systemReason(errno);
            closeDescriptor(descriptor);
            std::remove(name.c_str());
            return false;
        }
        temporary_ = name;
#if !defined(_WIN32)
        slot_ = claimSlot(name);
#endif
        return true;
    }
    error_ = systemReason(EEXIST);
    return false;
}

#if defined(_WIN32)

AtomicFile::AtomicFile(const std::string& destination) : target_(destination) {
    namespace fs = std::filesystem;
    std::error_code status;
    const fs::file_status kind = fs::status(destination, status);
    if (fs::is_directory(kind)) {
        error_ = systemReason(EISDIR);
        return;
    }
    // A device (NUL, CON) cannot be replaced; it is written as it is.
    if (fs::exists(kind) && !fs::is_regular_file(kind)) {
        openDirect(destination);
        return;
    }
    const fs::path target(destination);
    makeTemporary(target.has_parent_path() ? target.parent_path().string() : std::string("."));
}

AtomicFile::~AtomicFile() {
    releaseHandle();
    if (!temporary_.empty() && way_ != Way::Direct) std::remove(temporary_.c_str());
}

bool AtomicFile::commit() {
    releaseHandle();
    if (temporary_.empty()) return false;
    if (way_ != Way::Direct) {
        // Replaces an existing destination in one step.
        std::error_code renamed;
        std::filesystem::rename(temporary_, target_, renamed);
        if (renamed) {
            error_ = renamed.message();
            return false;
        }
    }
    temporary_.clear();
    return true;
}

#else

AtomicFile::AtomicFile(const std::string& destination) : target_(destination) {
    bool viaProc = false;
    if (const int failed = followLinks(target_, viaProc)) {
        error_ = systemReason(failed);
        return;
    }
    if (viaProc) {
        const int own = ownDescriptor(target_);
        if (own < 0) {
            openDirect(target_);
            return;
        }
        way_ = Way::Direct;
        const int copy = fcntl(own, F_DUPFD_CLOEXEC, 0);
        handle_ = copy < 0 ? nullptr : openStream(copy);
        if (!handle_) {
            error_ = systemReason(errno);
            if (copy >= 0) closeDescriptor(copy);
            return;
        }
        temporary_ = target_;
        return;
    }
    struct stat old {};
    if (stat(target_.c_str(), &old) != 0) {
        if (errno != ENOENT) {
            error_ = systemReason(errno);
            return;
        }
        // A new file: made in its folder under a temporary name, whose
        // rename gives it its own.
        makeTemporary(folderOf(target_));
        return;
    }
    if (S_ISDIR(old.st_mode)) {
        error_ = systemReason(EISDIR);
        return;
    }
    if (!S_ISREG(old.st_mode)) {
        openDirect(target_);
        return;
    }
    // The file's own permission decides, as for `>`: opening it for writing
    // (without truncating) asks exactly that.
    existing_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (existing_ < 0) {
        error_ = systemReason(errno);
        return;
    }
    const std::string folder = folderOf(target_);
    if (!makeTemporary(folder)) {
        // A folder this user may not write: the content waits elsewhere and
        // is then copied into the file.
        const std::string besideError = error_;
        error_.clear();
        way_ = Way::InPlace;
        if (!makeTemporary(temporaryFolder()))
            error_ = "cannot make a temporary file in its folder " + folder + " (" + besideError + ") nor in " +
                     temporaryFolder() + " (" + error_ + ")";
        return;
    }
    // A rename would split a file of several names, and cannot hand the
    // file to an owner this user may not give files to.
    struct stat made {};
    const bool sameOwner = fstat(fileno(handle_), &made) == 0 && made.st_uid == old.st_uid && made.st_gid == old.st_gid;
    if (old.st_nlink > 1 || (!sameOwner && fchown(fileno(handle_), old.st_uid, old.st_gid) != 0)) {
        way_ = Way::InPlace;
        return;
    }
    closeDescriptor(existing_);
    existing_ = -1;
    // Given at the end: a writer that opens the temporary by name may need
    // more than the old file allowed (HDF5 reads what it writes).
    mode_ = old.st_mode & 07777;
}

AtomicFile::~AtomicFile() {
    releaseHandle();
    if (!temporary_.empty() && way_ != Way::Direct) unlink(temporary_.c_str());
    releaseSlot(slot_);
    if (existing_ >= 0) closeDescriptor(existing_);
}

// The complete temporary's bytes over the old file's, which keeps its inode
// (and so its names, mode and owner). Room is claimed first, so that a full
// disk or a file size limit refuses before a byte of the old file changes.
bool AtomicFile::copyInPlace(int from) {
    struct stat content {};
    if (fstat(from, &content) != 0) {
        error_ = systemReason(errno);
        return false;
    }
    const off_t size = content.st_size;
    struct rlimit sizeLimit {};
    if (getrlimit(RLIMIT_FSIZE, &sizeLimit) == 0 && sizeLimit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(size) > sizeLimit.rlim_cur) {
        error_ = systemReason(EFBIG);
        return false;
    }
    // The old size stays until the copy is done.
    if (size > 0 && fallocate(existing_, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        error_ = systemReason(errno);
        return false;
    }
    std::unique_ptr<char[]> block(new char[1 << 20]);
    for (off_t done = 0; done < size;) {
        const ssize_t got = pread(from, block.get(), 1 << 20, done);
        if (got <= 0) {
            error_ = systemReason(got < 0 ? errno : EIO);
            return false;
        }
        for (ssize_t put = 0; put < got;) {
            const ssize_t wrote = pwrite(existing_, block.get() + put, static_cast<std::size_t>(got - put), done + put);
            if (wrote < 0) {
                error_ = systemReason(errno);
                return false;
            }
            put += wrote;
        }
        done += got;
    }
    if (ftruncate(existing_, size) != 0 || fsync(existing_) != 0) {
        error_ = systemReason(errno);
        return false;
    }
    return true;
}

bool AtomicFile::commit() {
    releaseHandle();
    if (temporary_.empty()) return false;
    if (way_ == Way::Direct) {
        temporary_.clear();
        return true;
    }
    HeldSignals held;
    // On disk before it takes the name: after a crash the old file or the
    // new one, never an empty one.
    const int content = open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    if (content < 0 || fsync(content) != 0) {
        error_ = systemReason(errno);
        if (content >= 0) closeDescriptor(content);
        return false;
    }
    if (way_ == Way::InPlace) {
        const bool copied = copyInPlace(content);
        closeDescriptor(content);
        return copied;
    }
    const bool moded = mode_ < 0 || fchmod(content, static_cast<mode_t>(mode_)) == 0;
    if (!moded) error_ = systemReason(errno);
    closeDescriptor(content);
    if (!moded) return false;
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
        error_ = systemReason(errno);
        return false;
    }
    temporary_.clear();
    releaseSlot(slot_);
    // The rename itself is durable once the folder is.
    const int folder = open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        closeDescriptor(folder);
    }
    return true;
}

#endif

std::FILE* AtomicFile::take() {
    std::FILE* handle = handle_;
    handle_ = nullptr;
    return handle;
}

void AtomicFile::releaseHandle() {
    if (handle_) std::fclose(handle_);
    handle_ = nullptr;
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
