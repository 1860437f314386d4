// A capture read from an analyser that hangs now and then over a flaky link:
// every 60th transfer waits out its time-out inside the port call, the device
// library holding whatever lock it holds then, and fails. The capture ended
// whole in the analyser and none of its records were read yet: the emulated
// disk's 4 MiB READ ("large-read") with its payload uploaded, or the disk's
// session without that READ, whose payload was never uploaded (as an upload
// that a failed transfer cut short at once leaves it), so every data row's
// payload is read from capture memory. One thread reads it to its end (every
// record, every data row's payload), or a save writes it, while another thread
// reads a row and its payload every few milliseconds, as a window showing them
// does. The time-out (and the pause before a retry with it) is 1 s scaled down.
// Reported, as means per run: the pass's or the save's time; the other
// thread's worst wait for one read (the worst of all runs, and the median
// run's), its reads that waited more than one and a half time-outs and those
// told "not read"; and where the time went: the transfers each thread made and
// the failed ones it waited out, the status, record and payload reads it
// asked, and its retry pauses.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AnalyserProtocol.h"
#include "BenchAnalyser.h"
#include "BenchFolder.h"
#include "CDeviceProxy.h"
#include "EmulatedAnalyser.h"
#include "SessionBuilder.h"

using namespace orvane;

namespace {

using bench::Clock;
using bench::MsSince;
using std::chrono::milliseconds;

constexpr unsigned kFailEvery = 60;
// The other thread's gap between reads, a window repainting.
constexpr milliseconds kWindowGap{5};

// Which of the benchmark's threads made a transfer; the device library's own
// (the upload) is Library.
enum Role { Library, Pass, Window, Saver, kRoles };
thread_local Role role = Library;
constexpr const char* kRoleNames[kRoles] = {"library", "pass", "window", "save"};

// The analyser behind a link that, once hung, waits out every 60th
// transfer's time-out and fails it (the emulator fails it, as a real transfer
// that timed out leaves the exchange). It counts what each thread asked.
class HungLink : public port::PortBackend {
public:
    struct Counts {
        std::array<std::atomic<unsigned>, kRoles> transfers{}, failed{}, status{}, records{}, payload{}, pauses{};
    };

    explicit HungLink(emu::EmulatedAnalyser& analyser) : analyser_(analyser) {}
    int InitializeInterface(const port::InterfaceGuid* g) override { return analyser_.InitializeInterface(g); }
    int WritePort(int d, int p, const void* b, unsigned long n, unsigned long* t, unsigned long ms) override {
        if (p == port::kCommandPipe && b && n >= sizeof(pardix::CommandBlock)) Note(b);
        return Transfer([&] { return analyser_.WritePort(d, p, b, n, t, ms); });
    }
    int ReadPort(int d, int p, void* b, unsigned long n, unsigned long* t, unsigned long ms) override {
        return Transfer([&] { return analyser_.ReadPort(d, p, b, n, t, ms); });
    }
    std::string Name() const override { return "hung link"; }

    // From now on; the first transfer to fail is the (every - phase)th.
    void Hang(milliseconds timeout, unsigned phase) {
        timeout_ = timeout;
        transfers_ = phase % kFailEvery;
        hung_ = true;
    }
    Counts counts;

private:
    void Note(const void* block) {
        pardix::CommandBlock c;
        std::memcpy(&c, block, sizeof c);
        if (c.opcode == pardix::OpReadRegisters && c.address == pardix::RegControlBlock) ++counts.status[role];
        if (c.opcode == pardix::OpWriteRegisters && c.address == pardix::RegRecordWindow) ++counts.records[role];
        if (c.opcode == pardix::OpWriteRegisters && c.address == pardix::RegPayloadWindow) ++counts.payload[role];
    }
    template <typename Forward>
    int Transfer(Forward forward) {
        if (!hung_) return forward();
        ++counts.transfers[role];
        if (++transfers_ % kFailEvery == 0) {
            ++counts.failed[role];
            std::this_thread::sleep_for(timeout_);
            std::lock_guard guard(mutex_);
            analyser_.FailTransfer(1);
            return forward();
        }
        std::lock_guard guard(mutex_);
        return forward();
    }

    emu::EmulatedAnalyser& analyser_;
    std::atomic<bool> hung_{false};
    milliseconds timeout_{0};
    std::atomic<unsigned> transfers_{0};
    std::mutex mutex_;
};

// The emulated disk's session as the emulated port makes it: with its 4 MiB
// READ (27 K records, 8.6 K data packets), or without (1.7 K records, 346).
const emu::BusCapture& DiskSession(bool largeRead) {
    auto build = [](uint32_t largeReadBytes) {
        emu::SessionBuilder::Options options;
        options.kind = emu::SessionBuilder::Kind::Disk;
        options.speed = SpeedHigh;
        options.operations = 64;
        options.largeReadBytes = largeReadBytes;
        return emu::SessionBuilder(options).Build();
    };
    static const emu::BusCapture large = build(4 * 1024 * 1024), small = build(0);
    return largeRead ? large : small;
}

// The session captured whole into 64 K records and 16 MiB of payload, none of
// its records read, its payload uploaded or not (as an upload a failed
// transfer cut short at once leaves it); then the link hangs.
struct Rig {
    emu::EmulatedAnalyser analyser;
    HungLink link{analyser};
    pardix::CDeviceProxy source{&link};
    uint32_t rows = 0;

    bool Capture(milliseconds timeout, unsigned phase, bool uploaded) {
        analyser.SetTraffic(DiskSession(uploaded));
        if (!source.ConfigureStorage(1u << 20, 1u << 20, 16u << 20, 16u << 20, 0) || !source.StartCapture())
            return false;
        DeviceStatus status{};
        for (int polls = 0; polls < 1000 && !(status.flags & StatusComplete); ++polls)
            if (source.GetStatus(&status) != 1) return false;
        if (!(status.flags & StatusComplete)) return false;
        if (uploaded) {
            if (source.BeginUpload() != 1) return false;
            for (int i = 0; i < 10000 && (source.UploadStateNow() != pardix::UploadIdle || source.UploadProgress() < 100); ++i)
                std::this_thread::sleep_for(milliseconds(1));
            if (source.UploadProgress() < 100) return false;
        }
        rows = status.packets;
        // The pause before a retry scaled as the time-out is, from 25 ms to a 1 s time-out.
        source.SetRetryPause(std::max(milliseconds(1), pardix::CDeviceProxy::kRetryPause * timeout.count() / 1000));
        // Counted, then waited as the library waits them.
        source.SetRetryWait([this](milliseconds pause) {
            ++link.counts.pauses[role];
            std::this_thread::sleep_for(pause);
        });
        link.Hang(timeout, phase);
        return true;
    }
};

// Reads a row spread over the capture and its payload every few
// milliseconds until stopped; notes its worst wait for one read.
struct WindowReader {
    explicit WindowReader(milliseconds timeout) : slowMs(1.5 * double(timeout.count())) {}
    const double slowMs;  // a read this long waited out more than one time-out
    std::atomic<bool> stop{false};
    double worstRecordMs = 0, worstPayloadMs = 0;
    unsigned reads = 0, notRead = 0, slow = 0;
    double WorstMs() const { return std::max(worstRecordMs, worstPayloadMs); }
    std::thread thread;

    void Start(pardix::CDeviceProxy& source, uint32_t rows) {
        thread = std::thread([this, &source, rows] {
            role = Window;
            std::vector<uint8_t> bytes(1024);
            PacketRecord r;
            uint16_t crc = 0;
            for (uint32_t k = 0; !stop.load(); ++k) {
                std::this_thread::sleep_for(kWindowGap);
                const uint32_t index = uint32_t((uint64_t(k) * 7919) % rows);
                auto start = Clock::now();
                const int32_t got = source.GetRecord(index, &r);
                Note(MsSince(start), &worstRecordMs);
                if (got != RecordOk || !r.IsData()) continue;
                start = Clock::now();
                const int32_t n = source.GetPayload(&r, bytes.data(), uint32_t(bytes.size()), &crc);
                Note(MsSince(start), &worstPayloadMs);
                notRead += n == kPayloadNotRead;
            }
        });
    }
    void Stop() {
        stop = true;
        thread.join();
    }

private:
    void Note(double ms, double* worst) {
        *worst = std::max(*worst, ms);
        ++reads;
        slow += ms > slowMs;
    }
};

// What the runs of one benchmark add up to, reported as means per run.
struct Totals {
    double ms = 0, worstMs = 0, worstRecordMs = 0, worstPayloadMs = 0;
    double windowReads = 0, windowNotRead = 0, windowSlow = 0;
    std::vector<double> worsts;  // each run's
    std::array<double, kRoles> transfers{}, failed{}, status{}, records{}, payload{}, pauses{};
    int runs = 0;

    void Add(double runMs, const WindowReader& window, const HungLink::Counts& c) {
        ++runs;
        ms += runMs;
        worstMs = std::max(worstMs, window.WorstMs());
        worsts.push_back(window.WorstMs());
        worstRecordMs = std::max(worstRecordMs, window.worstRecordMs);
        worstPayloadMs = std::max(worstPayloadMs, window.worstPayloadMs);
        windowReads += window.reads;
        windowNotRead += window.notRead;
        windowSlow += window.slow;
        for (int r = 0; r < kRoles; ++r) {
            transfers[r] += c.transfers[r];
            failed[r] += c.failed[r];
            status[r] += c.status[r];
            records[r] += c.records[r];
            payload[r] += c.payload[r];
            pauses[r] += c.pauses[r];
        }
    }
    void Report(benchmark::State& state, const char* what, milliseconds timeout) {
        if (runs == 0) return;
        // The median run's worst: a machine that is busy elsewhere stalls a thread now and then.
        std::sort(worsts.begin(), worsts.end());
        const double median = (worsts[(worsts.size() - 1) / 2] + worsts[worsts.size() / 2]) / 2;
        auto& counters = state.counters;
        counters[std::string(what) + "_ms"] = ms / runs;
        counters["timeout_ms"] = double(timeout.count());
        counters["window_worst_ms"] = worstMs;
        counters["window_worst_median_ms"] = median;
        counters["window_worst_timeouts"] = worstMs / double(timeout.count());
        counters["window_worst_record_ms"] = worstRecordMs;
        counters["window_worst_payload_ms"] = worstPayloadMs;
        counters["window_reads"] = windowReads / runs;
        counters["window_not_read"] = windowNotRead / runs;
        counters["window_slow_reads"] = windowSlow / runs;
        for (int r = 0; r < kRoles; ++r) {
            if (transfers[r] == 0 && pauses[r] == 0) continue;
            const std::string name = kRoleNames[r];
            counters[name + "_transfers"] = transfers[r] / runs;
            counters[name + "_failed"] = failed[r] / runs;
            counters[name + "_status_reads"] = status[r] / runs;
            counters[name + "_record_reads"] = records[r] / runs;
            counters[name + "_payload_reads"] = payload[r] / runs;
            counters[name + "_pauses"] = pauses[r] / runs;
        }
    }
};

// Each run hangs the link at another phase of its failures, spread evenly
// over them, the same phases in every version.
unsigned Phase(const benchmark::State& state, int run) {
    return unsigned(uint64_t(run) * kFailEvery / std::max<uint64_t>(state.max_iterations, 1));
}

// Runs `work`, timed as the thread `as`, once per run on a fresh rig while
// the window reads beside it; `work` answers why the run failed, or nullptr.
template <typename Work>
void RunBesideWindow(benchmark::State& state, Totals& totals, bool uploaded, Role as, Work work) {
    const milliseconds timeout(state.range(0));
    for (auto _ : state) {
        Rig rig;
        if (!rig.Capture(timeout, Phase(state, totals.runs), uploaded)) {
            state.SkipWithError("the capture did not end");
            break;
        }
        WindowReader window(timeout);
        role = as;
        const auto start = Clock::now();
        window.Start(rig.source, rig.rows);
        const char* failed = work(rig);
        const double ms = MsSince(start);
        role = Library;
        window.Stop();
        state.SetIterationTime(ms / 1e3);
        totals.Add(ms, window, rig.link.counts);
        if (failed) {
            state.SkipWithError(failed);
            break;
        }
    }
}

// The reader's pass: every record to the end of the capture, and the payload
// of every data row; from the store once uploaded, else from capture memory.
void BM_PassOverHungLink(benchmark::State& state) {
    Totals totals;
    double rows = 0, notRead = 0;
    RunBesideWindow(state, totals, state.range(1) != 0, Pass, [&](Rig& rig) -> const char* {
        std::vector<uint8_t> bytes(1024);
        PacketRecord r;
        uint16_t crc = 0;
        uint32_t i = 0;
        for (; rig.source.GetRecord(i, &r) == RecordOk; ++i)
            if (r.IsData()) notRead += rig.source.GetPayload(&r, bytes.data(), uint32_t(bytes.size()), &crc) == kPayloadNotRead;
        rows += i;
        return i == rig.rows ? nullptr : "the pass did not read every row";
    });
    totals.Report(state, "pass", milliseconds(state.range(0)));
    state.counters["rows"] = rows / std::max(totals.runs, 1);
    state.counters["pass_not_read"] = notRead / std::max(totals.runs, 1);
}

// The save as the window asks it: the rest of the payload fetched (nothing
// here: the upload ended whole), then the files written with a progress,
// which lets the data-source lock go between its windows.
void BM_SaveOverHungLink(benchmark::State& state) {
    Totals totals;
    bench::BenchFolder folder;
    RunBesideWindow(state, totals, true, Saver, [&](Rig& rig) -> const char* {
        SaveProgress progress;
        const bool fetching = rig.source.FetchRest() == 1;
        rig.source.SetSaveProgress(&progress);
        const int32_t saved = rig.source.OpenOrSave((folder.path / "s.ph").c_str(), (folder.path / "s.data").c_str(), 1);
        rig.source.SetSaveProgress(nullptr);
        return fetching || saved != 1 ? "the save did not write the capture at once" : nullptr;
    });
    totals.Report(state, "save", milliseconds(state.range(0)));
}

}  // namespace

// A 1 s time-out scaled to 50 ms. Uploaded, a pass or a save costs a few
// failed transfers, a tenth of one more telling them apart, so each runs at
// every phase; not, some forty, at three.
BENCHMARK(BM_PassOverHungLink)
    ->ArgNames({"timeout_ms", "uploaded"})->Args({50, 1})->Iterations(60)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassOverHungLink)
    ->ArgNames({"timeout_ms", "uploaded"})->Args({50, 0})->Iterations(3)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveOverHungLink)->ArgName("timeout_ms")->Arg(50)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
