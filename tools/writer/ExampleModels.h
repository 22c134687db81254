// The example models: a steel plate (an ordinary model) and a cantilever box
// beam (a beam model whose pattern matrix yields its axis nodes as the
// independent nodes), each as the bytes of a classic file.
#pragma once

#include <string>
#include <vector>

#include "ClassicBytes.h"

// A classic file under construction: the 204-byte slot directory followed by
// the sections in the order they are added.
class ClassicImage {
public:
    ClassicImage(int64_t stamp, int64_t version);
    // Appends the section and writes its position into the directory slot.
    void section(int slot, const Bytes& bytes);
    // Appends the section and writes its position at a fixed byte place.
    void sectionAtPlace(int place, const Bytes& bytes);
    void putInt(int place, int64_t value);
    Bytes& bytes() { return image_; }

private:
    Bytes image_;
};

// oddTexts: a Latin-1 title, two sets of one name, an empty set name and a
// Latin-1 set name holding a comma and a quote.
Bytes plateModel(bool oddTexts = false);
Bytes beamModel();
// Metadata and one order x order double matrix as item 3.
Bytes squareMatrixModel(int64_t order);
// A free spring chain of point masses in 3D (3 DOFs a node, a diagonal
// mass), without CAD data.
Bytes chainModel(int64_t nodeCount);

// A mass (item 2) and stiffness (item 3) pair for the solver's tests and
// benchmarks, streamed from INPUT (native byte order): the order n and node
// count c as int64; when c > 0 the nodes' x, y, z (c x 3 doubles) and per DOF
// its node (0-based) and component (1 to 6), n int64 each; then M and K row
// by row (n x n doubles each). Nodes are numbered from 1. Returns the exit code.
int writeEigenproblem(const std::string& inputPath, const std::string& outputPath);

// Damaged copies for the inspector's tests ("odd-texts" is the plate with
// odd texts, whatever the model); an unknown kind returns false.
bool damage(Bytes& image, const std::string& kind);
std::vector<std::string> damageKinds();
