// The main frame: command ids and their shortcuts, the toolbar, command states
// through a capture, view plug-in panes, the layout, the demo menu and drops.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QSettings>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "CCommandBarsManager.h"
#include "CDecodeFactory.h"
#include "CDetailGroup.h"
#include "CDevice.h"
#include "CEventPublisher.h"
#include "CPanelDetail.h"
#include "CPanelDevice.h"
#include "CMainFrame.h"
#include "CProgressDlg.h"
#include "CQuitSignals.h"
#include "CRecordSheet.h"
#include "CPacketListModel.h"
#include "CUsbListCtrl.h"
#include "CaptureSource.h"
#include "CListHeader.h"
#include "EmulatedAnalyser.h"
#include "GuiTestSupport.h"
#include "ItemSummary.h"
#include "NullDevice.h"
#include "SessionBuilder.h"
#include "SettingStore.h"
#include "SetupXml.h"
#include "StandardCommands.h"
#include "WindowLayout.h"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::app::test;

namespace {

// The bound on every wait in these tests: 60000 ms. A wait that has not ended by then fails its
// assertion, so a broken window stops the test instead of hanging it.
constexpr int kBoundMs = 60000;

// The folder of the fixture plug-in libraries, taken from a define given at build time.
// WithPlugins also uses it as the view folder, so the fixture panes are the plug-ins the frame
// finds.
std::string FixtureFolder() { return ORVANE_GUI_FIXTURES; }

// Create calls so far of the fixture library `name` (loaded by the view factory).
int Creates(const char* name) {
    // For example, "a_chart" becomes "<fixture folder>/a_chart.so", the path the view factory
    // loaded it from.
    const std::string path = FixtureFolder() + "/" + name + ".so";
    // RTLD_NOLOAD returns a handle only if the library is already in the process and never loads
    // it. Counting therefore never loads a library that the frame did not load.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // Not loaded means the factory never opened it, so no window of it was made yet.
    if (!module) return 0;
    // A library without the exported counter gives -1, so a count that is expected to match fails
    // visibly instead of reading as zero.
    auto creates = reinterpret_cast<int (*)()>(::dlsym(module, "GuiFixtureCreates"));
    const int count = creates ? creates() : -1;
    ::dlclose(module);
    return count;
}

// The default demo folder does not exist, so the demo menu stays empty unless a test passes a real
// folder.
CMainFrame::Options WithPlugins(std::string demo = "/nonexistent") {
    CMainFrame::Options options;
    options.viewFolder = FixtureFolder();
    options.demoFolder = std::move(demo);
    return options;
}

// Separators become 0, so the expected toolbar list can hold the separators in their places.
QList<int> ToolbarIds(const QToolBar& bar) {
    QList<int> ids;
    for (QAction* action : bar.actions()) ids.append(action->isSeparator() ? 0 : CCommandRegistry::IdOf(action));
    return ids;
}

template <class Device = pardix::CDevice>
Device* EmulatedDevice(emu::EmulatedAnalyser& emu, int operations) {
    // The traffic is built before the device is made over the emulator. The operation count sets
    // how much traffic there is: 20 for quick captures, 400 or 40 where a test needs more rows.
    emu::SessionBuilder::Options session;
    session.operations = operations;
    // SetTraffic takes the built session, so every capture on this emulator replays the same
    // traffic.
    emu.SetTraffic(emu::SessionBuilder(session).Build());
    // Released by the worker at shut-down.
    return new Device(&emu, "orvane-frame-test-" + std::to_string(::getpid()));
}

// The device's data source, passed through. While `hold` is set, a save that
// has written the capture files under their temporary names waits there until
// it is asked to give up (at most kBoundMs): a test acts while it writes.
class SaveGate final : public IDataSource {
public:
    // The gate does not own the source it wraps, so that source must outlive the gate.
    explicit SaveGate(IDataSource& source) : in_(source) {}

    // True once a held save waits.
    bool WaitParked() {
        // A unique_lock, not a lock_guard, because the condition variable's wait unlocks and
        // relocks it.
        std::unique_lock lock(mutex_);
        // The predicate form rechecks parked_ after every wake-up. It returns true once a save has
        // parked and false if kBoundMs passes first.
        return parkedChanged_.wait_for(lock, std::chrono::milliseconds(kBoundMs), [&] { return parked_; });
    }
    // Atomic because the test thread sets it while the save's thread reads it.
    std::atomic<bool> hold{false};

    // The save runs first, so by the time the gate parks, the inner save has already written the
    // capture files under their temporary names.
    int32_t OpenOrSave(const char* packetPath, const char* dataPath, int32_t save) override {
        const int32_t done = in_.OpenOrSave(packetPath, dataPath, save);
        // The gate parks only for a save (save == 1), only while hold is set and only after a
        // progress was given. Without a progress there is no cancel flag to watch, so the call
        // returns at once.
        if (save == 1 && hold && progress_) {
            {
                // parked_ is set under the mutex so WaitParked's predicate reads it in step. The
                // notify follows once the lock is released.
                std::lock_guard lock(mutex_);
                parked_ = true;
            }
            parkedChanged_.notify_all();
            // The cancel comes with no notice: it is looked at until it is set.
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
            // Polled every millisecond until the cancel flag is set or kBoundMs has passed. Either
            // way the inner save's own result is returned unchanged.
            while (!progress_->cancel && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done;
    }
    // Kept for the cancel polling, and passed on so the inner save reports its progress to the
    // same object.
    void SetSaveProgress(SaveProgress* progress) override {
        progress_ = progress;
        in_.SetSaveProgress(progress);
    }

    // This member and every one through MissingPayload pass the call to the wrapped source
    // unchanged. Only OpenOrSave, SetSaveProgress and GetDataSource add anything.
    uint32_t GetCount() override { return in_.GetCount(); }
    int32_t GetRecord(uint32_t index, PacketRecord* out) override { return in_.GetRecord(index, out); }
    int32_t GetPayload(const PacketRecord* r, uint8_t* dst, uint32_t capacity, uint16_t* crc) override {
        return in_.GetPayload(r, dst, capacity, crc);
    }
    int32_t Release() override { return in_.Release(); }
    int32_t GetDeviceInfo(DeviceInfo* out) override { return in_.GetDeviceInfo(out); }
    int32_t GetStatus(DeviceStatus* out) override { return in_.GetStatus(out); }
    int32_t DownloadImage() override { return in_.DownloadImage(); }
    int32_t Reset() override { return in_.Reset(); }
    int32_t ResetFilter() override { return in_.ResetFilter(); }
    int32_t WriteFilterHeld() override { return in_.WriteFilterHeld(); }
    int32_t WriteFilter() override { return in_.WriteFilter(); }
    int32_t SetAdvancedFilter(int32_t enable) override { return in_.SetAdvancedFilter(enable); }
    int32_t SetFilterFlags(uint32_t flags) override { return in_.SetFilterFlags(flags); }
    int32_t SetDropMode(int32_t drop) override { return in_.SetDropMode(drop); }
    int32_t SetCondition(uint32_t address, uint32_t id, uint32_t up, uint32_t down) override {
        return in_.SetCondition(address, id, up, down);
    }
    int32_t ConfigureStorage(uint32_t prePacket, uint32_t packet, uint32_t prePayload, uint32_t payload,
                             uint32_t buffer) override {
        return in_.ConfigureStorage(prePacket, packet, prePayload, payload, buffer);
    }
    int32_t HoldCapture() override { return in_.HoldCapture(); }
    int32_t StartCapture() override { return in_.StartCapture(); }
    int32_t SetRunning(int32_t run) override { return in_.SetRunning(run); }
    int32_t ResetTrigger() override { return in_.ResetTrigger(); }
    int32_t SetTriggerStep(uint32_t index, uint32_t address, uint32_t endpoint, uint32_t pidMask,
                           const char* data) override {
        return in_.SetTriggerStep(index, address, endpoint, pidMask, data);
    }
    int32_t ArmTrigger() override { return in_.ArmTrigger(); }
    int32_t Reserved() override { return in_.Reserved(); }
    // Returns the gate itself, so a caller that asks the gate for its data source still goes
    // through the gate.
    IDataSource* GetDataSource() override { return this; }
    int32_t BeginUpload() override { return in_.BeginUpload(); }
    int32_t EndUpload() override { return in_.EndUpload(); }
    int32_t ClearMemory() override { return in_.ClearMemory(); }
    const PacketRecord* PeekRecords(uint32_t index, uint32_t* count) override { return in_.PeekRecords(index, count); }
    int32_t LastFileError(const char** path) override { return in_.LastFileError(path); }
    int32_t MissingPayload(uint32_t* first, uint32_t* count) override { return in_.MissingPayload(first, count); }

private:
    // Held by reference: the gate keeps nothing of its own besides the progress pointer and the
    // park flag.
    IDataSource& in_;
    // Null until the first SetSaveProgress. While it is null, OpenOrSave never parks.
    SaveProgress* progress_ = nullptr;
    std::mutex mutex_;
    std::condition_variable parkedChanged_;
    // Never reset. Once a save has parked, every later WaitParked returns true at once.
    bool parked_ = false;
};

// An emulated analyser whose saves go through a SaveGate.
struct GatedDevice final : pardix::CDevice {
    using CDevice::CDevice;
    // Every data source request of the device is answered with the gate, so each save goes through
    // it.
    IDataSource* GetDataSource() override { return &gate; }
    // Built from Source(), the base device's own source. Members are initialised after the base
    // class, so that source exists by then.
    SaveGate gate{Source()};
};

// Captures on the emulated analyser until the parse has finished.
void Capture(CMainFrame& frame) {
    // UpdateStatus runs on every poll before CanStart is asked, so the readiness that is checked
    // comes from a fresh status.
    ASSERT_TRUE(QTest::qWaitFor([&] { frame.UpdateStatus(); return frame.Worker().CanStart(); }, kBoundMs));
    // A setup is set before the start. With an empty setup, the start opens the record settings
    // sheet first, as the first-capture test shows.
    frame.Document().SetSetup(SetupXml().Text());
    // An ASSERT in a void helper returns only from the helper. Callers wrap Capture in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(frame.Worker().StartRecord(), CCaptureWorker::StartResult::Started);
    // First the parse: the worker is idle with data.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.Worker().IsIdle() && frame.Worker().DataAvailable(); }, kBoundMs));
    // Then the upload. The two are separate waits because a capture has data before its upload has
    // ended, and until then a save shows its progress.
    ASSERT_TRUE(QTest::qWaitFor([&] { return UploadDone(frame.Device()); }, kBoundMs));
}

// A window that has captured on an emulated analyser, for saves of it.
class MainFrameSave : public ::testing::Test {
protected:
    // Each test of this fixture starts from a finished capture. A failed capture ends the setup,
    // and the test body does not run.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Capture(frame)); }

    // Declared first, so members are built in this order: the settings are cleared before the
    // frame is built and reads them. The comma expression yields true only to give the call a
    // place to run.
    bool cleared = (ClearProgramSettings(), true);
    // Made before the frame, so the frame's dialogs and message boxes go to the script from the
    // start.
    ScriptedPrompt prompt;
    // Declared before the device and the frame, so the emulator is destroyed after both.
    emu::EmulatedAnalyser emu;
    // The gated variant is made over the emulator's 20-operation traffic, so the fixture's saves
    // pass through SaveGate.
    GatedDevice* device = EmulatedDevice<GatedDevice>(emu, 20);  // the frame's, released with it
    // The device is handed to the frame through the designated initialiser; the demo folder does
    // not exist.
    CMainFrame frame{CMainFrame::Options{.device = device, .demoFolder = "/nonexistent"}};
};

// The bookmark rows of the summary plug-in's report, in its order.
QStringList SummaryMarks(CMainFrame& frame) {
    // Rows of the group titled "标签" only, in the report's own order, so two lists compare order as
    // well as content.
    QStringList rows;
    // Pane 4005 carries the summary plug-in, the one listed second in the view menu test. The
    // report is the first QTreeWidget inside it.
    auto* report = frame.Pane(4005) ? frame.Pane(4005)->findChild<QTreeWidget*>() : nullptr;
    // A sentinel row when the report is missing. An absent pane then never matches an expected
    // empty list.
    if (!report) return {QStringLiteral("no summary")};
    for (int i = 0; i < report->topLevelItemCount(); ++i) {
        QTreeWidgetItem* group = report->topLevelItem(i);
        // Every other group of the report is skipped.
        if (group->text(0) != QString::fromUtf8("标签")) continue;
        for (int j = 0; j < group->childCount(); ++j) rows.append(group->child(j)->text(0));
    }
    return rows;
}

// The document's marks as the summary writes them.
QStringList DocumentMarks(COrvaneDoc& doc) {
    // Builds the text the summary shows for each mark: "name:comment(packet)", with an empty name
    // replaced by "Bookmark". For example, {5, "", "gone"} gives "Bookmark:gone(5)".
    QStringList rows;
    for (int32_t i = 0; i < doc.Bookmarks().GetCount(); ++i) {
        Mark m;
        doc.Bookmarks().GetAt(i, &m);
        // std::to_string writes the packet number as plain decimal, as in "saved:kept(3)".
        rows.append(QString::fromStdString((m.name.empty() ? "Bookmark" : m.name) + ":" + m.comment + "(" +
                                           std::to_string(m.packet) + ")"));
    }
    return rows;
}

}  // namespace

// Checks the command ids, their shortcuts, the toolbar's order and the list's commands as the
// registry serves them.
TEST(MainFrameCommands, IdsShortcutsAndToolbarOrder) {
    ClearProgramSettings();
    // No device and no demo folder: the frame's commands and bars exist without any capture.
    CMainFrame frame(CMainFrame::Options{.demoFolder = "/nonexistent"});
    CCommandRegistry& commands = frame.Commands();
    // Each row holds an id and its shortcuts in order. An empty list means the command has no key.
    const struct {
        int id;
        std::vector<QKeySequence> keys;
    } rows[] = {
        {57600, {QKeySequence("Ctrl+N")}},
        {57601, {QKeySequence("Ctrl+O")}},
        {57603, {QKeySequence("Ctrl+S")}},
        {57607, {QKeySequence("Ctrl+P")}},
        {32846, {QKeySequence("Ctrl+F")}},
        {32780, {QKeySequence("F5")}},
        {32781, {QKeySequence("F7")}},
        {57680, {QKeySequence("F6")}},
        {57681, {QKeySequence("Shift+F6")}},
        {57634, {QKeySequence("Ctrl+C"), QKeySequence("Ctrl+Ins")}},
        {57635, {QKeySequence("Ctrl+X"), QKeySequence("Shift+Del")}},
        {57637, {QKeySequence("Ctrl+V"), QKeySequence("Shift+Ins")}},
        {57643, {QKeySequence("Ctrl+Z"), QKeySequence("Alt+Backspace")}},
        {32852, {}},
        {35001, {}},
    };
    // For each row: the action exists, IdOf maps it back to the same id, and its shortcuts match
    // the row's list in order.
    for (const auto& row : rows) {
        QAction* action = commands.Action(row.id);
        ASSERT_NE(action, nullptr) << row.id;
        EXPECT_EQ(CCommandRegistry::IdOf(action), row.id);
        EXPECT_EQ(action->shortcuts(), QList<QKeySequence>(row.keys.begin(), row.keys.end())) << row.id;
    }
    // No two commands share a key.
    std::set<QString> keys;
    // Every shortcut of every command is inserted into a set. A duplicate key makes insert's
    // second member false and fails the check.
    for (int id : commands.Ids())
        for (const QKeySequence& key : commands.Action(id)->shortcuts())
            EXPECT_TRUE(keys.insert(key.toString()).second) << key.toString().toStdString();

    // The Standard toolbar's ids left to right, with 0 at each separator as ToolbarIds writes
    // them.
    const QList<int> expected = {57600, 57601, 57603, 0, 32780, 32781, 0, 32784, 32785, 0, 32788, 32789,
                                 32790, 0, 32852, 32854, 32855, 32856, 32857, 32851, 0, 32846, 32848, 32849,
                                 0, 32782, 32850, 32834};
    // ToolbarIds turns the bar into that form so the two lists compare directly.
    EXPECT_EQ(ToolbarIds(*frame.StandardBar()), expected);
    EXPECT_EQ(frame.StandardBar()->objectName(), "Standard");
    // The dock panes' object names are "Pane" followed by their id.
    EXPECT_EQ(frame.Pane(4000)->objectName(), "Pane4000");
    EXPECT_EQ(frame.Pane(4002)->objectName(), "Pane4002");

    // The list serves its commands through the registry: no row, no mark to add.
    commands.Update();
    // Without a selected row there is nothing to mark.
    EXPECT_FALSE(commands.Action(cmd::AddMark)->isEnabled());
    // Clearing the filter is enabled even without a capture.
    EXPECT_TRUE(commands.Action(cmd::ClearFilter)->isEnabled());
    // Without marks there is nothing to delete.
    EXPECT_FALSE(commands.Action(cmd::DeleteAllMarks)->isEnabled());

    // A command nobody serves stays disabled; binding it enables it.
    const int id = 39999;
    // Define makes the action without binding a handler to it.
    commands.Define(id, "test");
    EXPECT_FALSE(commands.Action(id)->isEnabled());
    // Execute of an unbound id runs nothing and reports false.
    EXPECT_FALSE(commands.Execute(id));
    int runs = 0;
    bool allowed = false;
    // The handler counts its runs, and the second function decides whether the command may run.
    commands.Bind(id, [&] { ++runs; }, [&] { return allowed; });
    // Execute asks that function at the time of the call: false, so nothing runs and Execute
    // returns false.
    EXPECT_FALSE(commands.Execute(id));
    allowed = true;
    // The action's enabled state follows the function only after an update pass.
    commands.Update();
    EXPECT_TRUE(commands.Action(id)->isEnabled());
    // Triggering the enabled action runs the handler once.
    commands.Action(id)->trigger();
    EXPECT_EQ(runs, 1);
    // A shortcut between two update passes finds the state as it is now.
    allowed = false;
    // The trigger checks the function again, so runs stays 1, and the refused trigger leaves the
    // action greyed.
    commands.Action(id)->trigger();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(commands.Action(id)->isEnabled());
}

// F6 moves the focus from the list to each visible pane in turn and back to the list; Shift+F6
// goes the other way.
TEST(MainFrameCommands, F6CyclesThroughTheVisiblePanes) {
    ClearProgramSettings();
    CMainFrame frame(CMainFrame::Options{.demoFolder = "/nonexistent"});
    // The window is shown and made active first, since a hidden or inactive window gives no focus
    // widget to compare.
    frame.show();
    QApplication::setActiveWindow(&frame);
    // The cycle starts from the list.
    frame.ListCtrl()->setFocus();
    std::vector<QWidget*> seen;
    // Three steps: two panes and then the list again.
    for (int i = 0; i < 3; ++i) {
        frame.Commands().Execute(cmd::NextPane);
        seen.push_back(QApplication::focusWidget());
    }
    ASSERT_NE(seen[0], nullptr);
    // The first step lands inside one of the two standard panes.
    EXPECT_TRUE(frame.Pane(4000)->isAncestorOf(seen[0]) || frame.Pane(4002)->isAncestorOf(seen[0]));
    EXPECT_EQ(seen[2], frame.ListCtrl()) << "round the two panes and back to the list";
    // PreviousPane from the list goes back to the pane reached by the second step.
    frame.Commands().Execute(cmd::PreviousPane);
    EXPECT_EQ(QApplication::focusWidget(), seen[1]);
}

TEST(MainFrameCommands, StatesFollowACaptureFromIdleToParsed) {
    ClearProgramSettings();
    emu::EmulatedAnalyser emu;
    // 400 operations, so the capture and its upload give the worker states to be seen on the way.
    CMainFrame frame(CMainFrame::Options{.device = EmulatedDevice(emu, 400), .demoFolder = "/nonexistent"});
    CCommandRegistry& c = frame.Commands();
    CCaptureWorker& worker = frame.Worker();
    using State = CCaptureWorker::CaptureState;
    // One snapshot per update pass: the worker's state and the enabled flags of the six commands
    // checked.
    struct Snapshot {
        State state;
        bool start, stop, transaction, transfer, hide, open;
    };
    std::vector<Snapshot> log;
    auto enabled = [&](int id) { return c.Action(id)->isEnabled(); };
    // Each update pass of the registry logs a snapshot.
    QObject::connect(&c, &CCommandRegistry::Updated, [&] {
        log.push_back({worker.State(), enabled(cmd::StartRecord), enabled(cmd::StopRecord),
                       enabled(cmd::TransactionLevel), enabled(cmd::TransferLevel), enabled(cmd::HideSof),
                       enabled(cmd::FileOpen)});
    });
    // Waits until the analyser is ready and StartRecord is enabled.
    ASSERT_TRUE(QTest::qWaitFor([&] { frame.UpdateStatus(); return enabled(cmd::StartRecord); }, kBoundMs));
    // A setup so the start asks for no settings, and the modified flag is cleared so the start's
    // own effect on it can be seen.
    frame.Document().SetSetup(SetupXml::kDefaultText);
    frame.Document().SetModified(false);
    EXPECT_FALSE(enabled(cmd::StopRecord));
    EXPECT_FALSE(enabled(cmd::TransferLevel)) << "no data yet";
    EXPECT_FALSE(frame.Document().IsModified());

    // The upload is held until the states were seen during it. No event runs
    // meanwhile: the status poll would wait for the held read.
    struct Release {
        emu::EmulatedAnalyser& emu;
        ~Release() { emu.HoldMemoryReads(false); }
    } release{emu};
    // Holds the memory reads, so the worker stops in its upload with its state at Parse.
    emu.HoldMemoryReads(true);
    ASSERT_TRUE(c.Execute(cmd::StartRecord));
    // Starting a capture marks the project modified before anything is uploaded.
    EXPECT_TRUE(frame.Document().IsModified()) << "a capture is never lost without the prompt";
    // Polls with a sleep rather than a Qt wait: no event may run while the reads are held.
    for (int waited = 0; worker.State() != State::Parse && waited < kBoundMs; waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(worker.State(), State::Parse) << "the capture ended and its upload began";
    // Held in the upload, the worker stays in Parse: the second update is one it saw throughout.
    c.Update();
    c.Update();
    emu.HoldMemoryReads(false);
    // Once the reads are released, the parse ends and the worker is idle with data.
    ASSERT_TRUE(QTest::qWaitFor([&] { return worker.IsIdle() && worker.DataAvailable(); }, kBoundMs));
    // The states follow by a queued update.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return enabled(cmd::TransferLevel) && enabled(cmd::StartRecord) && !enabled(cmd::StopRecord); },
        kBoundMs));
    // The last logged snapshot then sees Idle twice in a row.
    c.Update();  // idle for good now: one update that saw it throughout

    // Each command reads the worker's state on its own while the worker moves on,
    // so only an update whose state was already the previous snapshot's saw that
    // state throughout (the states only move forward here).
    std::set<State> states, checked;
    // Empty at first, so the first snapshot is never counted as settled.
    std::optional<State> previous;
    for (const Snapshot& s : log) {
        states.insert(s.state);
        // A snapshot is checked only if its state equals the previous one's. For example, the log
        // Idle, Capturing, Parse, Parse, Idle, Idle checks the second Parse and the second Idle
        // only.
        const bool settled = previous == s.state;
        previous = s.state;
        if (!settled) continue;
        checked.insert(s.state);
        const bool idle = s.state == State::Idle;
        // Stop is enabled exactly while the worker captures.
        EXPECT_EQ(s.stop, s.state == State::Capturing);
        // Outside Idle, all five other commands are greyed.
        if (!idle) {
            EXPECT_FALSE(s.start);
            EXPECT_FALSE(s.transaction);
            EXPECT_FALSE(s.transfer);
            EXPECT_FALSE(s.hide);
            EXPECT_FALSE(s.open) << "no project is opened under the worker";
        } else {
            // In Idle only these three are required. Start and transfer level are left out here.
            EXPECT_TRUE(s.transaction && s.hide && s.open);
        }
    }
    // Capturing and Parse must both have been logged, settled or not.
    EXPECT_TRUE(states.count(State::Capturing));
    EXPECT_TRUE(states.count(State::Parse));
    // Both Parse and Idle must also have a settled snapshot, so the checks above ran for each.
    EXPECT_TRUE(checked.count(State::Parse) && checked.count(State::Idle));
    // The final state, read directly rather than from the log.
    EXPECT_TRUE(enabled(cmd::TransactionLevel) && enabled(cmd::HideSof) && enabled(cmd::FileOpen));
}

// Counts are read before the frame because the fixture libraries stay loaded between tests, so
// their counters only grow. The test compares differences.
TEST(MainFramePlugins, ViewMenuOrderAndWindowsMadeOnFirstShowingOnly) {
    ClearProgramSettings();
    const int chartBefore = Creates("a_chart");
    const int summaryBefore = Creates("b_summary");
    {
        // Scoped, so the frame is destroyed before the library check below.
        CMainFrame frame(WithPlugins());
        frame.show();
        // Lets the shown window finish its first events.
        QTest::qWait(20);
        // Inserted one by one after "解码(&T)": reverse factory order.
        const QList<QAction*> items = frame.ViewMenu()->actions();
        // The pane entries follow "解码(&T)", the detail pane's entry, at index 4.
        const qsizetype detail = items.indexOf(frame.Commands().Action(cmd::PaneDetail));
        ASSERT_EQ(detail, 4);
        ASSERT_GT(items.size(), detail + 2);
        // Each plug-in entry is inserted right after the detail entry, so the later one ends up
        // first: 4005 and then 4004.
        EXPECT_EQ(CCommandRegistry::IdOf(items[detail + 1]), 4005);
        EXPECT_EQ(items[detail + 1]->text(), QString::fromUtf8("统计"));
        EXPECT_EQ(CCommandRegistry::IdOf(items[detail + 2]), 4004);
        EXPECT_EQ(items[detail + 2]->text(), QString::fromUtf8("包视图"));
        ASSERT_NE(frame.Pane(4004), nullptr);
        EXPECT_EQ(frame.Pane(4004)->objectName(), "Pane4004");
        EXPECT_FALSE(frame.Pane(4004)->isVisible()) << "plug-in panes start closed";
        // Listing the pane made no window of it.
        EXPECT_EQ(Creates("a_chart"), chartBefore);

        // Showing the pane makes its window once.
        ASSERT_TRUE(frame.Commands().Execute(4004));
        EXPECT_TRUE(frame.Pane(4004)->isVisible());
        ASSERT_NE(frame.Pane(4004)->widget(), nullptr);
        EXPECT_EQ(Creates("a_chart"), chartBefore + 1);
        // Hiding and showing the pane again reuses that window.
        frame.Pane(4004)->hide();
        frame.Commands().Execute(4004);
        EXPECT_EQ(Creates("a_chart"), chartBefore + 1) << "made once";
        EXPECT_EQ(Creates("b_summary"), summaryBefore) << "never shown, never made";
    }
    // The frame released its views before the factory unloaded their libraries.
    void* module = ::dlopen((FixtureFolder() + "/a_chart.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    // If the factory unloaded the library altogether, there is nothing left to ask.
    if (module) {
        auto alive = reinterpret_cast<int (*)()>(::dlsym(module, "GuiFixtureAlive"));
        // GuiFixtureAlive gives 0: every view made was released before its library was unloaded.
        EXPECT_EQ(alive(), 0);
        ::dlclose(module);
    }
}

// A shown plug-in pane and a hidden standard pane are stored in the layout at close and restored
// by the next frame.
TEST(MainFramePlugins, LayoutRoundTripShowsAPluginPaneAgain) {
    ClearProgramSettings();
    {
        CMainFrame frame(WithPlugins());
        frame.show();
        // Shows the summary pane and hides pane 4000; the close stores that layout.
        frame.Commands().Execute(4005);
        frame.Pane(4000)->hide();
        frame.close();
    }
    // Read before the second frame, so the difference counts only its restore.
    const int before = Creates("b_summary");
    CMainFrame frame(WithPlugins());
    frame.show();
    // The restore can show the pane after show returns, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.Pane(4005)->isVisible(); }, 2000));
    EXPECT_NE(frame.Pane(4005)->widget(), nullptr) << "the restored pane got its window";
    // The restore made the window exactly once.
    EXPECT_EQ(Creates("b_summary"), before + 1);
    // Pane 4000 stays hidden, as stored, and the never-shown chart pane stays closed.
    EXPECT_FALSE(frame.Pane(4000)->isVisible());
    EXPECT_FALSE(frame.Pane(4004)->isVisible());
}

// Tabbed plug-in panes, a split, a floating pane and a moved toolbar all pass CheckWindowLayout
// and come back in the next frame.
TEST(MainFramePlugins, TabsSplitsAndFloatingPanesPassTheLayoutCheckAndComeBack) {
    ClearProgramSettings();
    {
        CMainFrame frame(WithPlugins());
        frame.show();
        frame.Commands().Execute(4004);
        frame.Commands().Execute(4005);
        // The two plug-in panes become one tab group, and the detail pane is split above the
        // device pane.
        frame.tabifyDockWidget(frame.Pane(4004), frame.Pane(4005));
        frame.splitDockWidget(frame.Pane(cmd::PaneDetail), frame.Pane(cmd::PaneDevice), Qt::Vertical);
        frame.Pane(cmd::PaneDetail)->setFloating(true);
        frame.addToolBar(Qt::LeftToolBarArea, frame.StandardBar());
        // The bytes that the close would store.
        const QByteArray layout = frame.saveState();
        std::string error;
        // CheckWindowLayout fills error when it refuses a layout; the message is printed on
        // failure.
        EXPECT_TRUE(CheckWindowLayout(std::string_view(layout.constData(), size_t(layout.size())), &error)) << error;
        frame.close();
    }
    CMainFrame frame(WithPlugins());
    frame.show();
    // The restored tab group holds just the chart pane beside the summary pane.
    EXPECT_EQ(frame.tabifiedDockWidgets(frame.Pane(4005)), QList<QDockWidget*>{frame.Pane(4004)});
    EXPECT_TRUE(frame.Pane(cmd::PaneDetail)->isFloating());
    EXPECT_EQ(frame.toolBarArea(frame.StandardBar()), Qt::LeftToolBarArea);
}

// A sound layout is kept. One whose restore was under way when the last start ended, or one that
// is damaged, is dropped, and the default layout shows instead.
TEST(MainFramePlugins, ADamagedLayoutOrOneWhoseRestoreEndedTheLastStartGivesWayToTheDefault) {
    ClearProgramSettings();
    {
        CMainFrame frame(WithPlugins());
        frame.show();
        // Hides the device pane, so a restored layout and the default are told apart by that
        // pane's visibility.
        frame.Pane(cmd::PaneDevice)->hide();
        frame.close();
    }
    // The same settings the frame stores its layout in.
    QSettings settings("Kavrin", "Orvane");
    const QByteArray saved = settings.value("NormalLayout").toByteArray();
    // At least 16 bytes, so the byte changed below exists.
    ASSERT_GT(saved.size(), 16);
    ASSERT_EQ(uint8_t(saved[8]), 0xfd) << "the dock areas come first";
    QByteArray farOut = saved;
    farOut[15] = char(0x7f);  // the first area's position, far past the four the toolkit has
    const struct {
        const char* name;
        QByteArray layout;
        bool restoring;  // the last start ended inside the restore
        bool kept;
    } cases[] = {
        {"sound", saved, false, true},
        {"the last restore ended the program", saved, true, false},
        {"a dock area out of range", farOut, false, false},
    };
    // Each case writes its layout, and for the second case the restore flag, and syncs, so the new
    // frame reads them from disk.
    for (const auto& c : cases) {
        settings.setValue("NormalLayout", c.layout);
        if (c.restoring) settings.setValue("RestoringLayout", true);
        settings.sync();
        {
            CMainFrame frame(WithPlugins());
            frame.show();
            // Kept, the layout hides the device pane. Dropped, the default layout shows it.
            EXPECT_EQ(frame.Pane(cmd::PaneDevice)->isVisible(), !c.kept) << c.name;
        }
        settings.sync();
        // A refused layout is removed from the settings, so the next start does not try it again.
        EXPECT_EQ(settings.contains("NormalLayout"), c.kept) << c.name;
        // The restore flag is gone after every start, whichever case it was.
        EXPECT_FALSE(settings.contains("RestoringLayout")) << c.name;
    }
}

// The publisher's handlers run in this order: the detail pane, the device pane, the two plug-ins,
// and last the list model.
TEST(MainFramePlugins, EventsReachThePanesThePluginsAndLastTheList) {
    ClearProgramSettings();
    CMainFrame frame(WithPlugins());
    // The cast reaches the concrete publisher, whose Handlers gives the subscription order.
    const std::vector<IEventHandler*> handlers = static_cast<CEventPublisher&>(frame.Publisher()).Handlers();
    // Indices 2 and 3 are the plug-ins, whose order is not checked.
    ASSERT_EQ(handlers.size(), 5u) << "two panes, two plug-ins, the list";
    EXPECT_EQ(handlers[0], static_cast<IEventHandler*>(frame.DetailPane()));
    EXPECT_EQ(handlers[1], static_cast<IEventHandler*>(frame.DevicePane()));
    EXPECT_EQ(handlers[4], static_cast<IEventHandler*>(frame.ListModel()));
}

// Lets the window lay out what it was asked to.
static void Settle() {
    // Three passes rather than one, so work queued by one pass is run as well.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Shown for the first time, a plug-in pane opens at least a third of the window high. A layout
// that placed it wins over that.
TEST(MainFramePlugins, PanesOpenAtAUsableSizeUnlessTheLayoutPlacedThem) {
    ClearProgramSettings();
    {
        CMainFrame frame(WithPlugins());
        // 1280 by 720 leaves room for both panes side by side.
        frame.resize(1280, 720);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        QDockWidget* chart = frame.Pane(4004);
        QDockWidget* summary = frame.Pane(4005);
        frame.Commands().Execute(4004);
        Settle();
        // The 2-pixel margin allows for rounding. At a height of 720 the bound is 720 / 3 - 2 =
        // 238.
        EXPECT_GE(chart->height(), frame.height() / 3 - 2) << "a third of the window";
        EXPECT_GE(chart->width(), 600);
        frame.Commands().Execute(4005);
        Settle();
        // At this width the second pane opens beside the first, not as a tab.
        EXPECT_TRUE(frame.tabifiedDockWidgets(summary).isEmpty()) << "both fit side by side";
        EXPECT_GE(summary->width(), 500);
        EXPECT_GE(chart->width(), 600);
        EXPECT_EQ(summary->y(), chart->y());
        EXPECT_GE(summary->height(), frame.height() / 3 - 2);
        // The user makes the charts lower; the next start keeps that.
        frame.resizeDocks({chart}, {120}, Qt::Vertical);
        Settle();
        ASSERT_LT(chart->height(), frame.height() / 3 - 2);
        // The close stores the lower pane.
        frame.close();
    }
    {
        CMainFrame frame(WithPlugins());
        frame.resize(1280, 720);
        frame.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame.Pane(4004)->isVisible(); }, 2000));
        Settle();
        // The restored pane keeps its stored height rather than growing to a third.
        EXPECT_LT(frame.Pane(4004)->height(), frame.height() / 3 - 2) << "the stored layout wins";
        // Hidden and shown again, it comes back at the same height.
        frame.Pane(4004)->hide();
        frame.Commands().Execute(4004);
        Settle();
        EXPECT_LT(frame.Pane(4004)->height(), frame.height() / 3 - 2) << "shown again where it was";
    }
    // A layout stored before the panes were ever shown leaves them to their first
    // showing. Too narrow for both side by side, the second opens as a tab of the first.
    ClearProgramSettings();
    {
        CMainFrame frame(WithPlugins());
        frame.show();
        frame.close();
    }
    CMainFrame frame(WithPlugins());
    // 1000 wide is too narrow for both panes side by side.
    frame.resize(1000, 700);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    frame.Commands().Execute(4004);
    frame.Commands().Execute(4005);
    Settle();
    // The summary pane opens as a tab of the chart pane.
    EXPECT_EQ(frame.tabifiedDockWidgets(frame.Pane(4005)), QList<QDockWidget*>{frame.Pane(4004)});
    // Tabbed or not, the pane keeps the usable size.
    EXPECT_GE(frame.Pane(4005)->height(), frame.height() / 3 - 2);
    EXPECT_GE(frame.Pane(4005)->width(), 500);
}

// Only ".usb" files are listed, sorted by name, with ids from 40000, and at most 101 of them.
TEST(MainFrameFiles, DemoMenuListsUpTo101ProjectsByName) {
    ClearProgramSettings();
    const std::string folder = TempFolder("demo");
    // Empty files are enough. They are made out of order, and one is not a project.
    for (const char* name : {"c.usb", "a.usb", "b.usb", "notes.txt"}) QFile(QString::fromStdString(folder + "/" + name)).open(QIODevice::WriteOnly);
    {
        CMainFrame frame(WithPlugins(folder));
        // The text file is left out: three projects.
        ASSERT_EQ(frame.DemoFiles().size(), 3);
        const QList<QAction*> items = frame.DemoMenu()->actions();
        ASSERT_EQ(items.size(), 3);
        for (int i = 0; i < 3; ++i) {
            // Sorted by name, so c, a and b come out as a, b and c. "abc"[i] picks that letter.
            EXPECT_EQ(CCommandRegistry::IdOf(items[i]), 40000 + i);
            EXPECT_EQ(items[i]->text(), QString("abc"[i]) + ".usb");
            // DemoFiles keeps the full path of each entry.
            EXPECT_EQ(frame.DemoFiles()[i], QString::fromStdString(folder) + "/" + QString("abc"[i]) + ".usb");
        }
    }
    // 120 more files named d000 to d119. Zero-padding to 3 digits makes name order equal number
    // order.
    for (int i = 0; i < 120; ++i)
        QFile(QString::fromStdString(folder) + QStringLiteral("/d%1.usb").arg(i, 3, 10, QChar('0'))).open(QIODevice::WriteOnly);
    CMainFrame frame(WithPlugins(folder));
    // 123 projects in the folder, and only 101 are listed: a, b, c and d000 to d097.
    EXPECT_EQ(frame.DemoFiles().size(), 101);
    // The last id is 40000 + 100.
    EXPECT_EQ(CCommandRegistry::IdOf(frame.DemoMenu()->actions().last()), 40100);
    // No action is defined beyond the 101st.
    EXPECT_EQ(frame.Commands().Action(40101), nullptr);
}

// A drop takes only projects, and asks to save a modified project first.
TEST(MainFrameFiles, DroppedProjectAsksToSaveFirst) {
    ClearProgramSettings();
    ScriptedPrompt prompt;
    CMainFrame frame(CMainFrame::Options{.demoFolder = "/nonexistent"});
    frame.show();
    // A file holding only the start of a project, so opening it fails.
    const QString damaged = QString::fromStdString(TempFolder("drop")) + "/broken.usb";
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<Orvane");
    }
    QMimeData data;
    // A text file is refused at the drag.
    data.setUrls({QUrl::fromLocalFile("/tmp/readme.txt")});
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&frame, &refused);
    EXPECT_FALSE(refused.isAccepted()) << "only projects are taken";

    // The project is accepted at the drag.
    data.setUrls({QUrl::fromLocalFile(damaged)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&frame, &enter);
    EXPECT_TRUE(enter.isAccepted());

    // Modified, so the drop asks whether to save first.
    frame.Document().SetModified(true);
    // Cancel is the answer to the save question.
    prompt.answers = {QMessageBox::Cancel};
    QDropEvent cancelled(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&frame, &cancelled);
    // Only the save question was asked.
    ASSERT_EQ(prompt.messages.size(), 1);
    // The question mentions saving.
    EXPECT_TRUE(prompt.messages[0].contains(QString::fromUtf8("保存"))) << prompt.messages[0].toStdString();
    // Cancelled, the project stays as it was.
    EXPECT_TRUE(frame.Document().IsModified()) << "cancel keeps the project";

    // No: drop the project without saving and open the dropped file.
    prompt.answers = {QMessageBox::No};
    QDragEnterEvent again(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&frame, &again);  // each drop follows its own drag
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&frame, &drop);
    // Three messages in all. The third is the open error for the damaged file.
    ASSERT_EQ(prompt.messages.size(), 3) << prompt.messages.join('|').toStdString();
    EXPECT_EQ(prompt.messages[2], QString::fromUtf8(COrvaneDoc::kOpenError)) << "it tried the dropped file";
}

// New and close on a modified project always ask. Each answer decides whether the action goes on
// and whether the project is still modified.
TEST(MainFrameFiles, ModifiedProjectIsNeverDroppedWithoutAsking) {
    ClearProgramSettings();
    ScriptedPrompt prompt;
    // A name with no extension, to show that the save adds it.
    const QString saveAs = QString::fromStdString(TempFolder("prompt")) + "/kept";
    // (answer, file name the save dialog gives) → does New go on, is the project still modified.
    const struct {
        QMessageBox::StandardButton answer;
        QString saveName;
        bool goesOn;
        bool stillModified;
    } rows[] = {
        {QMessageBox::Cancel, {}, false, true},
        {QMessageBox::No, {}, true, false},
        {QMessageBox::Yes, {}, false, true},  // the save dialog was cancelled
        {QMessageBox::Yes, saveAs, true, false},
    };
    // A new frame for each row, so no row sees another row's state.
    for (const auto& row : rows) {
        CMainFrame frame(CMainFrame::Options{.demoFolder = "/nonexistent"});
        frame.Document().SetModified(true);
        // A mark in the project: New going on shows as the mark count dropping to 0.
        frame.Document().Bookmarks().Add({7, "mark", ""});
        prompt.messages.clear();
        prompt.answers = {row.answer};
        // An empty name stands for a save dialog that was cancelled.
        prompt.saveName = row.saveName;
        // New asks first; the scripted answer decides what happens next.
        frame.Commands().Execute(cmd::FileNew);
        ASSERT_EQ(prompt.messages.size(), 1);
        // New went on exactly when the mark is gone.
        EXPECT_EQ(frame.Document().Bookmarks().GetCount() == 0, row.goesOn) << int(row.answer);
        EXPECT_EQ(frame.Document().IsModified(), row.stillModified) << int(row.answer);
    }
    // The row with a name saved the project as "kept.usb".
    EXPECT_TRUE(QFileInfo::exists(saveAs + ".usb")) << "saved with the extension added";

    // Closing asks too; cancel keeps the window.
    CMainFrame frame(CMainFrame::Options{.demoFolder = "/nonexistent"});
    frame.show();
    frame.Document().SetModified(true);
    prompt.messages.clear();
    prompt.answers = {QMessageBox::Cancel};
    // Cancel refuses the close.
    EXPECT_FALSE(frame.close());
    EXPECT_EQ(prompt.messages.size(), 1);
    prompt.answers = {QMessageBox::No};
    // No closes without saving.
    EXPECT_TRUE(frame.close());
}

// With no settings in the project, the first start opens the record sheet. Cancel starts nothing;
// OK stores the settings and captures.
TEST(MainFrameCommands, ANewProjectsFirstCaptureAsksForTheRecordSettings) {
    ClearProgramSettings();
    ScriptedPrompt prompt;
    emu::EmulatedAnalyser emu;
    CMainFrame frame(CMainFrame::Options{.device = EmulatedDevice(emu, 20), .demoFolder = "/nonexistent"});
    CCaptureWorker& worker = frame.Worker();
    // Waits until the analyser is ready.
    ASSERT_TRUE(QTest::qWaitFor([&] { frame.UpdateStatus(); return worker.CanStart(); }, kBoundMs));
    // A new project's setup is empty.
    ASSERT_EQ(frame.Document().GetSetup(), "") << "a new project has no settings";

    // Cancel starts nothing and stores nothing.
    ASSERT_TRUE(frame.Commands().Execute(cmd::StartRecord));
    // The prompt logs the class name of each dialog it ran. Without a script, it cancels.
    EXPECT_EQ(prompt.dialogs, QStringList{"orvane::app::CRecordSheet"});
    EXPECT_TRUE(worker.IsIdle());
    EXPECT_FALSE(worker.DataAvailable());
    EXPECT_EQ(frame.Document().GetSetup(), "");

    // OK stores the sheet's settings in the project, and they capture.
    prompt.onExec = [](QDialog& dialog) {
        auto& sheet = static_cast<CRecordSheet&>(dialog);
        sheet.show();
        EXPECT_EQ(sheet.Pages()->currentIndex(), CRecordSheet::RecordPage);
        sheet.RecordOptionPage()->FilterAllBox()->click();  // keep everything
        sheet.OkButton()->click();
        return sheet.result();
    };
    ASSERT_TRUE(frame.Commands().Execute(cmd::StartRecord));
    EXPECT_EQ(prompt.dialogs.size(), 2);
    SetupXml stored;
    ASSERT_TRUE(stored.Load(frame.Document().GetSetup()));
    // Keeping everything stores filter flags of 0.
    EXPECT_EQ(stored.FilterFlags(), 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return worker.IsIdle() && worker.DataAvailable(); }, kBoundMs));
    // The capture produced transaction rows.
    EXPECT_GT(frame.Document().TransactionRoot().children.size(), 0u);

    // The next capture takes the stored settings without asking.
    ASSERT_TRUE(QTest::qWaitFor([&] { frame.UpdateStatus(); return worker.CanStart(); }, kBoundMs));
    // With settings stored, the start asks nothing: the dialog count stays at 2.
    ASSERT_TRUE(frame.Commands().Execute(cmd::StartRecord));
    EXPECT_EQ(prompt.dialogs.size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return worker.IsIdle() && worker.DataAvailable(); }, kBoundMs));
}

namespace {

// An analyser whose payload upload is half done.
struct UploadingDevice final : orvane::test::NullDevice {
    // The payload fetch op counts its calls and answers fetchStarts. The upload progress op
    // answers progress.
    int32_t Control(int32_t op, int32_t* out) override {
        if (op == kControlFetchPayload) {
            ++fetches;
            if (out) *out = fetchStarts;
            return 1;
        }
        // Every other control op fails.
        if (op != kControlUploadProgress) return 0;
        *out = progress;
        return 1;
    }
    // 50 is half done, the value the save dialog's bar shows.
    int32_t progress = 50;
    int32_t fetchStarts = 0;  // 1: every fetch asked for starts (and, the progress at 100, ends at once)
    // The number of fetches the save asked for.
    int fetches = 0;
};

}  // namespace

namespace {

// An analyser whose capture's record read stopped at a third: the save reads
// the rest and writes the capture files, which open again as files.
struct ReadInPartDevice final : orvane::test::NullDevice {
    // A capture source whose records and payload can be reported as read in part.
    struct Source : emu::CaptureSource {
        using emu::CaptureSource::CaptureSource;
        // A nonzero answer reports the records as unread: read is the count served so far and held
        // is the full count.
        int32_t UnreadRecords(uint32_t* read, uint32_t* held) override {
            const int32_t answer = unread;
            // With an answer of 0, both counts are 0.
            if (read) *read = answer ? GetCount() : 0;
            // held is the whole record count of the capture.
            if (held) *held = answer ? uint32_t(Capture().records.size()) : 0;
            // A replug during the pass read the rest: served whole from then on.
            if (answer == kRecordsReadSincePass) {
                // Every record of the capture is served from this call on.
                SetAvailable(Capture().records.size());
                unread = 0;
            }
            return answer;
        }
        // A save creates both files, empty, at the given paths and makes every record available.
        // Any open or save clears both unread flags, so the capture is whole afterwards.
        int32_t OpenOrSave(const char* packetPath, const char* dataPath, int32_t save) override {
            if (save == 1) {
                QFile(packetPath).open(QIODevice::WriteOnly);
                QFile(dataPath).open(QIODevice::WriteOnly);
                SetAvailable(Capture().records.size());
            }
            // Opening or saving clears both flags.
            unread = 0;
            // The payload is marked as whole as well.
            payload = 0;
            return 1;
        }
        // An upload cut short: no packet is served its bytes until a save fetched them.
        int32_t UnreadPayload(uint32_t* first, uint32_t* count) override {
            // The missing run starts at the first packet.
            if (first) *first = 0;
            if (count) *count = payload ? 1062 : 0;
            // Still uploading, as the worker sees it: only the save finds it ended.
            if (payload && QThread::currentThread() != qApp->thread()) return kPayloadUploading;
            return payload;
        }
        // Served normally once the payload flag is clear.
        int32_t GetPayload(const PacketRecord* r, uint8_t* dst, uint32_t capacity, uint16_t* crc) override {
            if (!payload) return CaptureSource::GetPayload(r, dst, capacity, crc);
            if (crc) *crc = 0;
            // While payload is set, every packet reports its bytes as not read and a CRC of 0.
            return kPayloadNotRead;
        }
        // Atomic because the test sets them on the UI thread while the worker reads them. unread
        // starts as EIO, so the first capture lists a third.
        std::atomic<int32_t> unread{EIO}, payload{0};
    };
    // 20 operations of traffic, with a third of the records served. For N records, N / 3 with
    // integer division.
    ReadInPartDevice() {
        emu::SessionBuilder::Options session;
        session.operations = 20;
        // The source owns the session's records.
        source = std::make_unique<Source>(emu::SessionBuilder(session).Build());
        // Only the first third of the records is served.
        source->SetAvailable(source->Capture().records.size() / 3);
    }
    // Reports the analyser as online and complete.
    int32_t GetStatus(DeviceStatus* out) override {
        out->flags = StatusOnline | StatusOnline2 | StatusComplete;
        return 1;
    }
    // Setup and start succeed without doing anything.
    int32_t ApplySetup(const char*) override { return 1; }
    int32_t Start() override { return 1; }
    // The device hands out its own source.
    IDataSource* GetDataSource() override { return source.get(); }
    std::unique_ptr<Source> source;
};

}  // namespace

// After a replug a save reads the rest of a capture listed in part: the
// window opens the saved project at once and shows it whole, with the level,
// the filter bar's texts and the selected packet the user had.
TEST(MainFrameFiles, ASaveThatReadTheRestShowsTheWholeCaptureWhereTheUserWas) {
    // After a replug, a save reads the rest of a capture listed in part, then restores the level,
    // the filter text and the selected packet.
    ClearProgramSettings();
    ScriptedPrompt prompt;
    ReadInPartDevice device;
    // Only the device is stubbed; the frame is the real one.
    CMainFrame frame(CMainFrame::Options{.device = &device, .demoFolder = "/nonexistent"});
    frame.show();
    CUsbListCtrl& list = *frame.ListCtrl();
    CPacketListModel& model = *frame.ListModel();
    // Filters are typed in the item column.
    const int column = CPacketListCells::ColItem;
    // A capture whose record read stops a third of the way, listed as read.
    auto captureAThird = [&] {
        device.source->SetAvailable(device.source->Capture().records.size() / 3);
        device.source->unread = EIO;
        ASSERT_EQ(frame.Worker().StartRecord(), CCaptureWorker::StartResult::Started);
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame.Worker().IsIdle() && frame.Worker().DataAvailable(); }, kBoundMs));
        // Lets the queued list updates land.
        QCoreApplication::processEvents();
    };
    // Where the selected row stands on screen, in rows below the first shown.
    auto belowTop = [&] { return list.SelectedRow() - list.verticalScrollBar()->value(); };
    // The rows whose item names hold `text`, scrolled to their end, and the
    // row two below the top selected: their count and its record.
    auto filterAndSelect = [&](const QString& text, int* rows, uint32_t* record) {
        // Sets the filter text and applies it.
        list.Header()->FilterEdit(column)->setText(text);
        list.ApplyHeaderFilter();
        *rows = model.rowCount();
        ASSERT_GT(*rows, 2);
        QScrollBar* bar = list.verticalScrollBar();
        // Scrolls to the end, then selects the third row on screen.
        bar->setValue(bar->maximum());
        list.SelectRow(bar->value() + 2);
        ASSERT_EQ(belowTop(), 2);
        UsbItem* selected = model.ItemAt(list.SelectedRow());
        // The row's first record identifies the packet, whatever row number it gets after the
        // reopen.
        ASSERT_NE(selected, nullptr);
        *record = selected->firstRecord;
    };
    // After the save: the filter's text, only rows that match it, more of them
    // than before (the rest was read), and the same record selected where it stood.
    auto expectPlace = [&](const QString& text, int rowsBefore, const UsbItem& root, uint32_t record) {
        // The reopen selects the row asynchronously, so the test waits for it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return list.SelectedRow() >= 0; }, kBoundMs)) << "the place is taken up again";
        EXPECT_EQ(belowTop(), 2);
        EXPECT_EQ(list.Header()->FilterEdit(column)->text(), text);
        // More matching rows than before, since the rest was read, but fewer than all the rows.
        EXPECT_GT(model.rowCount(), rowsBefore) << "the rows past the third, filtered";
        EXPECT_LT(model.rowCount(), int(root.children.size()));
        // Each row shown holds the filter text in its item cell.
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_NE(model.data(model.index(row, column), Qt::DisplayRole).toString().indexOf(text), -1) << row;
        UsbItem* again = model.ItemAt(list.SelectedRow());
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->firstRecord, record);
        // The reopened project is unmodified.
        EXPECT_FALSE(frame.Document().IsModified());
    };

    // The first capture, listed a third of the way.
    ASSERT_EQ(frame.Worker().StartRecord(), CCaptureWorker::StartResult::Started);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.Worker().IsIdle() && frame.Worker().DataAvailable(); }, kBoundMs));
    QCoreApplication::processEvents();
    // The partial read was reported once.
    EXPECT_EQ(prompt.messages.size(), 1) << "read in part, and said so";
    // All rows listed before the save, with no filter.
    const int shownBefore = model.rowCount();
    int filtered = 0;
    uint32_t record = 0;
    ASSERT_NO_FATAL_FAILURE(filterAndSelect("IN", &filtered, &record));
    // Unless the list scrolls, belowTop cannot tell a restored place from row 2.
    ASSERT_GT(list.verticalScrollBar()->value(), 0) << "more rows than a page: the list scrolls";
    // The detail pane shows the selection before the save.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.DetailPane()->GroupCount() > 0; }, kBoundMs));

    const QString path = QString::fromStdString(TempFolder("read-rest")) + "/cap.usb";
    // The save's messages are printed on failure.
    ASSERT_TRUE(frame.SaveProject(path)) << prompt.messages.join('|').toStdString();
    // The save cleared the rows, and the pane's groups with them, before it returned.
    EXPECT_EQ(frame.DetailPane()->GroupCount(), 0) << "the rows went";
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.Worker().IsIdle() && frame.Worker().DataAvailable(); }, kBoundMs));
    // Same filter, more rows, the same record, two rows below the top.
    ASSERT_NO_FATAL_FAILURE(expectPlace("IN", filtered, frame.Document().TransactionRoot(), record));
    // No further message after the save.
    EXPECT_EQ(prompt.messages.size(), 1) << "nothing more to say";
    // The whole capture gives more transactions than the third listed before.
    EXPECT_GT(int(frame.Document().TransactionRoot().children.size()), shownBefore);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.DetailPane()->GroupCount() > 0; }, kBoundMs))
        << "the panes show it again";

    // At the transfer level the window goes back to it, and takes up the place once it is decoded.
    ASSERT_NO_FATAL_FAILURE(captureAThird());
    // The transfer level is shown once the class decode ends.
    frame.OnTransferLevel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.Worker().IsIdle() && frame.Worker().ClassDecoded(); }, kBoundMs));
    QCoreApplication::processEvents();
    int transfers = 0;
    uint32_t transferRecord = 0;
    // Filters the transfer rows instead.
    ASSERT_NO_FATAL_FAILURE(filterAndSelect("Test pair", &transfers, &transferRecord));
    ASSERT_TRUE(frame.SaveProject(QString::fromStdString(TempFolder("read-rest-transfer")) + "/cap.usb"))
        << prompt.messages.join('|').toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.Worker().IsIdle() && frame.Worker().ClassDecoded(); }, kBoundMs));
    // The reopen kept the transfer level.
    EXPECT_TRUE(frame.Worker().TransferLevelShown());
    // Checked against the transfer tree.
    ASSERT_NO_FATAL_FAILURE(expectPlace("Test pair", transfers, frame.Document().TransferRoot(), transferRecord));
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.DetailPane()->GroupCount() > 0; }, kBoundMs));

    // Every record read, the upload ended short just before the save: the
    // save notes it before it fetches the rest, and shows the capture again
    // without a word, the devices its descriptors describe included.
    auto devices = [&] {
        int items = 0;
        for (QTreeWidgetItemIterator it(frame.DevicePane()->Tree()); *it; ++it) ++items;
        return items;
    };
    // Back to the transaction level.
    frame.OnTransactionLevel();
    // All records are read but the payload is cut short, so the save fetches the payload first.
    device.source->SetAvailable(device.source->Capture().records.size());
    device.source->unread = 0;
    device.source->payload = EIO;
    ASSERT_EQ(frame.Worker().StartRecord(), CCaptureWorker::StartResult::Started);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.Worker().IsIdle() && frame.Worker().DataAvailable(); }, kBoundMs));
    QCoreApplication::processEvents();
    // The device count and message count before the save.
    const int bare = devices(), said = int(prompt.messages.size());
    ASSERT_NO_FATAL_FAILURE(filterAndSelect("IN", &filtered, &record));
    ASSERT_TRUE(frame.SaveProject(QString::fromStdString(TempFolder("upload-cut")) + "/cap.usb"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.Worker().IsIdle() && list.SelectedRow() >= 0; }, kBoundMs));
    // The reopen described more devices, from the descriptors the fetch brought.
    EXPECT_GT(devices(), bare) << "the interface and endpoints";
    EXPECT_EQ(list.Header()->FilterEdit(column)->text(), "IN");
    EXPECT_EQ(model.ItemAt(list.SelectedRow())->firstRecord, record);
    // The fetch and the reopen added no message.
    EXPECT_EQ(prompt.messages.size(), said);

    // So too at the transfer level, a packet inside a transfer: the reopen's
    // class rows hold that transfer now, and open down to the packet, selected
    // where it stood, with its own detail and bytes.
    device.source->payload = EIO;
    ASSERT_EQ(frame.Worker().StartRecord(), CCaptureWorker::StartResult::Started);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.Worker().IsIdle() && frame.Worker().DataAvailable(); }, kBoundMs));
    // The transfer level is switched on once the capture is parsed.
    frame.OnTransferLevel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.Worker().IsIdle() && frame.Worker().ClassDecoded(); }, kBoundMs));
    QCoreApplication::processEvents();
    const int transfer = model.List().GoToPacket(178);  // a class request's, not yet named so
    // Opens the transfer row in the list.
    model.ToggleSubtree(transfer);
    // Scrolls so the transfer row stands one below the top. The selected row transfer + 3 is then
    // 4 below the top.
    list.verticalScrollBar()->setValue(transfer - 1);
    list.SelectRow(transfer + 3);  // the DATA0 packet of its SETUP
    // A single string compared before and after: the offset from the top, the record, the item
    // text and the first detail group's caption.
    auto picked = [&] {
        const int row = list.SelectedRow();
        return QStringList{QString::number(belowTop()), QString::number(model.ItemAt(row)->firstRecord),
                           model.index(row, column).data().toString(), frame.DetailPane()->Group(0)->Caption()}
            .join('|').toStdString();
    };
    // The detail pane has finished its selection and shows groups.
    auto detailShown = [&] { return !frame.DetailPane()->SelectionPending() && frame.DetailPane()->GroupCount() > 0; };
    ASSERT_TRUE(QTest::qWaitFor(detailShown, kBoundMs));
    const std::string packet = picked();
    ASSERT_TRUE(frame.SaveProject(QString::fromStdString(TempFolder("upload-cut-packet")) + "/cap.usb"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return frame.Worker().IsIdle() && list.SelectedRow() >= 0 && detailShown(); }, kBoundMs));
    // The reopen brought back the same place, the same packet and the same detail.
    EXPECT_EQ(picked(), packet);
    // The data column of the selected row.
    const QModelIndex now = model.index(list.SelectedRow(), CPacketListCells::ColData);
    // Depth 4, as the message says: the pair, its control transfer and its SETUP.
    EXPECT_EQ(now.data(CPacketListModel::DepthRole).toInt(), 4) << "in a Test pair, its control transfer and its SETUP";
    EXPECT_TRUE(now.data().toString().startsWith("C3 21 0A ")) << now.data().toString().toStdString();

    // The first row selected is taken up again too.
    ASSERT_NO_FATAL_FAILURE(captureAThird());
    list.SelectRow(0);
    record = model.ItemAt(0)->firstRecord;
    ASSERT_TRUE(frame.SaveProject(QString::fromStdString(TempFolder("first-row")) + "/cap.usb"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.Worker().IsIdle() && list.SelectedRow() >= 0; }, kBoundMs));
    // Row 0, selected again after the reopen.
    EXPECT_EQ(list.SelectedRow(), 0);
    EXPECT_EQ(model.ItemAt(0)->firstRecord, record);

    // Saved on the way to a New, such a capture is not opened again: the New goes on.
    ASSERT_NO_FATAL_FAILURE(captureAThird());
    prompt.answers.push_back(QMessageBox::Yes);
    frame.OnFileNew();
    // The path is empty: New went on and did not reopen the saved capture.
    EXPECT_TRUE(frame.ProjectPath().isEmpty());
    EXPECT_TRUE(frame.Document().TransactionRoot().children.empty());
    EXPECT_TRUE(frame.Worker().IsIdle());
    frame.close();
}

// A replug during the parse let the rest be read: the capture is parsed again
// whole. The rows it listed go on the UI thread, which paints them, and the
// new rows show their texts.
TEST(MainFrameFiles, AReplugDuringTheParseListsTheCaptureAgainFromTheUiThread) {
    // A replug during the parse: the capture is listed again, both clears happen on the UI thread,
    // and the rows have their texts.
    ClearProgramSettings();
    ScriptedPrompt prompt;
    // Logs the thread of each capture-cleared event.
    struct ClearedLog : IEventHandler {
        int32_t SetPublisher(IEventPublisher*) override { return 0; }
        int32_t OnEvent(IEventHandler*, int32_t type, intptr_t, intptr_t) override {
            if (type == EventCaptureCleared) threads.push_back(QThread::currentThread());
            return 0;
        }
        std::vector<QThread*> threads;  // written on the UI thread, or the worker's while the UI thread waits for it
    } cleared;
    ReadInPartDevice device;
    // The first read reports the rest as read since the pass, so the worker parses again.
    device.source->unread = kRecordsReadSincePass;
    CMainFrame frame(CMainFrame::Options{.device = &device, .demoFolder = "/nonexistent"});
    // Subscribed before the start, so both clears are logged.
    frame.Publisher().Subscribe(&cleared);
    frame.show();
    ASSERT_EQ(frame.Worker().StartRecord(), CCaptureWorker::StartResult::Started);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.Worker().IsIdle() && frame.Worker().DataAvailable(); }, kBoundMs));
    QCoreApplication::processEvents();
    // Two clears, the start's and the new parse's, both on the frame's thread.
    EXPECT_EQ(cleared.threads, (std::vector<QThread*>{frame.thread(), frame.thread()})) << "the start's, the parse again's";
    // Nothing was reported to the user.
    EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join('|').toStdString();
    CPacketListModel& model = *frame.ListModel();
    ASSERT_GT(model.rowCount(), 0);
    const int column = CPacketListCells::ColItem;
    // The first and last rows both have item text.
    for (int row : {0, model.rowCount() - 1})
        EXPECT_FALSE(model.data(model.index(row, column), Qt::DisplayRole).toString().isEmpty()) << row;
    // The idle times read the capture's records.
    int idles = 0;
    // From the second row on, count rows whose idle cell has text. At least one must.
    for (int row = 1; row < model.rowCount(); ++row)
        idles += model.data(model.index(row, CPacketListCells::ColIdle), Qt::DisplayRole).toString().isEmpty() ? 0 : 1;
    EXPECT_GT(idles, 0);
    // Unmodified, so the close asks nothing.
    frame.Document().SetModified(false);
    EXPECT_TRUE(frame.close());
}

// A save whose upload is unfinished waits behind a cancellable progress dialog. A finished upload
// shows none.
TEST(MainFrameFiles, SaveWaitsForTheUploadBehindACancellableDialog) {
    ClearProgramSettings();
    ScriptedPrompt prompt;
    UploadingDevice device;
    CMainFrame frame(CMainFrame::Options{.device = &device, .demoFolder = "/nonexistent"});
    const QString path = QString::fromStdString(TempFolder("upload")) + "/cap.usb";
    int shownAt = -1;
    // Records the bar's value when the dialog runs, then cancels.
    prompt.onExec = [&](QDialog& dialog) {
        shownAt = static_cast<CProgressDlg&>(dialog).Bar()->value();
        return int(QDialog::Rejected);
    };
    // A cancelled save fails.
    EXPECT_FALSE(frame.SaveProject(path));
    EXPECT_EQ(prompt.dialogs, QStringList{"orvane::app::CProgressDlg"});
    // The bar starts at the device's 50.
    EXPECT_EQ(shownAt, 50);
    EXPECT_FALSE(QFileInfo::exists(path)) << "cancel gives the save up";

    // The upload ends while the dialog is up, and the dialog is accepted.
    prompt.onExec = [&](QDialog&) {
        device.progress = 100;
        return int(QDialog::Accepted);
    };
    EXPECT_TRUE(frame.SaveProject(path));
    EXPECT_TRUE(QFileInfo::exists(path));
    prompt.dialogs.clear();
    // At 100 before the save, no dialog is shown.
    EXPECT_TRUE(frame.SaveProject(path));
    EXPECT_TRUE(prompt.dialogs.isEmpty()) << "no upload, no dialog";

    // A fetch that ends short each time is asked for again, but not forever.
    device.fetchStarts = 1;
    device.fetches = 0;
    EXPECT_TRUE(frame.SaveProject(path));
    // The save asks three times, then stops.
    EXPECT_EQ(device.fetches, 3);
}

// An upload that never got its store: the panes read the analyser, and once
// it answers again they show the bytes they were told were not read, as the
// list does, without a click. The save fetches the payload first, behind the
// same cancellable dialog, never inside the save itself; a fetch that a failed
// read cut short is asked for again.
TEST(MainFrameFiles, ASaveFetchesWhatTheUploadLackedBehindTheDialog) {
    // With no store for the upload, the panes read the analyser. The save fetches the missing
    // payload behind the dialog and asks again after a failed read.
    ClearProgramSettings();
    ScriptedPrompt prompt;
    const std::string base = TempFolder("fetch");
    // Saves TMPDIR and restores it, or unsets it, when the test ends.
    struct Restore {
        const char* saved = std::getenv("TMPDIR");
        std::string before = saved ? saved : "";
        ~Restore() { saved ? ::setenv("TMPDIR", before.c_str(), 1) : ::unsetenv("TMPDIR"); }
    } restore;
    ::setenv("TMPDIR", (base + "/missing").c_str(), 1);
    emu::EmulatedAnalyser emu;
    pardix::CDevice* device = EmulatedDevice(emu, 20);
    CMainFrame frame(CMainFrame::Options{
        .device = device, .viewFolder = ORVANE_VIEW_DIR, .demoFolder = "/nonexistent"});
    frame.show();
    // Shows pane 4006, whose viewport image is compared below.
    frame.ShowPane(4006);
    ASSERT_NO_FATAL_FAILURE(Capture(frame));
    // No store folder: the payload stays on the analyser.
    ASSERT_TRUE(device->Source().TemporaryFolder().empty()) << "no store could be made for the upload";
    ASSERT_TRUE(frame.Document().IsModified());

    // Unplugged, a row with payload says it was not read; replugged, the
    // panes show its bytes, as they do once it is selected again.
    CPacketListModel& model = *frame.ListModel();
    CPanelDetail& detail = *frame.DetailPane();
    // Selects a row and waits until the detail pane has taken it. A timeout returns false.
    auto select = [&](int row) {
        frame.ListCtrl()->setCurrentIndex(model.index(row, 0));
        return QTest::qWaitFor([&] { return !detail.SelectionPending(); }, kBoundMs);
    };
    // True if any group's grid names the unread payload text in column 1.
    auto unread = [&] {
        for (int g = 0; g < detail.GroupCount(); ++g)
            if (!detail.Group(g)->Grid()->findItems(kPayloadUnreadText, Qt::MatchContains, 1).isEmpty()) return true;
        return false;
    };
    // A picture of the data pane's viewport, compared as images.
    auto dataPane = [&] { return frame.Pane(4006)->findChild<QAbstractScrollArea*>()->viewport()->grab().toImage(); };
    // Waits until every row is shown before the unplug.
    ASSERT_TRUE(QTest::qWaitFor([&] { return AllRowsShown(model); }, kBoundMs));
    // The next command fails: the analyser is unplugged.
    emu.DisconnectAtCommand(1);
    frame.UpdateStatus();
    int row = 0;
    while (row < model.rowCount() && select(row) && !unread()) ++row;
    ASSERT_TRUE(unread()) << "a row with payload";
    const QImage notRead = dataPane();
    emu.Reconnect();
    frame.UpdateStatus();
    // Selecting the same row again only waits for the decode pane.
    ASSERT_TRUE(select(row));  // still selected: only waits for the decode pane
    EXPECT_FALSE(unread()) << "the decode pane of row " << row;
    const QImage replugged = dataPane();
    ASSERT_TRUE(select(row + 1) && select(row));
    // Reselecting shows the same image as the replug did, and that image differs from the
    // unplugged one.
    EXPECT_TRUE(dataPane() == replugged && replugged != notRead) << "the data pane of row " << row;

    // Now the save can make its files.
    QDir().mkpath(QString::fromStdString(base + "/missing"));
    emu.HoldMemoryReads(true);  // the fetch stalls while the dialog is up
    const QString path = QString::fromStdString(base) + "/cap.usb";
    // The first save is cancelled at its dialog.
    prompt.onExec = [&](QDialog&) { return int(QDialog::Rejected); };
    EXPECT_FALSE(frame.SaveProject(path));
    EXPECT_EQ(prompt.dialogs, QStringList{"orvane::app::CProgressDlg"});
    EXPECT_FALSE(QFileInfo::exists(path)) << "cancel gives the save up";
    // Cancelled, the project stays modified.
    EXPECT_TRUE(frame.Document().IsModified());

    // The held fetch fails at its next transfer. No events run meanwhile: the
    // status poll would reach the analyser too.
    auto failHeldFetch = [&] {
        emu.FailTransfer(1);
        emu.HoldMemoryReads(false);
        for (int i = 0; i < kBoundMs && !UploadDone(device); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return device->Source().MissingPayload(nullptr, nullptr) == EIO;
    };
    ASSERT_TRUE(failHeldFetch());

    // The next save's fetch fails part way too; it asks for the rest again.
    emu.HoldMemoryReads(true);
    // The fetch fails inside the dialog, and the dialog then runs on until the repeated fetch
    // ends.
    prompt.onExec = [&](QDialog& dialog) {
        EXPECT_TRUE(failHeldFetch());
        return dialog.exec();
    };
    ASSERT_TRUE(frame.SaveProject(path)) << prompt.messages.join('|').toStdString();
    EXPECT_TRUE(prompt.messages.isEmpty());
    // Two dialogs in all: the cancelled one and this one. The repeated fetch opened no third
    // dialog.
    EXPECT_EQ(prompt.dialogs.size(), 2) << "the fetch asked for again shows in the same dialog";
    EXPECT_FALSE(frame.Document().IsModified());
    const DeviceStatus status = [&] {
        DeviceStatus s{};
        device->GetStatus(&s);
        return s;
    }();
    // The data file holds at least the payload the analyser reported.
    EXPECT_GE(QFileInfo(QString::fromStdString(base) + "/cap.data").size(), qint64(status.payloadBytes));
}

// A save that takes a while writes behind its progress dialog: Cancel leaves
// the project unsaved and its old files as they were, and left alone it ends
// by itself. The test holds the document while the dialog comes up, which
// keeps the save's thread from starting before the dialog has answered.
TEST_F(MainFrameSave, ASlowOneShowsItsProgressAndCancelKeepsTheOldFiles) {
    // A slow save shows its progress. Cancel leaves the old files, and a save left alone ends by
    // itself.
    const QString base = QString::fromStdString(TempFolder("slow-save"));
    const QString path = base + "/cap.usb";
    // The first save, whose files serve as the reference.
    ASSERT_TRUE(frame.SaveProject(path));
    auto read = [&](const char* name) {
        QFile file(base + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The bytes of the three files.
    const QByteArray project = read("/cap.usb"), packets = read("/cap.ph"), payload = read("/cap.data");
    ASSERT_FALSE(packets.isEmpty());
    // A changed setup makes the next project file differ.
    frame.Document().SetSetup("<setup>changed</setup>");

    // The first save showed its dialog too when the machine was slow.
    const int shown = prompt.saveProgress;
    // Holding the document's lock keeps the save's thread from starting until the dialog has
    // answered.
    std::unique_lock hold(frame.Worker().DocumentMutex());
    QString title;
    // The dialog releases the lock and cancels.
    prompt.onSaveProgress = [&](QDialog& dialog) {
        title = dialog.windowTitle();
        hold.unlock();
        return int(QDialog::Rejected);
    };
    EXPECT_FALSE(frame.SaveProject(path));
    EXPECT_EQ(prompt.saveProgress, shown + 1);
    EXPECT_EQ(title, QString::fromUtf8("正在保存"));
    // A cancel is reported to no one.
    EXPECT_TRUE(prompt.messages.isEmpty()) << "a cancel is no failure to report";
    EXPECT_TRUE(frame.Document().IsModified());
    EXPECT_EQ(read("/cap.usb"), project);
    EXPECT_EQ(read("/cap.ph"), packets);
    EXPECT_EQ(read("/cap.data"), payload);
    // Exactly three files: nothing of the cancelled save is left behind.
    EXPECT_EQ(QDir(base).entryList(QDir::Files).size(), 3) << QDir(base).entryList().join(' ').toStdString();

    // Locked again for the second save.
    hold.lock();
    prompt.onSaveProgress = [&](QDialog& dialog) {
        hold.unlock();
        // This time the dialog runs until the save ends.
        return dialog.exec();
    };
    EXPECT_TRUE(frame.SaveProject(path));
    EXPECT_EQ(prompt.saveProgress, shown + 2);
    EXPECT_FALSE(frame.Document().IsModified());
    // The project file changed with the setup; the capture file is written the same.
    EXPECT_NE(read("/cap.usb"), project);
    EXPECT_EQ(read("/cap.ph"), packets) << "the same capture, written again";
}

// A quit while a save writes asks it to give up and waits for its thread
// before the device goes: the capture files it wrote under their temporary
// names go, and no project is made.
TEST_F(MainFrameSave, AQuitWhileItWritesEndsItBeforeTheDevice) {
    // A quit while the save writes waits for its thread, removes what it wrote and releases the
    // device.
    const QString base = QString::fromStdString(TempFolder("quit-save"));
    // Hidden files included, so temporary names are counted too.
    const auto all = QDir::Files | QDir::Hidden | QDir::System;
    device->gate.hold = true;  // which also keeps the save slow enough for its dialog
    prompt.onSaveProgress = [&](QDialog& dialog) {
        // Waits until the save has written and parked.
        EXPECT_TRUE(device->gate.WaitParked());
        // Two capture files under their temporary names.
        EXPECT_EQ(QDir(base).entryList(all).size(), 2) << "the capture files, under their temporary names";
        EXPECT_TRUE(frame.Saving());
        // Quits while the save is parked.
        frame.QuitAtOnce();
        // Saving is false: the quit waited for the save's thread.
        EXPECT_FALSE(frame.Saving()) << "the quit waited for the save";
        // A poll lets the dialog see that the save ended.
        static_cast<CProgressDlg&>(dialog).Poll();
        return dialog.result();
    };
    EXPECT_FALSE(frame.SaveProject(base + "/cap.usb"));
    EXPECT_EQ(prompt.saveProgress, 1);
    // The quit released the device.
    EXPECT_EQ(frame.Device(), nullptr);
    EXPECT_TRUE(prompt.messages.isEmpty()) << "a save given up is no failure to report";
    const QStringList files = QDir(base).entryList(all);
    // Nothing is left in the folder.
    EXPECT_TRUE(files.isEmpty()) << files.join(' ').toStdString();
}

TEST(MainFrameClose, AQuitWhileASaveWaitsForTheUploadGivesTheSaveUp) {
    // A quit while a save waits for the upload gives the save up, and no project is written.
    ClearProgramSettings();
    ScriptedPrompt prompt;
    UploadingDevice device;
    CMainFrame frame(CMainFrame::Options{.device = &device, .demoFolder = "/nonexistent"});
    frame.show();
    const QString path = QString::fromStdString(TempFolder("upload-quit")) + "/cap.usb";
    prompt.onExec = [&](QDialog& dialog) {
        // The quit comes while the upload dialog is up.
        frame.QuitAtOnce();
        device.progress = 100;  // what a released device might answer
        // The poll reads the progress after the quit.
        static_cast<CProgressDlg&>(dialog).Poll();
        return dialog.result();
    };
    EXPECT_FALSE(frame.SaveProject(path));
    // No project without its capture files.
    EXPECT_FALSE(QFileInfo::exists(path)) << "no project without its capture files";
    EXPECT_EQ(frame.Device(), nullptr);
    // After the close, a save fails silently.
    EXPECT_FALSE(frame.SaveProject(path));
    EXPECT_TRUE(prompt.messages.isEmpty()) << "no box once the window has closed";
}

TEST(MainFrameClose, NothingReadsTheCaptureAfterTheCloseReleasedTheDevice) {
    // After the close released the device, no queued call, timer or layout reads the capture.
    ClearProgramSettings();
    ScriptedPrompt prompt;
    emu::EmulatedAnalyser emu;
    CMainFrame::Options options = WithPlugins();
    options.device = EmulatedDevice(emu, 20);
    CMainFrame frame(std::move(options));
    frame.show();
    ASSERT_NO_FATAL_FAILURE(Capture(frame));
    CPacketListModel& model = *frame.ListModel();
    CUsbListCtrl& list = *frame.ListCtrl();
    CPanelDetail& detail = *frame.DetailPane();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.rowCount() > 2; }, kBoundMs));
    // A selection waiting for the detail pane's coalescing timer.
    auto* coalesce = detail.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(coalesce, nullptr);
    coalesce->start(kBoundMs);
    // The selection waits on that timer.
    list.SelectRow(1);
    ASSERT_TRUE(detail.SelectionPending());
    // What the worker queues for the list during a parse, posted before the close.
    IDataSource* source = frame.Device()->GetDataSource();
    // The worker's calls for the list, made from another thread so they are queued. The join means
    // they are posted before the close.
    std::thread([&] {
        model.SetDataSource(source);
        model.SetRowDecoder(&frame.Document().Parser());
        model.SetRowCount(model.RowCount());
    }).join();

    frame.Document().SetModified(false);
    // The close releases the device.
    ASSERT_TRUE(frame.close());
    EXPECT_EQ(frame.Device(), nullptr);
    // The list is empty and nothing is pending.
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(detail.SelectionPending());
    // Each of these read the released device before.
    QCoreApplication::processEvents();  // the queued calls
    // Fires the coalescing timer at once.
    coalesce->start(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coalesce->isActive(); }, kBoundMs));
    // A layout pass over the empty list.
    list.doItemsLayout();
    EXPECT_EQ(model.rowCount(), 0);
    // The decoder was let go with the device.
    EXPECT_EQ(model.Decoder(), nullptr);
    EXPECT_EQ(detail.GroupCount(), 0);
}

// The row menu's entries run the window's own actions: same shortcuts, greyed where those are,
// executed through the registry.
TEST(MainFrameCommands, RowMenuRunsTheWindowsOwnActions) {
    ClearProgramSettings();
    emu::EmulatedAnalyser emu;
    CMainFrame frame(CMainFrame::Options{.device = EmulatedDevice(emu, 40), .demoFolder = "/nonexistent"});
    CCommandRegistry& c = frame.Commands();
    CCaptureWorker& worker = frame.Worker();
    ASSERT_TRUE(QTest::qWaitFor([&] { frame.UpdateStatus(); return c.Action(cmd::StartRecord)->isEnabled(); },
                                kBoundMs));
    frame.Document().SetSetup(SetupXml::kDefaultText);
    // A capture with rows, then row 0 selected.
    ASSERT_TRUE(c.Execute(cmd::StartRecord));
    ASSERT_TRUE(QTest::qWaitFor([&] { return worker.IsIdle() && worker.DataAvailable(); }, kBoundMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.ListCtrl()->model()->rowCount() > 0; }, kBoundMs));
    frame.ListCtrl()->SelectRow(0);

    // Null parent, so the unique_ptr owns the menu.
    std::unique_ptr<QMenu> menu(frame.ListCtrl()->CreateRowMenu(nullptr));
    std::map<int, QAction*> entries;
    // Each entry's data is its command id.
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) entries[action->data().toInt()] = action;
    // 16 entries apart from separators.
    ASSERT_EQ(entries.size(), 16u);
    for (auto [id, entry] : entries) {
        QAction* shared = c.Action(id);
        ASSERT_NE(shared, nullptr) << id;
        // The entry shows the shared action's shortcut.
        EXPECT_EQ(entry->shortcut(), shared->shortcut()) << id;
        // A greyed shared action means a greyed entry.
        if (!shared->isEnabled()) {
            EXPECT_FALSE(entry->isEnabled()) << id << " would do nothing";
        }
    }

    std::vector<int> executed;
    // Logs each id the registry executes.
    QObject::connect(&c, &CCommandRegistry::Executed, [&](int id) { executed.push_back(id); });
    // Cleared, so text afterwards proves the copy.
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(entries.at(cmd::CopyRows)->isEnabled());
    entries.at(cmd::CopyRows)->trigger();
    // The copy ran through the registry.
    EXPECT_EQ(executed, std::vector<int>{cmd::CopyRows}) << "picked through the registry, so states update";
    EXPECT_FALSE(QGuiApplication::clipboard()->text().isEmpty());
}

TEST(MainFrameFiles, ColumnLayoutReachesTheSettingsFileWithoutWaitingForExit) {
    // A column toggle reaches the settings file at once, not at exit.
    ClearProgramSettings();
    const std::string path = TempFolder("frame-settings") + "/setting.xml";
    ::unlink(path.c_str());
    SettingStore store(path);
    CMainFrame frame(CMainFrame::Options{.settings = &store, .demoFolder = "/nonexistent"});
    // The interface column's visibility before the toggle.
    const bool shown = frame.ListCtrl()->ListModel()->List().Columns().Visible(CPacketListCells::ColInterface);
    frame.ListCtrl()->ToggleColumn(CPacketListCells::ColInterface);
    // Read back by a second store, as the next run of the program would.
    auto stored = [&] {
        SettingStore next(path);
        int visible[CPacketListColumns::kCount] = {};
        return next.ExchangeListLayout(nullptr, nullptr, visible, CPacketListColumns::kCount, true) != 0 &&
               (visible[CPacketListCells::ColInterface] != 0) != shown;
    };
    // Polled until written, up to kBoundMs.
    EXPECT_TRUE(QTest::qWaitFor(stored, kBoundMs)) << "a killed program would have lost it";
}

namespace {

// Root writes into any folder: for a read-only folder to refuse it, the
// calling thread gives up that override while the object lives.
class WithoutRootOverride {
public:
    WithoutRootOverride() {
        // Only root needs this. A failed capget leaves everything unchanged.
        if (::geteuid() != 0 || ::syscall(SYS_capget, &header_, saved_) != 0) return;
        // A copy of both capability words.
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        // Clears CAP_DAC_OVERRIDE in the first word, which holds capabilities 0 to 31.
        reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        // Restored in the destructor only if the drop succeeded.
        dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutRootOverride() {
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
    }

private:
    // Version 3 header; pid 0 means the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 uses two data words.
    __user_cap_data_struct saved_[2] = {};
    bool dropped_ = false;
};

// Each file's name mapped to its bytes, without subfolders, so two snapshots of a folder compare
// directly.
std::map<std::string, QByteArray> FolderBytes(const std::string& folder) {
    std::map<std::string, QByteArray> files;
    for (const QFileInfo& info : QDir(QString::fromStdString(folder)).entryInfoList(QDir::Files)) {
        QFile file(info.absoluteFilePath());
        file.open(QIODevice::ReadOnly);
        files[info.fileName().toStdString()] = file.readAll();
    }
    return files;
}

}  // namespace

TEST(MainFrameFiles, AFailedSaveSaysWhatAndWhyKeepsTheOldFilesAndTheWindowOpen) {
    // A failed save names the file and the reason, keeps the old files and leaves the window open.
    ClearProgramSettings();
    ScriptedPrompt prompt;
    emu::EmulatedAnalyser emu;
    CMainFrame frame(CMainFrame::Options{.device = EmulatedDevice(emu, 20), .demoFolder = "/nonexistent"});
    frame.show();
    ASSERT_NO_FATAL_FAILURE(Capture(frame));
    const std::string folder = TempFolder("failed-save");
    ASSERT_TRUE(frame.SaveProject(QString::fromStdString(folder + "/cap.usb")));
    const auto saved = FolderBytes(folder);
    // The project and its two capture files.
    ASSERT_EQ(saved.size(), 3u);

    // The current limits, restored by mend.
    struct rlimit unlimited {};
    ::getrlimit(RLIMIT_FSIZE, &unlimited);
    const struct {
        const char* name;
        std::function<void()> fault, mend;
        int error;
    } cases[] = {
        {"read-only folder", [&] { ::chmod(folder.c_str(), 0555); }, [&] { ::chmod(folder.c_str(), 0755); }, EACCES},
        // A disk that fills up while the records are written.
        {"capture file write",
         [&] {
             ::signal(SIGXFSZ, SIG_IGN);
             struct rlimit small = unlimited;
             // 512 bytes.
             small.rlim_cur = 512;
             ::setrlimit(RLIMIT_FSIZE, &small);
         },
         [&] { ::setrlimit(RLIMIT_FSIZE, &unlimited); }, EFBIG},
    };
    // Each case: modified, Yes to the save question, then a close that saves.
    for (const auto& c : cases) {
        frame.Document().SetModified(true);
        prompt.messages.clear();
        prompt.answers = {QMessageBox::Yes};
        bool closed;
        {
            // The override is dropped while the fault holds.
            WithoutRootOverride plainUser;
            c.fault();
            closed = frame.close();
            // Mended inside the scope, before the override returns.
            c.mend();
        }
        EXPECT_FALSE(closed) << c.name;
        // Two messages: the save question and the failure.
        ASSERT_EQ(prompt.messages.size(), 2) << c.name;
        const QString message = prompt.messages[1];
        // The failure names the capture file.
        EXPECT_TRUE(message.contains(QString::fromStdString(folder + "/cap.ph"))) << message.toStdString();
        // And the system's text for the error.
        EXPECT_TRUE(message.contains(QString::fromStdString(std::generic_category().message(c.error))))
            << message.toStdString();
        // The old files unchanged, with no temporary left.
        EXPECT_EQ(FolderBytes(folder), saved) << c.name << ": the old files, and nothing else";
        EXPECT_TRUE(frame.Document().IsModified());
    }
    prompt.answers = {QMessageBox::Yes};
    // With the fault gone, the close saves and succeeds.
    EXPECT_TRUE(frame.close()) << "mended, the save goes through";
}

TEST(MainFrameFiles, AfterAStartTheAnalyserDoesNotTakeASaveAsksForANameAndTheProjectKeepsItsCapture) {
    // A start whose first write is refused leaves the project unnamed but keeps its settings. Save
    // then asks for a name.
    ClearProgramSettings();
    ScriptedPrompt prompt;
    emu::EmulatedAnalyser emu;
    CMainFrame frame(CMainFrame::Options{.device = EmulatedDevice(emu, 20), .demoFolder = "/nonexistent"});
    frame.show();
    ASSERT_NO_FATAL_FAILURE(Capture(frame));
    const std::string folder = TempFolder("failed-start");
    ASSERT_TRUE(frame.SaveProject(QString::fromStdString(folder + "/cap.usb"))) << prompt.dialogs.join('|').toStdString();
    const auto saved = FolderBytes(folder);
    const std::string setup = frame.Document().GetSetup();

    // The settings are taken; the first write of the start is not.
    const unsigned before = emu.CommandCount();
    // Counts the commands one ApplySetup issues.
    ASSERT_EQ(frame.Device()->ApplySetup(setup.c_str()), 1);
    // Disconnects at the command right after the start's own ApplySetup. For example, if
    // ApplySetup took 3 commands, the fourth fails.
    emu.DisconnectAtCommand(emu.CommandCount() - before + 1);
    ASSERT_TRUE(frame.Commands().Execute(cmd::StartRecord));
    // The start failed and listed no rows.
    ASSERT_EQ(frame.Document().TransactionRoot().children.size(), 0u) << "the start failed";
    // The project is unnamed and the title says so.
    EXPECT_TRUE(frame.ProjectPath().isEmpty());
    EXPECT_TRUE(frame.windowTitle().startsWith(QString::fromUtf8("无标题"))) << frame.windowTitle().toStdString();
    // The settings stay.
    EXPECT_EQ(frame.Document().GetSetup(), setup);

    // Unnamed, the save asks for a name; the default prompt cancels.
    ASSERT_TRUE(frame.Commands().Execute(cmd::FileSave));
    EXPECT_EQ(prompt.fileDialogs.size(), 1) << "a name is asked for";
    EXPECT_EQ(FolderBytes(folder), saved) << "cancelled, and nothing written over the project";
}

// The summary's mark list matches the document's after each action.
TEST(MainFrameFiles, TheSummaryListsTheDocumentsMarksAfterNewARefusedStartAnOpenAndAClose) {
    ClearProgramSettings();
    ScriptedPrompt prompt;
    emu::EmulatedAnalyser emu;
    CMainFrame frame(CMainFrame::Options{
        .device = EmulatedDevice(emu, 20), .viewFolder = ORVANE_VIEW_DIR, .demoFolder = "/nonexistent"});
    frame.show();
    frame.ShowPane(4005);
    COrvaneDoc& doc = frame.Document();
    // As the list's bookmark commands do.
    auto addMark = [&](const Mark& mark) {
        doc.Bookmarks().Add(mark);
        frame.Publisher().Publish(frame.ListModel(), EventMarksChanged,
                                  reinterpret_cast<intptr_t>(static_cast<IBookmark*>(&doc.Bookmarks())), 0);
    };
    // What the report lists at once, and once what the worker queued for it has come.
    auto expectShown = [&](const QStringList& marks, const char* after) {
        const std::string want = marks.join('|').toStdString();
        EXPECT_EQ(SummaryMarks(frame).join('|').toStdString(), want) << after;
        QCoreApplication::processEvents();
        EXPECT_EQ(SummaryMarks(frame).join('|').toStdString(), want) << after;
        EXPECT_EQ(DocumentMarks(doc).join('|').toStdString(), want) << after;
    };

    ASSERT_NO_FATAL_FAILURE(Capture(frame));
    addMark({3, "saved", "kept"});
    const std::string folder = TempFolder("summary-marks");
    const QString project = QString::fromStdString(folder + "/marks.usb");
    ASSERT_TRUE(frame.SaveProject(project)) << prompt.dialogs.join('|').toStdString();
    expectShown({"saved:kept(3)"}, "a capture and a save");

    // New empties the marks.
    frame.OnFileNew();
    ASSERT_TRUE(frame.ProjectPath().isEmpty());
    expectShown({}, "New");

    ASSERT_NO_FATAL_FAILURE(Capture(frame));
    // An empty name is shown as "Bookmark".
    addMark({5, "", "gone"});
    expectShown({"Bookmark:gone(5)"}, "a mark of the new project");
    // The settings are taken; the first write of the start is not.
    const unsigned before = emu.CommandCount();
    ASSERT_EQ(frame.Device()->ApplySetup(doc.GetSetup().c_str()), 1);
    emu.DisconnectAtCommand(emu.CommandCount() - before + 1);
    ASSERT_TRUE(frame.Commands().Execute(cmd::StartRecord));
    ASSERT_EQ(doc.TransactionRoot().children.size(), 0u) << "the start failed";
    // A failed start empties the marks.
    expectShown({}, "a start the analyser did not take");
    emu.Reconnect();

    // An open shows the saved mark at once, and still does after the parse.
    ASSERT_TRUE(frame.OpenProject(project));
    expectShown({"saved:kept(3)"}, "an open, while its capture is parsed");
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.Worker().IsIdle() && frame.Worker().DataAvailable(); }, kBoundMs));
    expectShown({"saved:kept(3)"}, "an open");

    // The close keeps the list.
    ASSERT_TRUE(frame.close());
    expectShown({"saved:kept(3)"}, "a close");
}

TEST(MainFrameFiles, ASignalToQuitClosesWithoutAskingAndTheStoreGoes) {
    // A quit signal closes without asking and removes the store.
    ClearProgramSettings();
    ScriptedPrompt prompt;
    emu::EmulatedAnalyser emu;
    pardix::CDevice* device = EmulatedDevice(emu, 20);
    auto frame = std::make_unique<CMainFrame>(CMainFrame::Options{.device = device, .demoFolder = "/nonexistent"});
    frame->show();
    ASSERT_NO_FATAL_FAILURE(Capture(*frame));
    // The store folder the upload made.
    const std::string store = device->Source().TemporaryFolder();
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(store)));
    // Each signal reaches the handler.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        bool quit = false;
        CQuitSignals handlers([&] { quit = true; });
        ::raise(signal);
        EXPECT_TRUE(QTest::qWaitFor([&] { return quit; }, kBoundMs)) << signal;
    }
    // This handler quits the frame.
    CQuitSignals handlers([&] { frame->QuitAtOnce(); });
    ::raise(SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isVisible(); }, kBoundMs));
    EXPECT_TRUE(prompt.messages.isEmpty()) << "the modified project is not offered for saving";
    // Destroying the frame removes the store.
    frame.reset();
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(store)));
}

TEST(MainFrameFiles, ASignalToQuitWhileTheCustomiseSheetIsOpenClosesBothAndEndsTheProgram) {
    // A quit signal during the customise sheet closes both and ends the loop.
    ClearProgramSettings();
    emu::EmulatedAnalyser emu;
    CMainFrame frame(CMainFrame::Options{.device = EmulatedDevice(emu, 20), .demoFolder = "/nonexistent"});
    frame.show();
    // As the program runs: the real sheet in its own loop inside the main one, and main's handler.
    CQuitSignals handlers([&] {
        frame.QuitAtOnce();
        QCoreApplication::quit();
    });
    bool sheetOpen = false;
    // The sheet opens in its own loop inside exec.
    QTimer::singleShot(0, &frame, [&] { frame.OnCustomize(); });
    // After 300 ms, it records whether the sheet is open, then raises the signal.
    QTimer::singleShot(300, &frame, [&] {
        sheetOpen = frame.CommandBars().Customising();
        ::raise(SIGTERM);
    });
    // A fallback: exit code 42 means the quit was dropped.
    QTimer::singleShot(10000, &frame, [] { QCoreApplication::exit(42); });  // the quit was dropped
    // 0: the quit ended the loop.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    // The last window's close also posted a quit that this loop ended before
    // taking: left queued, it would end every event loop a later test starts.
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
    // The sheet was open when the signal came.
    EXPECT_TRUE(sheetOpen);
    EXPECT_FALSE(frame.isVisible());
    EXPECT_FALSE(frame.CommandBars().Customising());
    EXPECT_EQ(frame.Device(), nullptr) << "the device was let go";
}

TEST(MainFrameFiles, ADamagedProjectOpensOnlyWhenTheUserSaysSo) {
    // A project whose capture file is short opens only after the user says Yes.
    ClearProgramSettings();
    ScriptedPrompt prompt;
    emu::EmulatedAnalyser emu;
    CMainFrame frame(CMainFrame::Options{.device = EmulatedDevice(emu, 20), .demoFolder = "/nonexistent"});
    frame.show();
    // Until the upload is done a save shows its progress, which this prompt cancels.
    ASSERT_NO_FATAL_FAILURE(Capture(frame));
    const QString project = QString::fromStdString(TempFolder("damaged")) + "/cap.usb";
    ASSERT_TRUE(frame.SaveProject(project)) << prompt.dialogs.join('|').toStdString();
    IDataSource& source = *frame.Device()->GetDataSource();
    const uint32_t count = source.GetCount();
    const size_t rows = frame.Document().TransactionRoot().children.size();
    // The capture file beside the project.
    QFile records(QString(project).replace(".usb", ".ph"));
    // 8 bytes cut from its end.
    ASSERT_TRUE(records.resize(records.size() - 8));

    // Dropped, it is asked about, "no" by default, and a no leaves the capture.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(project)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&frame, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // No to the question.
    prompt.answers = {QMessageBox::No};
    QApplication::sendEvent(&frame, &drop);
    ASSERT_EQ(prompt.messages.size(), 1);
    // The expected length is count * 16 bytes, 8 more than there are. For example, 100 records
    // give 1600 and 1592.
    const std::vector<CaptureMismatch> cut{{"cap.ph", count * 16ull, {count * 16ull - 8, 0}, true}};
    EXPECT_EQ(prompt.messages[0], QString::fromStdString(COrvaneDoc::OpenAnywayQuestion(cut)));
    // No is the default.
    EXPECT_EQ(prompt.defaults[0], QMessageBox::No);
    // No leaves the current capture.
    EXPECT_EQ(source.GetCount(), count);
    EXPECT_EQ(frame.Document().TransactionRoot().children.size(), rows);

    // Yes opens the whole records and says how many of the saved ones they are.
    prompt.messages.clear();
    prompt.answers = {QMessageBox::Yes};
    // Yes opens the records that are still whole.
    ASSERT_TRUE(frame.OpenProject(project));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.Worker().IsIdle() && prompt.messages.size() == 2; }, kBoundMs));
    // 8 bytes short of 16 costs one record, so count - 1 whole records.
    EXPECT_EQ(prompt.messages[1], QString::fromStdString(CCaptureWorker::ShortReadWarning(count - 1, count)));
    EXPECT_EQ(source.GetCount(), count - 1);
    // The title names the project.
    EXPECT_EQ(frame.windowTitle(), "cap.usb - Orvane");
}

TEST(MainFrameFiles, TheBuiltDemonstrationProjectsAreListedAndOpenToTheirSessions) {
    // The built demo projects are listed and open to enumerated sessions with class rows.
    ClearProgramSettings();
    ScriptedPrompt prompt;
    // The class decoders, needed for class rows.
    CDecodeFactory factory(ORVANE_CLASSES_DIR);
    emu::EmulatedAnalyser emu;
    CMainFrame frame(CMainFrame::Options{.device = EmulatedDevice(emu, 20), .factory = &factory,
                                         .demoFolder = ORVANE_DEMO_DIR});
    frame.show();
    QStringList names;
    for (QAction* item : frame.DemoMenu()->actions()) names.append(item->text());
    // Five projects, in name order.
    ASSERT_EQ(names, QStringList({"audio.usb", "camera.usb", "disk.usb", "large-read.usb", "mouse.usb"}));
    EXPECT_TRUE(frame.DemoMenu()->isEnabled());
    // Counts items, at any depth, whose type is past ItemControlTransfer.
    std::function<int(const UsbItem&)> classRows = [&](const UsbItem& root) {
        int n = 0;
        for (const UsbItem* child : root.children) n += (child->type > ItemControlTransfer ? 1 : 0) + classRows(*child);
        return n;
    };
    for (int i = 0; i < names.size(); ++i) {
        // Demo ids run from DemoFirst.
        frame.Commands().Execute(cmd::DemoFirst + i);
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame.Worker().IsIdle() && frame.Worker().DataAvailable(); }, kBoundMs))
            << names[i].toStdString();
        EXPECT_EQ(frame.windowTitle(), names[i] + " - Orvane");
        const std::string tree = frame.Document().GetConfiguration();
        EXPECT_NE(tree.find("idVendor=\"4617\""), std::string::npos) << names[i].toStdString() << ": enumerated";
        EXPECT_NE(tree.find("<interface"), std::string::npos) << names[i].toStdString();
        // The transfer level for class rows.
        frame.Commands().Execute(cmd::TransferLevel);
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame.Worker().IsIdle() && frame.Worker().ClassDecoded(); }, kBoundMs))
            << names[i].toStdString();
        EXPECT_GT(classRows(frame.Document().TransferRoot()), 0) << names[i].toStdString();
        // Back to the transaction level for the next project.
        frame.Commands().Execute(cmd::TransactionLevel);
    }
    EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join('|').toStdString();
}
