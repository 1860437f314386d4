// The chart pane offscreen: tool bar states, layout, the capture arriving on
// another thread, selections and double-clicks through the event bus, the
// rendered band colours and centre line, and two panes side by side.
#include <gtest/gtest.h>

#include "QtTestApp.h"

#include <QAction>
#include <QApplication>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <memory>
#include <thread>
#include <vector>

#include "BusTrafficBuilder.h"
#include "CaptureSource.h"
#include "ChartColour.h"
#include "ChartCommands.h"
#include "ChartText.h"
#include "ChartDraw.h"
#include "CTrafficCtrl.h"
#include "CTrafficPane.h"
#include "CVelmoraView.h"
#include "UsbItem.h"

using namespace orvane;
using namespace orvane::velmora;

namespace {

// Registered during static initialisation, so the Qt application exists before any test runs.
// AddGlobalTestEnvironment takes ownership of the QtTestApp, and [[maybe_unused]] keeps the unread
// pointer from drawing a warning. The chart tests in ChartsTest.cpp register no environment and
// run under this one.
[[maybe_unused]] ::testing::Environment* const kQt =
    ::testing::AddGlobalTestEnvironment(new orvane::velmora::test::QtTestApp);

// The wait in Load gives up after 20000 ms. A capture that never reaches the model then fails the
// assertion rather than hanging the run.
constexpr int kBoundMs = 20000;  // against hanging, not a timing check

// The bus as the host runs it, with a packet list that answers GoToPacket by
// selecting the row, which publishes ItemSelected; unless `answers` is off, as
// for a row hidden by a filter or one already current.
class Bus : public IEventPublisher, public IEventHandler {
public:
    // The bus subscribes itself first, so it sits at handlers[0]. It therefore sees each published
    // event before any handler subscribed later, and its GoToPacket log fills even while the view
    // reacts to the same event.
    Bus() { Subscribe(this); }
    // Appends with no duplicate check. A handler subscribed twice gets every event twice. It
    // always reports 1.
    int32_t Subscribe(IEventHandler* h) override {
        handlers.push_back(h);
        return 1;
    }
    // Handlers are never removed. The fixture declares its Bus before the view, so the Bus is
    // destroyed after the view and publishes nothing once the view is gone.
    int32_t Unsubscribe(IEventHandler*) override { return 0; }
    // Delivery is synchronous on the caller's thread, so Load's worker-thread Publish runs every
    // handler on that worker. It iterates over a copy so that a handler subscribing during
    // delivery cannot invalidate the loop. Nested publishes, such as OnEvent's ItemSelected inside
    // a GoToPacket, run to completion before the outer loop moves on.
    int32_t Publish(IEventHandler* sender, int32_t type, intptr_t p1, intptr_t p2) override {
        for (IEventHandler* h : std::vector<IEventHandler*>(handlers)) h->OnEvent(sender, type, p1, p2);
        return 1;
    }
    // Does nothing. This bus is its own publisher and needs no other.
    int32_t SetPublisher(IEventPublisher*) override { return 0; }
    // Only GoToPacket matters here. Every request is logged in goTo before `answers` is checked,
    // so tests can count requests even when no reply follows. The reply is an ItemSelected sent by
    // the bus itself, nested inside the GoToPacket delivery, as the list's selection echo would
    // be.
    int32_t OnEvent(IEventHandler* sender, int32_t type, intptr_t p1, intptr_t) override {
        if (type != EventGoToPacket) return 1;
        goTo.push_back(int32_t(p1));
        if (!answers) return 1;
        // The item is kept in `selected` because the event carries only its address. It stays
        // valid after Publish returns and until the next selection replaces it.
        selected = std::make_unique<UsbItem>(uint16_t(1), uint32_t(p1));
        Publish(this, EventItemSelected, intptr_t(selected.get()), 0);
        return 1;
    }
    // Stands for the user picking a row in the list: the same ItemSelected as the answer above,
    // but with no GoToPacket logged.
    void Select(uint32_t record) {
        selected = std::make_unique<UsbItem>(uint16_t(1), record);
        Publish(this, EventItemSelected, intptr_t(selected.get()), 0);
    }
    std::vector<IEventHandler*> handlers;
    // Record indices in request order. Tests compare the whole vector or its last entry, or check
    // that its size did not grow.
    std::vector<int32_t> goTo;
    // Owns the item most recently published as selected. Replacing it frees the previous one.
    std::unique_ptr<UsbItem> selected;
    // Turn this off to make GoToPacket go unanswered: the request is still logged, but no
    // ItemSelected comes back.
    bool answers = true;
};

// SOFs every frame with IN transactions between them.
emu::BusCapture Traffic(int frames)
{
    // A full-speed bus with automatic SOFs. Each loop adds one IN transaction to address 3
    // endpoint 1 carrying three payload bytes, the first being the frame number, then moves on to
    // the next SOF. Data PIDs alternate: frame 0 DATA0 {0,2,3}, frame 1 DATA1 {1,2,3}, and so on.
    emu::BusTrafficBuilder b(SpeedFull);
    b.SetAutoSof(true);
    for (int i = 0; i < frames; ++i) {
        b.In(3, 1, i % 2 ? PidData1 : PidData0, {uint8_t(i), 2, 3});
        // Advancing to the next SOF time puts each transaction in a frame of its own. Without it,
        // all transactions would crowd into the first frame.
        b.AdvanceTo(b.NextSofTime());
    }
    return b.Take();
}

// Clears every stored value for the application's organisation and name first. This keeps charts,
// groups and ShowFly flags from an earlier test out of the next pane. Only the chart set and the
// traffic chart's ShowFly are stored again.
void SetSettings(int childViewType, int showFly)
{
    QSettings settings(text::kSettingsOrg, text::kSettingsApp);
    settings.clear();
    settings.setValue("Velmora/ChildViewType", childViewType);
    settings.setValue("Velmora/CTrafficCtrl/ShowFly", showFly);
}

struct PaneFixture {
    // The defaults show the traffic chart alone, with ShowFly off, as the first tool-bar test
    // checks. Settings are written before the view creates its pane, and the view is attached to
    // the bus before the pane exists.
    explicit PaneFixture(int childViewType = 1, QSize size = QSize(800, 300), int showFly = 0) {
        SetSettings(childViewType, showFly);
        view.Attach(&bus);
        host.resize(size);
        pane = static_cast<CTrafficPane*>(static_cast<QWidget*>(view.Create(&host)));
        pane->setGeometry(QRect(QPoint(0, 0), size));
        host.show();
        // Flushes pending layout and show events so geometry is settled before any test measures
        // rects.
        QCoreApplication::processEvents();
    }
    // The pane's chart of class ChartTraffic, cast to the traffic control the tests drive.
    CTrafficCtrl* Chart() const { return static_cast<CTrafficCtrl*>(pane->Chart(ChartTraffic)); }
    // DataReady as the capture worker publishes it: from its own thread.
    void Load(emu::CaptureSource& source) {
        // The thread is joined before the wait, so the lambda's reference to `source` cannot
        // outlive this call. The model sees the capture later on the GUI thread: the wait spins
        // the event loop until the model's source is this one.
        std::thread worker([&] { bus.Publish(nullptr, EventDataReady, intptr_t(&source), 0); });
        worker.join();
        // A fatal failure here only returns from Load. The calling test goes on and fails at its
        // next check.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.Model().source == &source; }, kBoundMs));
        QCoreApplication::processEvents();
    }
    QImage Plot() const {
        // Cropping to PlotRect makes x 0 the plot's left edge. Band tests therefore map times to x
        // without adding the plot's offset.
        QImage image = Chart()->grab().toImage();
        return image.copy(Chart()->PlotRect());
    }
    // The view's scale is pixels per second, as the tests' x = (t - VisibleStart) * scale mappings
    // show. So hPos / scale is a time in seconds, read here as the time at the plot's centre.
    double CentreTime() const { return Chart()->View().hPos / Chart()->View().scale; }

    // The bus comes first so it is destroyed last, after the view that subscribed to it.
    Bus bus;
    QWidget host;
    CVelmoraView view;
    CTrafficPane* pane = nullptr;
};

QColor At(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

}  // namespace

TEST(TrafficPane, ToolBarFollowsTheCaptureAndTheCurrentChart)
{
    PaneFixture f;
    // An action's (enabled, checked) pair, so tool states compare in one check.
    auto state = [&](uint32_t id) { return std::pair(f.pane->Action(id)->isEnabled(), f.pane->Action(id)->isChecked()); };
    // The pointer is the active tool before any capture.
    EXPECT_EQ(state(CmdPointer), std::pair(true, true));
    for (uint32_t id : {CmdZoomInH, CmdZoomOutH, CmdFitH, CmdZoomInV, CmdZoomOutV, CmdFitV})
        EXPECT_FALSE(f.pane->Action(id)->isEnabled()) << id << " without a capture";
    EXPECT_FALSE(f.pane->Action(CmdSyncViews)->isEnabled()) << "one chart";
    EXPECT_TRUE(f.pane->ChartAction(ChartTraffic)->isChecked());
    EXPECT_TRUE(f.pane->ChartAction(ChartBusUsage)->isEnabled());
    EXPECT_FALSE(f.pane->ChartAction(ChartBusUsage)->isChecked());

    emu::CaptureSource source(Traffic(20));
    f.Load(source);
    // Loading fits the capture, which leaves Fit disabled and unchecked since there is nothing to
    // fit.
    EXPECT_TRUE(f.Chart()->IsFitH()) << "a loaded capture is fitted";
    EXPECT_EQ(state(CmdFitH), std::pair(false, false));
    EXPECT_EQ(state(CmdZoomInH).first, true);
    EXPECT_EQ(state(CmdZoomOutH).first, true);
    EXPECT_FALSE(f.pane->Action(CmdZoomInV)->isEnabled()) << "the packet-type chart has no value axis";
    // A zoom action acts as a tool: triggering it checks it and unchecks the pointer.
    f.pane->Action(CmdZoomInH)->trigger();
    EXPECT_EQ(state(CmdZoomInH), std::pair(true, true));
    EXPECT_EQ(state(CmdPointer), std::pair(true, false));
    f.pane->Action(CmdZoomInH)->trigger();
    EXPECT_EQ(f.pane->ToolMode(), uint32_t(CmdPointer)) << "pressed again: back to the pointer";
    f.pane->Action(CmdZoomInH)->trigger();
    // The clear disables zooming while the zoom tool is still active, and the pane must fall back
    // to the pointer.
    f.bus.Publish(nullptr, EventCaptureCleared, 0, 0);
    EXPECT_EQ(f.pane->ToolMode(), uint32_t(CmdPointer)) << "a disabled active tool falls back";
    EXPECT_FALSE(f.pane->Action(CmdZoomInH)->isEnabled());
}

TEST(TrafficPane, ChartFillsTheAreaBetweenToolBarAndScrollBarOrThePaneIsGrey)
{
    PaneFixture f;
    QRect rect = f.pane->ChartRectOf(ChartTraffic);
    // QRect::bottom() is top + height - 1, so +1 means the chart starts on the first row below the
    // tool bar, with no gap or overlap.
    EXPECT_EQ(rect.top(), f.pane->ToolBar()->geometry().bottom() + 1);
    EXPECT_EQ(rect.bottom() + 1, f.pane->HBar()->geometry().top());
    EXPECT_EQ(rect.width(), 800);
    // Fixed margins around the plot: 41 left, 25 top, 68 across and 75 down. For this 800-pixel
    // chart, the plot runs 732 pixels from x 41, leaving 27 on the right.
    EXPECT_EQ(f.Chart()->PlotRect(), QRect(41, 25, 800 - 68, rect.height() - 75));
    // Toggling the only chart off leaves no chart and no current chart, and the pane paints plain
    // grey (220, 220, 220) where the chart was.
    f.pane->ChartAction(ChartTraffic)->trigger();
    EXPECT_TRUE(f.pane->NoCharts());
    EXPECT_EQ(f.pane->CurrentChart(), nullptr);
    EXPECT_TRUE(f.pane->ChartRectOf(ChartTraffic).isNull());
    QImage image = f.pane->grab().toImage();
    EXPECT_EQ(At(image, 400, 150), QColor(220, 220, 220));
    // The toggle is stored at once: the chart set now reads 0.
    EXPECT_EQ(QSettings(text::kSettingsOrg, text::kSettingsApp).value("Velmora/ChildViewType").toInt(), 0);
    // Showed again, the chart is current and gets back exactly the rect it had.
    f.pane->ChartAction(ChartTraffic)->trigger();
    EXPECT_EQ(f.pane->CurrentChart(), f.Chart());
    EXPECT_EQ(f.pane->ChartRectOf(ChartTraffic), rect);
}

TEST(TrafficPane, NoChartShownWithoutStoredSettingsAndAChartShownLaterFitsTheCapture)
{
    // A stored chart set of 0 shows nothing, so the capture loads with no chart on screen.
    PaneFixture f(0);
    EXPECT_TRUE(f.pane->NoCharts());
    emu::CaptureSource source(Traffic(10));
    f.Load(source);
    f.pane->ChartAction(ChartTraffic)->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.Chart()->IsFitH());
    // The fit leaves 40 pixels of plot width outside the capture. For example, a 732-pixel plot
    // and a 10 ms capture would give (732 - 40) / 0.01 = 69200 pixels per second.
    EXPECT_DOUBLE_EQ(f.Chart()->View().scale, (f.Chart()->PlotRect().width() - 40) / f.view.Model().TotalTime());
}

TEST(TrafficPane, AChartHiddenWhileTheCaptureWasClearedComesBackEmpty)
{
    PaneFixture f(ChartBitOf(ChartTraffic) | ChartBitOf(ChartPacketLength), QSize(800, 500));
    emu::CaptureSource source(Traffic(40));
    f.Load(source);
    CVelmoraBase* length = f.pane->Chart(ChartPacketLength);
    // The length chart's fitted scale is taken before hiding, to show that it is not what the
    // chart comes back with.
    double loadedScale = length->View().scale;
    f.pane->ChartAction(ChartPacketLength)->trigger();  // hidden
    // The clear arrives while the length chart is hidden. On showing again it must drop its loaded
    // view and adopt the traffic chart's.
    f.bus.Publish(nullptr, EventCaptureCleared, 0, 0);
    QCoreApplication::processEvents();
    f.pane->ChartAction(ChartPacketLength)->trigger();  // shown again
    QCoreApplication::processEvents();
    EXPECT_NE(length->View().scale, loadedScale);
    EXPECT_DOUBLE_EQ(length->View().scale, f.Chart()->View().scale) << "as the chart that was shown at the clear";
    EXPECT_DOUBLE_EQ(length->View().hPos, f.Chart()->View().hPos);
}

TEST(TrafficPane, DoubleClickGoesToThePacketAndTheListsEchoIsDroppedOnce)
{
    PaneFixture f;
    emu::CaptureSource source(Traffic(20));
    f.Load(source);
    const auto& records = source.Capture().records;
    CTrafficCtrl* chart = f.Chart();
    QPoint middle = chart->PlotRect().center();
    // A sixteenth of the capture in the plot: room to bring a packet to the centre.
    for (int i = 0; i < 4; ++i) chart->ZoomInAt(middle - chart->PlotRect().topLeft());
    double t = chart->View().TimeAt(middle.x());
    // The record a left double-click at this time should go to. The right-button case below asks
    // FindIndex with 1 instead of 2 and gets the packet before.
    int64_t expected = f.view.Model().arrays->FindIndex(t, 2);
    QTest::mouseDClick(chart, Qt::LeftButton, {}, middle);
    QCoreApplication::processEvents();
    // Exactly one GoToPacket. The bus answered it with ItemSelected, and that echo must not start
    // a second request or move the chart elsewhere.
    ASSERT_EQ(f.bus.goTo, std::vector<int32_t>{int32_t(expected)});
    double packetTime = double(records[size_t(expected)].Timestamp()) * kTickSeconds;
    // The tolerance is one pixel expressed in seconds, 1 / scale.
    EXPECT_NEAR(f.CentreTime(), packetTime, 1.0 / chart->View().scale);

    // A later selection in the list moves the chart.
    const size_t later = records.size() * 2 / 3;
    // A list selection publishes no GoToPacket. The chart still centres on the row's time.
    f.bus.Select(uint32_t(later));
    QCoreApplication::processEvents();
    EXPECT_NEAR(f.CentreTime(), double(records[later].Timestamp()) * kTickSeconds, 1.0 / chart->View().scale);
    // The first one shows with time 0 a fit's margin in, not before it.
    f.bus.Select(0);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(chart->View().VisibleStart(), -TimeView::kFitMargin / chart->View().scale);
    // Back to the later row, so the plot's middle again lies inside the capture for the
    // right-button check.
    f.bus.Select(uint32_t(later));
    QCoreApplication::processEvents();

    // Right button: the packet before.
    int64_t before = f.view.Model().arrays->FindIndex(chart->View().TimeAt(middle.x()), 1);
    QTest::mouseDClick(chart, Qt::RightButton, {}, middle);
    EXPECT_EQ(f.bus.goTo.back(), int32_t(before));
    // With a zoom tool nothing is published.
    f.pane->Action(CmdZoomOutH)->trigger();
    size_t n = f.bus.goTo.size();
    QTest::mouseDClick(chart, Qt::LeftButton, {}, middle);
    EXPECT_EQ(f.bus.goTo.size(), n);
}

TEST(TrafficPane, ADoubleClickTheListLeavesUnansweredKeepsNoSelectionFromTheCharts)
{
    PaneFixture f;
    emu::CaptureSource source(Traffic(20));
    f.Load(source);
    const auto& records = source.Capture().records;
    CTrafficCtrl* chart = f.Chart();
    for (int i = 0; i < 4; ++i) chart->ZoomInAt(chart->PlotRect().center() - chart->PlotRect().topLeft());
    f.bus.answers = false;  // the packet is hidden by a filter, or its row is already current
    // The double-click still publishes GoToPacket, but with `answers` off no ItemSelected comes
    // back.
    QTest::mouseDClick(chart, Qt::LeftButton, {}, chart->PlotRect().center());
    QCoreApplication::processEvents();
    ASSERT_EQ(f.bus.goTo.size(), 1u);
    const size_t later = records.size() * 2 / 3;
    // Had the chart kept waiting to drop an echo of its double-click, this first real selection
    // would be the one dropped and the chart would stay put.
    f.bus.Select(uint32_t(later));
    QCoreApplication::processEvents();
    EXPECT_NEAR(f.CentreTime(), double(records[later].Timestamp()) * kTickSeconds, 1.0 / chart->View().scale)
        << "the user's next selection moves the chart";
}

TEST(TrafficPane, InfoStripNamesThePacketUnderThePointerAndCountsASelection)
{
    PaneFixture f;
    emu::CaptureSource source(Traffic(20));
    // The chart exists before any capture, so hovering over it must read nothing rather than a
    // stale or zero time.
    CTrafficCtrl* chart = f.Chart();
    QPoint a = chart->PlotRect().center(), b = a + QPoint(150, 0);
    QTest::mouseMove(chart, a);
    EXPECT_TRUE(chart->GetInfoText().isEmpty()) << "no capture";
    f.Load(source);
    const CaptureArrays& arrays = *f.view.Model().arrays;
    const TimeView& view = chart->View();
    // The reading step is taken once at the loaded scale. The hover and selection texts below are
    // built with it before any further zoom changes the scale.
    const double step = ReadingStep(view.scale);
    // Maps a time to a widget x. The int32_t cast truncates toward zero, as the chart's pixel
    // mapping is expected to.
    auto xOf = [&](double t) { return chart->PlotRect().left() + int32_t((t - view.VisibleStart()) * view.scale); };
    // Over a frame's SOF the strip names a packet; half a frame on, over
    // empty bus, it reads the time alone.
    int64_t sof = arrays.Count() / 2;
    while (arrays.Nibble(sof) != PidSof) ++sof;
    // The pointer sits over the start of the first SOF at or after the capture's middle record.
    QTest::mouseMove(chart, QPoint(xOf(arrays.StartSeconds(sof)), a.y()));
    EXPECT_TRUE(chart->GetInfoText().contains(QString::fromUtf8("包序号："))) << chart->GetInfoText().toStdString();
    // Half a millisecond is half a full-speed frame, so the pointer lands mid-frame between that
    // SOF and the next one.
    const int32_t idle = xOf(arrays.StartSeconds(sof) + 0.5e-3);
    QTest::mouseMove(chart, QPoint(idle, a.y()));
    // The expected text comes from HoverText for the pointer's time with no packet, using the step
    // read at load.
    EXPECT_EQ(chart->GetInfoText().toStdString(), HoverText(view.TimeAt(idle), -1, 0, step));
    // Nothing from the pointer's last place once it has left the chart, a
    // selection in the list moving the chart under it; back in, it reads again.
    QEvent leave(QEvent::Leave);
    // A Leave event sent directly stands for the pointer leaving the chart.
    QCoreApplication::sendEvent(chart, &leave);
    EXPECT_EQ(chart->GetInfoText().toStdString(), "") << "the pointer left the chart";
    // The selection moves the chart under the last pointer position. The strip must not read
    // whatever packet is now under that stale point.
    f.bus.Select(uint32_t(sof));
    QCoreApplication::processEvents();
    EXPECT_EQ(chart->GetInfoText().toStdString(), "") << "a row selected in the list";
    // A real move back in reads again, even at the same point it left from.
    QTest::mouseMove(chart, QPoint(idle, a.y()));
    EXPECT_FALSE(chart->GetInfoText().isEmpty()) << "back in at the point it left from";
    // The fit's margins lie outside the capture: nothing to read there.
    QTest::mouseMove(chart, QPoint(chart->PlotRect().left() + 5, a.y()));
    EXPECT_EQ(chart->GetInfoText().toStdString(), "") << "before the capture";
    QTest::mouseMove(chart, QPoint(chart->PlotRect().right() - 5, a.y()));
    EXPECT_EQ(chart->GetInfoText().toStdString(), "") << "after the capture";
    // A band from the margin to the pixel before the second frame's SOF
    // counts the first frame's packets, its SOF at time 0 too.
    ASSERT_EQ(arrays.Start(0), 0u);
    // Scans forward to the second SOF. Its index equals the number of records before it, which is
    // the first frame's packet count the strip should report.
    int64_t next = 1;
    while (arrays.Nibble(next) != PidSof) ++next;
    a.setX(chart->PlotRect().left() + 5);
    // One pixel before the second SOF's start, so that SOF stays out of the band.
    b.setX(xOf(arrays.StartSeconds(next)) - 1);
    QTest::mouseMove(chart, a);
    QTest::mousePress(chart, Qt::LeftButton, {}, a);
    // A move with the left button held, sent straight to the chart, so the chart treats it as a
    // drag from the press.
    QMouseEvent drag(QEvent::MouseMove, QPointF(b), chart->mapToGlobal(QPointF(b)), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(chart, &drag);
    double t2 = chart->View().TimeAt(b.x());
    EXPECT_EQ(chart->GetInfoText().toStdString(), JoinInfo(SelectionText(0.0, t2, step), PacketCountText(next)));
    QImage image = chart->grab().toImage();
    const int32_t inside = (a.x() + b.x()) / 2;
    // Halfway between the band's ends, three rows below the plot's top.
    QColor band = image.pixelColor(inside, chart->PlotRect().top() + 3);
    EXPECT_LT(band.red(), band.blue()) << "the rubber band tints the plot blue";
    QTest::mouseRelease(chart, Qt::LeftButton, {}, b);
    EXPECT_EQ(chart->grab().toImage().pixelColor(inside, chart->PlotRect().top() + 3), QColor(Qt::white))
        << "and is gone with the button";
    // Zoomed in to below a tick a pixel, bands from and to the pixel of a
    // SOF's start take it, wherever in the pixel it starts.
    while (view.scale * kTickSeconds < 4)
        chart->ZoomInAt(QPoint(xOf(arrays.StartSeconds(sof)) - chart->PlotRect().left(), 0));
    // The SOF's pixel after zooming. Zooming at that pixel keeps the SOF in view.
    const int32_t x = xOf(arrays.StartSeconds(sof));
    // One band starts at the SOF's pixel and runs right, the other ends at it coming from the
    // left. At 4 or more pixels a tick, 20 pixels cover at most 5 ticks, so each band holds the
    // SOF alone and must count exactly 1.
    for (auto [x1, x2] : {std::pair(x, x + 20), std::pair(x - 20, x)}) {
        QTest::mousePress(chart, Qt::LeftButton, {}, QPoint(x1, a.y()));
        QMouseEvent move(QEvent::MouseMove, QPointF(x2, a.y()), chart->mapToGlobal(QPointF(x2, a.y())), Qt::NoButton,
                         Qt::LeftButton, {});
        QCoreApplication::sendEvent(chart, &move);
        EXPECT_NE(chart->GetInfoText().toStdString().find(PacketCountText(1)), std::string::npos) << x1 << " " << x2;
        QTest::mouseRelease(chart, Qt::LeftButton, {}, QPoint(x2, a.y()));
    }
}

TEST(TrafficPane, WheelAndBarScrollTheChartAndTheBarFollows)
{
    PaneFixture f;
    emu::CaptureSource source(Traffic(50));
    f.Load(source);
    CTrafficCtrl* chart = f.Chart();
    // Three zooms at the plot's left edge leave room to scroll right.
    chart->ZoomInAt({0, 0});
    chart->ZoomInAt({0, 0});
    chart->ZoomInAt({0, 0});
    double before = chart->View().hPos;
    // An angle delta of -120 is one notch toward the user, which scrolls the view right.
    QWheelEvent wheel(QPointF(100, 100), chart->mapToGlobal(QPointF(100, 100)), {}, {0, -120}, Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(chart, &wheel);
    QCoreApplication::processEvents();
    // One notch moves the view 40 pixels.
    EXPECT_DOUBLE_EQ(chart->View().hPos, before + 40);
    EXPECT_EQ(f.pane->HBar()->value(), chart->View().Bar().position);
    // The bar's minimum places the view at hMin. Its maximum places it with the capture's end a
    // fit margin in from the right, within one pixel.
    f.pane->HBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    QCoreApplication::processEvents();
    EXPECT_EQ(chart->View().hPos, chart->View().hMin);
    EXPECT_DOUBLE_EQ(chart->View().VisibleStart(), -TimeView::kFitMargin / chart->View().scale)
        << "time 0 a fit's margin in from the left edge";
    EXPECT_EQ(f.pane->HBar()->value(), 0);
    f.pane->HBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    QCoreApplication::processEvents();
    EXPECT_NEAR(chart->View().VisibleEnd(), f.view.Model().TotalTime() + TimeView::kFitMargin / chart->View().scale,
                1.0 / chart->View().scale)
        << "the end as far in from the right edge";
    EXPECT_EQ(f.pane->HBar()->value(), f.pane->HBar()->maximum());
    // Fit, then a plain click in the plot. Either way the chart must end up fitted.
    f.pane->Action(CmdFitH)->trigger();
    QTest::mouseClick(chart, Qt::LeftButton, {}, chart->PlotRect().center());
    QCoreApplication::processEvents();
    EXPECT_TRUE(chart->IsFitH());
}

TEST(TrafficPane, BandColoursCentreLineAndCells)
{
    PaneFixture f;
    // Records: SOF 1 at index 0, an IN token to address 5 endpoint 1 at index 1 after 60000 idle
    // ticks, and SOF 2 at index 2 after as many more.
    emu::BusTrafficBuilder b(SpeedFull);
    b.Sof(1);
    b.Idle(60000);
    b.Token(PidIn, 5, 1);
    b.Idle(60000);
    b.Sof(2);
    emu::CaptureSource source(b.Take());
    f.Load(source);
    CTrafficCtrl* chart = f.Chart();
    const CaptureArrays& arrays = *f.view.Model().arrays;
    // A row 19 below BandTop in the plot-cropped image, inside the packet band.
    int32_t width = chart->PlotRect().width(), band = chart->BandTop() + 19;
    QImage plot = f.Plot();
    // Maps ticks to a plot-relative x as a fraction of the visible span times the plot width. For
    // example, a tick halfway through the span gives width / 2, truncated.
    auto xOf = [&](uint64_t ticks) {
        double a = chart->View().VisibleStart(), e = chart->View().VisibleEnd();
        return int(std::trunc((double(ticks) * kTickSeconds - a) / (e - a) * width));
    };
    EXPECT_EQ(At(plot, xOf(arrays.Start(0)), band), QColor(0, 255, 255)) << "SOF";
    EXPECT_EQ(At(plot, xOf(arrays.Start(2)), band), QColor(0, 255, 255));
    EXPECT_EQ(At(plot, xOf(arrays.Start(1)), band), QColor(64, 0, 64)) << "IN";
    // Five pixels in lies in the fit's margin before the capture, so it shows the white
    // background.
    EXPECT_EQ(At(plot, 5, band), QColor(Qt::white));
    // The centre line blends red at alpha 100 over white. Red stays 255, while green and blue
    // become 255 * (1 - 100/255) = 155, which is below 200 and equal to each other.
    QColor centre = At(plot, width / 2, 2);
    EXPECT_EQ(centre.red(), 255);
    EXPECT_LT(centre.green(), 200) << "red over white at alpha 100";
    EXPECT_EQ(centre.green(), centre.blue());

    // The IN token 300 pixels wide: its cells, PID first (8 of 24 bits).
    PacketRecord in = source.Capture().records[1];
    // Scale is pixels per second, so 300 divided by the token's duration in seconds makes it 300
    // pixels wide. Because scale is set directly, the scroll range must be updated by hand.
    chart->View().scale = 300.0 / (in.Duration() * kTickSeconds);
    chart->UpdateHScroll();
    // Brings the IN token into view at the new scale before the plot is grabbed again.
    chart->ShowPacket(nullptr, in);
    QCoreApplication::processEvents();
    plot = f.Plot();
    int32_t left = xOf(arrays.Start(1));
    // The PID is 8 of the token's 24 bits, its first third of 300 pixels, so left + 20 lies in the
    // PID cell. Left + 120 lies just past it in the address cell.
    EXPECT_EQ(At(plot, left + 20, chart->BandTop() + 6), QColor(64, 0, 64)) << "PID cell";
    EXPECT_EQ(At(plot, left + 120, chart->BandTop() + 6), QColor(0, 0, 64)) << "Address cell";
    // Thirty rows below BandTop, in the cell row's lower half, which holds values and is left
    // unfilled.
    EXPECT_EQ(At(plot, left + 120, chart->BandTop() + 30), QColor(Qt::white)) << "the value half is not filled";
}

TEST(TrafficPane, NarrowAndLowPanesAndOnePacketCapturesPaint)
{
    // The three sizes range from a small pane to one with no room for the chart at all, each
    // loading a single-record capture.
    for (QSize size : {QSize(60, 80), QSize(20, 20), QSize(300, 100)}) {
        PaneFixture f(1, size);
        emu::BusTrafficBuilder b(SpeedHigh);
        b.Token(PidOut, 1, 0);
        emu::CaptureSource source(b.Take());
        f.Load(source);
        // At the smallest size the chart has zero height, and grabbing a zero-height widget yields
        // a null pixmap.
        bool sized = f.Chart()->height() > 0;  // the smallest has no room below the tool bar
        EXPECT_EQ(f.Chart()->grab().isNull(), !sized) << size.width();
        // The fitted scale must stay positive even where the pane leaves little or no plot width.
        EXPECT_GT(f.Chart()->View().scale, 0.0);
        f.bus.Select(0);
        // The capture holds one record, so index 3 is past its end. The bus still answers with
        // ItemSelected for it, and painting must go on.
        f.bus.Publish(nullptr, EventGoToPacket, 3, 0);  // past the end: the record reads as empty
        EXPECT_EQ(f.Chart()->grab().isNull(), !sized);
    }
}

TEST(TrafficPane, TwoPanesKeepTheirOwnCaptures)
{
    // Each fixture has its own bus, view and pane, while both share one settings store that each
    // SetSettings clears and rewrites the same way.
    PaneFixture one, two;
    emu::CaptureSource small(Traffic(5)), large(Traffic(40));
    one.Load(small);
    two.Load(large);
    EXPECT_EQ(one.view.Model().arrays->Count(), int64_t(small.Capture().records.size()));
    EXPECT_EQ(two.view.Model().arrays->Count(), int64_t(large.Capture().records.size()));
    // Each pane fits its own capture's length, so the scales differ.
    EXPECT_NE(one.Chart()->View().scale, two.Chart()->View().scale);
    // A clear on one bus reaches only the view attached to it.
    one.bus.Publish(nullptr, EventCaptureCleared, 0, 0);
    EXPECT_FALSE(one.view.Model().Loaded());
    EXPECT_TRUE(two.view.Model().Loaded());
}

TEST(TrafficPane, EmptySourcesAndClearedCapturesLoadNothing)
{
    PaneFixture f;
    emu::CaptureSource empty(emu::BusCapture{});
    // Published on the GUI thread: a capture with no records must leave the model unloaded.
    f.bus.Publish(nullptr, EventDataReady, intptr_t(&empty), 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.view.Model().Loaded());
    // Arrays built for a capture that is cleared before they arrive are dropped.
    emu::CaptureSource source(Traffic(5));
    f.bus.Publish(nullptr, EventDataReady, intptr_t(&source), 0);
    // The clear comes before the event loop has handed the built arrays to the model. They must be
    // dropped when they arrive, leaving the arrays empty.
    f.bus.Publish(nullptr, EventCaptureCleared, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.view.Model().Loaded());
    EXPECT_TRUE(f.view.Model().arrays->Empty());

    // One cleared while the worker loads it (the window closing) is read no further.
    struct ClearedWhileRead : emu::CaptureSource {
        using CaptureSource::CaptureSource;
        int32_t GetRecord(uint32_t index, PacketRecord* out) override {
            // Clears the capture from inside the load, on the worker thread, while record 0 is
            // being read.
            if (index == 0) bus->Publish(nullptr, EventCaptureCleared, 0, 0);
            return CaptureSource::GetRecord(index, out);
        }
        Bus* bus = nullptr;
    } closing(Traffic(40000));
    closing.bus = &f.bus;
    closing.SetPeekable(false);
    // More than two blocks, so stopping after the first block is visibly different from reading
    // on.
    ASSERT_GT(closing.GetCount(), 2 * CaptureArrays::kStopBlock);
    int32_t loaded = -1;
    // Calls the view directly on a thread, bypassing the bus, to get the load's return value.
    std::thread([&] { loaded = f.view.OnEvent(nullptr, EventDataReady, intptr_t(&closing), 0); }).join();
    EXPECT_EQ(loaded, 0) << "no arrays";
    EXPECT_LE(closing.GetRecordCalls(), CaptureArrays::kStopBlock) << "stopped at the first block's end";
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.view.Model().Loaded());
}

TEST(TrafficPane, ACaptureWhoseCountFailsShowsTheRowsItServes)
{
    // As an analyser whose status read fails after a record read did: it
    // counts none, yet serves the rows read, and the list shows them.
    struct Uncounted : emu::CaptureSource {
        using CaptureSource::CaptureSource;
        // Reports no records unless `counts` is set, while still serving every record it holds.
        uint32_t GetCount() override { return counts ? CaptureSource::GetCount() : 0; }
        bool counts = false;
    };
    for (bool counts : {false, true}) {
        Uncounted source(Traffic(20));
        source.counts = counts;
        source.SetPeekable(false);
        const auto& records = source.Capture().records;
        PaneFixture f;
        f.Load(source);
        // Either way the arrays hold every record and end where the last record ends.
        EXPECT_EQ(f.view.Model().arrays->Count(), int64_t(records.size()));
        EXPECT_DOUBLE_EQ(f.view.Model().TotalTime(),
                         double(records.back().Timestamp() + records.back().Duration()) * kTickSeconds);
        CTrafficCtrl* chart = f.Chart();
        for (int i = 0; i < 4; ++i) chart->ZoomInAt(chart->PlotRect().center() - chart->PlotRect().topLeft());
        const size_t later = records.size() * 2 / 3;
        f.bus.Select(uint32_t(later));
        QCoreApplication::processEvents();
        EXPECT_EQ(f.view.Model().source, &source) << "a row it serves keeps the source";
        EXPECT_NEAR(f.CentreTime(), double(records[later].Timestamp()) * kTickSeconds, 1.0 / chart->View().scale);
        // A row past its end: a source that neither counts nor serves it holds no capture now.
        f.bus.Select(uint32_t(records.size()));
        QCoreApplication::processEvents();
        EXPECT_EQ(f.view.Model().Loaded(), counts) << counts;
    }
}

namespace {

// A chart of another class for the group tests: it draws nothing.
class BlankChart : public CVelmoraBase {
public:
    // A chart that draws nothing, used to install a second chart of an existing class.
    BlankChart(CTrafficPane& pane, int32_t cls) : CVelmoraBase(pane, cls, &pane) {}
};

}  // namespace

TEST(TrafficPane, ZoomAndScrollFollowTheGroupAndSyncViewsRegroups)
{
    PaneFixture f(int(ChartBitOf(ChartTraffic) | ChartBitOf(ChartDataLength) | ChartBitOf(ChartSpeed)),
                  QSize(800, 600));
    CVelmoraBase* data = f.pane->Chart(ChartDataLength);
    CVelmoraBase* speed = f.pane->Chart(ChartSpeed);
    // The speed class already has a chart, so the pane refuses this one.
    EXPECT_FALSE(f.pane->InstallChart(new BlankChart(*f.pane, ChartSpeed))) << "one chart a class";
    EXPECT_TRUE(f.pane->SyncViews()) << "three charts, all in group 0";
    EXPECT_EQ(f.pane->ChartRectOf(ChartSpeed).bottom() + 1, f.pane->HBar()->geometry().top());
    emu::CaptureSource source(Traffic(30));
    f.Load(source);
    CTrafficCtrl* traffic = f.Chart();
    EXPECT_EQ(f.pane->CurrentChart(), traffic);
    EXPECT_DOUBLE_EQ(data->View().scale, traffic->View().scale) << "one family: the same view";

    // The group message is posted, so it only takes effect once the event loop runs. The data
    // chart then takes the traffic chart's scale, with its position truncated to whole pixels.
    traffic->ZoomInAt({100, 10});
    f.pane->PostGroupMessage(GroupZoomIn);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(data->View().scale, traffic->View().scale);
    EXPECT_DOUBLE_EQ(data->View().hPos, std::trunc(traffic->View().hPos));
    // The per-bin chart takes its partner's scale and the centre time, as
    // far as its own range reaches.
    const TimeView& bins = speed->View();
    // The per-bin chart's position is the traffic chart's centre time times its own scale, clamped
    // to the range [hMin, hMax - plotWidth], within 2 pixels.
    EXPECT_NEAR(bins.hPos,
                std::clamp(f.pane->GetCenterTime(*traffic) * bins.scale, bins.hMin, bins.hMax - bins.plotWidth), 2.0);
    // The wheel over a chart that is not the current one scrolls the group too.
    const double wheeledFrom = data->View().hPos;
    // The data chart is not current, yet its 40-pixel wheel step also moves the traffic chart.
    QWheelEvent wheel(QPointF(100, 50), data->mapToGlobal(QPointF(100, 50)), {}, {0, -120}, Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(data, &wheel);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(data->View().hPos, wheeledFrom + 40);
    EXPECT_DOUBLE_EQ(std::trunc(traffic->View().hPos), data->View().hPos);
    // The traffic chart is made current again before ungrouping, and later checks measure against
    // it.
    f.pane->SetCurrentChart(traffic);

    // Ungrouping puts the data chart in group 1 and stores group 2 for the speed chart, so the
    // traffic chart's zooms no longer reach either.
    f.pane->Action(CmdSyncViews)->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.pane->SyncViews());
    EXPECT_EQ(f.pane->GetChartGroup(data), 1);
    EXPECT_EQ(QSettings(text::kSettingsOrg, text::kSettingsApp).value("Velmora/CSpeed/Group").toInt(), 2);
    double dataScale = data->View().scale;
    traffic->ZoomInAt({100, 10});
    f.pane->PostGroupMessage(GroupZoomIn);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(data->View().scale, dataScale) << "another group";

    // A chart's GoToPacket moves the current chart's group (the list's echo is
    // dropped), a selection in the list every chart.
    const auto& records = source.Capture().records;
    double dataPos = data->View().hPos;
    // The pane's GoToPacket centres the current chart's group on record 40. The bus's ItemSelected
    // answer for 40 is dropped, so the data chart in another group stays where it was.
    f.pane->PublishGoToPacket(40);
    EXPECT_NEAR(f.CentreTime(), double(records[40].Timestamp()) * kTickSeconds, 1.0 / traffic->View().scale);
    EXPECT_EQ(data->View().hPos, dataPos);
    // No event loop run is needed: a list selection moves the data chart synchronously.
    f.bus.Select(60);
    EXPECT_NEAR(data->View().hPos / data->View().scale, double(records[60].Timestamp()) * kTickSeconds,
                1.0 / data->View().scale);

    // Syncing again puts every chart, the speed chart included, back in group 0.
    f.pane->Action(CmdSyncViews)->trigger();
    EXPECT_TRUE(f.pane->SyncViews());
    EXPECT_EQ(f.pane->GetChartGroup(speed), 0);

    // Hiding the current chart makes the top remaining one current.
    f.pane->ToggleChart(traffic);
    EXPECT_EQ(f.pane->CurrentChart(), data);
    EXPECT_EQ(f.pane->ChartRectOf(ChartDataLength).top(), f.pane->ToolBar()->geometry().bottom() + 1);
}

TEST(TrafficPane, ShowFlyDrawsThePacketUnderThePointerAboveThePlotBottom)
{
    for (int showFly : {0, 1}) {
        PaneFixture f(1, QSize(800, 300), showFly);
        emu::BusTrafficBuilder b(SpeedFull);
        b.Idle(1000);
        b.Token(PidSetup, 1, 0);
        b.Idle(1000);
        emu::CaptureSource source(b.Take());
        f.Load(source);
        CTrafficCtrl* chart = f.Chart();
        // The stored ShowFly flag also shows as the chart's linear-scale state.
        EXPECT_EQ(chart->LinearScale(), showFly == 1);
        QRect plot = chart->PlotRect();
        const TimeView& view = chart->View();
        const double setup = f.view.Model().arrays->StartSeconds(0);
        // The pointer sits over the SETUP's start, five rows below the plot's top.
        QPoint pointer(plot.left() + int32_t((setup - view.VisibleStart()) * view.scale), plot.top() + 5);
        QTest::mouseMove(chart, pointer);
        QImage image = chart->grab().toImage();
        // The first row below the plot.
        int bottom = plot.top() + plot.height();
        // The PID cell, the left third of 300 pixels, 50 pixels above the bottom.
        QColor cell = image.pixelColor(pointer.x() - 140, bottom - 50);
        EXPECT_EQ(cell, showFly ? FromColorRef(ColourOf(PidSetup)) : QColor(Qt::white)) << showFly;
        EXPECT_EQ(image.pixelColor(pointer.x() - 160, bottom - 50), QColor(Qt::white)) << "300 pixels wide";
        // Over the idle bus before it, far from any packet, nothing floats.
        QPoint idle(plot.left() + int32_t((setup / 2 - view.VisibleStart()) * view.scale), plot.top() + 5);
        QTest::mouseMove(chart, idle);
        EXPECT_EQ(chart->grab().toImage().pixelColor(idle.x() - 140, bottom - 50), QColor(Qt::white)) << showFly;
    }
}
