#pragma once

#include <cstdint>

// Prints the level-6 note on Trabex data that cannot be reduced, then throws
// ZelClassicError -1. The explanation is a printf format for the values.
[[noreturn]] void failInconsistentBeamData(const char* explanationFormat, long long first = 0,
                                           long long second = 0);
