// The nodes and CAD cells of a model, as the VTK and SVG writers draw them,
// read through the inspector's view of the reader and decoded by the code
// the Python package shares (<zelClassic/CadMesh.h>).
#pragma once

#include <zelClassic/CadMesh.h>

#include "Library.h"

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
