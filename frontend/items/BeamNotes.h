// What the answers of a beam model are, in words that go with them where a
// whole file is written out (zeldump --convert, the Python package's load).
#pragma once

namespace zelclassic {

struct BeamNote {
    const char* name;  // the part's name in a converted file
    const char* text;
};

constexpr const char* kBeamReduction =
    "beam model: items 2 and 3, fe_geometry and recovery are the library's reduced answers (independent nodes; "
    "recovery: the dependent nodes)";

constexpr BeamNote kBeamNotes[] = {
    {"fe_geometry", "reduced: the independent nodes of the beam model"},
    {"recovery", "reduced: the dependent nodes, the matrix on the independent nodes' DOFs"},
    {"item_2", "reduced to the independent nodes"},
    {"item_3", "reduced to the independent nodes"},
    {"item_20", "dependent node coordinates, then the CAD nodes"},
    {"item_22", "dependent node numbers, then the CAD nodes"},
    {"item_26", "pattern matrix"},
};

// The note of a part, or null.
inline const char* beamNote(const char* name) {
    for (const BeamNote& note : kBeamNotes) {
        const char *a = note.name, *b = name;
        while (*a && *a == *b) ++a, ++b;
        if (*a == *b) return note.text;
    }
    return nullptr;
}

}  // namespace zelclassic
