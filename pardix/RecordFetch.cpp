#include "RecordFetch.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "CDeviceProxy.h"

namespace orvane::pardix {

namespace {

// What this thread read without the lock: its reader slot of the source it
// read last, and the capture whose rows it was served last, and of which source.
struct ThreadReads {
    uint64_t slotSource = 0;
    void* slot = nullptr;
    uint64_t seenSource = 0;
    uint64_t seenCapture = 0;
};
thread_local ThreadReads threadReads;

// Whether a replacement can make every running thread of ours pass a full
// barrier (membarrier): the lock-free readers then need none of their own,
// only the compiler's order, and a row costs them two plain stores.
bool SharedBarrier() {
    static const bool registered = ::syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    return registered;
}

// Registered as the library loads: in a process with threads running, the
// kernel takes tens of milliseconds to register, which no open should wait.
[[maybe_unused]] const bool barrierRegistered = SharedBarrier();

// Between a reader's note in its slot and its look at the capture on hand.
inline void ReaderBarrier() {
    if (SharedBarrier())
        std::atomic_signal_fence(std::memory_order_seq_cst);
    else
        std::atomic_thread_fence(std::memory_order_seq_cst);
}

// The capture's data packets among `records`, whose payload was never read from the analyser.
void MarkPayloadUnread(PacketRecord* records, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (records[i].IsData() && !records[i].PayloadLost()) records[i].SetPayloadOffset(PacketRecord::kPayloadUnread);
}

}  // namespace

bool CDeviceProxy::PauseBeforeRetry(int attempt) {
    if (retryPause_.count() <= 0) return true;
    const uint64_t serial = captureSerial_;
    // Every caller holds the lock once (GetRecord, GetPayload, Save,
    // KeepCapture, FetchRest): let go, the window's readers wait for one transfer at most.
    ++retriesPausing_;
    lock_.unlock();
    if (retryWait_)
        retryWait_(retryPause_ * attempt);
    else
        std::this_thread::sleep_for(retryPause_ * attempt);
    lock_.lock();
    --retriesPausing_;
    return captureSerial_ == serial;
}

bool CDeviceProxy::AskStatus() {
    for (int attempt = 0; attempt < kRecordReadTries; ++attempt) {
        if (attempt && !PauseBeforeRetry(attempt)) return false;
        if (ReadStatus()) return true;
    }
    return false;
}

void CDeviceProxy::JudgeStatus() {
    if (read_.gone) return;
    // A kept capture's image is the one it ended with, whatever a setup wrote
    // since; an opened file's records are not the analyser's.
    if (offline_) {
        if (keptInAnalyser_ && AnotherCaptureThanKept(control_, kept_)) CaptureGone();
        return;
    }
    if (read_.imageKnown) {
        if (!SameCapture(control_, read_.image)) CaptureGone();
        return;
    }
    // Seen running: another capture started since, or a reset, does not go on from it.
    if (read_.liveKnown && !CaptureGoesOn(control_, read_.live)) {
        CaptureGone();
        return;
    }
    if (!Ended(control_)) {
        if (control_.control & CtlRun) {
            read_.live = control_;
            read_.liveKnown = true;
        }
        return;
    }
    // The image the status poll first saw this capture end with: what it
    // holds, whether or not a read of its records ever succeeds.
    read_.image = control_;
    read_.imageKnown = true;
}

int CDeviceProxy::SameRecords(const ControlBlock& image, uint32_t upTo, Ends ends, uint32_t more, PacketRecord* moreDst) {
    // The records read last, and the first block: another capture, or a clear,
    // writes the ring from its start, so it shows there first, and the last
    // block shows one that ran as far. Only a capture alike at both ends, to
    // the tick, passes. Each read costs a hung analyser a time-out, so blocks
    // that meet are read as one, and so is the block a fetch goes on with;
    // while that stays small, all that was read (Whole).
    struct Span {
        uint32_t first, n;
    };
    const uint32_t last = std::min(upTo, kRecordsPerRead);
    const Span tail{upTo - last, last + more}, whole{0, upTo + more}, firstBlock{0, std::min(upTo, kRecordsPerRead)};
    Span spans[2] = {};
    switch (ends) {
    case Ends::Both:
        if (upTo <= 2 * kRecordsPerRead)
            spans[0] = whole;  // they meet
        else
            spans[0] = tail, spans[1] = firstBlock;
        break;
    case Ends::Tail: spans[0] = tail; break;
    case Ends::Head: spans[0] = firstBlock; break;
    case Ends::Whole: spans[0] = whole; break;
    case Ends::None: break;
    }
    std::vector<PacketRecord> again(std::max(spans[0].n, spans[1].n));
    for (const auto& [first, n] : spans) {
        // None read yet: nothing tells it from another capture of its sizes, start and trigger.
        if (n == 0) continue;
        const PacketRecord* mine = records_ + first;
        if (!ReadRecords(first * 16 + image.packetStart, n, again.data(), image.packetMask)) return -1;
        // Their payload offsets are ours now (relative, or marked): the rest of each record is the analyser's.
        const uint32_t held = std::min(n, upTo - first);
        for (uint32_t i = 0; i < held; ++i)
            if (again[i].word0 != mine[i].word0 || uint32_t(again[i].word1) != uint32_t(mine[i].word1)) return 0;
        if (n > held) std::memcpy(moreDst, again.data() + held, (n - held) * sizeof(PacketRecord));
    }
    return 1;
}

void CDeviceProxy::CaptureGone() {
    read_.gone = true;
    read_.anyPayloadUnread.store(true);
    // Gone while it ran: what it held when last seen is all of it there is,
    // and the rows read of it are served without payload, as one read in part.
    if (!offline_ && !read_.imageKnown && read_.liveKnown) {
        read_.image = read_.live;
        read_.imageKnown = true;
        if (RecordsUnread() == 0) {
            MarkPayloadUnread(records_, read_.fetched);
            read_.walked = true;
            cachedCount_.store(read_.fetched, std::memory_order_release);
        }
    }
    // Read in part: what was read of it is all of it there is, its packets
    // without payload, as a capture kept across a start.
    if (RecordsUnread() > 0) MarkPayloadUnread(records_, read_.fetched);
}

bool CDeviceProxy::MayReadCapture() {
    if (read_.gone) return false;
    if (!read_.doubt) return true;
    // Back after a failed read: it holds this capture only while it answers as
    // it (JudgeStatus), and what was read of it is there as it was read, in
    // the ring it lay in: kept, ended, or still running.
    if (!Recheck(read_.fetched, Ends::Both, true)) return false;  // not read again: still in doubt
    read_.doubt = false;
    return true;
}

bool CDeviceProxy::Recheck(uint32_t upTo, Ends ends, bool status, uint32_t more, PacketRecord* moreDst) {
    if (status && (!ReadStatus() || read_.gone)) return false;
    const int same = SameRecords(PayloadImage(), upTo, ends, more, moreDst);
    if (same == 0) CaptureGone();
    return same == 1;
}

bool CDeviceProxy::ReadBlock(uint32_t from, uint32_t n, PacketRecord* dst, bool failed) {
    // FetchRecords asks only while the capture is not gone. In doubt, a block
    // after one that passed its check, with no read failed since, is read as it is.
    if (!read_.doubt || !failed) return ReadRecords(from * 16 + control_.packetStart, n, dst);
    // The check reads the capture's own ring, the analyser's while records are
    // fetched (a kept capture is fetched only by the keep, on the ring it kept).
    // An ended capture serves none of its rows until read whole: its status
    // is read again once, at the end (CheckHead), however many reads fail on
    // the way; until then it stays in doubt, and the rows read count only
    // then. Each retry reads again all that was read with its block, or, past
    // kWholeRecheckRecords, the block before it, and then the first block is
    // read again at the end.
    const bool defer = Ended(control_) && from > 2 * kRecordsPerRead;
    const bool whole = uint64_t(from) + n <= wholeRecheck_;
    if (!Recheck(from, !defer ? Ends::Both : whole ? Ends::Whole : Ends::Tail, !defer, n, dst)) return false;
    if (defer) {
        read_.checkDue = true;
        read_.headDue = !whole;
    } else {
        read_.doubt = false;
    }
    return true;
}

bool CDeviceProxy::CheckHead(uint32_t upTo, bool failed) {
    // A read failed since the last check (this one's, or before this fetch):
    // what was read is checked again as a retry's would be.
    const Ends ends = failed ? (upTo <= wholeRecheck_ ? Ends::Whole : Ends::Both) : read_.headDue ? Ends::Head : Ends::None;
    if (!Recheck(upTo, ends, true)) return false;
    read_.doubt = false;
    return true;
}

CDeviceProxy::ReaderSlot& CDeviceProxy::MySlot() {
    ThreadReads& reads = threadReads;
    if (reads.slotSource == sourceId_) return *static_cast<ReaderSlot*>(reads.slot);
    std::lock_guard guard(slotsMutex_);
    const std::thread::id me = std::this_thread::get_id();
    auto mine = std::find_if(slots_.begin(), slots_.end(), [&](const ReaderSlot& slot) { return slot.owner == me; });
    ReaderSlot* slot = mine != slots_.end() ? &*mine : &slots_.emplace_back();
    slot->owner = me;
    reads.slotSource = sourceId_;
    reads.slot = slot;
    return *slot;
}

void CDeviceProxy::RetireCapture() {
    cachedCount_.store(0, std::memory_order_release);
    const uint64_t retired = capture_.fetch_add(1);
    // A reader whose note came before this is seen in its slot below; one
    // whose note came after sees the capture move on and reads nothing.
    if (!SharedBarrier() || ::syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
        std::atomic_thread_fence(std::memory_order_seq_cst);
    std::lock_guard guard(slotsMutex_);
    if (retiringHook_) [[unlikely]]
        retiringHook_(size_t(std::count_if(slots_.begin(), slots_.end(), [&](const ReaderSlot& slot) {
            return slot.reading.load(std::memory_order_acquire) == retired + 1;
        })));
    for (const ReaderSlot& slot : slots_)
        while (slot.reading.load(std::memory_order_acquire) == retired + 1) std::this_thread::yield();
}

bool CDeviceProxy::ServeCached(uint32_t index, PacketRecord* out) {
    ThreadReads& reads = threadReads;
    ReaderSlot& slot = reads.slotSource == sourceId_ ? *static_cast<ReaderSlot*>(reads.slot) : MySlot();
    const uint64_t capture = capture_.load(std::memory_order_relaxed);
    slot.reading.store(capture + 1, std::memory_order_relaxed);
    ReaderBarrier();
    const bool served = capture_.load(std::memory_order_relaxed) == capture &&
                        index < cachedCount_.load(std::memory_order_acquire) && index >= read_.staleFloor.load();
    if (served) *out = records_[index];
    if (readingHook_) [[unlikely]] readingHook_();
    slot.reading.store(0, std::memory_order_release);
    if (served) {
        reads.seenSource = sourceId_;
        reads.seenCapture = capture;
    }
    return served;
}

const PacketRecord* CDeviceProxy::PeekRecords(uint32_t index, uint32_t* count) {
    ReaderSlot& slot = MySlot();
    const uint64_t capture = capture_.load(std::memory_order_relaxed);
    slot.reading.store(capture + 1, std::memory_order_relaxed);
    ReaderBarrier();
    uint32_t cached = capture_.load(std::memory_order_relaxed) == capture ? cachedCount_.load(std::memory_order_acquire) : 0;
    // Rows a pass was served without their payload go through GetRecord
    // until a pass has read them again.
    if (index < read_.staleFloor.load(std::memory_order_acquire)) cached = 0;
    *count = index < cached ? cached - index : 0;
    const PacketRecord* span = *count ? records_ + index : nullptr;
    if (readingHook_) [[unlikely]] readingHook_();
    slot.reading.store(0, std::memory_order_release);
    if (span) {
        ThreadReads& reads = threadReads;
        reads.seenSource = sourceId_;
        reads.seenCapture = capture;
    }
    return span;
}

uint64_t CDeviceProxy::AskedCapture() const {
    const ThreadReads& reads = threadReads;
    return reads.seenSource == sourceId_ ? reads.seenCapture : capture_.load(std::memory_order_acquire);
}

bool CDeviceProxy::AllocateRecords(uint32_t count) {
    StopLoading();
    // Not populated: a 32 M-record array costs nothing until records arrive.
    auto* fresh = MapRecords(count, false);
    if (!fresh) return false;
    RetireCapture();
    ForgetFetch();
    UnmapRecords(records_, capacity_);
    records_ = fresh;
    capacity_ = count;
    return true;
}

uint32_t CDeviceProxy::GetCount() {
    if (offline_) return offlineCount_.load(std::memory_order_acquire);
    std::lock_guard guard(lock_);
    if (!ReadStatus()) return 0;
    // An analyser that answers all ones (power-cycled mid-capture) must not make
    // us promise more records than the array set up for this capture holds.
    return std::min(control_.packetBytesCaptured / 16, capacity_);
}

bool CDeviceProxy::FetchRecords(uint32_t index) {
    // Going on with a capture only while the analyser still holds it; in
    // doubt, the first block's read is the check's, tried once as the check was.
    if (read_.gone) {
        read_.error = EIO;
        return false;
    }
    bool doubtful = read_.doubt;
    const bool ended = Ended(control_);
    // Reads from the end of what was read onwards, so the records read stay a
    // prefix even when a reader jumps ahead.
    const uint32_t captured = std::min(control_.packetBytesCaptured / 16, capacity_);
    // An ended capture is read whole before any of it is served from the
    // cache: which packets lost their payload to the ring shows only from its
    // newest end. Until it ends each read asks the analyser.
    const uint32_t want = ended ? captured : std::min(index + 1, captured);
    uint32_t have = read_.ahead;
    // Each step tried again after a pause: a block, and once read whole since
    // a failed read, the status (and the first block) read again.
    while (have < want || read_.checkDue) {
        const bool check = have >= want;
        const uint32_t n = check ? 0 : std::min(captured - have, kRecordsPerRead);
        PacketRecord* dst = records_ + have;
        bool read = false;
        for (int attempt = 0; attempt < kRecordReadTries && !read; ++attempt) {
            if (attempt) {
                if (doubtful) break;
                // A status read while the try waited may have seen the capture go.
                if (!PauseBeforeRetry(attempt) || read_.gone) return false;
                // Another reader read on meanwhile: its rows (and their walk's marks) are not read over.
                if (read_.ahead != have) return FetchRecords(index);
            }
            const bool failed = attempt > 0 || doubtful;
            read = check ? CheckHead(have, failed) : ReadBlock(have, n, dst, failed);
        }
        doubtful = false;
        if (!read) {
            // What was read stays, and the next read goes on from its end.
            read_.error = EIO;
            return false;
        }
        if (check) {
            read_.fetched = have;
            read_.checkDue = read_.headDue = false;
            continue;
        }
        const uint32_t payloadSize = control_.payloadMask + 1;  // wraps to 0 for a 4 GiB buffer, as the mask does
        for (uint32_t i = 0; i < n; ++i) {
            if (!dst[i].IsData()) continue;
            uint32_t relative = (dst[i].PayloadOffset() - control_.payloadStart + payloadSize) & control_.payloadMask;
            dst[i].SetPayloadOffset(relative);
        }
        read_.ahead = have += n;
        if (!read_.checkDue) read_.fetched = have;
    }
    read_.error = 0;
    if (ended && !read_.walked) {
        MarkPayloadLost(records_, RecordsBeforeHeldPayload(records_, have, control_.payloadBytesCaptured));
        read_.walked = true;
        // Rows a pass was served bare stay off the lock-free paths until a
        // pass has read them whole (UnreadRecords says so meanwhile).
        read_.rereadNext = 0;
        read_.staleFloor.store(read_.staleEnd);
        cachedCount_.store(have, std::memory_order_release);
    }
    return index < have;
}

int32_t CDeviceProxy::ServeUnwalked(uint32_t index, PacketRecord* out) {
    if (index >= read_.fetched) return RecordEnd;
    *out = records_[index];
    if (out->IsData() && !out->PayloadLost()) out->SetPayloadOffset(PacketRecord::kPayloadUnread);
    read_.staleEnd = std::max(read_.staleEnd, index + 1);
    return RecordOk;
}

uint32_t CDeviceProxy::RecordsUnread() const {
    if (!read_.imageKnown || read_.walked) return 0;
    const uint32_t held = std::min(read_.image.packetBytesCaptured / 16, capacity_);
    return held > read_.fetched ? held - read_.fetched : 0;
}

int32_t CDeviceProxy::UnreadRecords(uint32_t* read, uint32_t* held) {
    std::lock_guard guard(lock_);
    const uint32_t unread = RecordsUnread();
    const bool servedBare = !unread && read_.staleFloor.load(std::memory_order_relaxed) > 0;
    if (read) *read = unread ? read_.fetched : servedBare ? HeldRecords() : 0;
    if (held) *held = unread ? read_.fetched + unread : servedBare ? HeldRecords() : 0;
    if (servedBare) return kRecordsReadSincePass;
    if (!unread) return 0;
    if (read_.gone) return kRecordsNoLongerHeld;
    return read_.error ? read_.error : EIO;
}

int32_t CDeviceProxy::GetRecord(uint32_t index, PacketRecord* out) {
    if (!out) return RecordEnd;
    if (loading_.load(std::memory_order_acquire)) WaitLoaded(index);
    if (ServeCached(index, out)) return RecordOk;
    ReaderLock guard(*this);
    const int32_t got = GetRecordLocked(index, out);
    // Under the lock the capture is replaced only while a try waits, and what is served is the one on hand now.
    if (got == RecordOk) {
        ThreadReads& reads = threadReads;
        reads.seenSource = sourceId_;
        reads.seenCapture = capture_.load(std::memory_order_relaxed);
    }
    return got;
}

int32_t CDeviceProxy::GetRecordLocked(uint32_t index, PacketRecord* out) {
    if (index < read_.staleFloor.load(std::memory_order_relaxed)) return ServeRead(index, out);
    if (offline_) {
        // Until now the count was what the file announced; it holds what was read.
        if (!loading_.load(std::memory_order_acquire))
            offlineCount_.store(std::min(offlineCount_.load(), CachedCount()), std::memory_order_release);
        return RecordEnd;
    }
    if (uploadState_ == UploadQuit) return RecordEnd;
    if (index >= capacity_) return RecordEnd;  // can never be held by this capture's array
    // An ended capture read whole ends where it was read, whatever the
    // analyser shows now: a pass's last ask costs it no exchange.
    if (read_.walked && index >= CachedCount()) return RecordEnd;
    // An ended capture read in part since a read failed (one that just ended
    // with rows read live is not, until a read fails): the analyser is asked
    // again when a pass starts over or reaches the end of what was read, not
    // for every row, which may each cost it a time-out. A pass starting while
    // a try waits to ask it again is served its first row as read, as the rest.
    const bool readInPart = RecordsUnread() > 0;
    if (readInPart && read_.error && (index != 0 || retriesPausing_ > 0) && index < read_.fetched)
        return ServeUnwalked(index, out);
    if (retriesPausing_ > 0) return RecordNotYet;
    if (!AskStatus()) {
        // Another capture on hand since a try waited (opened, discarded, started)
        // has read none of its own yet: ServeUnwalked serves it nothing, and
        // its first read clears the error.
        if (!readInPart) return RecordEnd;
        read_.error = EIO;
        return ServeUnwalked(index, out);
    }
    // Another capture, or none, since it ended or while it ran: what was read is all of it there is.
    if (read_.gone) {
        if (index < CachedCount()) return ServeRead(index, out);
        return RecordsUnread() > 0 ? ServeUnwalked(index, out) : RecordEnd;
    }
    uint32_t captured = std::min(control_.packetBytesCaptured / 16, capacity_);
    if (index >= captured) return (control_.control & CtlEnded) ? RecordEnd : RecordNotYet;
    if (FetchRecords(index)) return ServeRead(index, out);
    return RecordsUnread() > 0 ? ServeUnwalked(index, out) : RecordEnd;
}

int32_t CDeviceProxy::ServeRead(uint32_t index, PacketRecord* out) {
    // A row served bare to a pass before the capture was read whole: whole
    // now, and once a pass has read each of them again in order, theirs.
    if (index < read_.staleFloor.load(std::memory_order_relaxed) && index == read_.rereadNext &&
        ++read_.rereadNext >= read_.staleEnd) {
        read_.staleEnd = 0;
        read_.staleFloor.store(0);
    }
    *out = records_[index];
    return RecordOk;
}

int32_t CDeviceProxy::GetPayload(const PacketRecord* record, uint8_t* dst, uint32_t capacity, uint16_t* crc) {
    if (!record) return 0;
    const uint32_t length = record->Length();
    // No room even for the CRC16, or the analyser overwrote it: nothing to serve.
    if (length < 2 || record->PayloadLost()) {
        if (crc) *crc = 0;
        return 0;
    }
    const uint32_t payload = length - 2;
    const uint64_t offset = record->PayloadOffset();
    auto deliver = [&](const uint8_t* bytes) {
        if (dst) std::memcpy(dst, bytes, std::min(payload, capacity));
        if (crc) *crc = uint16_t(bytes[payload] | bytes[payload + 1] << 8);
        return int32_t(payload);
    };

    auto notRead = [&] {
        if (crc) *crc = 0;
        return kPayloadNotRead;
    };
    // A record of a capture replaced since this thread was served it: its
    // bytes are no longer at hand, and another capture's are never its own.
    const uint64_t asked = AskedCapture();
    if (capture_.load(std::memory_order_acquire) != asked) return notRead();
    // Asked neither bytes nor CRC: whether they can be served, without a read.
    if (!dst && !crc && !read_.anyPayloadUnread.load() && !read_.doubt) return int32_t(payload);
    // What the store holds never waits for the data-source lock: a read of the
    // analyser holding it may take its transfers' time-outs. The store is
    // replaced only after the capture is, under the store's own lock.
    int32_t stored = 0;
    bool replaced = false;
    auto fromStore = [&] {
        return store_.Read(offset, length, [&](const uint8_t* bytes) {
            replaced = capture_.load(std::memory_order_acquire) != asked;
            if (!replaced) stored = deliver(bytes);
        });
    };
    if (storeReadHook_) [[unlikely]] storeReadHook_();
    if (fromStore()) return replaced ? notRead() : stored;
    // A read of the capture failed and the analyser has not answered since:
    // what the store lacks is "not read" at once, as the rows read are served
    // bare, so no reader waits out the analyser's time-outs, nor the lock.
    if (read_.doubt && !offline_.load()) return notRead();
    ReaderLock guard(*this);
    if (capture_.load(std::memory_order_relaxed) != asked) return notRead();
    if (offset + length <= store_.Size()) return fromStore() ? stored : 0;  // stored meanwhile
    if (offline_ && !keptInAnalyser_) return read_.gone ? kPayloadNotRead : 0;
    // Gone from the analyser: what the store lacks of it was never read, and
    // never can be; in doubt, not now (a kept capture, or since it waited).
    if (read_.gone || read_.doubt) return notRead();
    if (!dst && !crc) return read_.unreadPayload.count(offset) ? kPayloadNotRead : int32_t(payload);
    // Read with a packet before it, as a pass reads them in order.
    auto& ahead = payloadAhead_;
    const int64_t at = int64_t(offset);
    if (ahead.serial == captureSerial_ && at >= ahead.from && at + length <= ahead.from + ahead.bytes)
        return deliver(ahead.buffer.get() + (at - ahead.from));
    // Not in the store yet: straight from capture memory, 8-byte aligned, where
    // this capture's own image says it lies; once it ended, with the packets'
    // after it: each read costs a hung analyser a time-out, however few bytes.
    const ControlBlock& image = PayloadImage();
    uint32_t address = uint32_t(offset) + image.payloadStart;
    uint32_t lead = address & 7;
    // From before the packet's first byte, to align: before the capture's first byte too, for its first packet.
    const int64_t from = at - lead;
    const int64_t settled = Ended(image) ? std::min<int64_t>(from + kPayloadAhead, int64_t(StoreBytes(image))) : 0;
    // Served on only as far as wanted: the 8-byte boundary after a running
    // capture's packet lies in bytes not written yet.
    const uint32_t wanted = uint32_t(std::max(at + length, settled) - from), bytes = (wanted + 7) & ~7u;
    if (!ahead.buffer) ahead.buffer.reset(new uint8_t[kPayloadAheadBytes]);
    // Tried once more, once the analyser shows it still holds the capture, as
    // one failed transfer must not cost a packet its bytes. The lock is let go
    // between the tries: a reader waiting meanwhile finds the doubt and is told
    // "not read" at once, rather than wait out this try's status read too.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Another capture on hand since: this record's bytes are not its.
        if (attempt && !PauseBeforeRetry(attempt)) return notRead();
        ahead.serial = UINT64_MAX;  // overwritten from here on
        if (MayReadCapture() && ReadPayload(address & ~7u, bytes, ahead.buffer.get())) {
            if (!read_.unreadPayload.empty()) read_.unreadPayload.erase(offset);
            ahead = {std::move(ahead.buffer), captureSerial_, from, wanted};
            return deliver(ahead.buffer.get() + lead);
        }
    }
    if (crc) *crc = 0;
    read_.unreadPayload.insert(offset);
    read_.anyPayloadUnread.store(true);
    return kPayloadNotRead;
}

void CDeviceProxy::KeepCapture() {
    std::lock_guard guard(lock_);
    if (offline_) return;  // an opened file, or a capture kept already
    // What the parse read is the capture: the reset that comes next clears the
    // analyser's end bits, and a new storage size changes its masks.
    kept_ = read_.imageKnown ? read_.image : control_;
    // Opened, discarded or started while a try waited: nothing of this capture is left to keep.
    const uint64_t serial = captureSerial_;
    // Its payload is still in capture memory only while the analyser, asked
    // now, still shows that capture; one reset or power-cycled since has
    // nothing of it to fetch, and its save is refused.
    const bool answered = AskStatus();
    if (captureSerial_ != serial) return;
    keptInAnalyser_ = answered && !read_.gone && (!Ended(kept_) || SameCapture(control_, kept_));
    // Records the parse has not reached yet are the capture's too, while the analyser holds it.
    if (keptInAnalyser_ && Ended(control_) && !read_.walked && !FetchRecords(0) && captureSerial_ != serial) return;
    if (Ended(kept_) && !read_.walked && !read_.imageKnown) {
        read_.image = kept_;  // ended but never read: its records are all unread
        read_.imageKnown = true;
    }
    // Not held, or read in part (which of its packets kept their payload can
    // no longer be told): none of it is read from the analyser again.
    if (!keptInAnalyser_ || RecordsUnread() > 0) CaptureGone();
    offline_ = true;
    cachedCount_.store(HeldRecords(), std::memory_order_release);
    offlineCount_.store(CachedCount(), std::memory_order_release);
}

}  // namespace orvane::pardix
