// One open classic file: the reader's handle behind a lock, and one method
// per read. Each read runs without the GIL and collects its own messages.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <mutex>
#include <string>

#include <zelClassic/zelHostRecord.h>
#include <zelClassic/zelClassic.h>

class Handle {
public:
    // `path` holds the file system's bytes of the path.
    explicit Handle(const std::string& path);
    ~Handle();
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    void close();
    bool closed();

    int64_t formatStamp() const { return formatStamp_; }
    int64_t fileVersion() const { return fileVersion_; }

    // (model type, title as bytes, title as str by the front ends' text rule)
    pybind11::tuple metadata();
    pybind11::array matrixDouble(uint64_t item, int64_t offset);
    pybind11::array matrixInt(uint64_t item);
    // (node ids, coordinates, DOF map A, DOF map B, DOF count)
    pybind11::tuple geometry();
    // (geometry as above, recovery matrix)
    pybind11::tuple recovery();
    // [(name as bytes, name as str, node numbers), ...] in file order, every set
    pybind11::list nodeSets();
    // (indexA, indexB, values, indexC)
    pybind11::tuple geoStiff();
    // The mesh as VTK holds it: (points, cell types, connectivity, offsets,
    // node ids, node classes, FE node count, [(set name, membership)]).
    pybind11::tuple mesh();
    // (rigid-body mode count, w^2, frequencies in Hz, shapes (order x modes),
    // solver) of the rigid-body and the `count` lowest elastic modes; a pair
    // that has none raises ValueError with the reason.
    pybind11::tuple modes(int64_t count, uint64_t massItem, uint64_t stiffnessItem);

private:
    // Runs `read(file)`, which returns the reader's result code, on the
    // handle without the GIL, then raises what the result and the messages
    // call for (ValueError when the file is closed).
    template <class Read>
    void run(const std::string& what, Read&& read) { runRead(what, read, true); }
    // Gives the result code; -3 raises only when `absentRaises`.
    template <class Read>
    int64_t runRead(const std::string& what, Read&& read, bool absentRaises);
    // run() for a read that hands out one record: `read(&record, file)`.
    template <class Record, class Read>
    zel::HostRecord<Record> readRecord(const std::string& what, Read&& read);
    // readRecord() that gives null for a part the file does not hold (-3).
    template <class Record, class Read>
    zel::HostRecord<Record> readIfPresent(const std::string& what, Read&& read);
    // run() for a part that may be absent: false for -3, raising otherwise.
    template <class Read>
    bool runIfPresent(const std::string& what, Read&& read);

    friend class MeshSource;

    std::string path_;
    std::mutex lock_;  // one read at a time: the reader's handle is not shared between threads
    ClassicFile* file_ = nullptr;
    int64_t formatStamp_ = 0;
    int64_t fileVersion_ = 0;
};
