// zeldump's natural modes: the stiffness and mass items read through the
// library and solved by the shared solver, as text or JSON.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>
#include <zelClassic/Modes.h>

#include "reading/Library.h"

// The example files hold the mass as item 2 and the stiffness as item 3.
constexpr uint64_t kDefaultMassItem = 2, kDefaultStiffnessItem = 3;
constexpr int64_t kDefaultModeCount = 12;

struct ModesChoice {
    uint64_t massItem = kDefaultMassItem;
    uint64_t stiffnessItem = kDefaultStiffnessItem;
    int64_t count = kDefaultModeCount;
};

struct ModesOutcome {
    ModesChoice choice;
    // False when an item could not be read; why holds the library's messages.
    bool read = false;
    std::string why;
    zelClassic::NaturalModes modes;

    bool solved() const { return read && modes.solved(); }
    // What keeps the modes from being shown: a failed read or the solver's reason.
    std::string problem() const { return read ? modes.reason : why; }
};

ModesOutcome solveModes(ZelFile& file, const ModesChoice& choice);
void printModes(std::ostream& out, const std::string& path, const ModesOutcome& outcome);
nlohmann::json modesJson(const std::string& path, const ModesOutcome& outcome);
