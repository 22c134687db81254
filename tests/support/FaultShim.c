/* Faults planted into zeldump through LD_PRELOAD, for the output tests:
 *
 *   ZEL_FAULT_RENAME=N        every rename fails with errno N
 *   ZEL_FAULT_FSYNC=N         every fsync and fdatasync fails with errno N
 *   ZEL_FAULT_READ=PATH       reads of the file opened by that exact name
 *                             (fread of its handle, pread of its descriptor)...
 *   ZEL_FAULT_READ_AFTER=N    ...fail with EIO once N bytes were read
 *   ZEL_FAULT_STALL=MARK      ...or, instead, stop there: MARK is created and
 *                             the process waits for a signal
 *
 * Built in the test tree only; never installed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The handles open on the watched file, each with the bytes read through it. */
enum { kWatched = 16 };
static FILE* watched[kWatched];
static size_t readSoFar[kWatched];

static int watchedSlot(FILE* file) {
    for (int k = 0; k < kWatched; ++k)
        if (file && watched[k] == file) return k;
    return -1;
}

static int renameFault(void) {
    const char* value = getenv("ZEL_FAULT_RENAME");
    return value && *value ? atoi(value) : 0;
}

int rename(const char* from, const char* to) {
    static int (*real)(const char*, const char*);
    const int fault = renameFault();
    if (fault) {
        errno = fault;
        return -1;
    }
    if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    return real(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    static int (*real)(int, const char*, int, const char*);
    const int fault = renameFault();
    if (fault) {
        errno = fault;
        return -1;
    }
    if (!real) real = (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
    return real(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    static int (*real)(int, const char*, int, const char*, unsigned);
    const int fault = renameFault();
    if (fault) {
        errno = fault;
        return -1;
    }
    if (!real) real = (int (*)(int, const char*, int, const char*, unsigned))dlsym(RTLD_NEXT, "renameat2");
    return real(fromFolder, from, toFolder, to, flags);
}

static int fsyncFault(void) {
    const char* value = getenv("ZEL_FAULT_FSYNC");
    return value && *value ? atoi(value) : 0;
}

int fsync(int descriptor) {
    static int (*real)(int);
    const int fault = fsyncFault();
    if (fault) {
        errno = fault;
        return -1;
    }
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    return real(descriptor);
}

int fdatasync(int descriptor) {
    static int (*real)(int);
    const int fault = fsyncFault();
    if (fault) {
        errno = fault;
        return -1;
    }
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    return real(descriptor);
}

static FILE* watch(FILE* file, const char* path) {
    const char* name = getenv("ZEL_FAULT_READ");
    if (file && name && strcmp(name, path) == 0) {
        for (int k = 0; k < kWatched; ++k)
            if (!watched[k]) {
                watched[k] = file;
                readSoFar[k] = 0;
                break;
            }
    }
    return file;
}

FILE* fopen(const char* path, const char* mode) {
    static FILE* (*real)(const char*, const char*);
    if (!real) real = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen");
    return watch(real(path, mode), path);
}

FILE* fopen64(const char* path, const char* mode) {
    static FILE* (*real)(const char*, const char*);
    if (!real) real = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen64");
    return watch(real(path, mode), path);
}

int fclose(FILE* file) {
    static int (*real)(FILE*);
    if (!real) real = (int (*)(FILE*))dlsym(RTLD_NEXT, "fclose");
    const int slot = watchedSlot(file);
    if (slot >= 0) watched[slot] = NULL;
    return real(file);
}

/* How many of `wanted` bytes a read through the watched handle in `slot`
 * may still return before the device fails; stalls there when asked to. */
static size_t allowedBytes(int slot, size_t wanted) {
    const char* after = getenv("ZEL_FAULT_READ_AFTER");
    const size_t limit = after ? strtoull(after, NULL, 10) : 0;
    if (readSoFar[slot] + wanted <= limit) return wanted;
    const char* mark = getenv("ZEL_FAULT_STALL");
    if (mark && *mark) {
        close(open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        for (;;) pause();
    }
    return limit > readSoFar[slot] ? limit - readSoFar[slot] : 0;
}

size_t fread(void* buffer, size_t size, size_t count, FILE* file) {
    static size_t (*real)(void*, size_t, size_t, FILE*);
    if (!real) real = (size_t(*)(void*, size_t, size_t, FILE*))dlsym(RTLD_NEXT, "fread");
    const int slot = watchedSlot(file);
    if (slot < 0 || size == 0) return real(buffer, size, count, file);
    const size_t allowed = allowedBytes(slot, size * count);
    /* The part below the limit arrives, then the device fails. */
    const size_t whole = allowed / size;
    const size_t got = whole ? real(buffer, size, whole, file) : 0;
    readSoFar[slot] += got * size;
    if (whole < count) errno = EIO;
    return got;
}

/* Positioned reads of the watched file, by its descriptor. */
static int watchedDescriptorSlot(int descriptor) {
    for (int k = 0; k < kWatched; ++k)
        if (watched[k] && fileno(watched[k]) == descriptor) return k;
    return -1;
}

static ssize_t faultedPread(ssize_t (*real)(int, void*, size_t, off_t), int descriptor, void* buffer, size_t bytes,
                            off_t offset) {
    const int slot = watchedDescriptorSlot(descriptor);
    if (slot < 0 || bytes == 0) return real(descriptor, buffer, bytes, offset);
    const size_t allowed = allowedBytes(slot, bytes);
    if (allowed == 0) {
        errno = EIO;
        return -1;
    }
    const ssize_t got = real(descriptor, buffer, allowed, offset);
    if (got > 0) readSoFar[slot] += (size_t)got;
    return got;
}

ssize_t pread(int descriptor, void* buffer, size_t bytes, off_t offset) {
    static ssize_t (*real)(int, void*, size_t, off_t);
    if (!real) real = (ssize_t(*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread");
    return faultedPread(real, descriptor, buffer, bytes, offset);
}

ssize_t pread64(int descriptor, void* buffer, size_t bytes, off_t offset) {
    static ssize_t (*real)(int, void*, size_t, off_t);
    if (!real) real = (ssize_t(*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread64");
    return faultedPread(real, descriptor, buffer, bytes, offset);
}
