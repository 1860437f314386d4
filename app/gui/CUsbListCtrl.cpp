/*
 * Draws the rows of CPacketListModel itself instead of through item delegates: each model row is
 * one line of fixed height kRowHeight, the vertical scroll bar counts rows and the horizontal one
 * counts pixels, and a CListHeader placed in the top viewport margin supplies column order,
 * widths, visibility and filter texts. Painting asks CPacketList for each row's paint data and
 * cell texts, while clicks and keys call back into the model's ToggleExpand, ToggleSubtree and
 * RevealItem. Selection changes go out on the model's event publisher as EventItemSelected, and
 * publishedItem_ keeps the same item from being announced twice. Row-menu commands run through
 * commands_ and find_, and marks, triggers and searches report back through MarksChanged, message
 * prompts and the model's GoToRow signal. The column layout flows both ways between the header and
 * the stored settings through ApplyColumns and SaveColumnLayout.
 */
#include "CUsbListCtrl.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "CBookmarkDlg.h"
#include "CFindSheet.h"
#include "CRecordSheet.h"
#include "CListHeader.h"
#include "IPrompt.h"
#include "MarkTip.h"
#include "SettingStore.h"
#include "SetupXml.h"

namespace orvane::app {

namespace {

using Cmd = CPacketListCommands;

// Every text constant shown to the user goes through this UTF-8 conversion.
QString U(const char* text) { return QString::fromUtf8(text); }

// The list's own artwork: two expand boxes (11 x 11), the trigger and the
// bookmark symbols (16 x 16).
struct Artwork {
    // Index 0 is the closed box (plus sign) and index 1 the open box (minus sign); DrawRow picks
    // one by the row's expanded flag.
    QPixmap expand[2];
    // Index 0 is the trigger bolt and index 1 the bookmark flag; DrawRow draws the flag first, so
    // on a row with both the bolt lies on top.
    QPixmap mark[2];

    // N is deduced from the outline array, so each symbol is one closed polygon of all its points,
    // drawn antialiased into a transparent 16 x 16 pixmap.
    template <size_t N>
    static QPixmap Symbol(const QPointF (&outline)[N], const QColor& pen, const QColor& fill) {
        QPixmap symbol(16, 16);
        symbol.fill(Qt::transparent);
        QPainter p(&symbol);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(pen, 1));
        p.setBrush(fill);
        p.drawPolygon(outline, int(N));
        return symbol;
    }

    // Built on the first call to Art, which happens during the first paint, so the pixmaps are
    // created once the GUI application exists.
    Artwork() {
        for (int open = 0; open < 2; ++open) {
            // White is the mask colour: the row's highlight shows inside the box.
            QPixmap box(11, 11);
            box.fill(Qt::transparent);
            QPainter p(&box);
            p.setPen(QColor(0x80, 0x80, 0x80));
            p.drawRect(0, 0, 10, 10);
            p.setPen(Qt::black);
            p.drawLine(2, 5, 8, 5);
            // Only the closed box gets the vertical stroke, which turns the minus into a plus.
            if (!open) p.drawLine(5, 2, 5, 8);
            expand[open] = box;
        }
        const QPointF bolt[] = {{9, 1}, {3, 9}, {7.5, 9}, {6, 15}, {13, 6}, {8.5, 6}, {10, 1}};
        mark[0] = Symbol(bolt, QColor(0x80, 0, 0), QColor(0xE0, 0x20, 0x20));
        const QPointF flag[] = {{4, 1.5}, {12, 1.5}, {12, 14.5}, {8, 10.5}, {4, 14.5}};
        mark[1] = Symbol(flag, QColor(0x10, 0x30, 0x90), QColor(0x30, 0x70, 0xE0));
    }
};

// A function-local static: built once on first use, and the same object serves every list for the
// rest of the program.
const Artwork& Art() {
    static const Artwork art;
    return art;
}

// Fills a rounded rect inset 3 px at the sides and 1 px at top and bottom with a vertical
// gradient, then strokes a rect 1 px further in and finally the outer edge, so the outer border
// lies over the fill's edge; all four colours are ARGB values.
void RowHighlight(QPainter* p, const QRectF& r, const CPacketList::Highlight& colours) {
    QLinearGradient gradient(r.topLeft(), r.bottomLeft());
    gradient.setColorAt(0, QColor::fromRgba(colours.gradientTop));
    gradient.setColorAt(1, QColor::fromRgba(colours.gradientBottom));
    QPainterPath outer, inner;
    outer.addRoundedRect(r.adjusted(3, 1, -3, -1), 2, 2);
    inner.addRoundedRect(r.adjusted(4, 2, -4, -2), 2, 2);
    p->fillPath(outer, gradient);
    p->strokePath(inner, QPen(QColor::fromRgba(colours.innerPen), 1));
    p->strokePath(outer, QPen(QColor::fromRgba(colours.outerPen), 1));
}

}  // namespace

// The header is built over the list's Columns before setModel, because this class's setModel hands
// the model to header_ first.
CUsbListCtrl::CUsbListCtrl(CPacketListModel* model, QWidget* parent)
    : QAbstractItemView(parent),
      model_(model),
      header_(new CListHeader(model->List().Columns(), this)),
      commands_(model->List()),
      find_(model->List()) {
    // The first column stays where it is against the user's drags, as in a tree.
    header_->SetFirstSectionMovable(false);
    // A resize changes the header's total length and so the horizontal scroll range, as well as
    // every cell to the right of it.
    connect(header_, &QHeaderView::sectionResized, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    connect(header_, &QHeaderView::sectionMoved, this, [this] { viewport()->update(); });
    connect(header_, &QHeaderView::sectionCountChanged, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    // Double-clicking a section handle fits that column to the rows now on screen.
    connect(header_, &QHeaderView::sectionHandleDoubleClicked, this, &CUsbListCtrl::ResizeColumnToContents);
    connect(header_, &QHeaderView::geometriesChanged, this, &CUsbListCtrl::updateGeometries);
    // Calls this class's setModel override, which also hooks row removal and model reset.
    setModel(model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // The bar counts rows; across, it counts pixels.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Matches the 16 x 16 mark symbols and decoder icons.
    setIconSize(QSize(16, 16));
    setMouseTracking(true);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(14);
    setFont(font);

    // One tool for the whole list; the text comes from the row under the cursor at each show.
    tooltip_.Create(this);
    // The tooltip asks for its text through AnswerTipNotify each time it is about to show.
    tooltip_.SetNotify([this](ToolTipDisplayNotify& notify) { AnswerTipNotify(notify); });
    ToolInfo tool;
    tool.id = kToolId;
    tool.mask = MaskBehaviour;
    tool.behaviour = ShowAgain;
    tooltip_.AddTool(this, tool);
    // Mouse events land on the viewport rather than on the view itself, so both are relayed.
    tooltip_.RelayEventsOf(this);
    tooltip_.RelayEventsOf(viewport());
    // Hides the hidden-packet balloon after kHiddenPacketTipMs; started in ShowHiddenPacketTip.
    tipTimer_.setSingleShot(true);
    connect(&tipTimer_, &QTimer::timeout, this, [this] { tooltip_.HideTooltip(); });
    // Repaints once, kUnsettledRedrawMs after a paint in which the cells reported that some texts
    // were not final yet.
    unsettledTimer_.setSingleShot(true);
    unsettledTimer_.setInterval(kUnsettledRedrawMs);
    connect(&unsettledTimer_, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));

    // Applied before the save connections below, so the moves and resizes of the initial layout
    // are not written back as a user change.
    ApplyColumns();
    connect(header_, &QHeaderView::sectionMoved, this, &CUsbListCtrl::ScheduleLayoutSave);
    connect(header_, &QHeaderView::sectionResized, this, &CUsbListCtrl::ScheduleLayoutSave);
    connect(header_, &CListHeader::FilterChanged, this, &CUsbListCtrl::ApplyHeaderFilter);
    connect(header_, &CListHeader::ColumnToggled, this, &CUsbListCtrl::ToggleColumn);
    // The filter edits sit inside the header and must follow horizontal scrolling.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, header_, &CListHeader::PlaceEdits);
    // Any tooltip goes first. With belowTop the row returns to where it stood: for row 500 and
    // belowTop 10 the bar goes to 490, so the row is the eleventh on screen and SelectRow's
    // scrollTo then finds it visible. The scroll bars are updated first so their range already
    // covers the row.
    connect(model, &CPacketListModel::GoToRow, this, [this](int row, int belowTop) {
        tipTimer_.stop();
        tooltip_.HideTooltip();
        if (row >= 0 && belowTop >= 0) {
            // Back where it stood on screen; the selection then scrolls no more.
            UpdateScrollBars();
            verticalScrollBar()->setValue(row - belowTop);
        }
        if (row >= 0) SelectRow(row); else ShowHiddenPacketTip();
    });
    // The answer goes back through the pointer, so it only arrives when the model emits on this
    // view's thread and Qt delivers the signal directly. Example: selected row 120, first row 100
    // and 30 rows a page give 20; a row above, below or off the page gives -1.
    connect(model, &CPacketListModel::PlaceKept, this, [this](int* belowTop) {
        const int row = SelectedRow(), below = row - FirstRow();
        *belowTop = row >= 0 && below >= 0 && below < PageRows() ? below : -1;
    });
    connect(model, &CPacketListModel::HeaderFilterCleared, header_, &CListHeader::ClearFilterTexts);
    connect(model, &CPacketListModel::MarksChanged, viewport(), qOverload<>(&QWidget::update));
    // Places the header and sets the scroll ranges once every connection is made.
    updateGeometries();
}

CUsbListCtrl::~CUsbListCtrl() {
    // The header is a child: hidden and destroyed after this part of the
    // list, what it then signals must not reach the list.
    header_->disconnect(this);
}

// ---------------------------------------------------------------- columns

void CUsbListCtrl::SetSettings(SettingStore* settings) {
    // With settings the stored layout is loaded first; without them the layout already in memory
    // is simply applied again.
    settings_ = settings;
    if (settings_) model_->List().Columns().Load(*settings_);
    ApplyColumns();
}

// Pushes the column model into the header. applyingColumns_ keeps the header signals fired by
// these moves and resizes from scheduling a save.
void CUsbListCtrl::ApplyColumns() {
    applyingColumns_ = true;
    CPacketListColumns& columns = model_->List().Columns();
    QHeaderView* h = header();
    const auto& order = columns.Order();
    // Visual positions are filled from left to right; positions already filled are never moved
    // again, so each section comes from at or to the right of its target. Example: order {2,0,1}
    // moves logical 2 from visual 2 to 0, giving 2,0,1 at once.
    for (int visual = 0; visual < CPacketListColumns::kCount; ++visual) {
        const int logical = order[size_t(visual)];
        const int from = h->visualIndex(logical);
        if (from != visual) h->moveSection(from, visual);
    }
    for (int c = 0; c < CPacketListColumns::kCount; ++c) {
        // Hidden columns keep their stored width untouched; only visible ones are resized.
        h->setSectionHidden(c, !columns.Visible(c));
        if (columns.Visible(c)) h->resizeSection(c, columns.Width(c));
    }
    applyingColumns_ = false;
    // The filter edits are placed after the sections have settled.
    header_->PlaceEdits();
}

void CUsbListCtrl::ScheduleLayoutSave() {
    // Once per burst of header changes, after the header has settled.
    if (applyingColumns_ || savePending_) return;
    // The queued call runs after the header's current burst of signals, and savePending_ merges
    // them, so a drag that fires many sectionResized signals produces one save.
    savePending_ = true;
    QMetaObject::invokeMethod(this, [this] { SaveColumnLayout(); }, Qt::QueuedConnection);
}

// Reads the header back: the logical column at each visual position, and the widths of visible
// columns only, so a hidden column keeps its last width. Without settings the columns in memory
// still change, but nothing is stored or announced.
void CUsbListCtrl::SaveColumnLayout() {
    savePending_ = false;
    CPacketListColumns& columns = model_->List().Columns();
    const QHeaderView* h = header();
    std::vector<int> order;
    for (int visual = 0; visual < CPacketListColumns::kCount; ++visual) order.push_back(h->logicalIndex(visual));
    columns.SetOrder(order);
    for (int c = 0; c < CPacketListColumns::kCount; ++c)
        if (!h->isSectionHidden(c)) columns.SetWidth(c, h->sectionSize(c));
    if (!settings_) return;
    columns.Save(*settings_);
    emit SettingsChanged();
}

void CUsbListCtrl::ToggleColumn(int column) {
    // The header's widths first, so a hidden column keeps the width it had.
    SaveColumnLayout();
    // When the column model refuses the toggle, the header is left as it is.
    if (!model_->List().Columns().ToggleColumn(column)) return;
    ApplyColumns();
    // The second save stores the new visibility together with the current order and widths.
    SaveColumnLayout();
    viewport()->update();
}

// ---------------------------------------------------------------- filter bar

void CUsbListCtrl::ApplyHeaderFilter() {
    // One text per logical column index, as the model's filter expects.
    model_->ApplyHeaderFilter(header_->FilterTexts());
}

// An empty list of texts shows every top-level row again.
void CUsbListCtrl::OnClearFilter() {
    header_->ClearFilterTexts();
    model_->ApplyHeaderFilter({});
}

// ---------------------------------------------------------------- geometry

QHeaderView* CUsbListCtrl::header() const { return header_; }

// Setting the same model again returns early, which keeps its signals from being connected twice.
// The header gets the model before the view so its sections exist when the view sets up.
void CUsbListCtrl::setModel(QAbstractItemModel* model) {
    if (model == this->model()) return;
    header_->setModel(model);
    QAbstractItemView::setModel(model);
    if (!model) return;
    // Rows that went change the scroll range and what shows, nothing else.
    connect(model, &QAbstractItemModel::rowsRemoved, this, &CUsbListCtrl::RowsChanged);
    // Insertion needs no connection here: the rowsInserted override below handles it.
    connect(model, &QAbstractItemModel::modelReset, this, &CUsbListCtrl::RowsChanged);
    // A reset drops the rows, so the selection published earlier is withdrawn.
    connect(model, &QAbstractItemModel::modelReset, this, &CUsbListCtrl::SelectionDropped);
}

void CUsbListCtrl::setSelectionModel(QItemSelectionModel* selectionModel) {
    // The header shares the view's selection model.
    header_->setSelectionModel(selectionModel);
    QAbstractItemView::setSelectionModel(selectionModel);
}

// The bar's value is the index of the top row, because it counts rows.
int CUsbListCtrl::FirstRow() const { return verticalScrollBar()->value(); }

// Never less than 1, so page steps and scroll ranges stay positive even when the viewport is
// shorter than a row. A partly visible last row does not count.
int CUsbListCtrl::PageRows() const { return std::max(1, viewport()->height() / CPacketList::kRowHeight); }

// Computed in 64 bits before the comparison; a y below the last row, or a negative y, gives -1.
int CUsbListCtrl::RowAt(int y) const {
    if (y < 0) return -1;
    const int64_t row = int64_t(FirstRow()) + y / CPacketList::kRowHeight;
    return row < model_->rowCount() ? int(row) : -1;
}

// Rows above the first one on screen get a negative top.
QRect CUsbListCtrl::RowRect(int row) const {
    const int64_t top = int64_t(row - FirstRow()) * CPacketList::kRowHeight;
    // Far off screen: clamped, so that it never wraps into view.
    const int y = int(std::clamp<int64_t>(top, -(int64_t(1) << 30), int64_t(1) << 30));
    return QRect(0, y, viewport()->width(), CPacketList::kRowHeight);
}

// The x extent comes from the header's section and the y extent from RowRect; hidden columns and
// indexes of another model give an empty rect.
QRect CUsbListCtrl::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model_ || isIndexHidden(index)) return {};
    const QRect row = RowRect(index.row());
    return QRect(header_->sectionViewportPosition(index.column()), row.top(), header_->sectionSize(index.column()),
                 row.height());
}

// A point outside any row or outside any section gives an invalid index.
QModelIndex CUsbListCtrl::indexAt(const QPoint& point) const {
    const int row = RowAt(point.y());
    const int column = header_->logicalIndexAt(point.x());
    if (row < 0 || column < 0) return {};
    return model_->index(row, column);
}

// Vertical placement is in whole rows. Example: top 100, 20 rows a page and row 130 with
// EnsureVisible falls to the last branch, so the bar goes to 111 and the row becomes the last one
// on screen. PositionAtCenter puts it at 121. The scroll bar clamps values outside its range, and
// it is updated first so new rows are in range.
void CUsbListCtrl::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid() || index.model() != model_) return;
    UpdateScrollBars();
    QScrollBar* bar = verticalScrollBar();
    const int row = index.row();
    const int top = bar->value();
    const int page = PageRows();
    if (hint == EnsureVisible && row >= top && row < top + page) {
        // already on screen
    } else if (hint == PositionAtTop || (hint == EnsureVisible && row < top)) {
        bar->setValue(row);
    } else if (hint == PositionAtCenter) {
        bar->setValue(row - (page - 1) / 2);
    } else {
        bar->setValue(row - page + 1);
    }
    // Across, the cell's column comes into view.
    const int width = viewport()->width();
    const int offset = header_->offset();
    const int position = header_->sectionPosition(index.column());
    const int cell = header_->sectionSize(index.column());
    if (hint == PositionAtCenter)
        horizontalScrollBar()->setValue(position - (width - cell) / 2);
    else if (position - offset < 0 || cell > width)
        horizontalScrollBar()->setValue(position);
    else if (position - offset + cell > width)
        horizontalScrollBar()->setValue(position - width + cell);
}

// Modifiers are ignored, since only one row can be selected.
QModelIndex CUsbListCtrl::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int rows = model_->rowCount();
    const QModelIndex current = currentIndex();
    // Without a current index the cursor starts on row 0 in the leftmost visible column; an empty
    // model gives an invalid index.
    if (!current.isValid()) {
        // The first row, at the first column shown.
        for (int visual = 0; visual < header_->count() && rows > 0; ++visual)
            if (!header_->isSectionHidden(header_->logicalIndex(visual)))
                return model_->index(0, header_->logicalIndex(visual));
        return {};
    }
    const int row = current.row();
    int to = row;
    switch (action) {
    case MoveUp:
    case MovePrevious: to = row - 1; break;
    case MoveDown:
    case MoveNext: to = row + 1; break;
    case MovePageUp: to = row - PageRows(); break;
    case MovePageDown: to = row + PageRows(); break;
    case MoveHome: to = 0; break;
    case MoveEnd: to = rows - 1; break;
    case MoveLeft:
    case MoveRight: {
        // Rows are whole: left and right scroll across.
        QScrollBar* bar = horizontalScrollBar();
        // The current index stays where it is; the view moves one single step across.
        bar->setValue(bar->value() + (action == MoveLeft ? -bar->singleStep() : bar->singleStep()));
        return current;
    }
    }
    // Clamped to the rows there are. Example: Page Up from row 5 with 20 rows a page gives 0. With
    // no rows index(0, ...) is invalid.
    return model_->index(std::clamp(to, 0, std::max(0, rows - 1)), current.column());
}

int CUsbListCtrl::horizontalOffset() const { return header_->offset(); }

// In pixels: the top row times the row height.
int CUsbListCtrl::verticalOffset() const { return FirstRow() * CPacketList::kRowHeight; }

// Only whole columns are ever hidden; rows are always shown.
bool CUsbListCtrl::isIndexHidden(const QModelIndex& index) const { return header_->isSectionHidden(index.column()); }

// A drag rectangle selects whole rows, from the row of its top corner to the row of its bottom
// corner, across every column.
void CUsbListCtrl::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    QItemSelectionModel* selection = selectionModel();
    if (!selection || rect.isNull()) return;
    const QRect r = rect.normalized();
    const QModelIndex topLeft = indexAt(r.topLeft());
    const QModelIndex bottomRight = indexAt(r.bottomRight());
    // With both corners off the rows only a clearing command has any effect.
    if (!topLeft.isValid() && !bottomRight.isValid()) {
        if (command & QItemSelectionModel::Clear) selection->clear();
        return;
    }
    // A corner off the rows stands for the first or the last row.
    const int first = topLeft.isValid() ? topLeft.row() : 0;
    const int last = bottomRight.isValid() ? bottomRight.row() : model_->rowCount() - 1;
    // Spans all columns, so the selection covers whole rows.
    selection->select(QItemSelection(model_->index(std::min(first, last), 0),
                                     model_->index(std::max(first, last), model_->columnCount() - 1)),
                      command);
}

QRegion CUsbListCtrl::visualRegionForSelection(const QItemSelection& selection) const {
    // Only the rows on screen: a selection may span more rows than a region can hold.
    const int first = FirstRow();
    // The row that is only partly visible at the bottom is included. Each range is clipped to the
    // rows from first to last and added as one united strip.
    const int last = first + viewport()->height() / CPacketList::kRowHeight;
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid()) continue;
        const int top = std::max(range.top(), first), bottom = std::min(range.bottom(), last);
        if (top <= bottom) region += RowRect(top).united(RowRect(bottom));
    }
    return region;
}

// The vertical range stops at rows minus a page, so the last page is full: 1000 rows and 20 a page
// give 0 to 980. The horizontal range is in pixels over the header's length.
void CUsbListCtrl::UpdateScrollBars() {
    const int rows = model_->rowCount();
    const int page = PageRows();
    QScrollBar* down = verticalScrollBar();
    down->setRange(0, std::max(0, rows - page));
    down->setPageStep(page);
    down->setSingleStep(1);
    const int width = viewport()->width();
    const int length = header_->length();
    QScrollBar* across = horizontalScrollBar();
    across->setPageStep(width);
    across->setRange(0, std::max(0, length - width));
    // The single step depends on how many columns from the right end fit in the view. Example:
    // width 600 and rightmost sections of 200, 150 and 300 px: 200 fits, 350 fits, 650 does not,
    // so 2 columns give a step of 600 / 3 = 200, never less than 2.
    int columns = 0;
    for (int visual = header_->count() - 1, used = 0; visual >= 0; --visual) {
        used += header_->sectionSize(header_->logicalIndex(visual));
        if (used > width) break;
        ++columns;
    }
    across->setSingleStep(std::max(width / (std::max(columns, 1) + 1), 2));
}

void CUsbListCtrl::updateGeometries() {
    // The header sits in a margin above the rows, as wide as they are.
    if (placingHeader_) return;
    placingHeader_ = true;
    int height = 0;
    if (!header_->isHidden())
        height = std::min(std::max(header_->minimumHeight(), header_->sizeHint().height()), header_->maximumHeight());
    setViewportMargins(0, height, 0, 0);
    const QRect rows = viewport()->geometry();
    header_->setGeometry(rows.left(), rows.top() - height, rows.width(), height);
    // QHeaderView's updateGeometries is protected, so it is called by name through the meta-object
    // system.
    QMetaObject::invokeMethod(header_, "updateGeometries");
    UpdateScrollBars();
    // The header's offset follows the bar, which may have changed with the new range.
    header_->setOffset(horizontalScrollBar()->value());
    placingHeader_ = false;
    QAbstractItemView::updateGeometries();
}

// dx is in pixels but dy is in rows, so dy is turned into pixels; a jump of a page or more
// repaints everything instead of moving pixels that are all going anyway.
void CUsbListCtrl::scrollContentsBy(int dx, int dy) {
    if (dx) header_->setOffset(horizontalScrollBar()->value());
    // The bar counts rows.
    const int pixels = dy * CPacketList::kRowHeight;
    if (std::abs(dy) >= PageRows()) viewport()->update();
    else viewport()->scroll(dx, pixels);
}

// Rows added by the worker's pushes change the scroll range, and the new rows may be on screen.
void CUsbListCtrl::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    RowsChanged();
}

void CUsbListCtrl::RowsChanged() {
    UpdateScrollBars();
    viewport()->update();
}

// Starts from the header's own size hint, then measures every row from the first on screen to one
// past the page. The first visible column also holds the mark area, and the item column adds its
// indentation up to the end of the expand box plus the icon. The result is not capped.
void CUsbListCtrl::ResizeColumnToContents(int column) {
    // The rows on screen decide, as a tree view's would.
    if (column < 0 || column >= header_->count()) return;
    const QFontMetrics metrics(font());
    int width = header_->sectionSizeHint(column);
    int first = -1;
    for (int visual = 0; visual < header_->count() && first < 0; ++visual)
        if (!header_->isSectionHidden(header_->logicalIndex(visual))) first = header_->logicalIndex(visual);
    CPacketList& list = model_->List();
    const int end = std::min(model_->rowCount(), FirstRow() + PageRows() + 1);
    for (int row = FirstRow(); row < end; ++row) {
        const CPacketList::RowPaint paint = list.PaintRow(row);
        if (!paint.item) continue;
        int used = 2 * CPacketList::kCellPadding;
        if (column == first) used += CPacketList::kMarkArea;
        if (column == CPacketListCells::ColItem) {
            const QModelIndex index = model_->index(row, column);
            const QRect box = ExpandBox(index);
            // The box's right edge minus the column's viewport position is the indentation inside
            // the column, which grows with the row's depth.
            used += box.right() + 1 - header_->sectionViewportPosition(column) + CPacketList::kIconWidth;
        }
        used += metrics.horizontalAdvance(QString::fromStdString(list.GetCellText(paint.item, column)));
        width = std::max(width, used);
    }
    header_->resizeSection(column, width);
}

// ---------------------------------------------------------------- drawing

QRect CUsbListCtrl::ExpandBox(const QModelIndex& index) const {
    const QHeaderView* h = header();
    int first = -1;
    for (int visual = 0; visual < h->count() && first < 0; ++visual)
        if (!h->isSectionHidden(h->logicalIndex(visual))) first = h->logicalIndex(visual);
    const QRect row = visualRect(index.siblingAtColumn(CPacketListCells::ColItem));
    const int depth = index.isValid() ? index.data(CPacketListModel::DepthRole).toInt() : 0;
    const CPacketList::Rect r = CPacketList::ExpandBoxRect(depth, first == CPacketListCells::ColItem,
                                                           h->sectionPosition(CPacketListCells::ColItem), h->offset(),
                                                           row.top(), row.top() + CPacketList::kRowHeight);
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Paints from the row under the top of the dirty area down to the last row that starts inside it;
// a dirty area below the last row paints nothing.
void CUsbListCtrl::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int rows = model_->rowCount();
    const int first = RowAt(std::max(0, area.top()));
    if (first < 0) return;
    for (int row = first; row < rows; ++row) {
        const int top = RowRect(row).top();
        if (top > area.bottom()) break;
        DrawRow(&painter, top, row);
    }
    // Cells that reported unfinished texts during this paint start the one-shot repaint timer.
    if (model_->List().Cells().TakeUnsettled()) unsettledTimer_.start();
}

// Draws in layers: grid lines, then the selection and hover highlights, then the mark area, expand
// box, icon and texts. R covers the header's whole length, shifted by the horizontal offset, and
// shown lists the logical columns in visual order.
void CUsbListCtrl::DrawRow(QPainter* p, int top, int row) const {
    CPacketList& list = model_->List();
    const QHeaderView* h = header();
    const QModelIndex index = model_->index(row, 0);
    const QRect R(-h->offset(), top, h->length(), CPacketList::kRowHeight);
    std::vector<int> shown;
    for (int visual = 0; visual < h->count(); ++visual)
        if (!h->isSectionHidden(h->logicalIndex(visual))) shown.push_back(h->logicalIndex(visual));
    p->save();

    p->setPen(QColor(QRgb(CPacketList::kGridLine)));
    for (int column : shown) {
        const int x = h->sectionViewportPosition(column) + h->sectionSize(column) - 1;
        p->drawLine(x, R.top(), x, R.bottom());
    }

    p->setRenderHint(QPainter::Antialiasing, true);
    const QRectF highlight(R.left() + CPacketList::kMarkArea, R.top(), R.width() - CPacketList::kMarkArea, R.height());
    // The highlight leaves out the mark area; hover is drawn after the selection, so a selected
    // row under the mouse shows both.
    if (selectionModel() && selectionModel()->isRowSelected(row, QModelIndex()))
        RowHighlight(p, highlight, hasFocus() ? CPacketList::kSelectedFocused : CPacketList::kSelectedUnfocused);
    if (hoverRow_ == row) RowHighlight(p, highlight, CPacketList::kHover);
    p->setRenderHint(QPainter::Antialiasing, false);

    const CPacketList::RowPaint paint = list.PaintRow(row);
    // A row with no item keeps only its grid lines and highlight.
    if (!paint.item) {
        p->restore();
        return;
    }
    const Artwork& art = Art();
    const QColor text = QColor(QRgb(paint.textColour));
    const QFontMetrics metrics(font());
    bool first = true;
    for (int column : shown) {
        const QRect cell(h->sectionViewportPosition(column), R.top(), h->sectionSize(column), R.height());
        int left = cell.left();
        // Only the first visible column holds the mark area, filled in the button colour whatever
        // column it is.
        if (first) {
            p->fillRect(QRect(left, cell.top(), CPacketList::kMarkArea, CPacketList::kRowHeight),
                        palette().color(QPalette::Button));
            if (paint.mark) p->drawPixmap(left, cell.top() + 2, art.mark[1]);
            if (paint.trigger) p->drawPixmap(left, cell.top() + 2, art.mark[0]);
            left += CPacketList::kMarkArea;
            first = false;
        }
        left += CPacketList::kCellPadding;
        if (column == CPacketListCells::ColItem) {
            const QRect box = ExpandBox(index);
            if (paint.hasChildren) p->drawPixmap(box.topLeft(), art.expand[paint.expanded ? 1 : 0]);
            // The text starts after the box's place even when there is no box, so rows of the same
            // depth line up.
            left = box.right() + 1 + CPacketList::kCellPadding;
            const QPixmap icon = model_->Icon(paint.icons, paint.icon);
            if (!icon.isNull()) p->drawPixmap(left, cell.top() + 2, icon);
            left += CPacketList::kIconWidth;
        }
        // A column too narrow for anything after its box and icon gets no text; otherwise the text
        // is cut with an ellipsis to fit.
        const int width = cell.right() + 1 - left;
        if (width <= 0) continue;
        const QString cellText = QString::fromStdString(list.GetCellText(paint.item, column));
        p->setPen(text);
        p->drawText(QRect(left, cell.top(), width, cell.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    metrics.elidedText(cellText, Qt::ElideRight, width));
    }
    p->restore();
}

// ---------------------------------------------------------------- mouse and keys

void CUsbListCtrl::mousePressEvent(QMouseEvent* event) {
    // A left press within the expand box, grown by 1 px on each side, of a row with children
    // toggles it and selects it. The base handler is skipped, so this press starts no selection
    // drag. Other presses go on to the base.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() &&
        index.data(CPacketListModel::HasChildrenRole).toBool() &&
        ExpandBox(index).adjusted(-1, -1, 1, 1).contains(event->position().toPoint())) {
        model_->ToggleExpand(index.row());
        SelectRow(index.row());
        return;
    }
    QAbstractItemView::mousePressEvent(event);
}

// A left double-click on a row toggles it and selects it instead of running the base's
// double-click handling, doubleClicked signal included.
void CUsbListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid()) {
        QAbstractItemView::mouseDoubleClickEvent(event);
        return;
    }
    model_->ToggleExpand(index.row());
    SelectRow(index.row());
}

// Off the rows the index's row is -1; the whole viewport is repainted when the hovered row
// changes.
void CUsbListCtrl::mouseMoveEvent(QMouseEvent* event) {
    const int row = indexAt(event->position().toPoint()).row();
    if (row != hoverRow_) {
        hoverRow_ = row;
        viewport()->update();
    }
    QAbstractItemView::mouseMoveEvent(event);
}

void CUsbListCtrl::wheelEvent(QWheelEvent* event) {
    QAbstractItemView::wheelEvent(event);
    // The rows moved under the cursor (a wheel turns over the list only): the
    // highlight follows the cursor, not the row.
    hoverRow_ = indexAt(event->position().toPoint()).row();
    viewport()->update();
}

void CUsbListCtrl::leaveEvent(QEvent* event) {
    // Leaving the list drops the hover highlight.
    hoverRow_ = kNoHover;
    viewport()->update();
    QAbstractItemView::leaveEvent(event);
}

// Only Left, Right, Return and Enter on a selected row that has an item are handled here; every
// other key goes to the base.
void CUsbListCtrl::keyPressEvent(QKeyEvent* event) {
    const int row = SelectedRow();
    UsbItem* item = row >= 0 ? model_->ItemAt(row) : nullptr;
    const int key = event->key();
    if (!item || (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Return && key != Qt::Key_Enter)) {
        QAbstractItemView::keyPressEvent(event);
        return;
    }
    const bool children = CPacketListRows::HasChildren(item);
    const bool open = children && CPacketListRows::Expanded(item);
    // Left collapses an open row, or else moves to the parent row when there is one.
    if (key == Qt::Key_Left) {
        if (open) {
            model_->ToggleExpand(row);
        } else if (const int parentRow = model_->List().Rows().ParentRow(row); parentRow >= 0) {
            SelectRow(parentRow);
            viewport()->update();
        }
    } else if (key == Qt::Key_Right) {
        if (children && !open) {
            model_->ToggleExpand(row);
        } else if (open) {
            const bool scrolls = hasAutoScroll();
            // Autoscroll is turned off for the move and restored afterwards, so stepping to the
            // child does not scroll the view.
            setAutoScroll(false);
            setCurrentIndex(model_->index(row + 1, 0));
            setAutoScroll(scrolls);
        }
    } else {
        // Return and Enter toggle the row.
        model_->ToggleExpand(row);
    }
    event->accept();
}

// ---------------------------------------------------------------- selection

int CUsbListCtrl::SelectedRow() const {
    // The current row is preferred when it is selected; otherwise the first selected row, and -1
    // when nothing is selected. A current row with no selection does not count.
    const QItemSelectionModel* selection = selectionModel();
    if (!selection) return -1;
    const QModelIndex current = currentIndex();
    if (current.isValid() && selection->isRowSelected(current.row(), QModelIndex())) return current.row();
    const QModelIndexList rows = selection->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void CUsbListCtrl::SelectRow(int row) {
    // An out-of-range row gives an invalid index and is ignored.
    const QModelIndex index = model_->index(row, 0);
    if (!index.isValid()) return;
    setCurrentIndex(index);
    scrollTo(index);
}

void CUsbListCtrl::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // The whole rows: they are drawn whole.
    if (previous.isValid()) viewport()->update(RowRect(previous.row()));
    if (current.isValid()) viewport()->update(RowRect(current.row()));
    QAbstractItemView::currentChanged(current, previous);
    // Publishes after the base has handled the move.
    PublishSelection();
}

void CUsbListCtrl::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QAbstractItemView::selectionChanged(selected, deselected);
    PublishSelection();
}

void CUsbListCtrl::PublishSelection() {
    // The panes show what the list shows selected: a current row without the
    // selection (the focus coming back after a reset puts it on row 0) is none.
    const int row = SelectedRow();
    UsbItem* item = row >= 0 ? model_->ItemAt(row) : nullptr;
    // Publishes only when the item differs from the last one announced, so the current-index and
    // selection signals fired by one click produce one event.
    if (item == publishedItem_) return;
    // The list learns the selected row even when there is no publisher; publishedItem_ changes
    // only when the event actually goes out, so a publisher attached later still hears of the
    // item.
    model_->List().SetSelectedRow(item ? row : -1);
    IEventPublisher* bus = model_->Publisher();
    if (!bus) return;
    publishedItem_ = item;
    bus->Publish(model_, EventItemSelected, reinterpret_cast<intptr_t>(item),
                 item ? reinterpret_cast<intptr_t>(model_->Decoder()) : 0);
}

// Forgetting the last item makes the next publish send it again; with nothing selected nothing is
// sent.
void CUsbListCtrl::RepublishSelection() {
    if (SelectedRow() < 0) return;
    publishedItem_ = nullptr;
    PublishSelection();
}

void CUsbListCtrl::SelectionDropped() {
    // The detail pane is cleared by the frame; the view plug-ins (the data
    // pane's bytes) hear it as a selection of no item. The item may be gone.
    model_->List().SetSelectedRow(-1);
    if (!publishedItem_) return;
    publishedItem_ = nullptr;
    // A withdrawal goes out only when an item had been announced.
    if (IEventPublisher* bus = model_->Publisher()) bus->Publish(model_, EventItemSelected, 0, 0);
}

// ---------------------------------------------------------------- commands

bool CUsbListCtrl::HandlesCommand(int id) const {
    // Column ids, the clear-filter command and any non-separator entry of the row menu.
    if (CPacketListColumns::Valid(id) || id == Cmd::CmdClearFilter) return true;
    for (const Cmd::MenuEntry& entry : Cmd::RowMenu())
        if (entry.id != 0 && entry.id == id) return true;
    return false;
}

bool CUsbListCtrl::IsCommandEnabled(int id) {
    // The item column's toggle is always disabled, so that column cannot be hidden; other commands
    // are decided by commands_ for the selected row.
    if (CPacketListColumns::Valid(id)) return id != CPacketListCells::ColItem;
    return commands_.Enabled(id, SelectedRow());
}

void CUsbListCtrl::OnCommand(int id) {
    // Column ids toggle that column's visibility; unknown ids are ignored.
    if (CPacketListColumns::Valid(id)) {
        ToggleColumn(id);
        return;
    }
    switch (id) {
    case Cmd::CmdClearFilter: OnClearFilter(); break;
    case Cmd::CmdCopy: OnCopy(); break;
    case Cmd::CmdToggleSubtree: OnToggleSubtree(); break;
    case Cmd::CmdSetTrigger: OnSetTriggerCondition(); break;
    case Cmd::CmdAddTrigger: OnAddTriggerCondition(); break;
    case Cmd::CmdGoToTrigger: OnGoToTrigger(); break;
    case Cmd::CmdAddMark: OnAddMark(); break;
    case Cmd::CmdEditMark: OnEditMark(); break;
    case Cmd::CmdDeleteMark: OnDeleteMark(); break;
    case Cmd::CmdDeleteAllMarks: OnDeleteAllMarks(); break;
    case Cmd::CmdPrevMark: OnPrevMark(); break;
    case Cmd::CmdNextMark: OnNextMark(); break;
    case Cmd::CmdFindSettings: OnFindSettings(); break;
    case Cmd::CmdFindCondition: OnSetFindCondition(); break;
    case Cmd::CmdFindPrev: OnFind(false); break;
    case Cmd::CmdFindNext: OnFind(true); break;
    case Cmd::CmdTriggerSettings: OnTriggerSettings(); break;
    default: break;
    }
}

QMenu* CUsbListCtrl::CreateRowMenu(QWidget* parent) {
    // Emitted before the entries are read, so receivers can update the window's actions whose
    // enabled state is copied below.
    emit RowMenuAboutToShow();
    auto* menu = new QMenu(parent);
    const int selected = SelectedRow();
    for (const Cmd::MenuEntry& entry : Cmd::RowMenu()) {
        if (entry.id == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(U(entry.text));
        action->setData(entry.id);
        bool enabled = commands_.RowMenuEnabled(entry.id, selected);
        // When the window has an action for the id, the entry shows that action's shortcut and
        // triggers it, and is enabled only when both agree. WidgetShortcut keeps the copied
        // shortcut from firing as a second shortcut of its own.
        if (QAction* shared = route_ ? route_(entry.id) : nullptr) {
            // An entry the window cannot run now would do nothing when picked.
            enabled = enabled && shared->isEnabled();
            action->setShortcut(shared->shortcut());
            action->setShortcutContext(Qt::WidgetShortcut);
            connect(action, &QAction::triggered, shared, &QAction::trigger);
        } else {
            connect(action, &QAction::triggered, this, [this, id = entry.id] { OnCommand(id); });
        }
        action->setEnabled(enabled);
    }
    return menu;
}

void CUsbListCtrl::contextMenuEvent(QContextMenuEvent* event) {
    // Menus asked for from the keyboard are ignored; the menu is owned here and deleted once exec
    // returns.
    if (event->reason() == QContextMenuEvent::Keyboard) return;
    std::unique_ptr<QMenu> menu(CreateRowMenu(this));
    menu->exec(event->globalPos());
}

void CUsbListCtrl::OnCopy() {
    const std::string text = model_->List().CopyText(SelectedRow());
    // An empty text leaves the clipboard unchanged.
    if (text.empty()) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
}

void CUsbListCtrl::OnToggleSubtree() {
    const int row = SelectedRow();
    if (row < 0) return;
    // The model answers the row to select, or -1 to leave the selection as it is.
    const int select = model_->ToggleSubtree(row);
    if (select >= 0) SelectRow(select);
}

void CUsbListCtrl::SetTriggerCondition(bool append) {
    bool cut = false;
    // append adds the selected row as one more step instead of replacing the condition; the model
    // sets cut when the pattern had to be shortened.
    switch (commands_.SetTriggerCondition(SelectedRow(), append, &cut)) {
    case Cmd::TriggerResult::Refused:
        Prompt().Message(this, QMessageBox::Warning, U(SetupXml::kTooManyStepsText));
        break;
    case Cmd::TriggerResult::Stored:
        if (cut) Prompt().Message(this, QMessageBox::Information, U(kPatternCutText));
        [[fallthrough]];
    case Cmd::TriggerResult::NoSteps:
        viewport()->update();  // the trigger symbol moved
        break;
    case Cmd::TriggerResult::NoItem:
        break;
    }
}

void CUsbListCtrl::OnGoToTrigger() {
    // A negative row means there is no row to select, and nothing happens.
    const int row = model_->List().TriggerRow();
    if (row >= 0) SelectRow(row);
}

void CUsbListCtrl::MarksChanged() {
    // Repaints the mark symbols and announces the bookmark set; without a publisher or a bookmark
    // set only the repaint happens.
    viewport()->update();
    IBookmark* marks = model_->List().Bookmarks();
    if (IEventPublisher* bus = model_->Publisher(); bus && marks)
        bus->Publish(model_, EventMarksChanged, reinterpret_cast<intptr_t>(marks), 0);
}

void CUsbListCtrl::OnAddMark() {
    Mark mark;
    // commands_ proposes a default name for the selected row; the dialog may change it, and a mark
    // that is not added leaves the display as it is.
    if (!commands_.ProposeMark(SelectedRow(), mark)) return;
    CBookmarkDlg dialog(CBookmarkDlg::Mode::Add, QString::fromStdString(mark.name), QString(), this);
    if (Prompt().Exec(dialog) != QDialog::Accepted) return;
    mark.name = dialog.Name().toStdString();
    mark.comment = dialog.Comment().toStdString();
    if (commands_.AddMark(mark)) MarksChanged();
}

void CUsbListCtrl::OnEditMark() {
    // -1 when the selected row holds no mark.
    const int index = commands_.MarkAtRow(SelectedRow());
    IBookmark* marks = model_->List().Bookmarks();
    Mark mark;
    if (index < 0 || !marks || !marks->GetAt(index, &mark)) return;
    CBookmarkDlg dialog(CBookmarkDlg::Mode::Edit, QString::fromStdString(mark.name),
                        QString::fromStdString(mark.comment), this);
    if (Prompt().Exec(dialog) != QDialog::Accepted) return;
    if (commands_.EditMark(index, dialog.Name().toStdString(), dialog.Comment().toStdString())) MarksChanged();
}

void CUsbListCtrl::OnDeleteMark() {
    if (commands_.DeleteMark(SelectedRow())) MarksChanged();
}

void CUsbListCtrl::OnDeleteAllMarks() {
    // With no marks there is nothing to ask about.
    if (commands_.MarkCount() <= 0) return;
    if (Prompt().Message(this, QMessageBox::Question, U(Cmd::kDeleteAllQuestion),
                         QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    if (commands_.DeleteAllMarks()) MarksChanged();
}

void CUsbListCtrl::OnPrevMark() {
    const int row = commands_.PrevMarkRow(SelectedRow());
    // kStay means neither a move nor a message; any other negative row means the start of the file
    // was passed.
    if (row == Cmd::kStay) return;
    if (row >= 0) SelectRow(row);
    else Prompt().Message(this, QMessageBox::Information, U(Cmd::kFileStart));
}

void CUsbListCtrl::OnNextMark() {
    const int row = commands_.NextMarkRow(SelectedRow());
    if (row >= 0) SelectRow(row);
    else Prompt().Message(this, QMessageBox::Information, U(Cmd::kFileEnd));
}

// ---------------------------------------------------------------- find

CFindSheet* CUsbListCtrl::EnsureFindSheet() {
    // Created once, owned by the list and reused; its find requests go straight to OnFind.
    if (!findSheet_) {
        findSheet_ = new CFindSheet(find_.Condition(), this);
        connect(findSheet_, &CFindSheet::FindRequested, this, &CUsbListCtrl::OnFind);
    }
    return findSheet_;
}

void CUsbListCtrl::OnFindSettings() {
    CFindSheet* sheet = EnsureFindSheet();
    sheet->show();
    sheet->raise();
    sheet->activateWindow();
}

void CUsbListCtrl::OnSetFindCondition() {
    const int row = SelectedRow();
    // Needs an item at the selected row.
    if (!model_->ItemAt(row)) return;
    CFindSheet* sheet = EnsureFindSheet();
    sheet->SetActivePage(CFindSheet::RowPage);
    sheet->show();
    sheet->raise();
    // The transaction page is read first, so switching pages loses nothing typed there.
    sheet->ReadTransactionPage();
    // Sets the condition from the row and then writes it back into the sheet, so the sheet shows
    // what the search will use.
    find_.SetAsFindCondition(row);
    sheet->WriteRowConditions();
}

void CUsbListCtrl::OnFind(bool forward) {
    // A sheet never opened searches with the condition as it stands.
    if (findSheet_) findSheet_->ReadCondition();
    constexpr qint64 kPumpMs = 50;
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QProgressDialog> progress;
    // Starting at minus one interval lets the first pump happen as soon as the delay has passed.
    qint64 lastPump = -kPumpMs;
    // A close or quit run by a pump let go of the capture the search reads.
    const uint64_t epoch = model_->Epoch();
    // For the first findProgressDelayMs_ no dialog is shown and the search just continues. After
    // that, at most once every kPumpMs, the dialog is updated and events are pumped; false stops
    // the search when the user cancels or the capture was let go.
    auto report = [&](size_t done, size_t total) {
        const qint64 now = clock.elapsed();
        if (now < findProgressDelayMs_ || now - lastPump < kPumpMs) return !progress || !progress->wasCanceled();
        lastPump = now;
        if (!progress) {
            progress = std::make_unique<QProgressDialog>(U("正在查找..."), U("取消"), 0, 1000, this);
            progress->setWindowTitle(U("查找"));
            progress->setWindowModality(Qt::WindowModal);
            progress->setMinimumDuration(0);
        }
        // Progress in thousandths, computed in 64 bits: 3 of 8 gives 375; a zero total gives 0.
        progress->setValue(total ? int(uint64_t(done) * 1000 / total) : 0);
        QCoreApplication::processEvents();
        return model_->Epoch() == epoch && !progress->wasCanceled();
    };
    CPacketListFind::Hit hit;
    const CPacketListFind::Outcome outcome = find_.FindItem(SelectedRow(), forward, hit, report);
    // The dialog is closed before any message or selection.
    progress.reset();
    // When a pump let go of the capture, the hit refers to it, so nothing is selected or
    // published.
    if (outcome == CPacketListFind::Outcome::Cancelled || model_->Epoch() != epoch) return;
    if (outcome == CPacketListFind::Outcome::NotFound) {
        Prompt().Message(this, QMessageBox::Information,
                         U(forward ? CPacketListFind::kFileEnd : CPacketListFind::kFileStart));
        return;
    }
    // With placeMark each hit also gets a mark at its item's first record.
    if (find_.Condition().placeMark && commands_.AddMark(Mark{int32_t(hit.item->firstRecord), "", ""}))
        MarksChanged();
    // The hit's own row, so that the bytes highlighted belong to the selection.
    const int row = model_->RevealItem(hit.top, hit.item);
    if (row >= 0) SelectRow(row);
    IEventPublisher* bus = model_->Publisher();
    // The byte range goes out only for hits that carry one, that is with a length of zero or more.
    if (bus && hit.length >= 0)
        bus->Publish(model_, EventByteRangeSelected, intptr_t(hit.offset * 8), intptr_t(hit.length * 8));
}

void CUsbListCtrl::OnTriggerSettings() {
    // Without a document nothing opens; otherwise its setup opens on the trigger page under the
    // document's lock.
    COrvaneDoc* doc = commands_.Document();
    if (!doc) return;
    CRecordSheet::EditDocumentSetup(this, *doc, commands_.DocumentLock(), CRecordSheet::TriggerPage);
}

// ---------------------------------------------------------------- balloon

void CUsbListCtrl::ShowHiddenPacketTip() {
    // The balloon appears at the cursor; NoAutoPop keeps it up until tipTimer_ or the next GoToRow
    // hides it.
    ToolInfo balloon;
    balloon.text = U(CPacketList::kHiddenPacketTip).toStdU16String();
    balloon.mask = MaskBehaviour;
    balloon.behaviour = tooltip_.Core().DefaultBehaviour() | NoAutoPop;
    tooltip_.ShowTooltip(QCursor::pos(), balloon);
    tipTimer_.start(CPacketList::kHiddenPacketTipMs);
}

void CUsbListCtrl::AnswerTipNotify(ToolTipDisplayNotify& notify) {
    // Every tip shown through this tooltip gets the transparency, balloons included.
    notify.tool->transparency = kTipTransparency;
    // Only the list's own tool takes a row's text; a balloon keeps its own.
    if (notify.toolWindow != static_cast<const QWidget*>(this) || !notify.point) return;
    const QPoint client = viewport()->mapFromGlobal(QPoint(notify.point->x, notify.point->y));
    // A point outside the viewport, or over a row without a mark, leaves the tip's text as it is.
    if (!viewport()->rect().contains(client)) return;
    const int index = commands_.MarkAtRow(indexAt(client).row());
    IBookmark* marks = model_->List().Bookmarks();
    Mark mark;
    if (index < 0 || !marks || !marks->GetAt(index, &mark)) return;
    const std::string text = MarkTipText(mark);
    if (!text.empty()) notify.tool->text = QString::fromStdString(text).toStdU16String();
}

}  // namespace orvane::app
