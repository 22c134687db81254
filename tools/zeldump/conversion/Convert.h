// --convert OUT FILE: every part that the file holds into one HDF5 (.h5) or
// MAT (.mat) file, chosen by the suffix of OUT.
#pragma once

#include <string>

// False, with the reason, when OUT's suffix names no format this build
// writes.
bool conversionAvailable(const std::string& output, std::string& why);

// Writes OUT from FILE; diagnostics on standard error. 0 when every part
// read, 1 when the file could not be opened, OUT not written, or a part
// failed (the parts that read are written all the same). matVersion "5" or
// "7.3" chooses the MAT version; empty: 5, or 7.3 for a file of 2 GiB and more.
int convertFile(const std::string& input, const std::string& output, const std::string& matVersion);
