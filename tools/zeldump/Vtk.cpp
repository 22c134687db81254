// One piece: the FE nodes as vertex cells, then the CAD nodes and cells.
// Point data: the node class (2 independent, 3 dependent, 0 FE node of an
// ordinary model, -1 CAD node) and the node number.
#include <cstdio>
#include <map>

#include <zelClassic/FileText.h>

#include "Drawing.h"

namespace {

constexpr int kVtkVertex = 1;

// Seventeen significant digits are enough for any double to read back unchanged. The longest such
// text has 24 characters, so the buffer has room to spare.
std::string real(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

}  // namespace

// Points and cells each come in one fixed order, FE nodes first and the CAD part after them. Every
// array below repeats that order, because VTK matches the entries of its arrays by position alone.
// Returns false with why set, before anything is written, when a cell names an unknown node.
bool writeVtu(std::ostream& out, const Mesh& mesh, std::string& why) {
    // Maps a CAD node number to its point index in the file, which starts after the FE nodes. With
    // 3 FE nodes, CAD nodes numbered 101 and 102 become points 3 and 4. If a number occurs twice,
    // the later node wins.
    std::map<int64_t, std::size_t> cadIndex;
    for (std::size_t k = 0; k < mesh.cadNodes.size(); ++k) cadIndex[mesh.cadNodes[k].id] = mesh.feNodes.size() + k;
    for (const Cell& cell : mesh.cells)
        for (int64_t node : cell.nodes)
            if (!cadIndex.count(node)) {
                why = "a CAD element names node " + std::to_string(node) + ", which is not among the CAD nodes";
                return false;
            }
    // Each FE node counts twice, once as a point and once as a vertex cell, while a CAD node is
    // only a point that cells refer to.
    const std::size_t points = mesh.feNodes.size() + mesh.cadNodes.size();
    const std::size_t cells = mesh.feNodes.size() + mesh.cells.size();

    out << "<?xml version=\"1.0\"?>\n"
        << "<VTKFile type=\"UnstructuredGrid\" version=\"0.1\" byte_order=\"LittleEndian\">\n"
        << "  <UnstructuredGrid>\n";
    // A mesh missing parts says so in the file, as VTK keeps strings of
    // field data: each text's character codes, each ended by a 0.
    if (!mesh.problems.empty()) {
        out << "    <FieldData>\n"
            << "      <Array type=\"String\" Name=\"FailedParts\" NumberOfTuples=\"" << mesh.problems.size()
            << "\" format=\"ascii\">\n";
        for (const std::string& problem : mesh.problems) {
            out << "       ";
            // The cast to int makes the stream print the code as a number instead of the
            // character: the text AB becomes 65 66, and the line after the loop adds the closing
            // 0.
            for (unsigned char c : zelText::unicodeText(problem)) out << ' ' << static_cast<int>(c);
            out << " 0\n";
        }
        out << "      </Array>\n"
            << "    </FieldData>\n";
    }
    out << "    <Piece NumberOfPoints=\"" << points << "\" NumberOfCells=\"" << cells << "\">\n";
    out << "      <PointData Scalars=\"NodeClass\">\n"
        << "        <DataArray type=\"Int32\" Name=\"NodeClass\" format=\"ascii\">\n";
    for (const MeshNode& n : mesh.feNodes) out << "          " << n.nodeClass << '\n';
    for (const MeshNode& n : mesh.cadNodes) out << "          " << n.nodeClass << '\n';
    out << "        </DataArray>\n"
        << "        <DataArray type=\"Int64\" Name=\"NodeId\" format=\"ascii\">\n";
    for (const MeshNode& n : mesh.feNodes) out << "          " << n.id << '\n';
    for (const MeshNode& n : mesh.cadNodes) out << "          " << n.id << '\n';
    out << "        </DataArray>\n"
        << "      </PointData>\n";
    out << "      <CellData>\n"
        << "        <DataArray type=\"Int32\" Name=\"FromCad\" format=\"ascii\">\n";
    // One entry per cell, 0 for the vertex cells and 1 for the CAD cells.
    for (std::size_t k = 0; k < mesh.feNodes.size(); ++k) out << "          0\n";
    for (std::size_t k = 0; k < mesh.cells.size(); ++k) out << "          1\n";
    out << "        </DataArray>\n"
        << "      </CellData>\n";
    out << "      <Points>\n"
        << "        <DataArray type=\"Float64\" NumberOfComponents=\"3\" format=\"ascii\">\n";
    for (const auto* list : {&mesh.feNodes, &mesh.cadNodes})
        for (const MeshNode& n : *list) out << "          " << real(n.x) << ' ' << real(n.y) << ' ' << real(n.z) << '\n';
    out << "        </DataArray>\n"
        << "      </Points>\n";
    out << "      <Cells>\n"
        << "        <DataArray type=\"Int64\" Name=\"connectivity\" format=\"ascii\">\n";
    // FE node k is also point k, so its vertex cell refers to just that index.
    for (std::size_t k = 0; k < mesh.feNodes.size(); ++k) out << "          " << k << '\n';
    for (const Cell& cell : mesh.cells) {
        out << "         ";
        // The check at the top found every node in the map, so the lookup with [] cannot add an
        // entry with index 0 here.
        for (int64_t node : cell.nodes) out << ' ' << cadIndex[node];
        out << '\n';
    }
    out << "        </DataArray>\n"
        << "        <DataArray type=\"Int64\" Name=\"offsets\" format=\"ascii\">\n";
    // VTK wants the position in the connectivity list where each cell ends, not where it starts.
    // Two FE nodes followed by CAD cells of 4 and 3 nodes give 1, 2, 6 and 9.
    std::size_t offset = 0;
    for (std::size_t k = 0; k < mesh.feNodes.size(); ++k) out << "          " << ++offset << '\n';
    for (const Cell& cell : mesh.cells) out << "          " << (offset += cell.nodes.size()) << '\n';
    out << "        </DataArray>\n"
        << "        <DataArray type=\"UInt8\" Name=\"types\" format=\"ascii\">\n";
    for (std::size_t k = 0; k < mesh.feNodes.size(); ++k) out << "          " << kVtkVertex << '\n';
    for (const Cell& cell : mesh.cells) out << "          " << cell.type << '\n';
    out << "        </DataArray>\n"
        << "      </Cells>\n"
        << "    </Piece>\n"
        << "  </UnstructuredGrid>\n"
        << "</VTKFile>\n";
    return true;
}
