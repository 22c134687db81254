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

// The plate's title and node set names. Odd: a Latin-1 title, two sets of
// one name, an empty set name and a Latin-1 set name holding a comma and a
// quote. Markup: a title and a set name holding what ends or hides a script
// of a web page ("</script>", "<!--", "<script>"). LongSetName: a set name of
// 64 KiB, longer than any name buffer of the host.
enum class PlateTexts { Plain, Odd, Markup, LongSetName };
Bytes plateModel(PlateTexts texts = PlateTexts::Plain);
Bytes beamModel();
// Metadata and one order x order double matrix as item 3.
Bytes squareMatrixModel(int64_t order);
// A spring chain of point masses in 3D (3 DOFs a node, a diagonal mass),
// without CAD data: free, or grounded (its first mass held by springs to the
// ground, so that it has no rigid-body mode).
Bytes chainModel(int64_t nodeCount, bool grounded = false);

// A mass (item 2) and stiffness (item 3) pair for the solver's tests and
// benchmarks, streamed from INPUT (native byte order): the order n and node
// count c as int64; when c > 0 the nodes' x, y, z (c x 3 doubles) and per DOF
// its node (0-based) and component (1 to 6), n int64 each; then M and K row
// by row (n x n doubles each). Nodes are numbered from 1. Returns the exit code.
int writeEigenproblem(const std::string& inputPath, const std::string& outputPath);

// Damaged copies for the inspector's tests ("odd-texts", "markup-texts" and
// "long-set-name" are the plate with those texts, whatever the model); an
// unknown kind returns false.
bool damage(Bytes& image, const std::string& kind);
std::vector<std::string> damageKinds();
