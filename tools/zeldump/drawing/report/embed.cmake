# Writes OUTPUT, a C++ source holding the report's scripts and style sheet as
# string constants: three.js and its orbit controls from Debian's libjs-three,
# and the report's own files. Run at build time (cmake -P) whenever one changes.
set(delimiter "zelAsset")
set(text "// Written by tools/zeldump/drawing/report/embed.cmake; do not edit.\n#include \"drawing/ReportAssets.h\"\n\n")
foreach(pair "kThreeScript=${THREE_JS}" "kOrbitScript=${ORBIT_JS}" "kReportScript=${REPORT_JS}" "kReportStyle=${REPORT_CSS}")
  string(REGEX MATCH "^([^=]+)=(.*)$" ignored "${pair}")
  set(name ${CMAKE_MATCH_1})
  file(READ "${CMAKE_MATCH_2}" content)
  string(FIND "${content}" ")${delimiter}\"" clash)
  string(FIND "${content}" "</script" closing)
  if(NOT clash EQUAL -1 OR NOT closing EQUAL -1)
    message(FATAL_ERROR "${CMAKE_MATCH_2} cannot be inlined as it is")
  endif()
  string(APPEND text "const char* const ${name} = R\"${delimiter}(${content})${delimiter}\";\n")
endforeach()
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
