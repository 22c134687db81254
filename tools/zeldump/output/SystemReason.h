// The system's text for an errno value, as the C library words it.
#pragma once

#include <cstring>
#include <string>

inline std::string systemReason(int error) { return std::strerror(error); }
