#pragma once

#include <cstdint>

// Throws ZelClassicError -1 carrying the level-6 note on Trabex data that
// cannot be reduced (the guarded call prints it). The explanation is a
// printf format for the values.
[[noreturn]] void failInconsistentBeamData(const char* explanationFormat, long long first = 0,
                                           long long second = 0);
