// The command protocol and the online read side, against the emulated analyser.
#include <atomic>
#include <semaphore>
#include <thread>

#include "Crc.h"
#include "ProxyFixture.h"

using namespace orvane;
using namespace orvane::pardix;
using orvane::testing::InTraffic;
using orvane::testing::ProxyFixture;

namespace {

// Forwards to the emulator but makes status reads report `packetBytes` captured,
// as an analyser that lost power mid-capture answers all ones.
class LyingStatus : public port::PortBackend {
public:
    // Holds the inner backend by reference, so the emulator must outlive this wrapper;
    // `packetBytes` is the captured count every control-block read will report.
    LyingStatus(port::PortBackend& inner, uint32_t packetBytes) : inner_(inner), packetBytes_(packetBytes) {}
    int InitializeInterface(const port::InterfaceGuid* g) override { return inner_.InitializeInterface(g); }
    int WritePort(int d, int pipe, const void* b, unsigned long n, unsigned long* t, unsigned long ms) override {
        // Only a write of exactly one command block's length on the command pipe is kept, so
        // ReadPort can tell which command the next reply answers; writes on other pipes leave
        // `last_` as it was.
        if (pipe == port::kCommandPipe && n == kCommandBytes) std::memcpy(&last_, b, sizeof last_);
        return inner_.WritePort(d, pipe, b, n, t, ms);
    }
    int ReadPort(int d, int pipe, void* b, unsigned long n, unsigned long* t, unsigned long ms) override {
        int ok = inner_.ReadPort(d, pipe, b, n, t, ms);
        // Only a reply that succeeded, on the command pipe, to a register read of the control
        // block is altered: its packetBytesCaptured field is overwritten where it lies in
        // ControlBlock, 4 bytes into the reply buffer.
        if (ok && pipe == port::kCommandPipe && last_.opcode == OpReadRegisters && last_.address == RegControlBlock)
            std::memcpy(static_cast<uint8_t*>(b) + 4 + offsetof(ControlBlock, packetBytesCaptured), &packetBytes_, 4);
        return ok;
    }
    std::string Name() const override { return "lying"; }

private:
    port::PortBackend& inner_;
    uint32_t packetBytes_;
    CommandBlock last_{};
};

}  // namespace

// ---------------------------------------------------------------- command protocol

TEST_F(ProxyFixture, ReplyThatDoesNotEchoTheOpcodeFailsTheCommand) {
    uint32_t value = 0;
    // The corrupted echo affects one reply only: the first read fails, and the same read straight
    // after succeeds.
    emu.CorruptNextEcho();
    EXPECT_FALSE(proxy.ReadRegisters(RegControlBlock, &value, 4));
    EXPECT_TRUE(proxy.ReadRegisters(RegControlBlock, &value, 4));
    // The device information's reply header is no echo: a whole reply is taken as it is.
    DeviceInfo info;
    // Even with a corrupted echo, the device information call returns 1 and fills in the model.
    emu.CorruptNextEcho();
    EXPECT_EQ(proxy.GetDeviceInfo(&info), 1);
    EXPECT_EQ(info.model, kAnalyserModel);
}

// A reply cut short that still echoes the opcode: a register read would copy
// the previous reply's bytes as its own.
TEST_F(ProxyFixture, ShortRepliesFailTheOperation) {
    uint8_t status[16] = {};
    ASSERT_TRUE(proxy.ReadRegisters(RegControlBlock, status, sizeof status));
    // The first argument picks which reply of the command is cut (the loop below names 1 the echo
    // and 2 the final reply); after one cut reply, the next identical read succeeds.
    emu.ShortenReply(1, 4);
    EXPECT_FALSE(proxy.ReadRegisters(RegControlBlock, status, sizeof status));
    EXPECT_TRUE(proxy.ReadRegisters(RegControlBlock, status, sizeof status));
    std::vector<uint8_t> data(64);
    for (unsigned nth : {1u, 2u}) {  // the echo, then the final reply
        emu.ShortenReply(nth, 2);
        EXPECT_FALSE(proxy.WriteMemory(0, RegTriggerTable, 16, data.data())) << nth;
    }
    EXPECT_TRUE(proxy.WriteMemory(0, RegTriggerTable, 16, data.data()));
    // Cut before the configuration version: it would read 0, a loaded one, and
    // the configuration would never be downloaded. Nothing of the cut reply is kept.
    DeviceInfo info;
    emu.ShortenReply(1, 16);
    // A cut device-information reply returns 0 and leaves `info.model` at 0 rather than filling
    // part of the structure.
    EXPECT_EQ(proxy.GetDeviceInfo(&info), 0);
    EXPECT_EQ(info.model, 0u);
    ASSERT_EQ(proxy.GetDeviceInfo(&info), 1);
    EXPECT_EQ(info.model, kAnalyserModel);
}

TEST_F(ProxyFixture, MemoryWritesAreSplitAt64K) {
    std::vector<uint8_t> table(132, 0x5A);
    // The count is in 4-byte words: 33 words are the 132 bytes, which go as one piece, well under
    // the split size.
    ASSERT_TRUE(proxy.WriteMemory(0, RegTriggerTable, 33, table.data()));
    EXPECT_EQ(emu.LastWritePieces(), std::vector<unsigned long>({132}));
    auto stored = emu.TriggerTable();
    EXPECT_TRUE(std::equal(table.begin(), table.end(), stored.begin()));

    // 0x18000 bytes, written as size/4 words, must go as one 0x10000-byte piece and a 0x8000-byte
    // remainder; the bytes read back from payload memory must match them in order.
    std::vector<uint8_t> data(0x18000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + (i >> 8));
    const uint32_t window[4] = {0, uint32_t(data.size() / 8), 0xFFFFF, 1};
    ASSERT_TRUE(proxy.WriteRegisters(0, RegPayloadWindow, window, sizeof window));
    ASSERT_TRUE(proxy.WriteMemory(1, RegPayloadPort, uint32_t(data.size() / 4), data.data()));
    EXPECT_EQ(emu.LastWritePieces(), std::vector<unsigned long>({0x10000, 0x8000}));
    EXPECT_EQ(emu.ReadPayloadMemory(0, data.size()), data);
}

TEST_F(ProxyFixture, ShortMemoryReadIsRepeatedUntilWhole) {
    ASSERT_TRUE(proxy.ConfigureStorage(1 << 14, 1 << 14, 1 << 20, 1 << 20, 0));
    std::vector<uint8_t> data(512);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i ^ 0x33);
    // The window starts at 0x40, the same address ReadPayload asks for below, so the read returns
    // exactly the 512 bytes written.
    const uint32_t window[4] = {0x40, 512 / 8, 0xFFFFF, 1};
    ASSERT_TRUE(proxy.WriteRegisters(0, RegPayloadWindow, window, sizeof window));
    ASSERT_TRUE(proxy.WriteMemory(1, RegPayloadPort, 512 / 4, data.data()));

    std::vector<uint8_t> back(512);
    // The first bulk read is cut short; the proxy must issue exactly one more bulk-in transfer for
    // the rest and still return the whole 512 bytes.
    emu.ShortenNextBulkRead(100);
    unsigned before = emu.TransferCount(port::kBulkInPipe);
    ASSERT_TRUE(proxy.ReadPayload(0x40, 512, back.data()));
    EXPECT_EQ(emu.TransferCount(port::kBulkInPipe) - before, 2u);
    EXPECT_EQ(back, data);
}

TEST_F(ProxyFixture, FailedTransfersFailTheOperation) {
    std::vector<uint8_t> data(64);
    uint32_t value = 0;
    // A register read is two transfers, and failing either one fails the whole read.
    for (unsigned nth : {1u, 2u}) {  // the block, then its reply
        emu.FailTransfer(nth);
        EXPECT_FALSE(proxy.ReadRegisters(RegControlBlock, &value, 4)) << nth;
    }
    // A memory write takes four transfers; failing any one of them must fail the write.
    for (unsigned nth : {1u, 2u, 3u, 4u}) {  // block, echo, data, final reply
        emu.FailTransfer(nth);
        EXPECT_FALSE(proxy.WriteMemory(0, RegTriggerTable, 16, data.data())) << nth;
    }
    // A bad acknowledgement fails one write; the next write, with a good acknowledgement,
    // succeeds.
    emu.CorruptNextAck();
    EXPECT_FALSE(proxy.WriteMemory(0, RegTriggerTable, 16, data.data()));
    EXPECT_TRUE(proxy.WriteMemory(0, RegTriggerTable, 16, data.data()));
}

TEST_F(ProxyFixture, ClearEndsAtTheFirstDoneBitAndGivesUpOnAStuckAnalyser) {
    // The done bit shows on the first poll, so a clear costs five commands, as the count check
    // below spells out.
    emu.SetClearReads(1);
    unsigned before = emu.CommandCount();
    EXPECT_EQ(proxy.ClearMemory(), 1);
    EXPECT_EQ(emu.CommandCount() - before, 5u);  // three writes, one read, the closing write

    // With the done bit effectively never set, ClearMemory gives up and returns 0, and its last
    // register write must put zeros in the clear control register.
    emu.SetClearReads(1u << 30);
    EXPECT_EQ(proxy.ClearMemory(), 0);
    auto writes = emu.RegisterWrites();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().address, RegClearControl);  // the clear is ended, not left running
    EXPECT_EQ(writes.back().data, std::vector<uint8_t>({0, 0, 0, 0}));

    // Command 4 is the poll of the done bit; losing the link there also returns 0.
    emu.DisconnectAtCommand(4);
    EXPECT_EQ(proxy.ClearMemory(), 0);
}

TEST_F(ProxyFixture, ResetStrobeSucceedsWhateverTheReply) {
    // The second transfer, the reply, fails, yet Reset still returns 1; the strobe write with
    // argument 1 must still have gone out.
    emu.FailTransfer(2);
    EXPECT_EQ(proxy.Reset(), 1);
    auto writes = emu.RegisterWrites();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().address, RegResetStrobe);
    EXPECT_EQ(writes.back().argument, 1);
}

TEST_F(ProxyFixture, AStatusReadOfAnUnconfiguredAnalyserDownloadsOnce) {
    orvane::testing::TempDir dir;
    orvane::testing::WriteFile(dir / "device.rvs", orvane::testing::kConfigurationImage);
    proxy.SetConfigurationPath(dir / "device.rvs");
    emu.SetConfigured(false);
    DeviceStatus status;
    // The first status read of an unconfigured analyser returns 0 while it downloads the image at
    // the configured path; the second returns 1 without a second download.
    EXPECT_EQ(proxy.GetStatus(&status), 0);
    EXPECT_TRUE(emu.Configured());
    EXPECT_EQ(emu.ConfigurationVersion(), 0x01020304u);
    EXPECT_EQ(proxy.GetStatus(&status), 1);

    emu.SetConfigured(false);
    // A corrupted acknowledgement fails a configuration download, and a configuration path that
    // does not exist makes DownloadImage return 0.
    emu.CorruptNextAck();
    EXPECT_FALSE(proxy.DownloadConfiguration({1, 2, 3, 4}));
    proxy.SetConfigurationPath("/nonexistent/device.rvs");
    EXPECT_EQ(proxy.DownloadImage(), 0);
}

// ---------------------------------------------------------------- online read side

TEST_F(ProxyFixture, RecordsAreFetched1024AtATimeAndNotYetUntilTheEnd) {
    auto traffic = InTraffic(2500);
    auto expected = traffic.records;
    emu.SetPace(0);
    // The capture keeps running once its traffic is used up, so index 2500 stays "not yet" until
    // FinishCapture.
    emu.SetEndWhenExhausted(false);
    Capture(std::move(traffic));

    PacketRecord r;
    for (uint32_t index : {0u, 1024u, 2048u}) {
        ASSERT_EQ(proxy.GetRecord(index, &r), RecordOk) << index;
        EXPECT_EQ(r.word0, expected[index].word0);
    }
    // Rows 0, 1024 and 2048 each start a block; the last block holds 2500 - 2048 = 452 records.
    EXPECT_EQ(RecordFetches(), std::vector<uint32_t>({1024, 1024, 452}));
    for (uint32_t i = 0; i < 2500; ++i) {  // the rest from the cache, no more fetches
        ASSERT_EQ(proxy.GetRecord(i, &r), RecordOk);
        ASSERT_EQ(r.word0, expected[i].word0) << i;
    }
    EXPECT_EQ(RecordFetches().size(), 3u);
    EXPECT_EQ(proxy.GetRecord(2500, &r), RecordNotYet);
    emu.FinishCapture();
    EXPECT_EQ(proxy.GetRecord(2500, &r), RecordEnd);
    EXPECT_EQ(proxy.GetCount(), 2500u);
}

TEST_F(ProxyFixture, ReadingAheadNeverServesRecordsThatWereNotRead) {
    auto traffic = InTraffic(3000);
    auto expected = traffic.records;
    emu.SetPace(0);
    Capture(std::move(traffic));
    PacketRecord r;
    // The capture has ended, so asking for row 2900 reads all 3000 rows into the cache; every row
    // is then checked against the traffic.
    ASSERT_EQ(proxy.GetRecord(2900, &r), RecordOk);
    EXPECT_EQ(r.word0, expected[2900].word0);
    EXPECT_EQ(proxy.CachedCount(), 3000u);
    for (uint32_t i = 0; i < 3000; ++i) {
        ASSERT_EQ(proxy.GetRecord(i, &r), RecordOk);
        ASSERT_EQ(r.word0, expected[i].word0) << i;
    }
}

TEST_F(ProxyFixture, PayloadJustBeforeTheStartWrapsToTheBufferEnd) {
    // 1 MiB - 5 payload bytes, then a packet that fills the buffer exactly.
    emu::BusTrafficBuilder b(SpeedHigh);
    std::vector<uint8_t> big(65533, 0x11);
    for (int i = 0; i < 16; ++i) b.Data(PidData0, big);
    b.Data(PidData1, std::vector<uint8_t>(9, 0x22));
    std::vector<uint8_t> last = {0xA1, 0xA2, 0xA3};
    b.Data(PidData0, last);
    emu.SetCaptureStart(0, 0x40);
    emu.SetPace(0);
    Capture(b.Take(), 1u << 12, 1u << 20);
    PacketRecord r;
    ASSERT_EQ(proxy.GetRecord(17, &r), RecordOk);
    // The offset is relative to the payload start 0x40: 0x40 + 0xFFFFB masked to 20 bits is 0x3B,
    // so the packet lies in the 5 bytes just before the start.
    EXPECT_EQ(r.PayloadOffset(), 0x100000u - 5);
    std::vector<uint8_t> got(last.size());
    uint16_t crc = 0;
    ASSERT_EQ(proxy.GetPayload(&r, got.data(), uint32_t(got.size()), &crc), int32_t(last.size()));
    EXPECT_EQ(got, last);
}

// A running capture's packet is read to the next 8-byte boundary: the bytes
// after it, not yet written, are never served as the next packet's.
TEST_F(ProxyFixture, APacketReadWhileTheCaptureRunsLeavesTheNextToItsOwnRead) {
    emu::BusTrafficBuilder b(SpeedHigh);
    b.Data(PidData0, std::vector<uint8_t>(9, 0x11));  // 11 bytes with its CRC: read as 16
    const std::vector<uint8_t> next = {0xA1, 0xA2, 0xA3};
    b.Data(PidData1, next);
    // At pace 1, only one record is written when the first packet is read; the 16 bytes read for
    // it include 5 not yet written.
    emu.SetPace(1);
    Capture(b.Take());
    PacketRecord r;
    std::vector<uint8_t> got(9);
    uint16_t crc = 0;
    ASSERT_EQ(proxy.GetRecord(0, &r), RecordOk);
    ASSERT_EQ(proxy.GetPayload(&r, got.data(), uint32_t(got.size()), &crc), 9);
    // At this point the second packet exists only as unwritten memory, so its bytes must come from
    // a read of their own, checked by content and CRC below.
    ASSERT_EQ(emu.RecordsWritten(), 1u);
    ASSERT_EQ(proxy.GetRecord(1, &r), RecordOk);
    ASSERT_EQ(proxy.GetPayload(&r, got.data(), uint32_t(got.size()), &crc), 3);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 3), next);
    EXPECT_EQ(crc, emu::Crc::Crc16(next));
}

TEST_F(ProxyFixture, RecordsAcrossTheEndOfCircularPacketMemory) {
    auto traffic = InTraffic(600);
    auto expected = traffic.records;
    const uint32_t packetBytes = 1u << 14;  // 1024 records
    // Records start 100 slots before the end of the 1024-record ring, and payload starts 16 bytes
    // before the end of the 1 MiB ring, so both wrap partway through the 600 records.
    emu.SetCaptureStart(packetBytes - 16 * 100, 0xFFFF0);  // both wrap during the capture
    emu.SetPace(0);
    Capture(traffic, packetBytes, 1u << 20);
    PacketRecord r;
    uint8_t bytes[64];
    for (uint32_t i = 0; i < 600; ++i) {
        ASSERT_EQ(proxy.GetRecord(i, &r), RecordOk);
        ASSERT_EQ(r.word0, expected[i].word0) << i;
        if (!r.IsData()) continue;
        uint16_t crc = 0;
        // Each data packet in this traffic carries 8 bytes plus a 2-byte CRC, which is why
        // `want[8]` and `want[9]` form the CRC.
        ASSERT_EQ(proxy.GetPayload(&r, bytes, sizeof bytes, &crc), 8) << i;
        const uint8_t* want = traffic.payload.data() + expected[i].PayloadOffset();
        ASSERT_EQ(std::memcmp(bytes, want, 8), 0) << i;
        EXPECT_EQ(crc, uint16_t(want[8] | want[9] << 8));
    }
}

TEST_F(ProxyFixture, ShortPayloadsYieldNothingAndLongOnesAreCut) {
    emu::BusTrafficBuilder b(SpeedHigh);
    b.Data(PidData0, {});                       // length 2: just the CRC
    b.DataWithLength(PidData1, {0x77}, 1);      // no room for a CRC
    b.DataWithLength(PidData1, {}, 0);
    std::vector<uint8_t> data(512);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    b.Data(PidData0, data);
    // A babbling device's: just past the read-ahead, and the longest a record's length gives.
    std::vector<uint8_t> longest(0xFFFF - 2);
    for (size_t i = 0; i < longest.size(); ++i) longest[i] = uint8_t(i * 7 + i / 256);
    // Record 4 is kPayloadAhead + 6 bytes, just past the read-ahead; record 5 is 0xFFFD bytes,
    // 0xFFFF with its CRC, the most a record's length field gives.
    for (uint32_t n : {pardix::kPayloadAhead + 6, uint32_t(longest.size())})
        b.Data(PidData1, std::vector<uint8_t>(longest.begin(), longest.begin() + n));
    emu.SetPace(0);
    Capture(b.Take());
    PacketRecord r;
    uint8_t bytes[17] = {0xEE, 0xEE, 0xEE, 0xEE};
    uint16_t crc = 0x1234;
    ASSERT_EQ(proxy.GetRecord(0, &r), RecordOk);
    // A length-2 packet has only a CRC: no bytes are returned, and the CRC is reset to that of no
    // bytes, 0.
    EXPECT_EQ(proxy.GetPayload(&r, bytes, 4, &crc), 0);
    EXPECT_EQ(crc, 0x0000);  // CRC16 of no bytes
    for (uint32_t i : {1u, 2u}) {
        ASSERT_EQ(proxy.GetRecord(i, &r), RecordOk);
        EXPECT_EQ(proxy.GetPayload(&r, bytes, 4, &crc), 0);
        EXPECT_EQ(bytes[0], 0xEE);
    }
    // Longer than the caller's buffer: cut, and the whole length reported.
    bytes[16] = 0xEE;
    ASSERT_EQ(proxy.GetRecord(3, &r), RecordOk);
    EXPECT_EQ(proxy.GetPayload(&r, bytes, 16, &crc), 512);
    EXPECT_EQ(bytes[15], 15);
    EXPECT_EQ(bytes[16], 0xEE);
    // Read from capture memory, not uploaded: whole, with their CRC, and nothing written past a buffer.
    std::vector<uint8_t> got(longest.size() + 1, 0xEE);
    // The longer packet is asked first, then the shorter, and each must come back whole with its
    // own CRC.
    for (uint32_t i : {5u, 4u}) {
        ASSERT_EQ(proxy.GetRecord(i, &r), RecordOk);
        const uint32_t n = r.PayloadLength();
        ASSERT_EQ(proxy.GetPayload(&r, got.data(), uint32_t(got.size()), &crc), int32_t(n)) << i;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, longest.begin())) << i;
        EXPECT_EQ(crc, emu::Crc::Crc16({longest.data(), n})) << i;
    }
}

// A triggered capture's index is checked end to end.
TEST_F(ProxyFixture, StatusOfACaptureWithoutATrigger) {
    emu.SetPace(0);
    emu.SetTriggerRecord(std::nullopt);
    Capture(InTraffic(300));
    DeviceStatus s;
    ASSERT_EQ(proxy.GetStatus(&s), 1);
    // Without a trigger, the status reports trigger -1 and Complete, with neither Triggered nor
    // Running set.
    EXPECT_EQ(s.trigger, -1);
    EXPECT_EQ(s.packets, 300u);
    EXPECT_EQ(s.flags & (StatusOnline | StatusOnline2 | StatusTriggered | StatusComplete | StatusRunning),
              StatusOnline | StatusOnline2 | StatusComplete);
}

TEST_F(ProxyFixture, CapturedCountBeyondTheStorageIsClamped) {
    // 0xFFFFFFF0 bytes would be 0x0FFFFFFF records, far more than the 1 << 14-byte ring's 1024.
    LyingStatus lying(emu, 0xFFFFFFF0);
    CDeviceProxy liar(&lying);
    ASSERT_TRUE(liar.ConfigureStorage(1u << 14, 1u << 14, 1u << 20, 1u << 20, 0));
    emu.SetPace(0);
    emu.SetTraffic(InTraffic(2000));
    ASSERT_TRUE(liar.StartCapture());
    EXPECT_EQ(liar.GetCount(), 1024u);
    PacketRecord r;
    EXPECT_EQ(liar.GetRecord(1023, &r), RecordOk);
    EXPECT_EQ(liar.GetRecord(1024, &r), RecordEnd);
    // This index is below the claimed count but past the storage, so it ends like index 1024.
    EXPECT_EQ(liar.GetRecord(0x0FFFFFFE, &r), RecordEnd);
}

TEST_F(ProxyFixture, AFailedFetchLeavesTheCacheAndALaterReadRecovers) {
    auto traffic = InTraffic(1500);
    auto expected = traffic.records;
    emu.SetPace(0);
    Capture(std::move(traffic));
    PacketRecord r;
    emu.DisconnectAtCommand(2);  // the status read passes, the second record window write fails
    // The failed fetch returns RecordEnd and caches no rows; after Reconnect, a later read fetches
    // again and serves row 1100.
    EXPECT_EQ(proxy.GetRecord(0, &r), RecordEnd);
    EXPECT_EQ(proxy.CachedCount(), 0u) << "an ended capture is served once all of it is read";
    emu.Reconnect();
    ASSERT_EQ(proxy.GetRecord(1100, &r), RecordOk);
    EXPECT_EQ(r.word0, expected[1100].word0);
}

TEST_F(ProxyFixture, StorageThatCannotBeACircularBufferIsRefused) {
    // Each refused layout breaks a ring rule: zero size, 3000 and 1000 are not powers of two, and
    // a pre-trigger share larger than the 1 << 14-byte ring is refused.
    EXPECT_EQ(proxy.ConfigureStorage(0, 0, 0, 1 << 20, 0), 0);
    EXPECT_EQ(proxy.ConfigureStorage(3000, 3000, 0, 1 << 20, 0), 0);
    EXPECT_EQ(proxy.ConfigureStorage(0, 1 << 14, 0, 1000, 0), 0);
    EXPECT_EQ(proxy.ConfigureStorage(1 << 15, 1 << 14, 0, 1 << 20, 0), 0);
    EXPECT_EQ(proxy.ConfigureStorage(1 << 13, 1 << 14, 1 << 19, 1 << 20, 0), 1);
    ASSERT_TRUE(proxy.StartCapture());
    // A 1 << 14-byte packet ring of 16-byte records holds 1024 records.
    EXPECT_EQ(proxy.RecordCapacity(), 1024u);
}

TEST_F(ProxyFixture, ANewCaptureNeverServesTheLastOnesRecords) {
    emu.SetPace(0);
    Capture(InTraffic(90));
    PacketRecord r;
    ASSERT_EQ(proxy.GetRecord(80, &r), RecordOk);
    // The new capture has no traffic and does not end, so row 0 must be "not yet", never row 0 of
    // the previous capture.
    emu.SetEndWhenExhausted(false);
    emu.SetTraffic(emu::BusCapture{});
    ASSERT_TRUE(proxy.StartCapture());
    EXPECT_EQ(proxy.GetRecord(0, &r), RecordNotYet);
}

// Two readers on threads of their own held while they read the array, one a
// row and one a span: a discard waits for both, each in a slot of its own.
TEST_F(ProxyFixture, ADiscardWaitsForEachReaderStillInTheArray) {
    emu.SetPace(0);
    Capture(InTraffic(90));
    PacketRecord asked, served{};
    ASSERT_EQ(proxy.GetRecord(80, &asked), RecordOk);
    const uint32_t cached = proxy.CachedCount();
    constexpr auto kBound = std::chrono::seconds(10);  // ends only a fault's hang
    std::counting_semaphore<> held(0), go(0), retiring(0);
    std::atomic<size_t> waitedFor{0};
    // The first hook runs with the reader inside the array: it signals `held`, then blocks until
    // `go`. The second reports how many readers the discard is waiting for.
    proxy.SetReaderHooks([&] { held.release(); go.try_acquire_for(kBound); },
                         [&](size_t readers) { waitedFor = readers; retiring.release(); });
    uint32_t spanned = 0;
    std::atomic<bool> discarded{false};
    std::thread rowReader([&] { EXPECT_EQ(proxy.GetRecord(80, &served), RecordOk); });
    std::thread spanReader([&] { proxy.PeekRecords(0, &spanned); });
    // Both readers are inside the array before the discard starts, so the discard has to count
    // two.
    EXPECT_TRUE(held.try_acquire_for(kBound) && held.try_acquire_for(kBound));
    std::thread discarder([&] { discarded = proxy.DiscardCapture() == 1; });
    EXPECT_TRUE(retiring.try_acquire_for(kBound));
    EXPECT_EQ(waitedFor.load(), 2u) << "readers the discard waits for";
    EXPECT_FALSE(discarded) << "the array let go while readers were in it";
    // Only after both readers are released can the discard finish; the row reader's record and the
    // span reader's count must be what they were before the discard.
    go.release(2);
    for (std::thread* t : {&rowReader, &spanReader, &discarder}) t->join();
    EXPECT_TRUE(discarded);
    EXPECT_EQ(served.word0, asked.word0);
    EXPECT_EQ(spanned, cached);
}
