/*
 * Qt table model over a packet list whose row index is filled from a capture worker thread, and
 * which the UI reads only up to the row count it has announced in shown_. Row-count pushes from
 * other threads are handed to Queue so they only grow shown_ on the UI thread. Resets, expand and
 * collapse, filters and place restoring go through Qt reset, insert or remove notifications, so
 * shown_ never exceeds the index's RowCount(). Publisher events are passed to the UI thread
 * through OnUiThread or invokeMethod before they touch the list or emit signals. data() builds
 * cell text, colours and icons on demand, and decodes each icon strip once into strips_.
 */
#include "CPacketListModel.h"

#include <QColor>
#include <QThread>

#include "CCaptureWorker.h"

namespace orvane::app {

CPacketListModel::CPacketListModel(QObject* parent) : QAbstractTableModel(parent) {
    // Called on the appending (worker) thread: hop to the UI thread.
    list_.Rows().SetRowCountListener([this](int rows) { Queue([this, rows] { GrowTo(rows); }); });
}

CPacketListModel::~CPacketListModel() {
    if (publisher_) publisher_->Unsubscribe(this);
}

// Rows the index holds but shown_ has not yet announced give null, so callers see only rows the
// view knows about.
UsbItem* CPacketListModel::ItemAt(int row) {
    return row >= 0 && row < shown_ ? list_.Rows().ItemAtRow(row) : nullptr;
}

// Only the model's own thread may reset it; other threads get a queued grow, which can add rows
// but never remove them.
void CPacketListModel::SetRowCount(int32_t rows) {
    if (QThread::currentThread() == thread()) ResetTo(rows);
    else Queue([this, rows] { GrowTo(rows); });
}

void CPacketListModel::GrowTo(int rows) {
    // A push queued before a reset may be stale: never show rows the index lacks.
    rows = std::min(rows, list_.Rows().RowCount());
    // GrowTo never shrinks the model; for example, with shown_ at 10 a push of 8 does nothing, and
    // shrinking is left to ResetTo and Announce.
    if (rows <= shown_) return;
    // New rows may show packets that carry marks.
    list_.InvalidateMarkRows();
    // With shown_ at 10 and rows at 15, rows 10 to 14 are announced.
    beginInsertRows({}, shown_, rows - 1);
    shown_ = rows;
    endInsertRows();
}

void CPacketListModel::ResetTo(int rows) {
    beginResetModel();
    list_.InvalidateMarkRows();
    // Clamped to the range 0 to RowCount(), so a negative count gives an empty model.
    shown_ = std::max(0, std::min<int>(rows, list_.Rows().RowCount()));
    endResetModel();
}

void CPacketListModel::DropCapture() {
    // The epoch is bumped before the reset so that work queued for this capture is told apart from
    // later work.
    ++epoch_;
    beginResetModel();
    list_.SetDecoder(nullptr);
    list_.SetDataSource(nullptr);
    list_.Rows().ClearRowCaches();
    list_.InvalidateMarkRows();
    shown_ = 0;
    endResetModel();
}

void CPacketListModel::Announce(const CPacketListRows::RowChange& change) {
    // A negative first marks a change that altered no rows.
    if (change.first < 0) return;
    // Removal is announced before insertion because both start at change.first: with first 5,
    // removed 3 and inserted 2, rows 5 to 7 go, then rows 5 to 6 come, and shown_ falls by 1.
    if (change.removed > 0) {
        beginRemoveRows({}, change.first, change.first + change.removed - 1);
        shown_ -= change.removed;
        endRemoveRows();
    }
    if (change.inserted > 0) {
        beginInsertRows({}, change.first, change.first + change.inserted - 1);
        shown_ += change.inserted;
        endInsertRows();
    }
}

void CPacketListModel::ToggleExpand(int row) {
    if (row < 0 || row >= shown_) return;
    const CPacketListRows::RowChange change = list_.Rows().ToggleExpand(row);
    if (change.first < 0) return;
    Announce(change);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int CPacketListModel::ToggleSubtree(int row) {
    if (row < 0 || row >= shown_) return -1;
    int select = -1;
    const CPacketListRows::RowChange change = list_.Rows().ToggleSubtree(row, &select);
    if (change.first < 0) return -1;
    Announce(change);
    // The toggled row sits just above change.first, so it is repainted to refresh its expand
    // state.
    emit dataChanged(index(change.first - 1, 0), index(change.first - 1, columnCount() - 1));
    // Returns the row ToggleSubtree wrote to select, and -1 when the row is out of range or
    // nothing changed.
    return select;
}

void CPacketListModel::ApplyHeaderFilter(const std::vector<std::string>& texts) {
    ResetTo(list_.ApplyHeaderFilter(texts));
}

void CPacketListModel::ClearHeaderFilter() {
    list_.ClearHeaderFilter();
    OnUiThread([this] { emit HeaderFilterCleared(); });
}

void CPacketListModel::KeepPlace() {
    // Asked while the rows still stand; the view is on the UI thread only.
    int belowTop = -1;
    // Off the UI thread the view is not asked, and belowTop is passed on as -1.
    if (QThread::currentThread() == thread()) emit PlaceKept(&belowTop);
    list_.KeepPlace(belowTop);
}

void CPacketListModel::RestorePlace() {
    // Not dropped with the capture's epoch: the parse it follows began a new one.
    QMetaObject::invokeMethod(this, [this] {
        const CPacketList::Place place = list_.RestorePlace();
        // A negative rows or select means that part has nothing to restore.
        if (place.rows >= 0) ResetTo(place.rows);
        if (place.select >= 0) emit GoToRow(place.select, place.belowTop);
    }, Qt::QueuedConnection);
}

int CPacketListModel::RevealItem(UsbItem* top, UsbItem* item) {
    CPacketListRows::RowChange change;
    // Returns -1 when the item cannot be revealed, otherwise its row after any expansion has been
    // announced.
    if (!list_.Rows().RevealItem(top, item, &change)) return -1;
    if (change.first >= 0) {
        Announce(change);
        emit dataChanged(index(change.first - 1, 0), index(change.first - 1, columnCount() - 1));
    }
    return list_.Rows().RowOfItem(item);
}

void CPacketListModel::ExpandAll(bool expand) { ResetTo(list_.Rows().ExpandAll(expand)); }

int CPacketListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

int CPacketListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : CPacketListColumns::kCount;
}

QPixmap CPacketListModel::Icon(const ImageList* icons, int index) const {
    if (!icons || !icons->png || index < 0 || uint32_t(index) >= icons->count) return {};
    auto it = strips_.find(icons);
    if (it == strips_.end()) {
        QPixmap strip;
        strip.loadFromData(icons->png, icons->pngSize, "PNG");
        // Strips are cached per image-list pointer, and a strip that fails to decode is cached as
        // an empty pixmap too.
        it = strips_.insert(icons, strip);
    }
    const int w = int(icons->iconWidth), h = int(icons->iconHeight);
    // Icons sit side by side: with a width of 16, index 3 is cut from x 48 to 63.
    return it->copy(index * w, 0, w, h);
}

QVariant CPacketListModel::data(const QModelIndex& index, int role) const {
    // Rows past shown_ give an empty value, even if the index already holds them.
    if (!index.isValid() || index.row() >= shown_) return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole: {
        UsbItem* item = list_.Rows().ItemAtRow(row);
        return item ? QString::fromStdString(list_.GetCellText(item, index.column())) : QString();
    }
    case Qt::ForegroundRole:
        return QColor(QRgb(list_.PaintRow(row).textColour));
    case Qt::DecorationRole:
        if (index.column() != CPacketListCells::ColItem) return {};
        if (auto paint = list_.PaintRow(row); paint.item) return Icon(paint.icons, paint.icon);
        return {};
    case DepthRole:
        return list_.Rows().DepthOfRow(row);
    case HasChildrenRole:
    case ExpandedRole: {
        UsbItem* item = list_.Rows().ItemAtRow(row);
        if (!item || !CPacketListRows::HasChildren(item)) return false;
        // An item with children reports true for HasChildrenRole, and true for ExpandedRole only
        // while it is expanded.
        return role == HasChildrenRole || CPacketListRows::Expanded(item);
    }
    default:
        return {};
    }
}

QVariant CPacketListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !CPacketListColumns::Valid(section)) return {};
    return QString::fromUtf8(CPacketListColumns::InfoOf(section).title);
}

int32_t CPacketListModel::SetPublisher(IEventPublisher* publisher) {
    publisher_ = publisher;
    if (publisher) publisher->Subscribe(this);
    // Returns 1 whether or not a publisher was given.
    return 1;
}

int32_t CPacketListModel::OnEvent(IEventHandler* sender, int32_t type, intptr_t param1, intptr_t) {
    switch (type) {
    case EventGoToPacket: {
        const uint32_t record = uint32_t(param1);
        OnUiThread([this, record] { emit GoToRow(list_.GoToPacket(record)); });
        break;
    }
    case EventDeviceTreeChanged:
        // Events this model published itself and a null payload are ignored.
        if (sender != this && param1) {
            // The text lives only while it is published.
            const std::string tree = *reinterpret_cast<const std::string*>(param1);
            QMetaObject::invokeMethod(this, [this, tree] {
                if (worker_) worker_->OnDeviceTreeEdited(tree);
            });
        }
        break;
    case EventCaptureCleared:
        // Published on the UI thread before the capture is freed or its device released.
        OnUiThread([this] { DropCapture(); });
        break;
    case EventMarksChanged:
        // After a parse this comes on the worker thread.
        OnUiThread([this] {
            list_.InvalidateMarkRows();
            emit MarksChanged();
        });
        break;
    default:
        break;
    }
    // Every event type, handled or not, returns 0.
    return 0;
}

}  // namespace orvane::app
