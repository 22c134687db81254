// The report page's scripts and style, inlined at build time.
#pragma once

extern const char* const kThreeScript;   // three.js (Debian libjs-three), MIT licence
extern const char* const kOrbitScript;   // its OrbitControls
extern const char* const kReportScript;  // tools/zeldump/drawing/report/report.js
extern const char* const kReportStyle;   // tools/zeldump/drawing/report/report.css
