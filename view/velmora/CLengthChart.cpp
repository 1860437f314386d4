/*
 * Draws a bar chart of packet lengths along the capture timeline, one bar per group that
 * BuildLengthBars makes for the current columns, counting either whole-packet bytes or payload
 * bytes as DataOnly() selects. Reload sets the value scale's maximum from the capture before the
 * base class reloads. PaintData records in drawn_ what it drew, so GetInfoText can total the same
 * bytes for a dragged band. Hovering, band drags and crosshair drags each produce their own
 * info-strip text.
 */
#include "CLengthChart.h"

#include <cmath>

#include "CDlgConfigBase.h"
#include "CTrafficPane.h"

namespace orvane::velmora {

CLengthChart::CLengthChart(CTrafficPane& pane, int32_t cls, QWidget* parent) : CVelmoraBase(pane, cls, parent) {}

void CLengthChart::UpdateVScroll()
{
    // The base rebuilds the vertical range first; passing the scale's own row value back through
    // SetRowValue then re-applies it against that new range.
    CVelmoraBase::UpdateVScroll();
    SetUnitText(QStringLiteral("( byte )"));
    Scale().SetRowValue(Scale().rowValue);
}

void CLengthChart::Reload()
{
    // The largest data packet's bytes on the bus, or its payload.
    Scale().maxValue = Model().arrays->MaxDataLength() + (DataOnly() ? 0 : 3);
    // The maximum must be set before the base reload, whose UpdateVScroll builds the value range
    // from it. For example, a largest data length of 64 gives a maximum of 67 when all bytes
    // count, and 64 in data-only mode.
    CVelmoraBase::Reload();
}

void CLengthChart::ShowConfigDialog()
{
    OpenConfigDialog([this] { return CDlgConfigBase::Make(*this); });
}

void CLengthChart::PaintData(QPainter& plot, double start, double)
{
    int32_t width = PlotRect().width(), height = PlotRect().height();
    DrawGrid(plot, start);
    // Cleared on every paint, so a chart with no loaded capture leaves nothing for band totals to
    // read; BuildLengthBars refills it.
    drawn_ = {};
    if (Model().Loaded()) {
        plot.setFont(Fonts().small);
        for (const LengthBar& bar : BuildLengthBars(*Model().arrays, DataOnly(), View().Columns(), &drawn_))
            DrawBar(plot, bar, width);
    }
    // The centre line is drawn after the bars so it stays visible over them.
    plot.setPen(QPen(FromArgb(kCentreLine), 1));
    plot.drawLine(width / 2, 0, width / 2, height);
}

void CLengthChart::DrawBar(QPainter& plot, const LengthBar& bar, int32_t plotWidth)
{
    const ValueScale& scale = Scale();
    int64_t d = BarHeight(scale.HeightOf(double(bar.value)), scale.vPos, DataOnly());
    // A height of zero or less leaves nothing to draw.
    if (d <= 0) return;
    int32_t bottom = scale.PlotHeight();
    // Tall bars are cut at the plot's top edge, y 0.
    int32_t top = int32_t(std::max<int64_t>(bottom - d, 0));
    // Bars far outside the plot are cut to it before converting.
    int32_t x0 = int32_t(std::clamp<int64_t>(bar.x0, -2, plotWidth + 2));
    int32_t x1 = int32_t(std::clamp<int64_t>(bar.x1, -2, plotWidth + 2));
    // A bar wholly beyond one edge clamps both ends to the same value and is dropped here; for
    // example, x0 -50 and x1 -10 both become -2.
    if (x1 <= x0) return;
    QColor fill = ToQColor(bar.colour);
    plot.fillRect(QRect(x0, top, x1 - x0, bottom - top), fill);
    // The test uses the unclamped width, so a wide bar that is mostly off-plot still gets its
    // label and outline; narrow bars end here with only their fill.
    if (bar.x1 - bar.x0 < LengthBar::kLabelWidth) return;
    if (bar.labelled) {
        // Unlike the fill, the label box may start one pixel above the plot.
        int32_t labelTop = int32_t(std::max<int64_t>(bottom - d, -1));
        plot.setPen(IsDark(bar.colour) ? Qt::white : Qt::black);
        QRect box(x0, labelTop, x1 - x0, bottom - labelTop);
        // The label names the packet type of the bar's first record and is elided to the box
        // width.
        QString label = QString::fromStdString(PacketTypeName(Model().arrays->PidByte(bar.first)));
        plot.drawText(box, Qt::AlignCenter | Qt::TextSingleLine,
                      plot.fontMetrics().elidedText(label, Qt::ElideRight, box.width()));
    }
    // The outline traces the left, top and right sides, leaving the bottom open on the plot's
    // base.
    plot.setPen(QPen(Qt::black, 1));
    plot.drawLine(x0, bottom, x0, top);
    plot.drawLine(x0, top, x1 - 1, top);
    plot.drawLine(x1 - 1, top, x1 - 1, bottom);
}

QString CLengthChart::GetInfoText() const
{
    const PaneModel& model = Model();
    const CaptureArrays& arrays = *model.arrays;
    // Nothing is shown without a loaded, non-empty capture.
    if (!model.Loaded() || arrays.Empty()) return {};
    switch (DragModeNow()) {
    case DragNone: {
        std::optional<double> at = PointerTime();
        if (!at) return {};
        const double t = *at;
        // As in the packet chart: idle bus names no packet.
        const double reach = View().PickReach();
        // In data-only mode only data packets within the pick reach count, otherwise any packet; a
        // negative p means nothing is near t.
        int64_t p = DataOnly() ? arrays.NearestDataNear(t, reach) : arrays.FindIndexNear(t, reach);
        if (p < 0) return QString::fromStdString("时间：" + ReadingText(t, ReadStep()));
        // The value matches the chart's mode: payload bytes, or all bytes on the bus.
        int64_t value = DataOnly() ? arrays.Payload(p) : arrays.Bytes(p);
        return QString::fromStdString(LengthHoverText(DataOnly(), t, p, arrays.PidByte(p), value, ReadStep()));
    }
    case DragBand: {
        std::optional<std::pair<double, double>> band = GetDragTimes();
        if (!band) return {};
        auto [t1, t2] = *band;
        auto [from, to] = GetDragRecords();
        if (DataOnly()) {
            // Data-only totals come from the sums over the band's records, giving the count of
            // data packets and their payload.
            ByteSums sums = arrays.Sums().Total(from, to);
            return QString::fromStdString(DataLengthBandText(t1, t2, int64_t(sums.dataCount), int64_t(sums.payload), ReadStep()));
        }
        // Whole-packet totals read drawn_ over records from through to - 1, so the band reports
        // the bytes of the bars as painted.
        return QString::fromStdString(
            PacketLengthBandText(t1, t2, to - from, DrawnBytes(arrays, drawn_, from, to - 1), ReadStep()));
    }
    default: {
        std::optional<double> t = PointerTime();
        if (!t) return {};
        // Crosshair drags report the time and the value under the pointer.
        return QString::fromStdString(LengthCrossText(*t, PointerValue(), ReadStep()));
    }
    }
}

int64_t CDataLength::PacketAt(QPoint point, bool left) const
{
    // Starting from the packet the base finds at the point, it looks for a data packet in the
    // click's direction first, then the other way, and keeps the original packet when neither
    // direction has one.
    int64_t index = CVelmoraBase::PacketAt(point, left);
    const CaptureArrays& arrays = *Model().arrays;
    if (index < 0) return index;
    int64_t found = arrays.FindData(index, left);
    if (found < 0) found = arrays.FindData(index, !left);
    return found < 0 ? index : found;
}

}  // namespace orvane::velmora
