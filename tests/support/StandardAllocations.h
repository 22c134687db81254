// Counts every byte a program linked with StandardAllocations.cpp asks of
// operator new, the reader's own requests included: the library takes
// operator new from the program.
#pragma once

#include <cstdint>

uint64_t standardBytesRequested();
