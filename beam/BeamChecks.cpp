/*
 * Turns a failed beam-data check into a thrown ZelClassicError with a formatted message.
 */
#include "BeamChecks.h"

#include <cstdio>

#include "ZelClassicError.h"
#include "zelHost.h"

void failInconsistentBeamData(const char* explanationFormat, long long first, long long second) {
    char explanation[256];
    // A format may leave trailing values unused; text past 255 characters is cut.
    std::snprintf(explanation, sizeof explanation, explanationFormat, first, second);
    throw ZelClassicError(ZEL_ERROR_INCONSISTENT_BEAM_DATA, ZEL_LEVEL_FAILURE,
                          formatText("Error while reading a Movra 8.x .zel file with Trabex data:\n%s\n", explanation));
}
