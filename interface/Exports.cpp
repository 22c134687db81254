// The ten exported functions. Each read checks its arguments and runs one
// operation of the handle inside a guarded call.
#include <cstring>
#include <memory>

#include "ClassicFile.h"
#include "GuardedCall.h"
#include "zelClassic.h"

namespace {

constexpr const char* kReadingVerb = "reading";

// Operation: a callable that returns the result in its owning holder, or
// an empty holder for an item the file does not hold.
template <class Record, class Operation>
int64_t runRead(Record** out, ClassicFile* file, Operation operation) {
    *out = nullptr;
    // A null handle is answered before the guarded call, so nothing is printed for it.
    if (!file) return ZEL_ERROR_NOT_AVAILABLE;
    file->beginRequest();
    // The holder is released only after the operation has returned, so a throw leaves *out null
    // and the caller has nothing to free.
    const int64_t result = guardedCall(kReadingVerb, [&] { *out = operation().release(); });
    // The guarded call reports 0 for an empty holder too, since nothing was thrown; that case
    // becomes -3 here, without a message. Failures of -1 and -3 pass through unchanged.
    return result == 0 && !*out ? ZEL_ERROR_NOT_AVAILABLE : result;
}

}  // namespace

extern "C" {

ZEL_CLASSIC_API void zelClassicInit(int32_t* value) { *value = 1; }

ZEL_CLASSIC_API ClassicFile* zelClassicFileOpen(int64_t pathCount, char** paths) {
    if (!paths) return nullptr;
    std::unique_ptr<ClassicFile> handle;
    // The result is not needed: the handle itself shows whether the open worked. openWalk creates
    // it before looking at the paths, so a list without a ".zel" path yields a handle that is not
    // open, and the unique_ptr deletes it on return.
    guardedCall("opening", [&] { ClassicFile::openWalk(pathCount, paths, handle); });
    if (handle && handle->isOpen()) return handle.release();
    return nullptr;
}

ZEL_CLASSIC_API void zelClassicFileClose(ClassicFile* file) { delete file; }

ZEL_CLASSIC_API int64_t zelClassicReadFeGeometry(FeGeometry** geometry, ClassicFile* file) {
    return runRead(geometry, file, [file] { return file->readFeGeometry(); });
}

ZEL_CLASSIC_API int64_t zelClassicReadFeMetadata(MetaData* metaData, ClassicFile* file) {
    if (!file) return ZEL_ERROR_NOT_AVAILABLE;
    file->beginRequest();
    return guardedCall(kReadingVerb, [&] {
        // The metadata is read into a host record of its own and copied only once that has
        // succeeded, so a failed read leaves the caller's block untouched. The temporary record is
        // freed when the lambda ends.
        HostRecord<MetaData> copy = file->readMetaData();
        std::memcpy(metaData, copy.get(), sizeof(MetaData));
    });
}

ZEL_CLASSIC_API int64_t zelClassicReadGeoStiff(GeoStiff** geoStiff, ClassicFile* file) {
    return runRead(geoStiff, file, [file] { return file->readGeoStiff(); });
}

ZEL_CLASSIC_API int64_t zelClassicReadMatrixDouble(MatrixDouble** matrix, uint64_t item, int64_t offset,
                                                   ClassicFile* file) {
    return runRead(matrix, file, [=] { return file->readMatrixDouble(item, offset); });
}

ZEL_CLASSIC_API int64_t zelClassicReadMatrixInt(MatrixInt** matrix, uint64_t item, ClassicFile* file) {
    return runRead(matrix, file, [=] { return file->readMatrixInt(item); });
}

ZEL_CLASSIC_API int64_t zelClassicReadNodeSet(NodeSet** nodeSet, ClassicFile* file) {
    return runRead(nodeSet, file, [file] { return file->readNodeSet(); });
}

ZEL_CLASSIC_API int64_t zelClassicReadRecoveryData(FeGeometry** geometry, MatrixDouble** recoveryMatrix,
                                                   int64_t, int64_t, int64_t, int64_t, int64_t,
                                                   ClassicFile* file) {
    *geometry = nullptr;
    *recoveryMatrix = nullptr;
    if (!file) return ZEL_ERROR_NOT_AVAILABLE;
    file->beginRequest();
    return guardedCall(kReadingVerb, [&] {
        // Both records stay in their holders until the whole read is done. A throw halfway frees
        // whatever was built and leaves both out pointers null; the two releases that follow
        // cannot throw, so the pair is handed over together.
        RecoveryData recovery = file->readRecoveryData();
        *geometry = recovery.geometry.release();
        *recoveryMatrix = recovery.recoveryMatrix.release();
    });
}

}  // extern "C"
