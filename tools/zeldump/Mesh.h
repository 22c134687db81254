// The nodes and CAD cells of a model, as the VTK and SVG writers draw them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Library.h"

// Node classes as the library names them for beam models; 0 for the FE
// nodes of other models, -1 for CAD nodes.
constexpr int kClassOrdinary = 0;
constexpr int kClassIndependent = 2;
constexpr int kClassDependent = 3;
constexpr int kClassCad = -1;

struct MeshNode {
    int64_t id;
    double x, y, z;
    int nodeClass;
};

struct Cell {
    int64_t type;                // the host's element code: a VTK cell type
    std::vector<int64_t> nodes;  // CAD node numbers
};

struct Mesh {
    std::string title;
    int64_t modelType = 0;
    std::vector<MeshNode> feNodes;
    std::vector<MeshNode> cadNodes;
    std::vector<Cell> cells;
    // Parts that failed or could not be used, with the library's messages.
    std::vector<std::string> problems;
};

// Node count of a converted element code; 0 for an unknown code.
int nodesOfElement(int64_t code);
// Splits the converted item-19 list (marker, code, node numbers ...) into
// cells; false with a reason when the list does not parse.
bool parseConnectivity(const MatrixInt& list, std::vector<Cell>& cells, std::string& why);
Mesh gatherMesh(ZelFile& file);
