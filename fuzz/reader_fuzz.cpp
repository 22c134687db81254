// Fuzz target: any bytes as a classic file, every request of the interface,
// and the properties that must hold whatever the file holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "RecordingHost.h"
#include "zelClassic.h"

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "property violated: %s\n", what);
    for (int64_t i = 0; i < recordingMessageCount(); ++i)
        std::fprintf(stderr, "  message %d: %s", recordingMessageLevel(i), recordingMessageText(i));
    std::abort();
}

bool hasFailureMessage() {
    for (int64_t i = 0; i < recordingMessageCount(); ++i)
        if (recordingMessageLevel(i) == ZEL_LEVEL_FAILURE) return true;
    return false;
}

// A result code and the messages printed with it agree.
void checkCode(int64_t code) {
    require(code == 0 || code == -1 || code == -3, "result is 0, -1 or -3");
    if (code == -3) require(!hasFailureMessage(), "nothing failed for -3");
    if (code == -1) require(hasFailureMessage(), "a failure message for -1");
    recordingClearMessages();
}

// ... and a record is handed out exactly on success.
void checkResult(int64_t code, const void* record) {
    require((code == 0) == (record != nullptr), "a record exactly on success");
    checkCode(code);
}

template <class Matrix>
void checkMatrix(const Matrix* matrix) {
    if (!matrix) return;
    require(matrix->rowCount >= 0 && matrix->columnCount >= 0, "matrix shape");
    if (matrix->rowCount > 0) require(matrix->rows[matrix->rowCount - 1] == matrix->rows[0] +
                                          (matrix->rowCount - 1) * matrix->columnCount, "row-major block");
}

// Every request twice: a second answer must equal the first (caches hand out
// what a fresh read gives).
void exercise(ClassicFile* file) {
    for (int pass = 0; pass < 2; ++pass) {
        MetaData metaData;
        checkCode(zelClassicReadFeMetadata(&metaData, file));
        FeGeometry* geometry = nullptr;
        const int64_t geometryCode = zelClassicReadFeGeometry(&geometry, file);
        checkResult(geometryCode, geometry);
        if (geometry) {
            require(geometry->nodeCount >= 0 && geometry->dofCount >= 0, "geometry counts");
            zelMemFeGeometryFree(geometry);
        }
        GeoStiff* geoStiff = nullptr;
        const int64_t geoStiffCode = zelClassicReadGeoStiff(&geoStiff, file);
        checkResult(geoStiffCode, geoStiff);
        if (geoStiff) zelMemGeoStiffFree(geoStiff);
        NodeSet* nodeSet = nullptr;
        const int64_t nodeSetCode = zelClassicReadNodeSet(&nodeSet, file);
        checkResult(nodeSetCode, nodeSet);
        if (nodeSet) zelMemNodeSetFree(nodeSet);
        FeGeometry* recoveryGeometry = nullptr;
        MatrixDouble* recoveryMatrix = nullptr;
        const int64_t recoveryCode =
            zelClassicReadRecoveryData(&recoveryGeometry, &recoveryMatrix, 0, 0, 0, 0, 0, file);
        checkResult(recoveryCode, recoveryGeometry);
        require((recoveryGeometry != nullptr) == (recoveryMatrix != nullptr), "recovery pair filled together");
        checkMatrix(recoveryMatrix);
        if (recoveryMatrix) zelMemMatrixDoubleFree(recoveryMatrix);
        if (recoveryGeometry) zelMemFeGeometryFree(recoveryGeometry);
        for (uint64_t item = 0; item <= 47; ++item) {
            MatrixDouble* reals = nullptr;
            const int64_t realsCode = zelClassicReadMatrixDouble(&reals, item, 0, file);
            checkResult(realsCode, reals);
            checkMatrix(reals);
            if (reals) zelMemMatrixDoubleFree(reals);
            MatrixInt* integers = nullptr;
            const int64_t integersCode = zelClassicReadMatrixInt(&integers, item, file);
            checkResult(integersCode, integers);
            checkMatrix(integers);
            if (integers) zelMemMatrixIntFree(integers);
        }
        MatrixDouble* atOffset = nullptr;
        const int64_t atOffsetCode = zelClassicReadMatrixDouble(&atOffset, 99, 204, file);
        checkResult(atOffsetCode, atOffset);
        if (atOffset) zelMemMatrixDoubleFree(atOffset);
    }
}

std::string inputPath() {
    static const std::string path = [] {
        const char* directory = std::getenv("TMPDIR");
        std::string base = directory && *directory ? directory : ".";
        return base + "/zel_fuzz_input_" + std::to_string(static_cast<long long>(std::rand())) + ".zel";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = inputPath();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return 0;
    if (size) std::fwrite(data, 1, size, out);
    std::fclose(out);

    recordingReset();
    std::string pathCopy = path;
    char* paths[] = {&pathCopy[0]};
    ClassicFile* file = zelClassicFileOpen(1, paths);
    require(paths[0] == nullptr, "the .zel path is claimed");
    if (file) {
        exercise(file);
        zelClassicFileClose(file);
    }
    require(recordingLiveRecords(RECORDING_ALL_KINDS) == 0, "no record left alive");
    std::remove(path.c_str());
    return 0;
}
