// Isometric view with z up: the x axis runs to the lower right, y to the
// lower left, each at 30 degrees; a unit along any axis is one unit on the
// page, so the scale bar is drawn along the x axis.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "text/FileText.h"

#include "drawing/Drawing.h"

namespace {

// The drawing gets the middle 680 by 370 of the 800 by 560 page: kMargin is left free on either
// side, kTop holds the title lines at y 32 and 52, and kBottom holds the legend, the scale bar and
// the axis cross. Moving one of those means changing the matching band too.
constexpr double kWidth = 800, kHeight = 560, kMargin = 60, kTop = 75, kBottom = 115;
const double kCos30 = std::sqrt(3.0) / 2;

struct Page {
    double x, y;
};

// Page y grows downwards, so z is subtracted to point up. The unit x vector becomes (0.866, 0.5),
// whose length is again 1. Points along the line of sight coincide: (1, 1, 1) lands on (0, 0),
// like the origin.
Page project(double x, double y, double z) { return {(x - y) * kCos30, (x + y) * 0.5 - z}; }

std::string num(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

}  // namespace

// The page is UTF-8: a text of the file comes as FileText.h shows it.
std::string markupEscape(const std::string& bytes) {
    std::string out;
    // The text is turned into UTF-8 first and escaped byte by byte afterwards. That works because
    // the characters with a meaning in markup are all ASCII, so bytes of longer sequences pass
    // through unchanged. The cast to unsigned char below matters where char is signed: such bytes
    // would be negative there and come out as '?'.
    for (char c : zelText::unicodeText(bytes)) {
        // Each input byte is looked at once, so the '&' of an entity just written is not escaped
        // again. Control characters, tab and newline included, become '?', since XML 1.0 forbids
        // most of them.
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) out += '?';
        else out += c;
    }
    return out;
}

namespace {

// The longest 1, 2 or 5 times a power of ten that fits the given length.
double niceLength(double limit) {
    // Written as !(limit > 0) so that NaN is caught along with zero and negative lengths; log10
    // below needs a positive, finite value.
    if (!(limit > 0) || !std::isfinite(limit)) return 1;
    // For a limit of 0.37 the logarithm is about -0.43, its floor -1 and the power 0.1; 0.5 is too
    // long, so 0.2 is returned.
    const double power = std::pow(10.0, std::floor(std::log10(limit)));
    for (double step : {5.0, 2.0, 1.0})
        if (step * power <= limit) return step * power;
    // Reached only when rounding in log10 or pow leaves the power itself slightly above the limit.
    return power;
}

// %g drops trailing zeros, so the scale bar reads 0.2 rather than 0.200000.
std::string lengthText(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// Used for the circles and for the legend alike, which keeps the two in step. A class without a
// case of its own gets the green of the ordinary nodes.
const char* classColour(int nodeClass) {
    switch (nodeClass) {
        case kClassIndependent: return "#d62728";
        case kClassDependent: return "#1f77b4";
        default: return "#2a7f3f";
    }
}

}  // namespace

void writeSvg(std::ostream& out, const Mesh& mesh) {
    // Cells name their corners by node number, so the CAD nodes are indexed by it. The pointers
    // refer into mesh.cadNodes, which must stay unchanged while they are in use; if a number
    // occurs twice, the last node wins.
    std::map<int64_t, const MeshNode*> cad;
    for (const MeshNode& n : mesh.cadNodes) cad[n.id] = &n;

    // The bounds start inverted, minimum at plus and maximum at minus infinity, so the first
    // finite node sets both.
    double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
    auto include = [&](const MeshNode& n) {
        const Page p = project(n.x, n.y, n.z);
        // A single infinite coordinate would stretch the bounds without limit and shrink the whole
        // model to nothing, so such nodes have no say in the scale.
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    };
    for (const auto* list : {&mesh.feNodes, &mesh.cadNodes})
        for (const MeshNode& n : *list) include(n);
    // Still inverted means that no finite node was found; zero bounds keep the scale and offsets
    // below finite.
    if (!(maxX >= minX)) minX = maxX = minY = maxY = 0;
    // A single node, or nodes in line with a page axis, span zero in some direction; the floor
    // avoids a division by zero.
    const double spanX = std::max(maxX - minX, 1e-12), spanY = std::max(maxY - minY, 1e-12);
    // One scale serves both directions, the smaller of the two, so that angles survive and the
    // scale bar holds. Spans of 10 by 10 give min(68, 37) = 37.
    const double scale = std::min((kWidth - 2 * kMargin) / spanX, (kHeight - kTop - kBottom) / spanY);
    // Centres the drawing: in that example it is 370 wide, so its left edge falls at (800 - 370) /
    // 2 = 215.
    const double offX = (kWidth - scale * (maxX - minX)) / 2 - scale * minX;
    const double offY = kTop + (kHeight - kTop - kBottom - scale * (maxY - minY)) / 2 - scale * minY;
    auto page = [&](const MeshNode& n) {
        const Page p = project(n.x, n.y, n.z);
        return Page{offX + scale * p.x, offY + scale * p.y};
    };

    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << kHeight
        << "\" viewBox=\"0 0 " << kWidth << ' ' << kHeight << "\" font-family=\"sans-serif\">\n"
        << "  <rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "  <text x=\"" << kWidth / 2 << "\" y=\"32\" text-anchor=\"middle\" font-size=\"17\">"
        << markupEscape(mesh.title.empty() ? "(no title)" : mesh.title) << "</text>\n"
        << "  <text x=\"" << kWidth / 2 << "\" y=\"52\" text-anchor=\"middle\" font-size=\"12\" fill=\"#555\">"
        << "model type " << mesh.modelType << (mesh.modelType == kBeamModelType ? " (beam model)" : "") << ", "
        << mesh.feNodes.size() << " FE nodes, " << mesh.cells.size() << " CAD elements, isometric view</text>\n";
    // A picture missing parts says which, in red under the title.
    if (!mesh.problems.empty()) {
        out << "  <g id=\"failed-parts\" font-size=\"12\" fill=\"#c00000\">\n";
        double line = 70;
        for (const std::string& problem : mesh.problems) {
            out << "    <text x=\"" << kMargin << "\" y=\"" << num(line) << "\">incomplete: " << markupEscape(problem) << "</text>\n";
            line += 15;
        }
        out << "  </g>\n";
    }

    out << "  <g stroke=\"#7a7a7a\" stroke-width=\"1.2\" fill=\"none\" stroke-linejoin=\"round\">\n";
    for (const Cell& cell : mesh.cells) {
        std::string points;
        bool complete = true;
        for (int64_t id : cell.nodes) {
            auto found = cad.find(id);
            // A cell with an unknown corner is left out whole, since joining the remaining corners
            // would show an edge that the mesh does not have.
            if (found == cad.end()) {
                complete = false;
                break;
            }
            const Page p = page(*found->second);
            points += (points.empty() ? "" : " ") + num(p.x) + "," + num(p.y);
        }
        if (!complete) continue;
        // A polygon closes itself, which a two-node element does not need.
        out << "    <" << (cell.nodes.size() == 2 ? "polyline" : "polygon") << " points=\"" << points << "\"/>\n";
    }
    out << "  </g>\n";

    // SVG paints in document order, so the nodes come after the mesh to lie on top of its edges;
    // the white rim keeps neighbouring circles apart.
    out << "  <g stroke=\"white\" stroke-width=\"0.8\">\n";
    for (const MeshNode& n : mesh.feNodes) {
        const Page p = page(n);
        out << "    <circle cx=\"" << num(p.x) << "\" cy=\"" << num(p.y) << "\" r=\""
            << (n.nodeClass == kClassIndependent ? "6" : "4.5") << "\" fill=\"" << classColour(n.nodeClass) << "\"/>\n";
    }
    out << "  </g>\n";

    // Legend, bottom left.
    double y = kHeight - 62;
    // Each call moves the captured y down by 20, and the CAD edge entry after the calls uses what
    // is left: rows at 498, 518 and 538 for a beam model, at 498 and 518 otherwise.
    auto legend = [&](const char* colour, const std::string& text) {
        out << "  <circle cx=\"" << kMargin << "\" cy=\"" << num(y - 4) << "\" r=\"5\" fill=\"" << colour << "\"/>\n"
            << "  <text x=\"" << kMargin + 12 << "\" y=\"" << num(y) << "\" font-size=\"13\">" << markupEscape(text)
            << "</text>\n";
        y += 20;
    };
    if (mesh.modelType == kBeamModelType) {
        legend(classColour(kClassIndependent), "independent node (beam node)");
        legend(classColour(kClassDependent), "dependent node (carried rigidly)");
    } else {
        legend(classColour(kClassOrdinary), "FE node");
    }
    out << "  <line x1=\"" << kMargin - 6 << "\" y1=\"" << num(y - 4) << "\" x2=\"" << kMargin + 6 << "\" y2=\""
        << num(y - 4) << "\" stroke=\"#7a7a7a\" stroke-width=\"1.5\"/>\n"
        << "  <text x=\"" << kMargin + 12 << "\" y=\"" << num(y) << "\" font-size=\"13\">CAD mesh edge</text>\n";

    // Scale bar along the x axis and the axis cross, bottom right.
    const double length = niceLength(110 / scale);
    const Page unit = project(1, 0, 0);
    const double bx = kWidth - kMargin - 190, by = kHeight - 75;
    // The bar slopes along the projected x axis. At its longest it ends near (645, 540), left of
    // the axis cross at x 720.
    const double ex = bx + scale * length * unit.x, ey = by + scale * length * unit.y;
    out << "  <g stroke=\"black\" stroke-width=\"2\">\n"
        << "    <line x1=\"" << num(bx) << "\" y1=\"" << num(by) << "\" x2=\"" << num(ex) << "\" y2=\"" << num(ey)
        << "\"/>\n    <line x1=\"" << num(bx) << "\" y1=\"" << num(by - 5) << "\" x2=\"" << num(bx) << "\" y2=\""
        << num(by + 5) << "\"/>\n    <line x1=\"" << num(ex) << "\" y1=\"" << num(ey - 5) << "\" x2=\"" << num(ex)
        << "\" y2=\"" << num(ey + 5) << "\"/>\n  </g>\n"
        << "  <text x=\"" << num(bx) << "\" y=\"" << num(by - 10) << "\" font-size=\"13\">" << lengthText(length)
        << " along x (file units)</text>\n";
    const double ax = kWidth - kMargin - 20, ay = kHeight - 40;
    const char* names[3] = {"x", "y", "z"};
    for (int k = 0; k < 3; ++k) {
        // The comparisons turn into 1 or 0, giving the unit vector of axis k. The line is 22 long
        // and its letter sits at 30, shifted by -3 and +4 because text is placed by its left end
        // and baseline.
        const Page d = project(k == 0, k == 1, k == 2);
        out << "  <line x1=\"" << num(ax) << "\" y1=\"" << num(ay) << "\" x2=\"" << num(ax + 22 * d.x) << "\" y2=\""
            << num(ay + 22 * d.y) << "\" stroke=\"#444\" stroke-width=\"1.5\"/>\n"
            << "  <text x=\"" << num(ax + 30 * d.x - 3) << "\" y=\"" << num(ay + 30 * d.y + 4)
            << "\" font-size=\"11\" fill=\"#444\">" << names[k] << "</text>\n";
    }
    out << "</svg>\n";
}
