// Fuzz target: a read program and a classic file from one input (the layout
// is in ReadProgram.h), and the properties that must hold whatever the file
// holds: every result is 0, -1 or -3 and agrees with the messages, a record
// comes back exactly on success and is well formed, the same request on the
// same handle answers the same bytes, no read asks the host for more than
// the memory bound allows, and nothing is left alive after the close.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include "MemoryBound.h"
#include "ReadProgram.h"
#include "RecordBytes.h"
#include "RecordingHost.h"
#include "zelClassic.h"

namespace {

using program::Read;
using program::Request;

const char* const kReadNames[program::kReadKinds] = {"metadata",  "FE geometry",   "geometric stiffening",
                                                     "node sets", "recovery data", "double matrix",
                                                     "integer matrix"};

std::string describe(const Request& request) {
    std::string text = kReadNames[static_cast<int>(request.read)];
    if (request.read == Read::MatrixDouble || request.read == Read::MatrixInt)
        text += " of item " + std::to_string(request.item);
    if (request.read == Read::MatrixDouble) text += " at offset " + std::to_string(request.offset);
    return text;
}

// The read under way, named in every report.
std::string currentRead = "opening";

[[noreturn]] void violated(const std::string& what) {
    std::fprintf(stderr, "property violated: %s (%s)\n", what.c_str(), currentRead.c_str());
    for (int64_t i = 0; i < recordingMessageCount(); ++i)
        std::fprintf(stderr, "  message %d: %s", recordingMessageLevel(i), recordingMessageText(i));
    std::abort();
}

void require(bool condition, const char* what) {
    if (!condition) violated(what);
}

// A result code and the messages printed with it agree.
void checkCode(int64_t code) {
    require(code == 0 || code == -1 || code == -3, "result is 0, -1 or -3");
    if (code == -3) require(!recordedFailure(), "nothing failed for -3");
    if (code == -1) require(recordedFailure(), "a failure message for -1");
    recordingClearMessages();
}

// ... and a record is handed out exactly on success.
void checkResult(int64_t code, const void* record) {
    require((code == 0) == (record != nullptr), "a record exactly on success");
    checkCode(code);
}

struct Outcome {
    int64_t code = 0;
    std::string content;  // empty unless the code is 0
    // What the host was asked for, and whether it is within the bound of an
    // ordinary model and of a beam model.
    uint64_t requested = 0;
    uint64_t transient = 0;
    bool withinOrdinaryBound = true;
    bool withinBeamBound = true;
};

// Measured before the record is copied or freed: what stays alive counts.
void measure(const HostReadCharge& charge, uint64_t fileBytes, Outcome& outcome) {
    outcome.requested = charge.requested();
    outcome.transient = charge.transient();
    outcome.withinOrdinaryBound = charge.withinBound(fileBytes, false);
    outcome.withinBeamBound = charge.withinBound(fileBytes, true);
}

Outcome perform(const Request& request, ClassicFile* file, uint64_t fileBytes) {
    Outcome outcome;
    RecordBytes content(require);
    switch (request.read) {
        case Read::FeMetadata: {
            MetaData metaData{};
            HostReadCharge charge;
            outcome.code = zelClassicReadFeMetadata(&metaData, file);
            measure(charge, fileBytes, outcome);
            checkCode(outcome.code);
            if (outcome.code == 0) content.raw(&metaData, sizeof metaData);
            break;
        }
        case Read::FeGeometry: {
            FeGeometry* geometry = nullptr;
            HostReadCharge charge;
            outcome.code = zelClassicReadFeGeometry(&geometry, file);
            measure(charge, fileBytes, outcome);
            checkResult(outcome.code, geometry);
            if (geometry) {
                content.geometry(geometry);
                zelMemFeGeometryFree(geometry);
            }
            break;
        }
        case Read::GeoStiff: {
            GeoStiff* geoStiff = nullptr;
            HostReadCharge charge;
            outcome.code = zelClassicReadGeoStiff(&geoStiff, file);
            measure(charge, fileBytes, outcome);
            checkResult(outcome.code, geoStiff);
            if (geoStiff) {
                content.geoStiff(geoStiff);
                zelMemGeoStiffFree(geoStiff);
            }
            break;
        }
        case Read::NodeSet: {
            NodeSet* nodeSet = nullptr;
            HostReadCharge charge;
            outcome.code = zelClassicReadNodeSet(&nodeSet, file);
            measure(charge, fileBytes, outcome);
            checkResult(outcome.code, nodeSet);
            if (nodeSet) {
                content.nodeSet(nodeSet);
                zelMemNodeSetFree(nodeSet);
            }
            break;
        }
        case Read::RecoveryData: {
            FeGeometry* geometry = nullptr;
            MatrixDouble* matrix = nullptr;
            HostReadCharge charge;
            outcome.code = zelClassicReadRecoveryData(&geometry, &matrix, 0, 0, 0, 0, 0, file);
            measure(charge, fileBytes, outcome);
            require((geometry != nullptr) == (matrix != nullptr), "recovery pair filled together");
            checkResult(outcome.code, geometry);
            if (geometry) content.geometry(geometry).matrix(matrix);
            if (matrix) zelMemMatrixDoubleFree(matrix);
            if (geometry) zelMemFeGeometryFree(geometry);
            break;
        }
        case Read::MatrixDouble: {
            MatrixDouble* matrix = nullptr;
            HostReadCharge charge;
            outcome.code = zelClassicReadMatrixDouble(&matrix, request.item, request.offset, file);
            measure(charge, fileBytes, outcome);
            checkResult(outcome.code, matrix);
            if (matrix) {
                content.matrix(matrix);
                zelMemMatrixDoubleFree(matrix);
            }
            break;
        }
        case Read::MatrixInt: {
            MatrixInt* matrix = nullptr;
            HostReadCharge charge;
            outcome.code = zelClassicReadMatrixInt(&matrix, request.item, file);
            measure(charge, fileBytes, outcome);
            checkResult(outcome.code, matrix);
            if (matrix) {
                content.matrix(matrix);
                zelMemMatrixIntFree(matrix);
            }
            break;
        }
    }
    outcome.content = content.take();
    return outcome;
}

void requireWithinBound(const Outcome& outcome, uint64_t fileBytes, bool beamModel) {
    if (beamModel ? outcome.withinBeamBound : outcome.withinOrdinaryBound) return;
    char detail[256];
    std::snprintf(detail, sizeof detail,
                  "the read stays within the memory bound: %" PRIu64 " bytes asked, %" PRIu64
                  " released again, bound %" PRIu64 " for %" PRIu64 " file bytes%s",
                  outcome.requested, outcome.transient, readMemoryBound(fileBytes), fileBytes,
                  beamModel ? " (beam model: only what is released counts)" : "");
    violated(detail);
}

// Runs the requests on one handle; a request asked again must answer what
// it answered the first time (caches hand out what a fresh read gives).
class Session {
public:
    Session(ClassicFile* file, uint64_t fileBytes) : file_(file), fileBytes_(fileBytes) {
        // Whether the bound of a beam model applies, from a read that is
        // itself charged.
        const Request metaData{Read::FeMetadata, 0, 0};
        currentRead = describe(metaData);
        MetaData block{};
        HostReadCharge charge;
        const int64_t code = zelClassicReadFeMetadata(&block, file_);
        Outcome outcome;
        measure(charge, fileBytes_, outcome);
        checkCode(code);
        beamModel_ = code == 0 && block.modelType == 10;
        requireWithinBound(outcome, fileBytes_, beamModel_);
        outcome.code = code;
        if (code == 0) outcome.content.assign(reinterpret_cast<const char*>(&block), sizeof block);
        first_.emplace(metaData, std::move(outcome));
    }

    void run(const Request& request) {
        currentRead = describe(request);
        Outcome outcome = perform(request, file_, fileBytes_);
        requireWithinBound(outcome, fileBytes_, beamModel_);
        const auto found = first_.find(request);
        if (found == first_.end()) {
            first_.emplace(request, std::move(outcome));
            return;
        }
        if (outcome.code != found->second.code) violated("a read asked again gives the same result code");
        if (outcome.content != found->second.content) violated("a read asked again gives the same record");
    }

private:
    ClassicFile* file_;
    uint64_t fileBytes_;
    bool beamModel_ = false;
    std::map<Request, Outcome> first_;
};

long processId() {
#if defined(_WIN32)
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(getpid());
#endif
}

// One file per process: the fuzzer's forked workers share the directory.
std::string inputPath() {
    static const std::string path = [] {
        // A test run's own folder first, then the system's.
        const char* directory = std::getenv("TEST_TMPDIR");
        if (!directory || !*directory) directory = std::getenv("TMPDIR");
        std::string base = directory && *directory ? directory : ".";
        return base + "/zel_fuzz_input_" + std::to_string(processId()) + ".zel";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::size_t programLength = size > 0 ? data[0] : 0;
    const bool explicitProgram = programLength > 0 && size >= 1 + programLength;
    const std::size_t fileAt = size == 0 ? 0 : explicitProgram ? 1 + programLength : 1;
    const uint8_t* const fileData = data + fileAt;
    const std::size_t fileSize = size - fileAt;

    const std::string path = inputPath();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return 0;
    const bool written = fileSize == 0 || std::fwrite(fileData, 1, fileSize, out) == fileSize;
    if (std::fclose(out) != 0 || !written) {
        std::remove(path.c_str());
        return 0;
    }

    recordingReset();
    currentRead = "opening";
    std::string pathCopy = path;
    char* paths[] = {&pathCopy[0]};
    ClassicFile* file = zelClassicFileOpen(1, paths);
    require(paths[0] == nullptr, "the .zel path is claimed");
    require(file != nullptr || recordedFailure(), "an open without a handle prints a failure");
    recordingClearMessages();
    if (file) {
        Session session(file, fileSize);
        if (explicitProgram) {
            for (const Request& request : program::decodeProgram(data + 1, programLength, fileData, fileSize))
                session.run(request);
        } else {
            const std::vector<Request> requests = program::defaultProgram();
            for (int pass = 0; pass < 2; ++pass)
                for (const Request& request : requests) session.run(request);
        }
        currentRead = "closing";
        zelClassicFileClose(file);
    }
    require(recordingLiveRecords(RECORDING_ALL_KINDS) == 0, "no record left alive");
    std::remove(path.c_str());
    return 0;
}
