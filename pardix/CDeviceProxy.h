// The device library's data source: reads a capture's records and payload from
// the analyser (online) or from saved files (offline), and carries the register
// operations the device object drives.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AnalyserProtocol.h"
#include "CPayloadStore.h"
#include "IDataSource.h"
#include "Port.h"
#include "RecordFetch.h"

namespace orvane::pardix {

// Upload thread states.
enum UploadState : uint32_t { UploadQuit = 0, UploadIdle = 1, UploadRunning = 2, UploadStopRequested = 3 };

class CDeviceProxy : public IDataSource {
public:
    // Polls of the clear-done bit before a clear is given up.
    static constexpr int kClearPollLimit = 2000;
    static constexpr int kMaxPatternTokens = 256;
    static constexpr const char* kStoreName = "orvane.data";

    // Asked by a save that finds the upload still running; it may show the
    // progress (0-100) and returns false when the user cancels the save.
    using UploadWaiter = std::function<bool(const std::atomic<int32_t>& progress)>;

    explicit CDeviceProxy(port::PortBackend* port = nullptr);
    virtual ~CDeviceProxy();
    CDeviceProxy(const CDeviceProxy&) = delete;
    CDeviceProxy& operator=(const CDeviceProxy&) = delete;

    // ---- IDataSource ----
    uint32_t GetCount() override;
    int32_t GetRecord(uint32_t index, PacketRecord* out) override;
    int32_t GetPayload(const PacketRecord* record, uint8_t* dst, uint32_t capacity, uint16_t* crc) override;
    int32_t OpenOrSave(const char* packetPath, const char* dataPath, int32_t save) override;
    int32_t Release() override;
    int32_t GetDeviceInfo(DeviceInfo* out) override;
    int32_t GetStatus(DeviceStatus* out) override;
    int32_t DownloadImage() override;
    int32_t Reset() override;
    int32_t ResetFilter() override;
    int32_t WriteFilterHeld() override;
    int32_t WriteFilter() override;
    int32_t SetAdvancedFilter(int32_t enable) override;
    int32_t SetFilterFlags(uint32_t flags) override;
    int32_t SetDropMode(int32_t drop) override;
    int32_t SetCondition(uint32_t address, uint32_t id, uint32_t upstream, uint32_t downstream) override;
    int32_t ConfigureStorage(uint32_t prePacketBytes, uint32_t packetBytes, uint32_t prePayloadBytes,
                             uint32_t payloadBytes, uint32_t buffer) override;
    int32_t HoldCapture() override;
    int32_t StartCapture() override;
    int32_t SetRunning(int32_t run) override;
    int32_t ResetTrigger() override;
    int32_t SetTriggerStep(uint32_t index, uint32_t address, uint32_t endpoint, uint32_t pidMask,
                           const char* data) override;
    int32_t ArmTrigger() override;
    int32_t Reserved() override { return 0; }
    IDataSource* GetDataSource() override { return this; }
    int32_t LastFileError(const char** path) override;
    int32_t MissingPayload(uint32_t* first, uint32_t* count) override;
    int32_t UnreadRecords(uint32_t* read, uint32_t* held) override;
    int32_t UnreadPayload(uint32_t* first, uint32_t* count) override;
    void SetSaveProgress(SaveProgress* progress) override;
    int32_t BeginUpload() override;
    int32_t EndUpload() override;
    int32_t ClearMemory() override;
    const PacketRecord* PeekRecords(uint32_t index, uint32_t* count) override;

    // ---- command protocol; each runs under the data-source lock ----
    bool SendCommand();
    bool WriteRegisters(uint16_t argument, uint32_t address, const void* data, uint32_t bytes);
    bool ReadRegisters(uint32_t address, void* dst, uint32_t bytes);
    bool WriteMemory(uint16_t argument, uint32_t address, uint32_t dwordCount, const void* data);
    bool ReadMemory(uint16_t argument, uint32_t address, uint32_t dwordCount, void* dst);
    bool ReadStatus();
    bool ReadRecords(uint32_t byteAddress, uint32_t count, PacketRecord* dst);
    // The same within a packet ring of `packetMask`, as a capture kept across a setup has it.
    bool ReadRecords(uint32_t byteAddress, uint32_t count, PacketRecord* dst, uint32_t packetMask);
    bool ReadPayload(uint32_t byteAddress, uint32_t byteCount, uint8_t* dst);
    bool DownloadConfiguration(const std::vector<uint8_t>& image);

    // Trigger data text to (value, mask) pairs; returns the byte count, 2 per pair.
    static uint32_t ParseTriggerPattern(const std::string& text, uint8_t (&pairs)[kPatternBytes]);
    // Splits on space, ";" and ","; empty tokens are skipped; at most kMaxPatternTokens.
    static std::vector<std::string> SplitTokens(const std::string& text);

    // ---- upload ----
    void SetUploadWaiter(UploadWaiter waiter);
    // Called by an opened file's loader before each read of records from
    // `first` on, from its own threads; set before the open (tests hold the load there).
    void SetLoadReadHook(std::function<void(uint32_t first)> hook) { loadReadHook_ = std::move(hook); }
    // Called by a save with a progress once it has flushed the file `path`,
    // before it takes the data-source lock back (tests act there). Set before the save.
    void SetFlushHook(std::function<void(const std::string& path)> hook) { flushHook_ = std::move(hook); }
    // Called by a reader without the lock while its slot notes the capture it
    // reads, and by a replacement with how many such readers it then waits
    // for (tests hold readers there). Set before any reader runs.
    void SetReaderHooks(std::function<void()> reading, std::function<void(size_t readers)> retiring) {
        readingHook_ = std::move(reading);
        retiringHook_ = std::move(retiring);
    }
    // Called by a payload read without the lock after its check of the
    // capture, before it reads the store (tests replace the capture there).
    // Set before any reader runs.
    void SetStoreReadHook(std::function<void()> hook) { storeReadHook_ = std::move(hook); }
    int32_t UploadProgress() const { return progress_.load(); }
    bool IsUploading() const { return uploadState_ == UploadRunning; }
    uint32_t UploadStateNow() const { return uploadState_.load(); }
    // The private folder of the temporary payload store; empty until the first upload.
    std::string TemporaryFolder() const;
    // The pause before a failed read of records or status is tried again,
    // times the tries so far, so that a short hiccup does not use them all up.
    static constexpr std::chrono::milliseconds kRetryPause{25};
    void SetRetryPause(std::chrono::milliseconds pause) { retryPause_ = pause; }
    // How that pause is waited, without the data-source lock: a sleep, unless
    // a test holds the retry there or counts the time instead. Set before use.
    void SetRetryWait(std::function<void(std::chrono::milliseconds)> wait) { retryWait_ = std::move(wait); }
    // After a failed read of an ended capture's records, all that was read of
    // it is read again with the retry's one command while it is no more than
    // this (1 MiB: at high speed a few hundredths of a time-out); beyond, the
    // block read last, and its first block once at the end. Any transfer may
    // cost a hung analyser a time-out, whatever its length.
    static constexpr uint32_t kWholeRecheckRecords = 64 * 1024;
    void SetWholeRecheckRecords(uint32_t records) { wholeRecheck_ = records; }
    // Ends the upload thread; the source then serves only what it holds.
    void Shutdown();
    // Goes on with an upload cut short, from where the store ends, while the
    // analyser still holds the capture; 1 when it started.
    int32_t FetchRest();
    // Drops the records, the payload store and an upload under way: the source
    // holds an empty capture, offline, until the next capture starts.
    int32_t DiscardCapture();
    // Before a setup rewrites the analyser's registers: the capture on hand is
    // served from then on from the records read and the image it ended with,
    // no longer from the analyser's status, so a setup the analyser refuses
    // leaves it whole. Its payload not yet in the store is still read from
    // capture memory while a status read then still shows that capture.
    void KeepCapture();

    FilterBlock FilterImage() const;
    TriggerTable TriggerImage() const;

    // Where DownloadImage finds the hardware configuration.
    void SetConfigurationPath(const std::string& path) { configPath_ = path; }
    const std::string& ConfigurationPath() const { return configPath_; }

    std::recursive_mutex& Lock() { return lock_; }
    // The data-source lock as a reader of rows takes it: a save that lets it
    // go between its windows lets the readers already waiting in first.
    class ReaderLock {
    public:
        explicit ReaderLock(CDeviceProxy& source) : source_(source) {
            ++source_.readersWaiting_;
            source_.lock_.lock();
            --source_.readersWaiting_;
        }
        ~ReaderLock() { source_.lock_.unlock(); }
        ReaderLock(const ReaderLock&) = delete;
        ReaderLock& operator=(const ReaderLock&) = delete;

    private:
        CDeviceProxy& source_;
    };
    ControlBlock ControlImage() const;
    bool Offline() const { return offline_; }
    uint32_t CachedCount() const { return cachedCount_.load(std::memory_order_acquire); }
    uint32_t RecordCapacity() const { return capacity_; }

protected:
    // Replaces the record array; the cache starts empty.
    bool AllocateRecords(uint32_t count);
    // The image the payload is read from capture memory with: the kept
    // capture's, else the one it ended with, else (still running) the analyser's.
    // The caller holds the data-source lock.
    const ControlBlock& PayloadImage() const { return keptInAnalyser_ ? kept_ : read_.imageKnown ? read_.image : control_; }
    // Whether capture memory may be read for the capture on hand: never once
    // the analyser no longer holds it; after a failed read, only once a status
    // read (tried here once) and the records read last, read again, show it
    // holds it still. The caller holds the lock.
    bool MayReadCapture();
    // Reads the `n` records from `from` into `dst`, as MayReadCapture allows;
    // in doubt, when a read `failed` since the last check, its check's read
    // goes on with them. The caller holds the lock.
    bool ReadBlock(uint32_t from, uint32_t n, PacketRecord* dst, bool failed);
    // An ended capture read whole (to `upTo`) since a failed read: the status
    // read again, and the first block unless the last retry read it again (all
    // of it, when a read `failed` since), is it still this capture? Ends the
    // doubt if so. The caller holds the lock.
    bool CheckHead(uint32_t upTo, bool failed);
    // The records before `upTo` read last, the first block, both, all of them
    // or none (`ends`), read again from `image`'s ring: are they as they were
    // read? 1 yes (or none read yet), 0 no (another capture, or none), -1 they
    // could not be read.
    // The `more` records after them come with the same read into `moreDst`
    // (valid only on 1). The caller holds the lock.
    enum class Ends { Both, Tail, Head, Whole, None };
    int SameRecords(const ControlBlock& image, uint32_t upTo, Ends ends, uint32_t more = 0, PacketRecord* moreDst = nullptr);
    // SameRecords on the capture's own image, after a status read (`status`)
    // that answers and still shows it: true when it holds the capture as read;
    // found another, it is gone. The caller holds the lock.
    bool Recheck(uint32_t upTo, Ends ends, bool status, uint32_t more = 0, PacketRecord* moreDst = nullptr);
    // The analyser no longer holds the capture on hand. The caller holds the lock.
    void CaptureGone();
    // Reads the capture's records into the array from where the reads before
    // ended; true when the record at `index` may be served as it is there: an
    // ended capture's once all of it is read and walked. A failed read is
    // tried again before it is given up.
    bool FetchRecords(uint32_t index);
    // Record `index` of an ended capture read in part: what was read of it,
    // without payload, since which of its packets the ring wrote over shows
    // only from its newest end. The caller holds the data-source lock.
    int32_t ServeUnwalked(uint32_t index, PacketRecord* out);
    // Record `index` as read, walked; counts a pass's reading again of the rows served bare.
    int32_t ServeRead(uint32_t index, PacketRecord* out);
    // GetRecord's reads that take the data-source lock; the caller holds it.
    int32_t GetRecordLocked(uint32_t index, PacketRecord* out);
    // Record `index` from the cache without the lock, while it holds it; false
    // when it must be read under the lock.
    bool ServeCached(uint32_t index, PacketRecord* out);
    // The capture on hand is being replaced (opened, discarded, started): from
    // now on no reader is served its rows, nor bytes for them, and when this
    // returns no reader is still in the array. The caller holds the lock.
    void RetireCapture();
    // The capture whose rows this thread was served last, if of this source;
    // else the one on hand. A record is served bytes only of that capture.
    uint64_t AskedCapture() const;
    // The records the ended capture on hand holds that were never read; the
    // caller holds the data-source lock.
    uint32_t RecordsUnread() const;
    // A status read tried as a record read is; the caller holds the data-source
    // lock once. False too when the capture on hand changed while a try waited.
    bool AskStatus();
    // Before try `attempt` (from 1) of a failed read, the data-source lock let
    // go; false when meanwhile the capture on hand was replaced (opened,
    // discarded, started): the read is then not tried again.
    bool PauseBeforeRetry(int attempt);
    // After each status read: the first ended image is the one this capture's
    // records and payload are judged by; a later one that is not that
    // capture's means the analyser no longer holds it. The caller holds the lock.
    void JudgeStatus();
    // Drops what the record fetch knew of the capture on hand.
    void ForgetFetch() {
        read_ = CaptureRead{};
        ++captureSerial_;
    }
    bool WriteControlImage();
    // Fills the command block afresh and sends it; inline data only for register writes.
    bool SendBlock(uint16_t opcode, uint16_t argument, uint32_t address, uint32_t length,
                   const void* inlineData = nullptr);
    // Reads a pipe-1 reply of exactly `bytes` whose first two bytes are `head`'s (any with none).
    bool ReadReply(void* dst, unsigned long bytes, const void* head, unsigned long timeoutMs = port::kTimeoutMs);
    bool WriteFilterImage();
    bool WriteTriggerImage();

    // Starts the upload thread on the store; `resume` goes on from where an
    // open store ends instead of making it afresh.
    int32_t StartUpload(bool resume);
    // How one upload request ended: the thread must quit; it ran to its end
    // (or was stopped or superseded); a read or a write failed, the store short.
    enum class UploadEnd { Quit, Ended, Failed };
    void UploadLoop();
    UploadEnd RunUpload(uint64_t generation);
    bool UploadGoesOn(uint64_t generation) const;
    void SetUploadState(uint32_t state);
    // Waits until no upload runs; ends one the analyser can no longer finish.
    void WaitForUpload();
    bool MakeTemporaryFolder();
    // The image to read this ended capture from capture memory with: the one
    // kept across a setup, or the one it ended with; null once the analyser no
    // longer holds it (reset, power-cycled, another capture). Every read of
    // capture memory asks MayReadCapture first, which checks it after a failed
    // read. The caller holds the data-source lock.
    const ControlBlock* HeldImage() const;
    // The capture's data packets whose payload the store lacks: the first
    // one's record number and how many; judged by the records themselves,
    // never by the analyser's state. The caller holds the data-source lock.
    uint32_t PacketsPastStore(uint32_t* first) const;
    // A capture held in the analyser whose store lacks part of what a whole
    // upload leaves. The caller holds the data-source lock.
    bool StoreShortOfHeld() const;
    // Removes the temporary stores of our user's processes that no longer run.
    static void RemoveDeadStores();
    int32_t Save(const std::string& packetPath, const std::string& dataPath);
    // `settled`: a save of this version wrote the files, every packet whose
    // payload the capture lacks marked, and they are as it left them.
    int32_t Open(const std::string& packetPath, const std::string& dataPath, bool settled);
    // Notes why an OpenOrSave failed; returns its result, 0.
    int32_t FileFailure(int error, const std::string& path);

    port::PortBackend* port_;
    mutable std::recursive_mutex lock_;
    std::atomic<int> readersWaiting_{0};
    // Reads waiting to try the analyser again, the lock let go: a reader of a
    // row not yet read is told "not yet" meanwhile, rather than read on and
    // wait out a hung analyser's time-outs itself. Under the lock.
    int retriesPausing_ = 0;
    CommandBlock block_{};
    uint8_t reply_[kCommandBytes] = {};
    ControlBlock control_{};
    // The image of a capture kept across a setup, and whether part of its
    // payload may still be read from capture memory; under the data-source lock.
    ControlBlock kept_{};
    bool keptInAnalyser_ = false;
    uint32_t missingFirst_ = 0, missingCount_ = 0;  // of the last save refused for its payload
    // The capture on hand as read from the analyser; made afresh for each.
    CaptureRead read_;
    std::chrono::milliseconds retryPause_{kRetryPause};
    uint32_t wholeRecheck_ = kWholeRecheckRecords;
    std::function<void(std::chrono::milliseconds)> retryWait_;
    // Counts the captures the source has held; a retry that let the lock go
    // goes on only with the one it began on. Under the lock.
    uint64_t captureSerial_ = 0;
    // The records the capture on hand holds in the array. Under the lock.
    uint32_t HeldRecords() const { return std::max(read_.fetched, CachedCount()); }
    // The capture on hand was opened from files, not recorded here.
    bool openedFile_ = false;
    // Where the trigger point lies, in records from the capture's start, as
    // followed across status reads; under the data-source lock.
    void TrackTrigger();
    bool triggerTracked_ = false;
    int64_t triggerRecords_ = 0;
    uint32_t trackedStart_ = 0;

    PacketRecord* records_ = nullptr;
    uint32_t capacity_ = 0;
    std::atomic<uint32_t> cachedCount_{0};
    // The lock-free readers' guard of the array: each reading thread has a
    // slot of its own, where it notes the capture it reads (1 + its number,
    // 0 while it reads none), and reads only while that capture is still on
    // hand; a replacement moves on to the next capture and waits until no slot
    // notes the one it replaced before the array is freed or written over.
    // The capture's number is never reused. Slots live as long as the source.
    struct alignas(64) ReaderSlot {
        std::atomic<uint64_t> reading{0};
        std::thread::id owner;  // under slotsMutex_
    };
    ReaderSlot& MySlot();
    std::mutex slotsMutex_;
    std::deque<ReaderSlot> slots_;
    std::function<void()> readingHook_;
    std::function<void(size_t readers)> retiringHook_;
    std::function<void()> storeReadHook_;
    std::atomic<uint64_t> capture_{0};
    // Tells this source's captures from another source's in a thread's memory of what it read.
    const uint64_t sourceId_ = [] {
        static std::atomic<uint64_t> sources{0};
        return ++sources;
    }();
    std::atomic<bool> offline_{false};  // read by GetCount without the lock

    // An opened ".ph" file is read on beyond its first records by a thread of
    // its own, so its parse can start at once; the cached count grows as the
    // records arrive and a reader ahead of them waits.
    // With `settled`, no walk: the records are served as they are read.
    void LoadRest(int fd, uint32_t from, uint32_t count, bool settled);
    std::function<void(uint32_t first)> loadReadHook_;
    std::function<void(const std::string& path)> flushHook_;
    // Marks the loaded records [from, from + n) whose payload the opened
    // capture does not hold: those the ring wrote over before it was saved,
    // and those past the end of its payload file.
    void SettleOpened(uint32_t from, uint32_t n);
    uint32_t openedLostBefore_ = 0;
    uint64_t openedDataBytes_ = 0;
    // Until the record at `index` is loaded or the load has ended.
    void WaitLoaded(uint32_t index);
    // Ends a load still running (the array is about to go) and waits for it.
    void StopLoading();
    std::thread loader_;
    std::atomic<bool> loading_{false};
    std::atomic<bool> stopLoading_{false};
    std::atomic<uint32_t> offlineCount_{0};  // records of the opened file; fewer when it could not be read whole
    std::mutex loadMutex_;
    std::condition_variable loaded_;

    FilterBlock filter_{};
    TriggerTable trigger_{};

    CPayloadStore store_;
    std::unique_ptr<uint8_t[]> deviceBuffer_;
    // Payload read from capture memory with the packet asked for, the
    // capture's bytes from `from` (before its first byte, to align) on while
    // it is on hand (serial). Under the lock.
    struct PayloadAhead {
        std::unique_ptr<uint8_t[]> buffer;
        uint64_t serial = UINT64_MAX;
        int64_t from = 0;
        uint32_t bytes = 0;
    } payloadAhead_;
    std::string configPath_;
    std::string tempFolder_;
    uint64_t tempFolderDev_ = 0, tempFolderIno_ = 0;  // which folder it is, should another take its name
    int lockFd_ = -1;  // the store folder's owner file, locked while we live

    // The upload thread's state word, guarded for waiting by stateMutex_.
    std::atomic<uint32_t> uploadState_{UploadIdle};
    std::atomic<int32_t> progress_{100};
    std::atomic<uint64_t> uploadGeneration_{0};
    mutable std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    UploadWaiter waiter_;
    SaveProgress* saveProgress_ = nullptr;  // under the data-source lock
    int uploadError_ = 0;  // why the last upload left the store short; under the data-source lock
    // The last upload ended at a read of capture memory that failed; under the data-source lock.
    bool uploadReadFailed_ = false;
    // Why the last OpenOrSave failed; an open and a save may run on two threads at once.
    std::mutex fileErrorMutex_;
    int fileError_ = 0;
    std::string fileErrorPath_;
    std::thread uploadThread_;
};

}  // namespace orvane::pardix
