// NumPy arrays that are views of a host record's blocks. The record is held
// by a capsule, the base of every array made from it, and freed through the
// host library when the last of them goes.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include <zelClassic/zelHostRecord.h>

// The capsule names, so that a caller can reach the record behind an array
// (PyCapsule_GetPointer) and see which kind it is.
template <class Record>
const char* recordCapsuleName();
template <> inline const char* recordCapsuleName<FeGeometry>() { return "zelclassic.FeGeometry"; }
template <> inline const char* recordCapsuleName<MatrixDouble>() { return "zelclassic.MatrixDouble"; }
template <> inline const char* recordCapsuleName<MatrixInt>() { return "zelclassic.MatrixInt"; }
template <> inline const char* recordCapsuleName<NodeSet>() { return "zelclassic.NodeSet"; }
template <> inline const char* recordCapsuleName<GeoStiff>() { return "zelclassic.GeoStiff"; }

// Moves the record into a new capsule that frees it.
template <class Record>
pybind11::capsule recordOwner(zel::HostRecord<Record>& record) {
    pybind11::capsule owner(record.get(), recordCapsuleName<Record>(), [](PyObject* capsule) {
        zel::FreeHostRecord()(static_cast<Record*>(PyCapsule_GetPointer(capsule, recordCapsuleName<Record>())));
    });
    record.release();
    return owner;
}

// A C-contiguous array over `data`, kept alive by `owner`. An array without
// entries gets a block of its own: the record's pointer may be null then.
template <class Value>
pybind11::array recordArray(Value* data, std::vector<int64_t> shape, const pybind11::capsule& owner) {
    int64_t entries = 1;
    for (int64_t extent : shape) entries *= extent;
    const std::vector<pybind11::ssize_t> extents(shape.begin(), shape.end());
    if (entries == 0 || !data) return pybind11::array_t<Value>(extents);
    return pybind11::array_t<Value>(extents, data, owner);
}

template <class Matrix>
pybind11::array matrixArray(const Matrix& matrix, const pybind11::capsule& owner) {
    return recordArray(zel::matrixBlock(matrix), {matrix.rowCount, matrix.columnCount}, owner);
}
