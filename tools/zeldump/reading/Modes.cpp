/*
 * Solves for the natural modes of a model from a stiffness and a mass item, and writes them as a
 * text table or as JSON. solveModes opens both items through ItemRows, which gives the solver
 * either a callback that reads rows on demand or rows made from a whole record. An item that
 * cannot be opened, or a read that fails during the solve, returns early with the reason in why
 * and without setting read. Both writers test solved() before they touch the results, and list
 * only the elastic modes, which follow the rigid-body modes in the frequency array.
 */
#include "reading/Modes.h"

#include <charconv>
#include <limits>
#include <optional>
#include <ostream>

#include "text/FileText.h"

#include "modes/PencilMatrices.h"

namespace {

using zelClassic::modes::fixedText;
using zelClassic::modes::numberText;

std::string itemProblem(uint64_t item, const Outcome& outcome) {
    // Only a silent -3 is worded here; a -3 that came with a note shows the note's text instead.
    if (outcome.code == -3 && outcome.messages.empty()) return "item " + std::to_string(item) + " is not in the file";
    return "item " + std::to_string(item) + ": " + outcome.text();
}

// One matrix item for the solver: a stored item straight from the file's
// index a block of rows at a time, else (beam reductions and other computed
// answers) the reader's whole record.
struct ItemRows {
    // Stays a member so that the record lives as long as the rows made from it; unused when the
    // rows come from the index.
    Result<MatrixDouble> whole;
    zelClassic::MatrixRows rows;
    std::string problem;

    bool open(ZelFile& file, IndexedFile& index, uint64_t item) {
        if (index.holdsStoredMatrix(item, false)) {
            const ZelIndexItem entry = index.item(static_cast<int>(item));
            rows.rows = entry.rowCount;
            rows.columns = entry.columnCount;
            IndexedFile* from = &index;
            const int at = static_cast<int>(item);
            // The solver calls this after open has returned, so the locals are captured by value;
            // only the index behind the pointer has to live on.
            rows.read = [from, at, item](int64_t first, int64_t count, double* values) {
                const Outcome read = from->readRows(at, first, count, values);
                // The callback returns nothing, so a failed read leaves as an exception, which
                // solveModes turns into the reason.
                if (!read.ok()) throw zelClassic::ModesReadError(itemProblem(item, read));
            };
            return true;
        }
        whole = file.matrixDouble(item);
        if (!whole.record) {
            problem = itemProblem(item, whole.outcome);
            return false;
        }
        rows = zelClassic::recordRows(*whole.record);
        return true;
    }
};

// Three digits: the shifts lie in gaps, so these do not change between builds.
std::string shortNumber(double value) {
    char text[32];
    // Precision 2 means two digits after the point: 12345.6 gives "1.23e+04". The longest finite
    // result, such as "-1.23e+308", has 10 characters, so the buffer cannot run out. to_chars
    // writes no ending zero, hence the string built from two pointers.
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 2).ptr;
    return std::string(text, end);
}

void writeShares(std::ostream& out, const std::array<double, 6>& values) {
    for (double v : values) {
        // The values are fractions, shown as percentages and padded on the left to 7 characters.
        // The size test keeps the unsigned subtraction from wrapping on longer texts.
        const std::string text = fixedText(100 * v, 1);
        out << std::string(text.size() < 7 ? 7 - text.size() : 0, ' ') << text;
    }
}

}  // namespace

bool parseModeCount(const std::string& text, int64_t& count) {
    if (text.empty() || text.size() > 400) return false;
    // from_chars would take a leading minus and stop quietly at trailing text; this loop refuses
    // "-5", "+5" and "5 " alike.
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), count);
    // from_chars leaves count unchanged when the number is too large, so it is set to the maximum
    // here: a request for 99999999999999999999 modes is accepted as 9223372036854775807.
    if (result.ec == std::errc::result_out_of_range) count = std::numeric_limits<int64_t>::max();
    else if (result.ec != std::errc()) return false;
    // "0" and "000" are refused, though count has been overwritten by then.
    return count >= 1;
}

ModesOutcome solveModes(ZelFile& file, const ModesChoice& choice) {
    ModesOutcome outcome;
    outcome.choice = choice;
    // One index serves both items' rows, and outlives the solve that reads them.
    IndexedFile index(file.path());
    ItemRows stiffness, mass;
    if (!stiffness.open(file, index, choice.stiffnessItem)) {
        outcome.why = stiffness.problem;
        return outcome;
    }
    if (!mass.open(file, index, choice.massItem)) {
        outcome.why = mass.problem;
        return outcome;
    }
    // The outcome of this read is not consulted: when no places can be made from the record, the
    // solve goes ahead with a null pointer.
    Result<FeGeometry> geometry = file.geometry();
    const std::optional<zelClassic::DofPlaces> places =
        zelClassic::dofPlacesFor(geometry.record.get(), stiffness.rows.rows);
    try {
        // Only ModesReadError becomes a reason; other exceptions pass on to the caller.
        outcome.modes = zelClassic::naturalModes(stiffness.rows, mass.rows, choice.count, places ? &*places : nullptr);
    } catch (const zelClassic::ModesReadError& e) {
        outcome.why = e.what();
        return outcome;
    }
    outcome.read = true;
    return outcome;
}

void printModes(std::ostream& out, const std::string& path, const ModesOutcome& outcome) {
    const zelClassic::NaturalModes& m = outcome.modes;
    out << "Natural modes of " << path << ": stiffness item " << outcome.choice.stiffnessItem << ", mass item "
        << outcome.choice.massItem;
    // The order is known once the matrices were read, so it is given even when no modes came out.
    if (outcome.read && m.order > 0) out << ", order " << m.order;
    out << '\n';
    if (!outcome.solved()) {
        out << "No modes: " << outcome.problem() << '\n';
        return;
    }
    out << "Solver                " << (m.method == "dense" ? "dense (all modes)" : "shift-invert Lanczos (lowest modes)")
        << ", " << m.storage << " factor\n";
    out << "Rigid-body modes      " << m.rigidBodyModes << '\n';
    if (m.infiniteModes > 0)
        out << "Massless DOFs         " << m.infiniteModes << " (infinite modes, left out; " << m.finiteModes
            << " finite modes)\n";
    // With 16 frequencies of which 6 are rigid-body modes, 10 are elastic.
    const int64_t elastic = static_cast<int64_t>(m.frequencies.size()) - m.rigidBodyModes;
    // The order of the tests matters: more modes than asked for are put down to a repeated last
    // frequency only when the list is not already the full set. Asking for 10 and getting 11 then
    // means that the tenth has a twin.
    if (m.allFiniteModes)
        out << "All finite modes      " << elastic << " elastic modes, the " << m.requestedModes
            << " asked for reach past them\n";
    else if (elastic > m.requestedModes)
        out << "Repeated last mode    " << elastic << " elastic modes: every copy of the last frequency\n";
    // A Sturm count finds how many eigenvalues lie below a shift from the signs of the pivots of K
    // - w^2 M, without computing the eigenvalues themselves.
    out << "Count proved          " << m.countCheck.countBelowShift << " eigenvalues below w^2 = "
        << shortNumber(m.countCheck.shift) << ", " << m.countCheck.countBelowRigidGap
        << " below the gap after the zero modes (Sturm count of K - w^2 M)\n";
    const bool masses = m.masses.present;
    out << "Mode  Frequency (Hz)";
    if (masses) out << "   cumulative effective mass (%):  Tx     Ty     Tz     Rx     Ry     Rz";
    out << '\n';
    // Frequencies include the rigid-body modes but the cumulative masses start at the first
    // elastic one. With 6 rigid-body modes, i = 6 prints as mode 1 and reads cumulative[0].
    for (std::size_t i = static_cast<std::size_t>(m.rigidBodyModes); i < m.frequencies.size(); ++i) {
        const std::string number = std::to_string(i + 1 - static_cast<std::size_t>(m.rigidBodyModes));
        const std::string hertz = fixedText(m.frequencies[i], 6);
        out << std::string(number.size() < 4 ? 4 - number.size() : 0, ' ') << number << "  " << hertz;
        if (masses) {
            out << std::string(hertz.size() < 33 ? 33 - hertz.size() : 1, ' ');
            writeShares(out, m.masses.cumulative[i - static_cast<std::size_t>(m.rigidBodyModes)]);
        }
        out << '\n';
    }
    if (masses && m.rigidBodyModes > 0) {
        out << "Rigid-body modes' share of the mass (%):";
        writeShares(out, m.masses.rigidBodyShare);
        out << '\n';
    }
}

nlohmann::json modesJson(const std::string& path, const ModesOutcome& outcome) {
    const zelClassic::NaturalModes& m = outcome.modes;
    nlohmann::json j;
    // The JSON library throws when it dumps a string that is not valid UTF-8, so the path and the
    // reason go through unicodeText first.
    j["file"] = zelText::unicodeText(path);
    j["stiffnessItem"] = outcome.choice.stiffnessItem;
    j["massItem"] = outcome.choice.massItem;
    j["solved"] = outcome.solved();
    j["requestedModes"] = outcome.choice.count;
    if (outcome.read && m.order > 0) j["order"] = m.order;
    // An unsolved result has no frequency keys at all, so a consumer must look at "solved" first.
    if (!outcome.solved()) {
        j["reason"] = zelText::unicodeText(outcome.problem());
        return j;
    }
    nlohmann::json check;
    zelClassic::describeSolution(m, j, check);
    // Assignment copies the object, so check has to be filled before this.
    j["countCheck"] = check;
    nlohmann::json frequencies = nlohmann::json::array(), eigenvalues = nlohmann::json::array();
    for (std::size_t i = static_cast<std::size_t>(m.rigidBodyModes); i < m.frequencies.size(); ++i) {
        frequencies.push_back(m.frequencies[i]);
        eigenvalues.push_back(m.eigenvalues[i]);
    }
    // Elastic modes only; the rigid-body modes are counted above.
    j["frequencies"] = frequencies;
    j["eigenvalues"] = eigenvalues;
    j["solverSteps"] = m.steps;
    // Without masses these keys are absent, not null. Entry 0 of cumulativeMassShare belongs to
    // entry 0 of frequencies, the first elastic mode.
    if (m.masses.present) {
        j["directions"] = zelClassic::kRigidBodyDirections;
        j["totalMass"] = m.masses.totalMass;
        j["rigidBodyMassShare"] = m.masses.rigidBodyShare;
        j["participationFactors"] = m.masses.participation;
        j["effectiveMasses"] = m.masses.effective;
        j["cumulativeMassShare"] = m.masses.cumulative;
    }
    return j;
}
