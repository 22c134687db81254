#include "reading/Modes.h"

#include <cstdio>
#include <ostream>

#include "text/FileText.h"

namespace {

std::string itemProblem(uint64_t item, const Outcome& outcome) {
    if (outcome.code == -3 && outcome.messages.empty()) return "item " + std::to_string(item) + " is not in the file";
    return "item " + std::to_string(item) + ": " + outcome.text();
}

std::string hertz(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

}  // namespace

ModesOutcome solveModes(ZelFile& file, const ModesChoice& choice) {
    ModesOutcome outcome;
    outcome.choice = choice;
    Result<MatrixDouble> stiffness = file.matrixDouble(choice.stiffnessItem);
    if (!stiffness.record) {
        outcome.why = itemProblem(choice.stiffnessItem, stiffness.outcome);
        return outcome;
    }
    Result<MatrixDouble> mass = file.matrixDouble(choice.massItem);
    if (!mass.record) {
        outcome.why = itemProblem(choice.massItem, mass.outcome);
        return outcome;
    }
    outcome.read = true;
    outcome.modes = zelClassic::naturalModes(*stiffness.record, *mass.record, choice.count);
    return outcome;
}

void printModes(std::ostream& out, const std::string& path, const ModesOutcome& outcome) {
    const zelClassic::NaturalModes& m = outcome.modes;
    out << "Natural modes of " << path << ": stiffness item " << outcome.choice.stiffnessItem << ", mass item "
        << outcome.choice.massItem;
    if (outcome.read && m.order > 0) out << ", order " << m.order;
    out << '\n';
    if (!outcome.solved()) {
        out << "No modes: " << outcome.problem() << '\n';
        return;
    }
    out << "Solver                " << (m.method == "dense" ? "dense (all modes)" : "shift-invert Lanczos (lowest modes)")
        << '\n';
    out << "Rigid-body modes      " << m.rigidBodyModes << '\n';
    out << "Mode  Frequency (Hz)\n";
    for (std::size_t i = static_cast<std::size_t>(m.rigidBodyModes); i < m.frequencies.size(); ++i) {
        const std::string number = std::to_string(i + 1 - static_cast<std::size_t>(m.rigidBodyModes));
        out << std::string(number.size() < 4 ? 4 - number.size() : 0, ' ') << number << "  " << hertz(m.frequencies[i])
            << '\n';
    }
}

nlohmann::json modesJson(const std::string& path, const ModesOutcome& outcome) {
    const zelClassic::NaturalModes& m = outcome.modes;
    nlohmann::json j;
    j["file"] = zelText::unicodeText(path);
    j["stiffnessItem"] = outcome.choice.stiffnessItem;
    j["massItem"] = outcome.choice.massItem;
    j["solved"] = outcome.solved();
    if (outcome.read && m.order > 0) j["order"] = m.order;
    if (!outcome.solved()) {
        j["reason"] = zelText::unicodeText(outcome.problem());
        return j;
    }
    j["method"] = m.method;
    j["rigidBodyModes"] = m.rigidBodyModes;
    nlohmann::json frequencies = nlohmann::json::array(), eigenvalues = nlohmann::json::array();
    for (std::size_t i = static_cast<std::size_t>(m.rigidBodyModes); i < m.frequencies.size(); ++i) {
        frequencies.push_back(m.frequencies[i]);
        eigenvalues.push_back(m.eigenvalues[i]);
    }
    // Elastic modes only; the rigid-body modes are counted above.
    j["frequencies"] = frequencies;
    j["eigenvalues"] = eigenvalues;
    return j;
}
