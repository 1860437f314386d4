// Capture memory as the analyser holds it, read through the record fetch and
// the payload reads on the emulated analyser: records of any length, PID and
// payload offset, rings of any size it takes, and transfers failing from where
// the input says; then, if asked, the upload, a save and its reopen. Every
// record served must be the one captured; every payload its own bytes and CRC,
// "not read", or none for a packet the ring wrote over. Until a transfer
// fails, every record and payload the capture holds is served.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BusCapture.h"
#include "CDeviceProxy.h"
#include "EmulatedAnalyser.h"

using namespace orvane;
using namespace orvane::pardix;

namespace {

// Enough records for a read of several blocks, and payload for a few of the
// longest packets; more only make an input slower.
constexpr size_t kMaxTraffic = 4096;
constexpr size_t kMaxPayload = 256 * 1024;
// "Not yet" answers a pass takes before it calls the record never served.
constexpr unsigned kMaxWaits = 100000;

std::string folder;  // this process's: the payload stores and the saved files

void Require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "CaptureMemoryFuzzer: %s\n", what);
    std::abort();
}

// The input from its start; zeros past its end.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint16_t Word() { return uint16_t(Byte() | Byte() << 8); }
    uint64_t Quad() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= uint64_t(Byte()) << (8 * i);
        return v;
    }
};

// A data packet's bytes, CRC included: its own, so that another packet's, or
// its own from another place, never pass for them. Not traced: its loop
// tells the fuzzer nothing and would cost a long packet most of its time.
__attribute__((no_sanitize("coverage"))) void AppendPattern(std::vector<uint8_t>& payload, size_t index, uint8_t seed,
                                                            size_t length) {
    const uint32_t start = uint32_t(index + 1) * 2654435761u ^ seed * 40503u;
    const uint8_t step = uint8_t(start >> 8) | 1;
    payload.resize(payload.size() + length);
    uint8_t* bytes = payload.data() + payload.size() - length;
    for (size_t k = 0; k < length; ++k) bytes[k] = uint8_t((start >> 16) + k * step + (k >> 8));
}

// The link to the analyser, whose transfers (any pipe, either direction) fail
// from the `first`-th after it is armed, `count` of them in a row.
class FailingLink : public port::PortBackend {
public:
    explicit FailingLink(port::PortBackend& analyser) : analyser_(analyser) {}
    void Arm(unsigned first, unsigned count) {
        from_ = seen_ + first;
        to_ = from_ + count;
    }
    bool Failed() const { return from_ && seen_ >= from_; }
    int InitializeInterface(const port::InterfaceGuid* guid) override { return analyser_.InitializeInterface(guid); }
    int WritePort(int device, int pipe, const void* buffer, unsigned long length, unsigned long* done,
                  unsigned long timeoutMs) override {
        return Fails(done) ? 0 : analyser_.WritePort(device, pipe, buffer, length, done, timeoutMs);
    }
    int ReadPort(int device, int pipe, void* buffer, unsigned long length, unsigned long* done,
                 unsigned long timeoutMs) override {
        return Fails(done) ? 0 : analyser_.ReadPort(device, pipe, buffer, length, done, timeoutMs);
    }
    std::string Name() const override { return "failing link"; }

private:
    bool Fails(unsigned long* done) {
        const unsigned n = ++seen_;
        if (n < from_ || n >= to_) return false;
        if (done) *done = 0;
        return true;
    }
    port::PortBackend& analyser_;
    std::atomic<unsigned> seen_{0};  // the upload's thread transfers too
    unsigned from_ = 0, to_ = 0;
};

struct FuzzProxy : CDeviceProxy {
    using CDeviceProxy::CDeviceProxy;
    // The upload goes on only once the status showed the capture ended; it
    // would wait for the next poll otherwise.
    bool UploadCanRun() {
        std::lock_guard guard(Lock());
        return read_.imageKnown || keptInAnalyser_ || offline_;
    }
};

void WaitIdle(CDeviceProxy& proxy) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (proxy.UploadStateNow() != UploadIdle) {
        Require(std::chrono::steady_clock::now() < until, "the upload never ends");
        std::this_thread::yield();
    }
}

// A record the capture holds, as it must be served.
struct Expect {
    PacketRecord record;  // its payload offset relative to the payload start
    const uint8_t* own = nullptr;  // its bytes; null: what capture memory holds there
    bool held = false;  // the ring still holds all of its bytes
    uint8_t ask = 0;    // how its payload is asked for
};

struct Checker {
    const std::vector<Expect>& kept;
    const emu::EmulatedAnalyser& emu;
    uint32_t payloadStart, payloadMask;
    bool anyCorrupt;
    // What a pass saw that only a failed transfer explains.
    size_t served = 0;
    bool notRead = false, unread = false;

    void Record(uint32_t index, const PacketRecord& r) {
        Require(index < kept.size(), "a record past what the capture holds");
        const PacketRecord& e = kept[index].record;
        Require(r.word0 == e.word0 && uint32_t(r.word1) == uint32_t(e.word1), "a record not the one captured");
        if (!e.IsData()) {
            Require(r.word1 == e.word1, "a record not the one captured");
            return;
        }
        const uint32_t offset = r.PayloadOffset();
        if (offset == PacketRecord::kPayloadUnread) {
            unread = true;
        } else if (offset == PacketRecord::kPayloadLost) {
            Require(anyCorrupt || !kept[index].held || e.Length() < 2, "a packet the ring holds marked lost");
        } else {
            Require(offset == e.PayloadOffset(), "a payload offset not where the packet lies");
        }
    }

    void Payload(IDataSource& source, uint32_t index, const PacketRecord& r) {
        if (!r.IsData()) return;
        const Expect& e = kept[index];
        const uint32_t length = r.Length(), payload = length >= 2 ? length - 2 : 0;
        // All of it, its start, the CRC alone, or whether it can be served.
        const int how = e.ask & 3;
        const uint32_t capacity = how == 1 ? payload * ((e.ask >> 2) & 7) / 8 : payload;
        std::unique_ptr<uint8_t[]> dst(new uint8_t[capacity]);  // exactly: a byte past it is ASan's
        uint16_t crc = 0xBEEF;
        const int32_t n = source.GetPayload(&r, how < 2 ? dst.get() : nullptr, capacity, how < 3 ? &crc : nullptr);
        if (length < 2 || r.PayloadLost()) {
            Require(n == 0 && (how == 3 || crc == 0), "bytes for a packet without them");
            return;
        }
        if (n == kPayloadNotRead) {
            notRead = true;
            Require(how == 3 || crc == 0, "a CRC for a payload not read");
            return;
        }
        Require(n == int32_t(payload), "a payload of another length");
        if (how == 3) return;
        std::vector<uint8_t> memory;
        const uint8_t* bytes = e.own;
        if (!bytes) {
            memory = emu.ReadPayloadMemory((payloadStart + r.PayloadOffset()) & payloadMask, length);
            bytes = memory.data();
        }
        if (how < 2) Require(std::memcmp(dst.get(), bytes, capacity) == 0, "payload bytes not the capture's");
        Require(crc == uint16_t(bytes[payload] | bytes[payload + 1] << 8), "a CRC not the capture's");
    }

    // Rows in order, each one's payload asked with it or after them all
    // (backwards: no read-ahead helps), as the list and the parse ask them.
    void Pass(IDataSource& source, bool payloadsAfter, bool backwards) {
        served = 0;
        notRead = unread = false;
        std::vector<std::pair<uint32_t, PacketRecord>> rows;
        unsigned waits = 0;
        for (uint32_t i = 0;;) {
            PacketRecord r;
            const int32_t got = source.GetRecord(i, &r);
            if (got == RecordNotYet) {
                Require(++waits < kMaxWaits, "a record never served");
                continue;
            }
            if (got == RecordEnd) break;
            Require(got == RecordOk, "a record answer of no meaning");
            Record(i, r);
            if (payloadsAfter)
                rows.emplace_back(i, r);
            else
                Payload(source, i, r);
            served = ++i;
        }
        if (backwards) std::reverse(rows.begin(), rows.end());
        for (const auto& [i, r] : rows) Payload(source, i, r);
        // The rows a lock-free reader is handed at once.
        uint32_t count = 0;
        if (const PacketRecord* span = source.PeekRecords(0, &count))
            for (uint32_t i = 0; i < count; ++i) Record(i, span[i]);
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The stores and saved files in memory, in a folder of our own, named by
    // our process: a finding aborts it, so the next one removes the folders
    // of ours whose process is gone.
    const std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp", prefix = "orvane-fuzz-";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
        const std::string name = entry.path().filename().string();
        struct stat st {};
        if (name.compare(0, prefix.size(), prefix) != 0 || ::lstat(entry.path().c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const long pid = std::atol(name.c_str() + prefix.size());
        if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) std::filesystem::remove_all(entry.path(), error);
    }
    std::string pattern = base + "/" + prefix + std::to_string(::getpid()) + "-XXXXXX";
    Require(::mkdtemp(pattern.data()) != nullptr, "no folder for the stores");
    folder = pattern;
    ::setenv("TMPDIR", folder.c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    const uint32_t packetBytes = 16u << (in.Byte() % 13);  // 1 to 4096 records
    const uint32_t payloadBytes = 1u << (in.Byte() % 21);  // 1 byte to 1 MiB
    // Pre-trigger shares in sixteenths; 0, the whole ring: no post-trigger limit.
    const uint8_t shares = in.Byte();
    const uint32_t prePacket = (shares & 15) ? packetBytes / 16 * (shares & 15) : packetBytes;
    const uint32_t prePayload = (shares >> 4) ? uint32_t(uint64_t(payloadBytes) * (shares >> 4) / 16) : payloadBytes;
    const uint8_t trigger = in.Byte();  // the record it triggers at; 0xFF never
    const uint32_t packetStart = in.Byte() * 16u, payloadStart = in.Word();
    // The transfer that fails first, from where it is armed (0: none), and how many in a row.
    const uint8_t failAt = in.Byte(), failing = in.Byte();
    // Bits 0-1 where the failure is armed (before the first read, before the
    // upload, before the save, after a status read); 2 upload; 3 save and
    // reopen; 4 the first pass's payloads after its rows; 5 the second's
    // backwards; 6-7 the capture read while it runs, records a status read.
    const uint8_t plan = in.Byte();
    const uint8_t probeAndCorrupt = in.Byte();  // bits 0-1 records written over; 2-7 a row asked first
    const uint8_t recheck = in.Byte();
    const unsigned corrupt = probeAndCorrupt & 3;
    std::vector<std::pair<uint16_t, uint64_t>> overwrites;
    for (unsigned i = 0; i < corrupt; ++i) overwrites.emplace_back(in.Word(), in.Quad());

    // Records: PID byte, length field, the seed of its bytes, word 1 bits
    // 24-31, and how its payload is asked (bits 5-7: repeated 4^n times).
    emu::BusCapture traffic;
    std::vector<uint8_t> asks;
    while (in.at < in.size && traffic.records.size() < kMaxTraffic) {
        const uint8_t pid = in.Byte();
        const uint16_t length = in.Word();
        const uint8_t seed = in.Byte(), flags = in.Byte(), ask = in.Byte();
        bool full = false;
        for (size_t n = size_t(1) << (2 * (ask >> 5)); n-- && traffic.records.size() < kMaxTraffic;) {
            const size_t i = traffic.records.size();
            PacketRecord r;
            r.word0 = uint64_t(flags) << 56 | uint64_t(seed) << 48 | (i + 1) * 977;
            r.word1 = length | uint64_t(pid) << 16 | uint64_t(flags) << 24;
            if (r.IsData()) {
                if (traffic.payload.size() + length > kMaxPayload) {
                    full = true;
                    break;
                }
                r.SetPayloadOffset(uint32_t(traffic.payload.size()));
                AppendPattern(traffic.payload, i, seed, length);
            } else {
                r.SetPayloadOffset(uint32_t(seed) << 24 | uint32_t(ask) << 8 | pid);
            }
            traffic.records.push_back(r);
            asks.push_back(ask);
        }
        if (full) break;
    }

    // Read while it runs only where no ring wraps: its rows and offsets then
    // stay where they were read.
    const uint8_t live = plan >> 6;
    const bool running = live && trigger == 0 && shares == 0 && corrupt == 0 &&
                         traffic.records.size() * 16 <= packetBytes && traffic.payload.size() <= payloadBytes;
    emu::EmulatedAnalyser emu;
    emu.SetPace(running ? size_t(1) << (2 * live) : 0);
    emu.SetCaptureStart(packetStart, payloadStart);
    emu.SetTriggerRecord(trigger == 0xFF ? std::nullopt : std::optional<size_t>(trigger));
    emu.SetTraffic(traffic);
    FailingLink link(emu);
    FuzzProxy proxy(&link);
    proxy.SetRetryPause(std::chrono::milliseconds(0));
    if (recheck) proxy.SetWholeRecheckRecords(recheck * 16u);
    Require(proxy.ConfigureStorage(prePacket, packetBytes, prePayload, payloadBytes, 0) == 1, "storage refused");
    Require(proxy.StartCapture() == 1, "the start refused");

    // What the capture holds when it ends: a running one's, from the traffic.
    const uint32_t payloadMask = payloadBytes - 1;
    size_t written = traffic.records.size();
    uint32_t heldRecords = uint32_t(written), heldPayload = uint32_t(traffic.payload.size());
    uint32_t firstPayload = payloadStart & payloadMask, firstRecord = packetStart & (packetBytes - 1);
    if (!running) {
        emu.FinishCapture();
        const auto cb = emu.ControlBlock();
        written = emu.RecordsWritten();
        heldRecords = cb[emu::EmulatedAnalyser::CbPacketCaptured] / 16;
        heldPayload = cb[emu::EmulatedAnalyser::CbPayloadCaptured];
        firstPayload = cb[emu::EmulatedAnalyser::CbPayloadStart];
        firstRecord = cb[emu::EmulatedAnalyser::CbPacketStart];
    }
    uint64_t payloadWritten = 0;
    std::vector<uint64_t> before(written);
    for (size_t t = 0; t < written; ++t) {
        before[t] = payloadWritten;
        if (traffic.records[t].IsData()) payloadWritten += traffic.records[t].Length();
    }
    Require(heldRecords <= written && heldPayload <= payloadWritten, "the emulator holds more than it recorded");
    const uint64_t oldestHeld = payloadWritten - heldPayload;
    Require(firstPayload == ((payloadStart + oldestHeld) & payloadMask), "the emulator's payload start moved");
    std::vector<Expect> kept(heldRecords);
    for (uint32_t k = 0; k < heldRecords; ++k) {
        const size_t t = written - heldRecords + k;
        Expect& e = kept[k];
        e.record = traffic.records[t];
        e.ask = asks[t];
        if (!e.record.IsData()) continue;
        e.own = traffic.payload.data() + e.record.PayloadOffset();
        e.held = before[t] >= oldestHeld;
        e.record.SetPayloadOffset(uint32_t((payloadStart + before[t] - firstPayload) & payloadMask));
    }

    // Records written over in capture memory: any word 1 (a PID, length and
    // offset no packet had). Their packets' bytes, and those of any packet a
    // newer one's bytes wrote over that no record tells of now, are whatever
    // capture memory holds where the records say.
    for (const auto& [at, word1] : overwrites) {
        if (kept.empty()) break;
        const uint32_t k = at % uint32_t(kept.size());
        PacketRecord& r = kept[k].record;
        r.word1 = word1;
        const uint32_t window[4] = {(firstRecord + k * 16) & (packetBytes - 1), 1, packetBytes - 1, 1};
        Require(proxy.WriteRegisters(0, RegRecordWindow, window, sizeof window) &&
                    proxy.WriteMemory(1, RegRecordPort, 4, &r),
                "capture memory not written");
        if (r.IsData()) r.SetPayloadOffset((r.PayloadOffset() - firstPayload) & payloadMask);
        for (Expect& e : kept) e.own = nullptr;
    }

    auto arm = [&](int point) {
        if (failAt && (plan & 3) == point) link.Arm(failAt, 1 + (failing & 15));
    };
    auto fired = [&] { return link.Failed(); };

    Checker check{kept, emu, firstPayload, payloadMask, corrupt > 0};
    auto strict = [&] {
        if (fired()) return;
        Require(check.served == kept.size(), "records cut short with no transfer failed");
        Require(!check.notRead && !check.unread, "payload not read with no transfer failed");
    };

    arm(0);
    DeviceStatus status;
    if ((plan & 3) == 3) proxy.GetStatus(&status);
    arm(3);
    const uint32_t count = proxy.GetCount();
    Require(count <= kept.size(), "a count past what the capture holds");
    Require(running || fired() || count == kept.size(), "a count short with no transfer failed");
    if (const uint32_t probe = probeAndCorrupt >> 2) {
        PacketRecord r;
        const uint32_t index = (probe - 1) * 67;
        if (proxy.GetRecord(index, &r) == RecordOk) check.Record(index, r);
    }
    check.Pass(proxy, plan & 0x10, false);
    strict();

    arm(1);
    if (plan & 4) {
        proxy.GetStatus(&status);  // the poll that tells the upload the capture ended
        if (proxy.UploadCanRun() && proxy.BeginUpload() == 1) WaitIdle(proxy);
    }
    check.Pass(proxy, true, plan & 0x20);
    strict();

    arm(2);
    if (plan & 8) {
        const std::string ph = folder + "/c.ph", dat = folder + "/c.data";
        int32_t saved = proxy.OpenOrSave(ph.c_str(), dat.c_str(), 1);
        if (!saved && proxy.FetchRest() == 1) {
            WaitIdle(proxy);
            saved = proxy.OpenOrSave(ph.c_str(), dat.c_str(), 1);
        }
        Require(saved || fired(), "a save failed with no transfer failed");
        if (saved) {
            FuzzProxy reopened(&link);
            Require(reopened.OpenOrSave(ph.c_str(), dat.c_str(), 0) == 1, "the saved capture does not open");
            check.Pass(reopened, plan & 0x10, plan & 0x20);
            strict();
        }
    }
    if (running) {
        emu.FinishCapture();
        const auto cb = emu.ControlBlock();
        Require(cb[emu::EmulatedAnalyser::CbPacketCaptured] / 16 == heldRecords &&
                    cb[emu::EmulatedAnalyser::CbPayloadStart] == firstPayload,
                "a running capture's ring wrapped");
    }
    return 0;
}
