// A whole-file output (HDF5 or MAT) as the conversion fills it: values at the
// top level or in one level of groups, matrices in the library's row-major
// records. HDF5 keeps the rows as they are; MAT, being column-major, gets
// each matrix transposed into its own order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mesh/CadMesh.h"

#include "views/RowSource.h"

class Archive {
public:
    virtual ~Archive() = default;

    // Top level: HDF5 attributes of the root group, MAT variables; inside a
    // group: attributes of the group, fields of the struct.
    virtual void text(const std::string& name, const std::string& value) = 0;
    virtual void integer(const std::string& name, int64_t value) = 0;

    virtual void beginGroup(const std::string& name) = 0;
    virtual void endGroup() = 0;

    virtual void realMatrix(const std::string& name, int64_t rows, int64_t cols, const double* const* data) = 0;
    virtual void integerMatrix(const std::string& name, int64_t rows, int64_t cols, const int64_t* const* data) = 0;
    // A matrix read from the file while it is written, a few MiB at a time
    // (HDF5 by rows, MATLAB 5 by columns); false when the archive takes
    // matrices from records only.
    virtual bool streamedMatrix(const std::string&, int64_t /*rows*/, int64_t /*cols*/, bool /*integer*/,
                                RowSource&) {
        return false;
    }
    virtual void integers(const std::string& name, int64_t count, const int64_t* values) = 0;
    virtual void reals(const std::string& name, int64_t count, const double* values) = 0;
    virtual void texts(const std::string& name, const std::vector<std::string>& values) = 0;

    // A second name for a value just written in the current group (a former
    // name kept for a while): an HDF5 hard link, a copy in MAT.
    virtual void alias(const std::string& name, const std::string& existing) = 0;

    // A remark on the top-level dataset or group of that name: an HDF5
    // attribute "note" on it, a field of the MAT struct variable "notes".
    virtual void note(const std::string& name, const std::string& text) = 0;

    // The name of matrix item N. HDF5 readers list names sorted, so HDF5
    // pads the number to two digits and item_02 comes before item_19.
    virtual std::string itemName(int item) const { return "item_" + std::to_string(item); }

    // What only HDF5 holds (nothing in MAT, which has no place for it):
    // where the file came from, as root attributes;
    virtual void provenance(const std::string&, const std::string&) {}
    // inside the current group, a group "by_name" with a dataset of node
    // numbers per set, for the sets of `names` (the others are left out);
    virtual void namedNodeSets(const std::vector<std::pair<std::string, std::vector<int64_t>>>&) {}
    // the mesh as a VTKHDF unstructured grid, with one membership column of
    // uint8 per node set (`setNames` in file order), and an array of its own
    // for each set whose `named` entry is set.
    virtual void mesh(const zelclassic::UnstructuredGrid&, const std::vector<std::string>& /*setNames*/,
                      const std::vector<std::vector<uint8_t>>& /*membership*/, const std::vector<bool>& /*named*/) {}

    // True once a value was too large for the format (MATLAB 5 holds
    // variables below 2 GiB); the conversion then starts again in another.
    virtual bool needsLargerFormat() const { return false; }

    // Writes what is pending and closes; false, with the reason, when any
    // step failed.
    virtual bool close(std::string& why) = 0;
};

// Readies HDF5 (also the one inside MATLAB 7.3 files) for a conversion:
// failures are reported by the archive, and a failed close cannot crash the
// process at its exit. Does nothing in a build without HDF5.
void prepareHdf5();
// The system's reason behind HDF5's last failure (empty when it names none,
// or without HDF5); clears HDF5's record of it.
std::string hdf5SystemReason();

// Null with the reason when the file cannot be created or the format was
// not built in.
std::unique_ptr<Archive> createHdf5Archive(const std::string& path, std::string& why);
// version73: MATLAB 7.3 (HDF5 inside) instead of MATLAB 5.
std::unique_ptr<Archive> createMatArchive(const std::string& path, bool version73, std::string& why);
