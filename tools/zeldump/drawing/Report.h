// zeldump --report: one self-contained HTML page of a classic file (the
// model's header, a 3D view of its nodes and CAD mesh, a picture of every
// matrix item and its natural modes), with its scripts inlined, so that it
// opens from disk and makes no request.
#pragma once

#include <string>

#include "reading/Modes.h"

// Writes the page; returns zeldump's exit code (0, or 1 with the reason on
// standard error). Parts of the file that fail are named on the page and
// make the code 1, but the page is still written.
int writeReport(const std::string& path, const std::string& outputPath, const ModesChoice& choice);
