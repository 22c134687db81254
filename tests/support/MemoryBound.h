// What one read of a file may ask the host for. Every count is checked
// against the bytes that remain before it sizes a record, so a record is at
// most a fixed multiple of the file: the worst are the recovery geometry
// (40 bytes of coordinates, row pointer and id for each node, one byte of
// file each) and the node sets (a 256-byte name buffer and two counts for
// each set, eight bytes of file each). Beam models are the exception the
// format itself makes: the recovery answer holds 36 doubles for each pair of
// a dependent and an independent node, and the display lists of items 20
// and 22 are as wide as the stored list for every dependent node, so for
// them only what the read gives back again is bounded. (The coupling matrix
// itself is kept as one tile per node in the reader's own memory, and the
// stored matrices are streamed, so neither is asked of the host.)
#pragma once

#include <cstdint>

#include "RecordingHost.h"

constexpr uint64_t kFixedReadBytes = uint64_t(64) << 10;
constexpr uint64_t kReadBytesPerFileByte = 48;

inline uint64_t readMemoryBound(uint64_t fileBytes) { return kFixedReadBytes + kReadBytesPerFileByte * fileBytes; }

// Host bytes of one read: everything it asked for, and what was still alive
// when it returned (the result and the handle's new caches).
class HostReadCharge {
public:
    HostReadCharge() : liveBefore_(recordingLiveBytes()) { recordingRestartByteCounts(); }
    // Holds the figures as they are when the read returns, before its
    // results are freed; until then they follow the host.
    void finish() {
        requested_ = requested();
        kept_ = kept();
        finished_ = true;
    }
    uint64_t requested() const { return finished_ ? requested_ : recordingRequestedBytes(); }
    uint64_t kept() const {
        if (finished_) return kept_;
        const uint64_t live = recordingLiveBytes();
        return live > liveBefore_ ? live - liveBefore_ : 0;
    }
    // Released within the read: bounded by the file for every model.
    uint64_t transient() const { return requested() - (requested() < kept() ? requested() : kept()); }
    // Within the bound: all of it, or for a beam model what it gave back.
    bool withinBound(uint64_t fileBytes, bool beamModel) const {
        return (beamModel ? transient() : requested()) <= readMemoryBound(fileBytes);
    }

private:
    uint64_t liveBefore_;
    bool finished_ = false;
    uint64_t requested_ = 0;
    uint64_t kept_ = 0;
};
