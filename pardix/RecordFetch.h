// The record fetch of an ended capture and its failure rules: which image a
// capture is judged by, when a failed read is tried again, and what a pass is
// served while part of the capture could not be read.
#pragma once

#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "AnalyserProtocol.h"
#include "CaptureFiles.h"

namespace orvane::pardix {

// A failed read of records is tried this often in all, as a save goes on three
// times with an upload a failed read cut short: one failed transfer costs no rows.
constexpr int kRecordReadTries = 4;

// Payload a read of capture memory for one packet's asks with it: the packets'
// after it, which a pass asks next.
constexpr uint32_t kPayloadAhead = 16 * 1024;
// What such a read brings at most: the read-ahead, or one packet of the
// longest length a record can give (a babbling device's), from the 8-byte
// boundary before it, to the one after it.
constexpr uint32_t kPayloadAheadBytes = ((std::max(kPayloadAhead, 7u + 0xFFFFu) + 7) & ~7u);

// The bytes a whole upload leaves in the store for a capture: its payload
// from the first byte and 1024 beyond, none when it has no payload.
inline uint64_t StoreBytes(const ControlBlock& image) {
    if (image.payloadBytesCaptured == 0) return 0;
    return uint64_t(image.payloadBytesCaptured) + 1024 - image.payloadStart % 8;
}

// The analyser shows `now` the capture that ended as `then`: a reset, a power
// cycle or another capture changes its end bits, where and how much it holds,
// or where it triggered.
inline bool SameCapture(const ControlBlock& now, const ControlBlock& then) {
    return Ended(now) && now.packetMask == then.packetMask && now.payloadMask == then.payloadMask &&
           now.packetStart == then.packetStart && now.packetBytesCaptured == then.packetBytesCaptured &&
           now.payloadStart == then.payloadStart && now.payloadBytesCaptured == then.payloadBytesCaptured &&
           now.triggerAddress == then.triggerAddress;
}

// The analyser shows `now` the capture it showed as `then`, or that capture run
// on: one under way only adds records and payload, in rings of the same size,
// and keeps its trigger point once it has one; one that ended changes no more.
inline bool CaptureGoesOn(const ControlBlock& now, const ControlBlock& then) {
    if (Ended(then)) return SameCapture(now, then);
    return now.packetMask == then.packetMask && now.payloadMask == then.payloadMask &&
           now.packetBytesCaptured >= then.packetBytesCaptured &&
           now.payloadBytesCaptured >= then.payloadBytesCaptured &&
           (!(then.control & CtlTriggered) ||
            ((now.control & CtlTriggered) && now.triggerAddress == then.triggerAddress));
}

// Since a capture was kept across a setup, which may resize the rings and clear
// the image but leaves capture memory as it was, the analyser shows `now`
// another capture over it: one under way or ended, with records, that is not it.
inline bool AnotherCaptureThanKept(const ControlBlock& now, const ControlBlock& kept) {
    if (now.packetBytesCaptured == 0 || !(now.control & (CtlRun | CtlEnded))) return false;
    ControlBlock seen = now;
    seen.packetMask = kept.packetMask;
    seen.payloadMask = kept.payloadMask;
    return !CaptureGoesOn(seen, kept);
}

// A word the lock-free readers load while the owner stores it under the lock;
// copied as a store, so a fresh CaptureRead can be assigned over the old one.
template <typename T>
class SharedWord {
public:
    SharedWord() = default;
    SharedWord(const SharedWord& other) : value_(other.load()) {}
    SharedWord& operator=(const SharedWord& other) {
        store(other.load());
        return *this;
    }
    T load(std::memory_order order = std::memory_order_acquire) const { return value_.load(order); }
    void store(T value, std::memory_order order = std::memory_order_release) { value_.store(value, order); }
    operator T() const { return load(); }
    SharedWord& operator=(T value) {
        store(value);
        return *this;
    }

private:
    std::atomic<T> value_{};
};

// The capture being read from the analyser: the image it ended with, what was
// read of it, and whether the analyser still holds it. Made afresh for each
// capture (a start, an open, a discard), so nothing of one outlives it; every
// read of capture memory asks it first. Under the data-source lock.
struct CaptureRead {
    // The image the status poll first saw this capture end with: what it
    // holds, whether or not a read of its records ever succeeds.
    ControlBlock image{};
    bool imageKnown = false;
    // The last image a status read showed it with while it ran: another
    // capture started since shows as one that does not go on from it.
    ControlBlock live{};
    bool liveKnown = false;
    // Records read from the analyser into the array; served from the cache
    // only once the capture has ended and they are settled.
    uint32_t fetched = 0;
    // Read into the array beyond `fetched` since a failed read, while the
    // status is yet to be read again (checkDue), and the first block too
    // (headDue); else `fetched`.
    uint32_t ahead = 0;
    bool checkDue = false;
    bool headDue = false;
    // The cached records carry the mark of the payload the ring wrote over.
    bool walked = false;
    // A status read, or its records read again after a failed read, showed
    // that the analyser no longer holds the capture (or, kept across a setup,
    // it no longer held it then): the rows read are all of it there is, and
    // what the store lacks of its payload is never read.
    bool gone = false;
    // A read failed since the analyser last answered: nothing more is read
    // from capture memory until a status read answers again and the records
    // read last are still there as they were read. Also read without the
    // lock: payload the store lacks is answered "not read" at once meanwhile.
    SharedWord<bool> doubt;
    // Why the last read of its records failed (0: none did).
    int error = 0;
    // Rows [0, staleEnd) were served without their payload while the capture
    // was read in part; once it is read whole, rows below staleFloor are
    // served under the lock until a pass has read them again in order
    // (rereadNext is how far). staleFloor is also read without the lock.
    uint32_t staleEnd = 0;
    uint32_t rereadNext = 0;
    SharedWord<uint32_t> staleFloor;
    // Where the payload of packets lies whose read from capture memory failed:
    // asked without a read, they answer kPayloadNotRead until a read of them
    // succeeds. The flag lets the asking skip the lock while none failed and the capture is held.
    std::unordered_set<uint64_t> unreadPayload;
    SharedWord<bool> anyPayloadUnread;
};

}  // namespace orvane::pardix
