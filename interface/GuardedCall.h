#pragma once

#include <cstdint>
#include <exception>

#include "ZelClassicError.h"
#include "zelHost.h"

inline constexpr const char* kFailureFormat = "Error while %s Movra 8.x .zel file:\n%s\n";

// The only place where exceptions are caught: turns every failure of the body
// into 0, -1 or -3 and prints the failure through the host.
template <class Body>
int32_t guardedCall(const char* verb, Body&& body) noexcept {
    try {
        body();
        return 0;
    } catch (const ZelClassicError& error) {
        if (!error.note.empty()) zelMessagePrint(error.noteLevel, "%s", error.note.c_str());
        if (error.code == ZEL_ERROR_NOT_AVAILABLE) return -3;
        const char* text = error.what();
        if (text && *text) zelMessagePrint(ZEL_LEVEL_FAILURE, kFailureFormat, verb, text);
        return -1;
    } catch (const std::exception& error) {
        const char* text = error.what();
        zelMessagePrint(ZEL_LEVEL_FAILURE, kFailureFormat, verb, text ? text : "");
        return -1;
    }
}
