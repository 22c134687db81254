#include "drawing/Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <unordered_map>

#include <nlohmann/json.hpp>
#include "text/FileText.h"
#include <zelClassic/zelClassicVersion.h>

#include "drawing/Drawing.h"
#include "reading/FailedParts.h"
#include "reading/Mesh.h"
#include "output/Output.h"
#include "drawing/ReportAssets.h"
#include "reading/Summary.h"

namespace {

using nlohmann::json;

// A matrix is drawn on at most this many cells a side.
constexpr int64_t kPictureCells = 1024;
// Mode shapes travel as integers up to this, each mode scaled to its largest
// nodal displacement: enough for a picture, a fifth of the text of doubles.
constexpr double kShapeScale = 9999;

std::string base64(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned a = bytes[i], b = i + 1 < bytes.size() ? bytes[i + 1] : 0, c = i + 2 < bytes.size() ? bytes[i + 2] : 0;
        out += digits[a >> 2];
        out += digits[((a & 3) << 4) | (b >> 4)];
        out += i + 1 < bytes.size() ? digits[((b & 15) << 2) | (c >> 6)] : '=';
        out += i + 2 < bytes.size() ? digits[c & 63] : '=';
    }
    return out;
}

struct Picture {
    int64_t item = 0;
    std::string kind;
    int64_t rows = 0, columns = 0, nonzeros = 0;
    bool symmetric = false;
    int64_t width = 0, height = 0;  // cells
    double smallest = 0, largest = 0;  // of the nonzero |values|
    // The colours' lowest |value|: the smallest, or sixteen decades below
    // the largest when the values span more.
    double floor = 0;
    std::vector<unsigned char> cells;  // 0: all zero; 1 to 255: log |value| from floor to largest
};

// Each cell takes the largest |value| of the block it covers, so that no
// nonzero entry vanishes from the picture.
template <class Row>
Picture picture(int64_t rows, int64_t columns, Row row) {
    Picture p;
    p.rows = rows, p.columns = columns;
    const int64_t rowStep = std::max<int64_t>(1, (rows + kPictureCells - 1) / kPictureCells);
    const int64_t columnStep = std::max<int64_t>(1, (columns + kPictureCells - 1) / kPictureCells);
    p.height = (rows + rowStep - 1) / rowStep, p.width = (columns + columnStep - 1) / columnStep;
    std::vector<double> peak(static_cast<std::size_t>(p.width * p.height), 0.0);
    double smallest = INFINITY, largest = 0;
    for (int64_t r = 0; r < rows; ++r) {
        const auto* values = row(r);
        double* cellRow = peak.data() + (r / rowStep) * p.width;
        for (int64_t c = 0; c < columns; ++c) {
            const double magnitude = std::abs(static_cast<double>(values[c]));
            if (!(magnitude > 0)) continue;  // zeros, and NaN, which no colour shows
            ++p.nonzeros;
            smallest = std::min(smallest, magnitude);
            largest = std::max(largest, magnitude);
            double& cell = cellRow[c / columnStep];
            cell = std::max(cell, magnitude);
        }
    }
    if (p.nonzeros == 0) smallest = 0;
    p.smallest = smallest, p.largest = largest;
    // Sixteen decades are all that doubles of one matrix tell apart.
    p.floor = std::max(smallest, largest * 1e-16);
    const double low = std::log10(p.floor), span = std::log10(largest) - low;
    p.cells.resize(peak.size());
    for (std::size_t i = 0; i < peak.size(); ++i) {
        if (!(peak[i] > 0)) continue;
        const double share = span > 0 && std::isfinite(span) ? (std::log10(std::max(peak[i], p.floor)) - low) / span : 1;
        p.cells[i] = static_cast<unsigned char>(1 + std::lround(254 * std::clamp(share, 0.0, 1.0)));
    }
    return p;
}

const char* itemName(int64_t item) {
    switch (item) {
        case 2: return "mass";
        case 3: return "stiffness";
        case 19: return "CAD connectivity";
        case 20: return "CAD node coordinates";
        case 21: return "CAD element numbers";
        case 22: return "CAD node numbers";
        case 26: return "pattern matrix";
        default: return nullptr;
    }
}

std::string numberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

struct Model {
    json feNodes = json::array(), cadNodes = json::array(), cells = json::array(), sets = json::array();
    // FE node number to its place among feNodes.
    std::unordered_map<int64_t, int64_t> feIndex;
    int64_t feCount = 0;
    std::vector<std::string> problems;
};

// Keys of positions rounded to a fine grid, so that CAD nodes placed on FE
// nodes find them.
struct GridKey {
    int64_t x, y, z;
    bool operator==(const GridKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct GridHash {
    std::size_t operator()(const GridKey& k) const {
        return std::hash<int64_t>()(k.x * 73856093 ^ k.y * 19349663 ^ k.z * 83492791);
    }
};

Model model(ZelFile& file, FailedParts& failed) {
    Model m;
    const Mesh mesh = gatherMesh(file);
    m.problems = mesh.problems;
    double size = 0;
    for (const auto* list : {&mesh.feNodes, &mesh.cadNodes})
        for (const MeshNode& n : *list)
            size = std::max({size, std::abs(n.x), std::abs(n.y), std::abs(n.z)});
    const double grid = size > 0 && std::isfinite(size) ? size * 1e-9 : 1e-9;
    auto key = [grid](const MeshNode& n) {
        return GridKey{std::llround(n.x / grid), std::llround(n.y / grid), std::llround(n.z / grid)};
    };
    std::unordered_map<GridKey, int64_t, GridHash> fePlaces;
    for (const MeshNode& n : mesh.feNodes) {
        const int64_t index = static_cast<int64_t>(m.feNodes.size());
        m.feIndex.emplace(n.id, index);
        if (std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) fePlaces.emplace(key(n), index);
        m.feNodes.push_back({n.id, n.x, n.y, n.z, n.nodeClass});
    }
    m.feCount = static_cast<int64_t>(m.feNodes.size());
    // A CAD node moves with the FE node it is (by number, as the dependent
    // nodes of beam models are listed) or on which it lies.
    std::unordered_map<int64_t, int64_t> cadIndex;
    for (const MeshNode& n : mesh.cadNodes) {
        int64_t follows = -1;
        if (auto fe = m.feIndex.find(n.id); fe != m.feIndex.end()) follows = fe->second;
        else if (std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) {
            if (auto place = fePlaces.find(key(n)); place != fePlaces.end()) follows = place->second;
        }
        cadIndex.emplace(n.id, m.feCount + static_cast<int64_t>(m.cadNodes.size()));
        m.cadNodes.push_back({n.id, n.x, n.y, n.z, follows});
    }
    // Cells name CAD node numbers; vertices are counted over the FE nodes,
    // then the CAD nodes.
    int64_t unresolved = 0;
    for (const Cell& cell : mesh.cells) {
        json entry = json::array({static_cast<int64_t>(cell.nodes.size())});
        bool found = true;
        for (int64_t id : cell.nodes) {
            if (auto cad = cadIndex.find(id); cad != cadIndex.end()) entry.push_back(cad->second);
            else if (auto fe = m.feIndex.find(id); fe != m.feIndex.end()) entry.push_back(fe->second);
            else found = false;
        }
        if (found) m.cells.push_back(entry);
        else ++unresolved;
    }
    if (unresolved > 0)
        m.problems.push_back(std::to_string(unresolved) + " CAD elements name nodes that are not in the file; not drawn");

    Result<NodeSet> sets = file.nodeSets();
    if (failed.see("node sets", sets.outcome) && sets.record) {
        const MeshNodeSets mesh = meshNodeSets(*sets.record);
        for (std::size_t k = 0; k < mesh.names.size(); ++k)
            m.sets.push_back({{"name", zelText::unicodeText(mesh.names[k])}, {"nodes", mesh.nodes[k]}});
    }
    return m;
}

// Which FE node and direction (0, 1, 2 for x, y, z) each DOF of a geometry
// moves: the first DOF table names the node, the second the component, 1 to
// 3 the translations. Rotations and unknown nodes move nothing (-1).
std::vector<std::pair<int64_t, int>> dofTargets(const FeGeometry& g, const Model& m) {
    std::vector<std::pair<int64_t, int>> targets(static_cast<std::size_t>(std::max<int64_t>(0, g.dofCount)), {-1, -1});
    for (int64_t i = 0; i < g.dofCount; ++i) {
        const auto node = m.feIndex.find(g.dofMapB[i]);
        const int64_t component = g.dofMapA[i];
        if (node != m.feIndex.end() && component >= 1 && component <= 3)
            targets[static_cast<std::size_t>(i)] = {node->second, static_cast<int>(component - 1)};
    }
    return targets;
}

// Every mode as the displacement of the FE nodes: the modal DOFs where they
// are nodal, and for beam models the dependent nodes through the recovery
// matrix. Each mode is scaled to its largest nodal displacement.
json modeShapes(ZelFile& file, const Model& m, const ModesOutcome& outcome, std::string& note) {
    json shapes = json::array();
    if (!outcome.solved()) return shapes;
    const Eigen::MatrixXd& x = outcome.modes.shapes;
    Result<FeGeometry> geometry = file.geometry();
    if (!geometry.record || geometry.record->dofCount != x.rows()) {
        note = "the FE geometry does not describe the DOFs of the matrices; the modes are not animated";
        return shapes;
    }
    const auto targets = dofTargets(*geometry.record, m);
    RecoveryResult recovery;
    std::vector<std::pair<int64_t, int>> recoveryTargets;
    const MetaDataResult meta = file.metaData();
    const bool beam = meta.outcome.ok() && meta.block.modelType == kBeamModelType;
    if (beam) {
        recovery = file.recovery();
        if (recovery.geometry && recovery.matrix && recovery.matrix->columnCount == x.rows() &&
            recovery.matrix->rowCount == recovery.geometry->dofCount)
            recoveryTargets = dofTargets(*recovery.geometry, m);
    }
    for (Eigen::Index mode = 0; mode < x.cols(); ++mode) {
        std::vector<double> u(static_cast<std::size_t>(3 * m.feCount), 0.0);
        for (Eigen::Index i = 0; i < x.rows(); ++i) {
            const auto [node, direction] = targets[static_cast<std::size_t>(i)];
            if (node >= 0) u[static_cast<std::size_t>(3 * node + direction)] = x(i, mode);
        }
        for (std::size_t r = 0; r < recoveryTargets.size(); ++r) {
            const auto [node, direction] = recoveryTargets[r];
            if (node < 0) continue;
            const double* row = recovery.matrix->rows[r];
            double sum = 0;
            for (Eigen::Index c = 0; c < x.rows(); ++c) sum += row[c] * x(c, mode);
            u[static_cast<std::size_t>(3 * node + direction)] = sum;
        }
        double largest = 0;
        for (std::size_t n = 0; n < u.size(); n += 3)
            largest = std::max(largest, std::sqrt(u[n] * u[n] + u[n + 1] * u[n + 1] + u[n + 2] * u[n + 2]));
        json values = json::array();
        for (double v : u) values.push_back(largest > 0 ? std::lround(kShapeScale * v / largest) : 0);
        shapes.push_back(values);
    }
    return shapes;
}

// JSON as the text of a script element. The element ends at "</script",
// and "<!--" followed by "<script" makes the parser read on past the end,
// taking every later script of the page as data. With no "<" at all neither
// can happen; JSON holds "<" only inside strings, where "\u003c" reads back
// as the same character.
void writeDataBlock(std::ostream& html, const std::string& id, const json& data) {
    const std::string text = data.dump(-1, ' ', false, json::error_handler_t::replace);
    html << "<script type=\"application/json\" id=\"" << id << "\">";
    std::size_t from = 0;
    for (std::size_t at = text.find('<'); at != std::string::npos; from = at + 1, at = text.find('<', from))
        html.write(text.data() + from, static_cast<std::streamsize>(at - from)) << "\\u003c";
    html.write(text.data() + from, static_cast<std::streamsize>(text.size() - from)) << "</script>\n";
}

std::string shapeText(int64_t rows, int64_t columns) { return std::to_string(rows) + " &times; " + std::to_string(columns); }

void writeHeader(std::ostream& html, const Summary& s, const Model& m, const FailedParts& failed) {
    html << "<header><h1>" << markupEscape(s.title.empty() ? "(no title)" : s.title) << "</h1>\n<table class=\"facts\">\n";
    auto fact = [&html](const std::string& name, const std::string& value) {
        html << "<tr><th>" << name << "</th><td>" << value << "</td></tr>\n";
    };
    fact("File", markupEscape(s.path));
    if (s.headerRead) {
        fact("Format stamp", std::to_string(s.stamp));
        fact("File version", std::to_string(s.version));
    }
    if (s.metaData.state == PartState::Present)
        fact("Model type", std::to_string(s.modelType) + (s.isBeam() ? " (beam model)" : ""));
    if (s.geometry.state == PartState::Present) {
        if (s.isBeam())
            fact("Beam reduction", std::to_string(s.independentNodes) + " independent nodes, " +
                                       std::to_string(s.dependentNodes) + " dependent nodes; " +
                                       std::to_string(s.dofCount) + " DOFs after the reduction");
        else fact("FE substructure", std::to_string(s.nodeCount) + " nodes, " + std::to_string(s.dofCount) + " DOFs");
    }
    if (s.cadNodes.state == PartState::Present || s.cadElements.state == PartState::Present)
        fact("CAD mesh", std::to_string(s.cadNodeCount) + " nodes; " + std::to_string(s.cadLines) + " lines, " +
                             std::to_string(s.cadTriangles) + " triangles, " + std::to_string(s.cadQuads) + " quads");
    else fact("CAD mesh", "none");
    html << "</table>\n";
    if (!failed.empty()) {
        html << "<p class=\"problem\">Parts that failed to read; the page shows the rest:</p>\n<ul class=\"problem\" "
                "id=\"failed-parts\">\n";
        for (const FailedParts::Failure& f : failed.failures())
            html << "<li><b>" << markupEscape(f.part) << "</b>: " << markupEscape(f.why) << "</li>\n";
        html << "</ul>\n";
    }
    for (const std::string& problem : m.problems)
        if (!failed.tells(problem)) html << "<p class=\"problem\">" << markupEscape(problem) << "</p>\n";

    html << "<h2>Items</h2>\n<table class=\"items\"><tr><th>Item</th><th>Kind</th><th>Shape</th><th>Note</th></tr>\n";
    for (const ItemInfo& info : s.items) {
        if (info.part.state == PartState::Absent || info.part.state == PartState::NoSlot ||
            info.part.state == PartState::HeaderPlace)
            continue;
        const char* name = itemName(info.item);
        html << "<tr><td>" << info.item << "</td><td>" << markupEscape(info.kind) << (name ? std::string(" (") + name + ")" : "")
             << "</td><td>" << (info.part.state == PartState::Present && (info.kind == "double" || info.kind == "int")
                                    ? shapeText(info.rows, info.columns)
                                    : "")
             << "</td><td>" << markupEscape(info.part.state == PartState::Present ? info.detail : stateName(info.part.state))
             << markupEscape(info.part.message.empty() ? "" : ": " + info.part.message) << "</td></tr>\n";
    }
    html << "</table>\n<h2>Node sets</h2>\n";
    if (failed.has("node sets")) html << "<p class=\"problem\">Not read (see above).</p>\n";
    else if (m.sets.empty()) html << "<p>None.</p>\n";
    else {
        html << "<table class=\"sets\"><tr><th>Set</th><th>Nodes</th></tr>\n";
        for (const json& set : m.sets)
            html << "<tr><td>" << markupEscape(set["name"].get<std::string>()) << "</td><td>" << set["nodes"].size()
                 << "</td></tr>\n";
        html << "</table>\n";
    }
    html << "</header>\n";
}

// Effective masses below this share of their direction's total mass are
// round-off.
constexpr double kMassRoundOff = 1e-12;
// A share of the total mass this close to 1 is the whole.
constexpr double kShareRoundOff = 1e-9;

std::string percentText(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", 100 * share);
    return text;
}

// How many modes there are, which the page shows, and what proves the count.
void writeModeCounts(std::ostream& html, const zelClassic::NaturalModes& m) {
    html << "<p id=\"mode-count\">" << (m.allFiniteModes ? "All " : "The lowest ") << m.frequencies.size() << " of "
         << m.finiteModes << " finite modes";
    if (m.infiniteModes > 0) html << "; the " << m.infiniteModes << " infinite modes of the DOFs without mass are left out";
    html << ".</p>\n";
    const zelClassic::CountCheck& check = m.countCheck;
    html << "<p id=\"count-check\"" << (check.proved ? "" : " class=\"problem\"") << ">The count is "
         << (check.proved ? "proved" : "not proved")
         << " by the inertia of K &minus; &sigma; M (a Sturm count): " << check.countBelowShift
         << " eigenvalues below &sigma; = " << numberText(check.shift) << " (&omega;&sup2;)";
    if (m.rigidBodyModes > 0 || check.countBelowRigidGap > 0)
        html << ", " << check.countBelowRigidGap << " below &sigma; = " << numberText(check.rigidGapShift)
             << ", the gap between the zero modes and the elastic ones";
    html << ".</p>\n";
}

void writeModes(std::ostream& html, const ModesOutcome& outcome, const std::string& note) {
    const ModesChoice& c = outcome.choice;
    html << "<section id=\"modes\"><h2>Natural modes</h2>\n<p>K x = &omega;&sup2; M x with the stiffness of item "
         << c.stiffnessItem << " and the mass of item " << c.massItem << ".</p>\n";
    if (!outcome.solved()) {
        html << "<p class=\"problem\" id=\"modes-problem\">No modes: " << markupEscape(outcome.problem()) << ".</p>\n</section>\n";
        return;
    }
    const zelClassic::NaturalModes& m = outcome.modes;
    const std::size_t rigid = static_cast<std::size_t>(m.rigidBodyModes), rows = m.frequencies.size();
    html << "<p>Order " << m.order << ", " << rigid << " rigid-body modes (0 Hz), then the lowest " << rows - rigid
         << " elastic modes.</p>\n";
    if (rigid > 0) {
        html << "<p id=\"free-body\">The body is free: its " << rigid << " rigid-body modes move it as a whole, "
             << "without deforming it, and take no force";
        // The directions in which the zero modes carry the whole mass are
        // those the body is free to move in.
        std::string free;
        for (std::size_t k = 0; k < 6 && m.masses.present; ++k)
            if (m.masses.rigidBodyShare[k] > 1 - kShareRoundOff)
                free += std::string(free.empty() ? "" : ", ") + zelClassic::kRigidBodyDirections[k];
        if (!free.empty()) html << ". It moves freely in " << free;
        html << ".</p>\n";
    }
    writeModeCounts(html, m);
    if (!note.empty()) html << "<p class=\"problem\">" << markupEscape(note) << "</p>\n";

    // The modal masses are given per elastic mode; the zero modes carry
    // their share together.
    const zelClassic::ModalMasses& masses = m.masses;
    const bool withMasses = masses.present && masses.effective.size() == rows - rigid &&
                            masses.cumulative.size() == rows - rigid;
    html << "<div class=\"table-box\"><table class=\"frequencies\" id=\"mode-table\"><thead><tr><th>Mode</th><th>Frequency (Hz)</th>";
    if (withMasses) {
        html << "<th colspan=\"6\">Effective mass</th><th colspan=\"6\">Cumulative share of the total mass</th></tr>\n"
                "<tr><th></th><th></th>";
        for (int twice = 0; twice < 2; ++twice)
            for (const char* direction : zelClassic::kRigidBodyDirections) html << "<th>" << direction << "</th>";
    }
    html << "</tr></thead>\n<tbody>\n";
    for (std::size_t row = 0; row < rows; ++row) {
        char frequency[40];
        std::snprintf(frequency, sizeof frequency, "%.6f", m.frequencies[row]);
        html << "<tr data-mode=\"" << row << "\"" << (row < rigid ? " class=\"rigid\"" : "") << "><td>"
             << (row < rigid ? "rigid " + std::to_string(row + 1) : std::to_string(row + 1 - rigid)) << "</td><td>"
             << (row < rigid ? std::string("0") : std::string(frequency)) << "</td>";
        if (withMasses) {
            // Below the round-off of the total (the elastic modes of a free
            // body), an effective mass is shown as the zero it is.
            for (std::size_t k = 0; k < 6; ++k) {
                std::string mass;
                if (row >= rigid) {
                    const double value = masses.effective[row - rigid][k];
                    mass = std::abs(value) < kMassRoundOff * masses.totalMass[k] ? "0" : numberText(value);
                }
                html << "<td>" << mass << "</td>";
            }
            for (std::size_t k = 0; k < 6; ++k) {
                std::string share;
                if (row >= rigid) share = percentText(masses.cumulative[row - rigid][k]);
                else if (row + 1 == rigid) share = percentText(masses.rigidBodyShare[k]);
                html << "<td>" << share << "</td>";
            }
        }
        html << "</tr>\n";
    }
    html << "</tbody></table></div>\n";
    if (withMasses) {
        html << "<p id=\"total-mass\">Total mass of each rigid-body direction (rotations about the origin):";
        for (std::size_t k = 0; k < 6; ++k)
            html << (k ? ", " : " ") << zelClassic::kRigidBodyDirections[k] << " " << numberText(masses.totalMass[k]);
        html << ". The zero modes carry their share together, shown in the row of the last.</p>\n";
    }
    html << "<p class=\"hint\">Click a row to see the mode in the 3D view.</p>\n</section>\n";
}

}  // namespace

int writeReport(const std::string& path, const std::string& outputPath, const ModesChoice& choice) {
    const Summary summary = summarise(path);
    if (!summary.opened) {
        std::cerr << "zeldump: " << path << ": " << summary.openMessage << '\n';
        return 1;
    }
    ZelFile file(path);
    if (!file.isOpen()) {
        std::cerr << "zeldump: " << path << ": " << file.opening().text() << '\n';
        return 1;
    }
    // The parts the index could not read, then those that fail as the page
    // reads them.
    FailedParts failed = failedParts(summary);
    Model m = model(file, failed);

    std::vector<Picture> pictures;
    for (const ItemInfo& info : summary.items) {
        if (info.part.state != PartState::Present || info.rows <= 0 || info.columns <= 0) continue;
        const uint64_t item = static_cast<uint64_t>(info.item);
        if (info.kind == "double") {
            Result<MatrixDouble> matrix = file.matrixDouble(item);
            if (!failed.see("item " + std::to_string(item), matrix.outcome) || !matrix.record) continue;
            const MatrixDouble& a = *matrix.record;
            Picture p = picture(a.rowCount, a.columnCount, [&a](int64_t r) { return a.rows[r]; });
            p.symmetric = zelClassic::isSymmetric(a);
            p.item = info.item, p.kind = info.kind;
            pictures.push_back(std::move(p));
        } else if (info.kind == "int") {
            Result<MatrixInt> matrix = file.matrixInt(item);
            if (!failed.see("item " + std::to_string(item), matrix.outcome) || !matrix.record) continue;
            const MatrixInt& a = *matrix.record;
            Picture p = picture(a.rowCount, a.columnCount, [&a](int64_t r) { return a.rows[r]; });
            p.symmetric = false;
            if (a.rowCount == a.columnCount) {
                p.symmetric = true;
                for (int64_t r = 0; r < a.rowCount && p.symmetric; ++r)
                    for (int64_t c = 0; c < r && p.symmetric; ++c) p.symmetric = a.rows[r][c] == a.rows[c][r];
            }
            p.item = info.item, p.kind = info.kind;
            pictures.push_back(std::move(p));
        }
    }

    const ModesOutcome modes = solveModes(file, choice);
    std::string shapeNote;
    json shapes = modeShapes(file, m, modes, shapeNote);

    json data;
    data["summary"] = summaryJson(summary);
    data["modes"] = modesJson(path, modes);
    data["failedParts"] = json::array();
    for (const FailedParts::Failure& f : failed.failures())
        data["failedParts"].push_back({{"part", zelText::unicodeText(f.part)}, {"why", zelText::unicodeText(f.why)}});
    data["modeShapes"] = shapes;
    data["mesh"] = {{"feNodes", m.feNodes}, {"cadNodes", m.cadNodes}, {"cells", m.cells}};
    data["nodeSets"] = m.sets;
    json matrices = json::array();
    for (const Picture& p : pictures)
        matrices.push_back({{"item", p.item}, {"rows", p.rows}, {"columns", p.columns}, {"width", p.width},
                            {"height", p.height}, {"smallest", p.smallest}, {"floor", p.floor},
                            {"largest", p.largest},
                            {"nonzeros", p.nonzeros}, {"symmetric", p.symmetric}, {"cells", base64(p.cells)}});
    data["matrices"] = matrices;

    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            // Nothing is fetched, whatever the page holds.
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'unsafe-inline'; "
            "style-src 'unsafe-inline'; img-src data:\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>"
         << markupEscape(summary.title.empty() ? path : summary.title) << " &ndash; zeldump report</title>\n<style>\n"
         << kReportStyle << "</style>\n</head>\n<body>\n";
    writeHeader(html, summary, m, failed);
    html << "<section id=\"view\"><h2>Model</h2>\n"
            "<div class=\"controls\"><label>Node set <select id=\"node-set\"><option value=\"\">(none)</option>";
    for (std::size_t k = 0; k < m.sets.size(); ++k)
        html << "<option value=\"" << k << "\">" << markupEscape(m.sets[k]["name"].get<std::string>()) << " ("
             << m.sets[k]["nodes"].size() << " nodes)</option>";
    html << "</select></label> <button id=\"reset\" type=\"button\">Reset view</button></div>\n"
            "<div class=\"controls\" id=\"mode-controls\"><label>Mode <select id=\"mode\"><option value=\"\">(at rest)"
            "</option></select></label> <button id=\"previous-mode\" type=\"button\" title=\"the mode before\">&#9664; "
            "Previous</button> <button id=\"next-mode\" type=\"button\" title=\"the mode after\">Next &#9654;</button> "
            "<button id=\"play\" type=\"button\">Pause</button> <label>Amplitude <input id=\"amplitude\" type=\"range\" "
            "min=\"0\" max=\"0.5\" step=\"0.01\" value=\"0.1\"> <output id=\"amplitude-value\">10 %</output></label>"
            " <span class=\"hint\">of the model's size, the largest displacement of the mode</span></div>\n"
            "<div id=\"canvas-box\"><p id=\"no-webgl\" hidden>This browser offers no WebGL, so the 3D view is not "
            "shown; the rest of the page is.</p></div>\n<div id=\"legend\"></div>\n"
            "<p class=\"hint\">Drag to turn, wheel to zoom, right-drag (or shift-drag) to pan.</p>\n</section>\n";
    html << "<section id=\"matrices\"><h2>Matrices</h2>\n<p>|value| on a log scale, white where zero; a cell of the "
            "picture holds the largest |value| of the entries it covers.</p>\n";
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const Picture& p = pictures[i];
        const char* name = itemName(p.item);
        html << "<figure class=\"matrix\"><canvas class=\"cells\" id=\"matrix-" << p.item << "\" data-index=\"" << i
             << "\" width=\"" << p.width << "\" height=\"" << p.height << "\"></canvas>";
        if (p.nonzeros > 0)
            html << "<div class=\"colour-bar\"><canvas class=\"scale\" width=\"255\" height=\"1\"></canvas><span>"
                 << numberText(p.floor) << "</span><span>" << numberText(p.largest) << "</span></div>";
        html << "<figcaption>Item " << p.item
             << (name ? std::string(" (") + name + ")" : "") << ": " << shapeText(p.rows, p.columns) << ", " << p.nonzeros
             << " nonzeros, " << (p.symmetric ? "symmetric" : "not symmetric");
        if (p.nonzeros > 0) {
            html << "; |value| from " << numberText(p.smallest) << " to " << numberText(p.largest);
            if (p.floor > p.smallest)
                html << "; the colours start at " << numberText(p.floor) << ", sixteen decades below the largest";
        }
        if (p.width != p.columns || p.height != p.rows)
            html << "; drawn on " << p.width << " &times; " << p.height << " cells";
        html << "</figcaption></figure>\n";
    }
    if (pictures.empty()) html << "<p>None.</p>\n";
    html << "</section>\n";
    writeModes(html, modes, shapeNote);
    html << "<footer>zeldump " << ZELCLASSIC_VERSION << "</footer>\n";
    writeDataBlock(html, "zel-data", data);
    html << "<script>\n" << kThreeScript << "\n</script>\n<script>\n" << kOrbitScript << "\n</script>\n<script>\n"
         << kReportScript << "\n</script>\n</body>\n</html>\n";

    failed.print(std::cerr, path);
    for (const std::string& problem : m.problems)
        if (!failed.tells(problem)) std::cerr << "zeldump: " << path << ": " << problem << '\n';
    const int code = failed.empty() && m.problems.empty() ? 0 : 1;

    Output out(outputPath);
    if (!out.isOpen()) {
        std::cerr << "zeldump: " << outputPath << ": " << out.error() << '\n';
        return 1;
    }
    out << html.str();
    if (!out.close()) {
        std::cerr << "zeldump: " << outputPath << ": " << out.error() << '\n';
        return 1;
    }
    return code;
}
