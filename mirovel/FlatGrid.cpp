/*
 * Shows a model as a table whose rows all have one fixed height, so that a row's place is found by
 * arithmetic and the work of painting depends on what is on screen, not on the row count. The
 * vertical scroll bar counts rows, the horizontal one pixels; verticalOffset() turns the former
 * into pixels for painting, hit tests and selection alike. The header holds the columns' order,
 * widths and hiding. Model and size changes end in updateGeometries(), at once or through a
 * delayed layout, and code that scrolls runs a pending layout first.
 */
#include "mirovel/FlatGrid.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVarLengthArray>

#include <algorithm>

namespace dalicfg::mirovel {

FlatGrid::FlatGrid(int rowHeight, QWidget* parent)
    : QAbstractItemView(parent), header_(new QHeaderView(Qt::Horizontal, this)), rowHeight_(rowHeight) {
    header_->setHighlightSections(false);
    // A new width changes the horizontal range, which updateGeometries() sets. While that function
    // is itself running, a nested call would return at once and the change would be lost, hence
    // the delayed layout.
    connect(header_, &QHeaderView::sectionResized, this, [this] {
        // A stretched last column is resized from within the layout: its scroll range follows.
        if (inGeometry_) scheduleDelayedItemsLayout();
        else updateGeometries();
        viewport()->update();
    });
    // Moving a column changes neither the total width nor the scroll range, so repainting is
    // enough.
    connect(header_, &QHeaderView::sectionMoved, viewport(), qOverload<>(&QWidget::update));
    connect(header_, &QHeaderView::sectionCountChanged, this, &FlatGrid::modelShapeChanged);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, header_, &QHeaderView::setOffset);
    verticalScrollBar()->setSingleStep(1);
}

// The old model's connections are cut by their handles first, or it would go on causing layouts
// here after being replaced. Inserted rows need no link of their own: the base class already calls
// rowsInserted(). A null model only leaves the list of links empty.
void FlatGrid::setModel(QAbstractItemModel* m) {
    for (const auto& c : modelLinks_) disconnect(c);
    modelLinks_.clear();
    QAbstractItemView::setModel(m);
    header_->setModel(m);
    if (m) {
        modelLinks_ << connect(m, &QAbstractItemModel::rowsRemoved, this, &FlatGrid::modelShapeChanged)
                    << connect(m, &QAbstractItemModel::columnsInserted, this, &FlatGrid::modelShapeChanged)
                    << connect(m, &QAbstractItemModel::columnsRemoved, this, &FlatGrid::modelShapeChanged);
    }
    modelShapeChanged();
}

void FlatGrid::setColumnWidth(int column, int width) { header_->resizeSection(column, width); }
int FlatGrid::columnWidth(int column) const { return header_->sectionSize(column); }

void FlatGrid::setShowGrid(bool show) {
    showGrid_ = show;
    viewport()->update();
}

void FlatGrid::setGridBelowRows(bool on) {
    gridBelowRows_ = on;
    viewport()->update();
}

int FlatGrid::rowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }

// The first row counted as whole. At the end of the list a strip of the row above it may show too,
// because verticalOffset() then aligns the bottom edge.
int FlatGrid::topRow() const { return verticalScrollBar()->value(); }

// The scroll bar cuts a value to its current range, so the range is brought up to date before the
// value is set; otherwise a row just added could not be reached. A row too near the end gives the
// last page.
void FlatGrid::setTopRow(int row) {
    executeDelayedItemsLayout();
    updateGeometries();
    verticalScrollBar()->setValue(row);
}

// Counts whole rows only: 210 pixels of 20-pixel rows give 10. At least 1, so that a page step
// still moves when the viewport is lower than a row.
int FlatGrid::visibleRows() const { return std::max(1, viewport()->height() / rowHeight_); }

// Takes the nearest row for a point above or below the rows, so that a selection dragged outside
// runs to the first or last one; -1 only when there are no rows. indexAt() is the strict
// counterpart.
int FlatGrid::rowAt(int y) const {
    const int rows = rowCount();
    if (rows == 0) return -1;
    const int at = y + verticalOffset();
    return std::clamp(at >= 0 ? at / rowHeight_ : -1, 0, rows - 1);
}

int FlatGrid::columnAt(int x) const {
    const int c = header_->logicalIndexAt(x);
    if (c >= 0 || header_->count() == 0) return c;
    // Left of the first or right of the last visible column.
    const int visual = x < header_->sectionViewportPosition(header_->logicalIndex(0)) ? 0 : header_->count() - 1;
    // Walks inward from the edge nearest the point past hidden columns; -1 when all are hidden.
    for (int v = visual; v >= 0 && v < header_->count(); v += visual == 0 ? 1 : -1)
        if (!header_->isSectionHidden(header_->logicalIndex(v))) return header_->logicalIndex(v);
    return -1;
}

QRect FlatGrid::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() ||
        header_->isSectionHidden(index.column()))
        return {};
    // The grid line takes the last pixel at the right and bottom of a cell, so the item's
    // rectangle is one pixel smaller each way while the grid is shown.
    const int g = showGrid_ ? 1 : 0;
    return QRect(header_->sectionViewportPosition(index.column()), index.row() * rowHeight_ - verticalOffset(),
                 header_->sectionSize(index.column()) - g, rowHeight_ - g);
}

QModelIndex FlatGrid::indexAt(const QPoint& p) const {
    // A negative y is refused before the division, which rounds towards zero and could turn a
    // point just above the viewport into a hit on a row.
    if (!model() || p.y() < 0) return {};
    const int row = (p.y() + verticalOffset()) / rowHeight_;
    const int column = header_->logicalIndexAt(p.x());
    if (row >= rowCount() || column < 0) return {};
    return model()->index(row, column, rootIndex());
}

void FlatGrid::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid() || index.model() != model()) return;
    // Rows that have just arrived must be in the scroll range before a value is set from them.
    executeDelayedItemsLayout();
    const int visible = visibleRows(), row = index.row(), top = topRow();
    int to = top;
    switch (hint) {
    case PositionAtTop: to = row; break;
    case PositionAtBottom: to = row - visible + 1; break;
    case PositionAtCenter: to = row - visible / 2; break;
    // Moves only as far as needed. With 10 visible rows and top row 5, row 20 gives 20 - 10 + 1 =
    // 11, so rows 11 to 20 show; row 8 leaves the view where it is.
    case EnsureVisible:
        if (row < top) to = row;
        else if (row >= top + visible) to = row - visible + 1;
        break;
    }
    verticalScrollBar()->setValue(to);

    const int x = header_->sectionPosition(index.column()), w = header_->sectionSize(index.column());
    QScrollBar* h = horizontalScrollBar();
    if (x < h->value()) h->setValue(x);
    else if (x + w > h->value() + viewport()->width()) h->setValue(std::min(x, x + w - viewport()->width()));
}

QModelIndex FlatGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const int rows = rowCount(), columns = header_->count();
    if (!model() || rows == 0 || columns == 0) return {};
    const QModelIndex cur = currentIndex();
    if (!cur.isValid()) return model()->index(topRow(), columnAt(0), rootIndex());
    int row = cur.row();
    // Sideways steps are taken in visual positions, since columns may be moved or hidden; the
    // result is turned back into a logical column at the end.
    int visual = header_->visualIndex(cur.column());
    // The next shown column from visual index v in direction step, or v itself when none.
    const auto shown = [&](int v, int step) {
        for (int at = v + step; at >= 0 && at < columns; at += step)
            if (!header_->isSectionHidden(header_->logicalIndex(at))) return at;
        return v;
    };
    const int page = visibleRows();
    switch (action) {
    case MoveUp: row -= 1; break;
    case MoveDown: row += 1; break;
    case MovePageUp: row -= page; break;
    case MovePageDown: row += page; break;
    case MoveLeft:
    case MovePrevious: visual = shown(visual, -1); break;
    case MoveRight:
    case MoveNext: visual = shown(visual, 1); break;
    case MoveHome:
        // The search looks at v + step first, so starting at -1, or at the column count for End,
        // lets the outermost column itself be found.
        visual = shown(-1, 1);
        if (modifiers & Qt::ControlModifier) row = 0;
        break;
    case MoveEnd:
        visual = shown(columns, -1);
        if (modifiers & Qt::ControlModifier) row = rows - 1;
        break;
    }
    // Steps beyond either end stop at the edge row: from row 95 of 100, a page of 10 gives 105,
    // cut to 99.
    return model()->index(std::clamp(row, 0, rows - 1), header_->logicalIndex(visual), rootIndex());
}

int FlatGrid::horizontalOffset() const { return horizontalScrollBar()->value(); }
int FlatGrid::verticalOffset() const {
    // At the end of the list the last row sits on the viewport's bottom edge, as in a table.
    const QScrollBar* v = verticalScrollBar();
    // With 100 rows of 20 pixels in a 210-pixel viewport the bar's maximum is 90. There the offset
    // is 2000 - 210 = 1790 rather than 1800, which would leave 10 blank pixels below the last row.
    // A maximum of 0 means that the rows fit; without that test a short list would hang from the
    // bottom edge.
    if (v->maximum() > 0 && v->value() == v->maximum()) return rowCount() * rowHeight_ - viewport()->height();
    return v->value() * rowHeight_;
}

// Only columns can be hidden; rows have no such state, and the row arithmetic relies on it.
bool FlatGrid::isIndexHidden(const QModelIndex& index) const { return header_->isSectionHidden(index.column()); }

void FlatGrid::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (!selectionModel() || !model()) return;
    // A drag upwards or to the left gives a rectangle with negative size; normalised, its top row
    // is not below its bottom row.
    const QRect r = rect.normalized();
    const int r0 = rowAt(r.top()), r1 = rowAt(r.bottom());
    const int ca = columnAt(r.left()), cb = columnAt(r.right());
    if (r0 < 0 || ca < 0 || cb < 0) return;
    // Columns may be moved: the range runs between the visual positions of the two ends.
    const int va = header_->visualIndex(ca), vb = header_->visualIndex(cb);
    QItemSelection selection;
    // One range per column, because neighbours on screen need not be neighbours in the model: with
    // the columns shown as 0, 2, 1, a drag over the first two must select 0 and 2 but not 1.
    for (int v = std::min(va, vb); v <= std::max(va, vb); ++v) {
        const int c = header_->logicalIndex(v);
        if (header_->isSectionHidden(c)) continue;
        selection.merge(QItemSelection(model()->index(r0, c, rootIndex()), model()->index(r1, c, rootIndex())),
                        QItemSelectionModel::Select);
    }
    // The command is applied once to the whole selection; given column by column, a clearing
    // command would drop the columns selected just before.
    selectionModel()->select(selection, command);
}

QRegion FlatGrid::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const int offset = verticalOffset();
    const int top = offset / rowHeight_, bottom = (offset + viewport()->height()) / rowHeight_;
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex()) continue;
        // Cut to the rows on screen, so that selecting a very long list costs no more here than
        // selecting one page.
        const int r0 = std::max(range.top(), top), r1 = std::min(range.bottom(), bottom);
        if (r0 > r1) continue;
        for (int c = range.left(); c <= range.right(); ++c) {
            if (header_->isSectionHidden(c)) continue;
            region += QRect(header_->sectionViewportPosition(c), r0 * rowHeight_ - offset, header_->sectionSize(c),
                            (r1 - r0 + 1) * rowHeight_);
        }
    }
    return region;
}

void FlatGrid::initViewItemOption(QStyleOptionViewItem* option) const {
    QAbstractItemView::initViewItemOption(option);
    // Lets the selection colour fill the whole cell instead of just the area behind the text.
    option->showDecorationSelected = true;
}

void FlatGrid::paintEvent(QPaintEvent* e) {
    QAbstractItemModel* m = model();
    if (!m) return;
    QPainter painter(viewport());
    const QRect area = e->rect();
    const int rows = rowCount(), offset = verticalOffset();
    // Only rows touching the area to repaint are visited. At offset 1790 with 20-pixel rows, an
    // area from 0 to 209 gives rows 89 to 99. With no rows, last is -1 and the loop does not run.
    const int first = (std::max(0, area.top()) + offset) / rowHeight_;
    const int last = std::min(rows - 1, (area.bottom() + offset) / rowHeight_);
    const int g = showGrid_ ? 1 : 0;

    // Filled once and copied for each cell, as the view's part of the option is the same for all
    // of them.
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QItemSelectionModel* selection = selectionModel();

    struct Column {
        int logical, x, width;
    };
    // Visible columns are gathered once, in screen order, so that the header is not asked again
    // for every row.
    QVarLengthArray<Column, 8> columns;
    for (int v = 0; v < header_->count(); ++v) {
        const int c = header_->logicalIndex(v);
        if (header_->isSectionHidden(c)) continue;
        const int x = header_->sectionViewportPosition(c), w = header_->sectionSize(c);
        if (x + w <= area.left() || x > area.right()) continue;
        columns.append({c, x, w});
    }

    // Grid lines end with the last column, and with the last row unless asked to run on.
    const int lineRight = std::min(area.right(), header_->length() - header_->offset() - 1);
    const int lineBottom = gridBelowRows_ ? area.bottom() : std::min(area.bottom(), rows * rowHeight_ - offset - 1);
    const QPen gridPen(QColor::fromRgba(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &base, this))), 1);
    for (int r = first; r <= last; ++r) {
        const int y = r * rowHeight_ - offset;
        for (const Column& c : columns) {
            const QModelIndex index = m->index(r, c.logical, rootIndex());
            QStyleOptionViewItem opt = base;
            opt.rect = QRect(c.x, y, c.width - g, rowHeight_ - g);
            if (selection && selection->isSelected(index)) opt.state |= QStyle::State_Selected;
            // In a disabled view each cell stays disabled; in an enabled one the item's own flag
            // decides, and the palette group has to follow the state for the colours to match.
            if (opt.state & QStyle::State_Enabled) {
                if (!(m->flags(index) & Qt::ItemIsEnabled)) opt.state &= ~QStyle::State_Enabled;
                opt.palette.setCurrentColorGroup(opt.state & QStyle::State_Enabled ? QPalette::Normal
                                                                                   : QPalette::Disabled);
            }
            if (focus && index == current) opt.state |= QStyle::State_HasFocus;
            // The style's row background goes down before the delegate paints, or it would cover
            // the cell's contents.
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, &painter, this);
            itemDelegateForIndex(index)->paint(&painter, opt, index);
        }
        if (g) {
            painter.setPen(gridPen);
            painter.drawLine(area.left(), y + rowHeight_ - 1, lineRight, y + rowHeight_ - 1);
        }
    }
    if (g) {
        painter.setPen(gridPen);
        // Vertical lines are drawn once per column over the full height, in the pixel that the
        // cell rectangles left free.
        for (const Column& c : columns) painter.drawLine(c.x + c.width - 1, area.top(), c.x + c.width - 1, lineBottom);
    }
}

void FlatGrid::scrollContentsBy(int dx, int dy) {
    // The vertical bar counts rows, not pixels; the visible rows are few, so they are painted anew.
    Q_UNUSED(dy);
    if (dx) header_->setOffset(horizontalScrollBar()->value());
    viewport()->update();
}

void FlatGrid::updateGeometries() {
    if (inGeometry_) return;  // the margins below resize the viewport, which lays out again
    inGeometry_ = true;
    // Asks whether the header would show once the view does, so that a layout made before the
    // first show already reserves its height.
    const bool shown = header_->isVisibleTo(this);
    const int hh = shown ? std::clamp(header_->sizeHint().height(), header_->minimumHeight(), header_->maximumHeight())
                         : 0;
    // The margins come first because they move the viewport, whose geometry is read next. The
    // header then fills the strip above it with the same left edge and width, so that header and
    // cell positions agree.
    setViewportMargins(0, hh, 0, 0);
    const QRect vg = viewport()->geometry();
    header_->setGeometry(vg.left(), vg.top() - hh, vg.width(), hh);
    // A hidden header gets no resize event until it is shown, so its own layout, which sizes
    // stretched columns, is started here; the slot is protected, hence the call by name.
    if (!shown) QMetaObject::invokeMethod(header_, "updateGeometries");

    const int visible = visibleRows();
    QScrollBar* v = verticalScrollBar();
    v->setPageStep(visible);
    // The maximum is the top row of the last page: 100 rows with 10 visible give 90. It is 0 when
    // all rows fit.
    v->setRange(0, std::max(0, rowCount() - visible));

    QScrollBar* h = horizontalScrollBar();
    h->setPageStep(vg.width());
    h->setSingleStep(std::max(1, rowHeight_));
    h->setRange(0, std::max(0, header_->length() - vg.width()));
    header_->setOffset(h->value());

    QAbstractItemView::updateGeometries();
    // Cleared before the second pass below, whose nested call would otherwise return at once.
    inGeometry_ = false;

    // A bar shown only when needed comes or goes on a later pass of the event loop; lay it out
    // now, so that the view is whole right after rows came (then once more for the new size).
    const auto barChanges = [this](const QScrollBar* bar, Qt::ScrollBarPolicy policy) {
        return policy == Qt::ScrollBarAsNeeded && (bar->maximum() > bar->minimum()) != bar->isVisibleTo(this);
    };
    // One bar appearing shrinks the viewport and may call for the other; relayingOut_ limits this
    // to a single extra pass, so that two bars cannot keep switching each other on and off.
    if (isVisible() && !relayingOut_ &&
        (barChanges(v, verticalScrollBarPolicy()) || barChanges(h, horizontalScrollBarPolicy()))) {
        relayingOut_ = true;
        setVerticalScrollBarPolicy(verticalScrollBarPolicy());  // lays the bars out at once
        updateGeometries();
        relayingOut_ = false;
    }
}

void FlatGrid::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    // Costs the same for any number of rows, so the scroll range is right at once (a picture
    // taken or a scroll asked for right after the insertion sees the new rows).
    updateGeometries();
    viewport()->update();
}

// The delayed layout gathers several changes into one pass. Until it runs the scroll range is
// still the old one, which is why setTopRow() and scrollTo() force it.
void FlatGrid::modelShapeChanged() {
    scheduleDelayedItemsLayout();
    viewport()->update();
}

// A reset model may have any number of rows and columns, so the scroll ranges are worked out anew
// once the base class has dropped its own state.
void FlatGrid::reset() {
    QAbstractItemView::reset();
    modelShapeChanged();
}

}  // namespace dalicfg::mirovel
