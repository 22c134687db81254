// Legacy element type conversion. The CAD connectivity list is a run of
// element records: a negative marker, the legacy type code, then as many node
// numbers as the type has. Each legacy code is replaced in place by the host
// code (a VTK cell type number); markers and node numbers stay.
#include "HostHooks.h"
#include "zelSink.h"

namespace {

struct LegacyElement {
    int64_t legacyCode;
    int64_t hostCode;
    int64_t nodeCount;
};

constexpr LegacyElement kLegacyElements[] = {
    {12546, ZEL_ELEMENT_LINE, 2},
    {37123, ZEL_ELEMENT_TRIANGLE, 3},
    {37124, ZEL_ELEMENT_QUAD, 4},
};

const LegacyElement* findLegacy(int64_t code) {
    for (const LegacyElement& element : kLegacyElements)
        if (element.legacyCode == code) return &element;
    return nullptr;
}

}  // namespace

extern "C" ZEL_HOST_API int64_t zelElementLegacyConvertTypes(int64_t modelType, int64_t entryCount,
                                                             int64_t* entries) {
    int64_t result = 0;
    if (hostHooks().convert && hostHooks().convert(modelType, entryCount, entries, &result)) return result;
    // The model type does not change the codes of this host.
    if (entryCount <= 0) return 0;
    if (!entries) return ZEL_ERROR_UNKNOWN_ELEMENT_TYPE;
    // Checked before anything is written, so a list that fails stays as it was.
    for (int64_t at = 0; at < entryCount;) {
        const LegacyElement* element = at + 1 < entryCount ? findLegacy(entries[at + 1]) : nullptr;
        if (entries[at] >= 0 || !element || element->nodeCount > entryCount - at - 2)
            return ZEL_ERROR_UNKNOWN_ELEMENT_TYPE;
        at += 2 + element->nodeCount;
    }
    for (int64_t at = 0; at < entryCount;) {
        const LegacyElement* element = findLegacy(entries[at + 1]);
        entries[at + 1] = element->hostCode;
        at += 2 + element->nodeCount;
    }
    return 0;
}
