// The compiled part of the package: the exception types and the reader's
// handle. The Python layer (zelclassic/__init__.py) builds the public API on it.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "Handle.h"
#include "IndexHandle.h"
#include "ReadOutcome.h"
#include "items/BeamNotes.h"
#include "mesh/CadMesh.h"
#include "items/ItemKinds.h"
#include <zelClassic/zelClassic.h>
#include <zelClassic/zelClassicVersion.h>

namespace py = pybind11;

namespace {

// Creates an exception class and stores it in the module under `name`. The module and the returned
// object each hold a reference, so the C++ side can raise the type even if the Python attribute is
// later removed.
py::object newErrorType(py::module_& module, const char* name, PyObject* base, const char* doc) {
    // Python takes the part before the last dot as the class's __module__, so tracebacks show
    // zelclassic.NotAvailable rather than the compiled module's name.
    const std::string qualified = std::string("zelclassic.") + name;
    // The call returns a new reference, which reinterpret_steal takes over without adding another.
    // On failure it returns null with the Python error already set, and the next check passes that
    // error on.
    py::object type = py::reinterpret_steal<py::object>(
        PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr));
    if (!type) throw py::error_already_set();
    module.attr(name) = type;
    return type;
}

}  // namespace

// Runs when the module is imported. The exception types have to be stored in errorTypes() before
// the first read, because finishRead raises through them; an import that throws on the way leaves
// no usable module.
PYBIND11_MODULE(_core, module) {
    module.doc() = "The compiled core of zelclassic; use the zelclassic package instead.";
    int32_t ready = 0;
    zelClassicInit(&ready);
    module.attr("__version__") = ZELCLASSIC_VERSION;

    module.def("is_matrix_item", [](int64_t item) { return zelclassic::isMatrixItem(item); }, py::arg("item"),
               "Whether the item is a matrix (not a section, nor a place without data).");
    module.def("is_integer_item", [](int64_t item) { return zelclassic::isIntegerItem(item); }, py::arg("item"),
               "Whether the item holds integers (the CAD lists 19, 21, 22).");
    // The lambda spells out py::object as its return type because its two returns differ: None for
    // a null conflict, a str otherwise.
    module.def(
        "item_kind_conflict",
        [](int64_t item, bool beam, bool integer) -> py::object {
            const char* conflict = zelclassic::itemKindConflict(
                item, beam, integer ? zelclassic::ItemKind::Integer : zelclassic::ItemKind::Double);
            if (!conflict) return py::none();
            return py::str(conflict);
        },
        py::arg("item"), py::arg("beam"), py::arg("integer"),
        "Why the item cannot be read as that kind (None when it can).");
    // Collected in a list because that can grow line by line, then published as a tuple so that
    // Python code cannot alter the shared legend.
    py::list legend;
    for (const char* line : zelclassic::kNodeClassLegend) legend.append(line);
    module.attr("NODE_CLASS_LEGEND") = py::tuple(legend);
    py::dict notes;
    // Entries are assigned by name, so if two notes had the same name the later text would replace
    // the earlier one.
    for (const zelclassic::BeamNote& note : zelclassic::kBeamNotes) notes[note.name] = note.text;
    module.attr("BEAM_NOTES") = notes;
    module.attr("BEAM_REDUCTION") = zelclassic::kBeamReduction;

    // A reference to the one process-wide ErrorTypes object: the assignments below fill the very
    // members that finishRead and raiseReadError use.
    ErrorTypes& errors = errorTypes();
    // Raised for the not-available code only. As a LookupError it can be caught apart from
    // ReadError, which is an OSError; neither handler catches the other.
    errors.notAvailable = newErrorType(module, "NotAvailable", PyExc_LookupError,
        "The file does not hold the requested part, or is too old for it.\n\n"
        "The text is the library's note when it gave one; ``path`` names the file.");
    // Instances are made from the text alone, so errno stays None although the base is OSError.
    // The `path` attribute is set on each instance just before it is raised.
    errors.readError = newErrorType(module, "ReadError", PyExc_OSError,
        "A read (or the open) failed. The text is the library's message for that read;\n"
        "``path`` names the file.");

    // The path comes in as bytes, so a file name that is not valid UTF-8 reaches the file system
    // unchanged, and a str is refused. pybind11 takes ownership of the new Handle and deletes it
    // with the Python object; if the constructor throws, no object is made.
    py::class_<Handle>(module, "Handle", "An open classic file of the reader (internal).")
        .def(py::init([](py::bytes path) { return new Handle(std::string(path)); }), py::arg("path"),
             "Opens the file at the path given as file system bytes.")
        .def("close", &Handle::close, "Closes the file; a second close does nothing.")
        .def_property_readonly("closed", &Handle::closed, "Whether the file is closed.")
        .def_property_readonly("format_stamp", &Handle::formatStamp, "The format stamp (byte 28).")
        .def_property_readonly("file_version", &Handle::fileVersion, "The file version (byte 56).")
        .def("metadata", &Handle::metadata, "(model type, title bytes)")
        .def("matrix_double", &Handle::matrixDouble, py::arg("item"), py::arg("offset"),
             "The double matrix of an item, or at an explicit file position.")
        .def("matrix_int", &Handle::matrixInt, py::arg("item"), "The integer matrix of an item.")
        .def("geometry", &Handle::geometry, "(node ids, coordinates, DOF map A, DOF map B, DOF count)")
        .def("recovery", &Handle::recovery, "(geometry, recovery matrix)")
        .def("node_sets", &Handle::nodeSets, "[(name bytes, node numbers), ...]")
        .def("geo_stiff", &Handle::geoStiff, "(indexA, indexB, values, indexC)")
        .def("mesh", &Handle::mesh,
             "(points, cell types, connectivity, offsets, node ids, node classes, FE node count, "
             "[(set name, membership), ...])")
        .def("modes", &Handle::modes, py::arg("count"), py::arg("mass_item"), py::arg("stiffness_item"),
             "(rigid-body mode count, w^2, frequencies, shapes, solver) of the natural modes.");

    // The read methods fill `out` in place and return nothing, so a converted copy would receive
    // the rows and then be lost. Hence noconvert() here, and the checks on dtype, order and
    // writability in readInto.
    py::class_<IndexHandle>(module, "Index", "The index of a classic file (internal).")
        .def(py::init([](py::bytes path, py::object shown) {
                 // `shown` has to be bytes or None, as py::bytes raises TypeError for another
                 // type. It matters only for errors, where it is decoded into the exception's
                 // `path`; the file is opened, and later compared for spares, through `path`.
                 return new IndexHandle(std::string(path), std::string(py::bytes(shown.is_none() ? path : shown)));
             }),
             py::arg("path"), py::arg("shown") = py::none(),
             "Opens the index of the file at the path given as file system bytes; errors name `shown` (the "
             "path when None).")
        .def("close", &IndexHandle::close, "Closes the index; a second close does nothing.")
        .def("entries", &IndexHandle::entries,
             "[(item, state, kind, computed, rows, columns, nodes, dofs, entries, message), ...]")
        .def("read_rows_double", &IndexHandle::readRowsDouble, py::arg("item"), py::arg("first_row"), py::arg("out").noconvert(),
             "Whole rows of a stored double matrix from first_row into out (rows x the item's columns).")
        .def("read_rows_int", &IndexHandle::readRowsInt, py::arg("item"), py::arg("first_row"), py::arg("out").noconvert(),
             "Whole rows of a stored integer matrix from first_row into out.")
        .def("read_block_double", &IndexHandle::readBlockDouble, py::arg("item"), py::arg("first_row"),
             py::arg("first_column"), py::arg("out").noconvert(),
             "The rectangle of out's shape at (first_row, first_column) of a stored double matrix, into out.")
        .def("read_block_int", &IndexHandle::readBlockInt, py::arg("item"), py::arg("first_row"),
             py::arg("first_column"), py::arg("out").noconvert(),
             "The rectangle of out's shape at (first_row, first_column) of a stored integer matrix, into out.");
}
