// Writers of a model's mesh: a VTK unstructured grid for ParaView and an SVG
// picture in a fixed isometric view.
#pragma once

#include <ostream>
#include <string>

#include "reading/Mesh.h"

// False, with the reason, when a cell names a CAD node that is not there.
// The node sets are point data as in the VTKHDF group of --convert.
bool writeVtu(std::ostream& out, const Mesh& mesh, const MeshNodeSets& sets, std::string& why);
void writeSvg(std::ostream& out, const Mesh& mesh);
// A file's text for XML and HTML pages in UTF-8 (as FileText.h shows it),
// the markup characters as entities and control characters as '?'.
std::string markupEscape(const std::string& text);
