/*
 * Draws the traffic chart as one band of packet runs along the timeline. Runs that BuildPacketRuns
 * marks as detailed are painted as full packets read from the data source, and the rest as plain
 * coloured blocks. OnPointerMoved picks the packet nearest the pointer into floating_, and
 * PaintOverlay draws that packet in a box just above the plot's bottom; the base calls the overlay
 * only while no drag is active and the pointer is in the plot. The info strip shows either the
 * hovered packet or a band's time span and packet count.
 */
#include "CTrafficCtrl.h"

#include "CDlgConfigBase.h"
#include "CTrafficPane.h"
#include "IDataSource.h"
#include "PacketRuns.h"

namespace orvane::velmora {

CTrafficCtrl::CTrafficCtrl(CTrafficPane& pane, QWidget* parent) : CVelmoraBase(pane, ChartTraffic, parent) {}

void CTrafficCtrl::PaintData(QPainter& plot, double, double)
{
    const PaneModel& model = Model();
    int32_t width = PlotRect().width(), height = PlotRect().height();
    int32_t top = BandTop(), bottom = top + kBandHeight;
    if (model.Loaded()) {
        plot.setFont(Fonts().small);
        for (const PacketRun& run : BuildPacketRuns(*model.arrays, View().Columns())) {
            if (run.Detailed()) {
                PacketRecord record;
                // A record that cannot be read is left out rather than drawn as a block.
                if (model.source->GetRecord(uint32_t(run.first), &record) != RecordOk) continue;
                Pane().Painter().PaintPacket(plot, model.source, record, run.x0, top, run.x1, bottom, 0, width);
                continue;
            }
            // Runs are cut to one pixel past each edge before converting to int32 and are at least
            // one pixel wide; for example, x0 10 and x1 10 give w 1 and a one-pixel block from 10
            // to 11.
            int64_t x0 = std::clamp<int64_t>(run.x0, -1, width + 1);
            int64_t w = std::max<int64_t>(run.x1 - run.x0, 1);
            int64_t x1 = std::clamp<int64_t>(run.x0 + w, -1, width + 1);
            if (x1 > x0) plot.fillRect(QRect(int32_t(x0), top, int32_t(x1 - x0), kBandHeight), ToQColor(run.colour));
        }
    }
    plot.setPen(QPen(FromArgb(kCentreLine), 1));
    plot.drawLine(width / 2, 0, width / 2, height);
}

void CTrafficCtrl::ShowConfigDialog()
{
    OpenConfigDialog([this] { return CDlgConfigBase::Make(*this); });
}

void CTrafficCtrl::OnPointerMoved(QPoint point)
{
    // Cleared first, so every early return leaves no packet for PaintOverlay.
    floating_ = -1;
    if (DragModeNow() != DragNone || !PlotRect().contains(point) || !LinearScale()) return;
    const TimeView& v = View();
    // Converts the pointer's x to capture time: the whole-pixel scroll position plus the pointer's
    // offset from the plot centre, divided by pixels per time unit. For example, hPos 1000.7, a
    // pointer 10 px right of centre and scale 100 give (1000 + 10) / 100 = 10.1.
    double t = (std::trunc(v.hPos) + point.x() - PlotRect().left() - PlotRect().width() * 0.5) / v.scale;
    floating_ = Model().arrays->FindIndexNear(t, v.PickReach());
}

void CTrafficCtrl::PaintOverlay(QPainter& p)
{
    const PaneModel& model = Model();
    // floating_ is -1 when nothing was near; the linear-scale test is repeated here because the
    // setting can change after the pick.
    if (floating_ < 0 || !LinearScale() || !model.Loaded()) return;
    PacketRecord record;
    if (model.source->GetRecord(uint32_t(floating_), &record) != RecordOk) return;
    QRect plot = PlotRect();
    int32_t x = LastMouse().x();
    p.save();
    // Clipping keeps the 300-pixel box, centred on the pointer, from painting over the axes near
    // an edge.
    p.setClipRect(plot);
    p.setFont(Fonts().small);
    int32_t bottom = plot.top() + plot.height();
    Pane().Painter().PaintPacket(p, model.source, record, x - 150, bottom - 60, x + 150, bottom - 10, plot.left(),
                                 plot.left() + plot.width());
    p.restore();
}

QString CTrafficCtrl::GetInfoText() const
{
    const PaneModel& model = Model();
    const CaptureArrays& arrays = *model.arrays;
    if (!model.Loaded() || arrays.Empty()) return {};
    switch (DragModeNow()) {
    case DragNone: {
        std::optional<double> t = PointerTime();
        if (!t) return {};
        int64_t index = arrays.FindIndexNear(*t, View().PickReach());
        // With no packet in reach the index is negative and 0 is passed in place of a PID byte.
        return QString::fromStdString(HoverText(*t, index, index < 0 ? 0 : arrays.PidByte(index), ReadStep()));
    }
    case DragBand: {
        std::optional<std::pair<double, double>> band = GetDragTimes();
        if (!band) return {};
        auto [t1, t2] = *band;
        auto [from, to] = GetDragRecords();
        // to - from counts the records starting in the band's columns.
        return QString::fromStdString(JoinInfo(SelectionText(t1, t2, ReadStep()), PacketCountText(to - from)));
    }
    default:
        // Crosshair drags leave the strip empty on this chart.
        return {};
    }
}

}  // namespace orvane::velmora
