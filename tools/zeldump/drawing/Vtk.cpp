// One piece: the FE nodes as vertex cells, then the CAD nodes and cells, as
// the shared grid builder lays them out. Point data: the node class (its
// legend in the field data), the node number and the node sets, as the
// VTKHDF group of --convert holds them; cell data: whether a cell is a CAD
// element.
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "text/FileText.h"

#include "drawing/Drawing.h"

namespace {

std::string real(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// VTK's ASCII form of a string array: the bytes as numbers, each string
// ended by a 0.
void stringArray(std::ostream& out, const char* name, const std::vector<std::string>& values) {
    out << "      <Array type=\"String\" Name=\"" << name << "\" NumberOfTuples=\"" << values.size()
        << "\" format=\"ascii\">\n";
    for (const std::string& value : values) {
        out << "       ";
        for (unsigned char c : value) out << ' ' << static_cast<int>(c);
        out << " 0\n";
    }
    out << "      </Array>\n";
}

template <class Values>
void column(std::ostream& out, const Values& values) {
    for (const auto& value : values) out << "          " << +value << '\n';
}

}  // namespace

bool writeVtu(std::ostream& out, const Mesh& mesh, const MeshNodeSets& sets, std::string& why) {
    zelclassic::UnstructuredGrid grid;
    if (!zelclassic::buildUnstructuredGrid(mesh, grid, why)) return false;
    const std::vector<std::vector<uint8_t>> membership = nodeSetMembership(grid, sets);

    out << "<?xml version=\"1.0\"?>\n"
        << "<VTKFile type=\"UnstructuredGrid\" version=\"0.1\" byte_order=\"LittleEndian\">\n"
        << "  <UnstructuredGrid>\n"
        << "    <FieldData>\n";
    // A mesh missing parts says so in the file, first of all.
    if (!mesh.problems.empty()) {
        std::vector<std::string> problems;
        for (const std::string& problem : mesh.problems) problems.push_back(zelText::unicodeText(problem));
        stringArray(out, "FailedParts", problems);
    }
    stringArray(out, "NodeClassLegend",
                std::vector<std::string>(std::begin(zelclassic::kNodeClassLegend), std::end(zelclassic::kNodeClassLegend)));
    out << "    </FieldData>\n"
        << "    <Piece NumberOfPoints=\"" << grid.pointCount() << "\" NumberOfCells=\"" << grid.cellCount() << "\">\n";
    out << "      <PointData Scalars=\"NodeClass\">\n"
        << "        <DataArray type=\"Int32\" Name=\"NodeClass\" format=\"ascii\">\n";
    column(out, grid.nodeClass);
    out << "        </DataArray>\n"
        << "        <DataArray type=\"Int64\" Name=\"NodeId\" format=\"ascii\">\n";
    column(out, grid.nodeIds);
    out << "        </DataArray>\n";
    // One component per set, named after it; a set with a name of its own
    // also gets a single array that ParaView can colour by.
    if (!membership.empty()) {
        out << "        <DataArray type=\"UInt8\" Name=\"NodeSets\" NumberOfComponents=\"" << membership.size() << '"';
        for (std::size_t set = 0; set < membership.size(); ++set)
            out << " ComponentName" << set << "=\"" << markupEscape(sets.names[set]) << '"';
        out << " format=\"ascii\">\n";
        for (int64_t p = 0; p < grid.pointCount(); ++p) {
            out << "         ";
            for (const std::vector<uint8_t>& member : membership) out << ' ' << +member[static_cast<std::size_t>(p)];
            out << '\n';
        }
        out << "        </DataArray>\n";
        for (std::size_t set = 0; set < membership.size(); ++set)
            if (sets.named[set]) {
                out << "        <DataArray type=\"UInt8\" Name=\"NodeSet_" << sets.names[set] << "\" format=\"ascii\">\n";
                column(out, membership[set]);
                out << "        </DataArray>\n";
            }
    }
    out << "      </PointData>\n";
    out << "      <CellData>\n"
        << "        <DataArray type=\"Int32\" Name=\"FromCad\" format=\"ascii\">\n";
    column(out, grid.fromCad);
    out << "        </DataArray>\n"
        << "      </CellData>\n";
    out << "      <Points>\n"
        << "        <DataArray type=\"Float64\" NumberOfComponents=\"3\" format=\"ascii\">\n";
    for (std::size_t k = 0; k + 2 < grid.points.size(); k += 3)
        out << "          " << real(grid.points[k]) << ' ' << real(grid.points[k + 1]) << ' ' << real(grid.points[k + 2])
            << '\n';
    out << "        </DataArray>\n"
        << "      </Points>\n";
    out << "      <Cells>\n"
        << "        <DataArray type=\"Int64\" Name=\"connectivity\" format=\"ascii\">\n";
    for (int64_t cell = 0; cell < grid.cellCount(); ++cell) {
        out << "         ";
        for (int64_t k = grid.offsets[cell]; k < grid.offsets[cell + 1]; ++k) out << ' ' << grid.connectivity[k];
        out << '\n';
    }
    // The XML format lists where each cell ends.
    out << "        </DataArray>\n"
        << "        <DataArray type=\"Int64\" Name=\"offsets\" format=\"ascii\">\n";
    for (int64_t cell = 0; cell < grid.cellCount(); ++cell) out << "          " << grid.offsets[cell + 1] << '\n';
    out << "        </DataArray>\n"
        << "        <DataArray type=\"UInt8\" Name=\"types\" format=\"ascii\">\n";
    column(out, grid.types);
    out << "        </DataArray>\n"
        << "      </Cells>\n"
        << "    </Piece>\n"
        << "  </UnstructuredGrid>\n"
        << "</VTKFile>\n";
    return true;
}
