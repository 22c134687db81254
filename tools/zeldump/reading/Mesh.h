// The nodes and CAD cells of a model, as the VTK and SVG writers draw them,
// read through the inspector's view of the reader and decoded by the code
// the Python package shares (<zelClassic/CadMesh.h>).
#pragma once

#include "mesh/CadMesh.h"

#include <cstdint>
#include <string>
#include <vector>

#include "reading/Library.h"

using Mesh = zelclassic::MeshParts;
using MeshNode = zelclassic::MeshNode;
using Cell = zelclassic::CadCell;

constexpr int kClassOrdinary = zelclassic::kNodeClassOrdinary;
constexpr int kClassIndependent = zelclassic::kNodeClassIndependent;
constexpr int kClassDependent = zelclassic::kNodeClassDependent;
constexpr int kClassCad = zelclassic::kNodeClassCad;

// Failed parts and parts too new for the file land in the mesh's problems;
// listProblems, when given, receives those of them that come from lists that
// read but do not make a mesh (a malformed connectivity list, items 20 and 22
// that disagree).
Mesh gatherMesh(ZelFile& file, std::vector<std::string>* listProblems = nullptr);

// The node sets as the writers of a mesh mark them on its points: each set's
// name and node numbers, and whether its name is one of a kind and fit to
// name an array, an HDF5 link and a MATLAB field of its own.
struct MeshNodeSets {
    std::vector<std::string> names;
    std::vector<std::vector<int64_t>> nodes;
    std::vector<bool> named;
};
MeshNodeSets meshNodeSets(const NodeSet& sets);
// No sets when the file has none; a failed read lands in `problems`.
MeshNodeSets readMeshNodeSets(ZelFile& file, std::vector<std::string>& problems);
// Per set, per point of the grid: 1 for an FE node of the set.
std::vector<std::vector<uint8_t>> nodeSetMembership(const zelclassic::UnstructuredGrid& grid, const MeshNodeSets& sets);
