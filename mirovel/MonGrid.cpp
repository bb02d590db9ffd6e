/*
 * Draws the grid's cells with its own delegate and turns wheel movement into whole steps. The
 * constructor installs the delegate and fixes the look, while wheelEvent scrolls nothing itself:
 * it emits wheelStep, and whoever is connected decides what a step does.
 */
#include "mirovel/MonGrid.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QWheelEvent>

namespace dalicfg::mirovel {

namespace {
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        const bool selected = opt.state & QStyle::State_Selected;
        // The highlight replaces the model's background, so a selected row loses its own colour
        // while it is selected.
        p->fillRect(opt.rect, selected ? opt.palette.highlight()
                                       : index.data(Qt::BackgroundRole).value<QBrush>());
        p->setPen(selected ? opt.palette.highlightedText().color() : QColor(Qt::black));
        p->setFont(opt.font);
        const QRect r = opt.rect.adjusted(3, 3, -1, 0);
        // ElideNone leaves the text whole, so one wider than the cell is clipped at r without an
        // ellipsis.
        p->drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    opt.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                               Qt::ElideNone, r.width()));
    }
};
}  // namespace

MonGrid::MonGrid(QWidget* parent) : FlatGrid(kRowHeight, parent) {
    setObjectName(QStringLiteral("StringGrid1"));
    setItemDelegate(new CellDelegate(this));
    horizontalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setShowGrid(true);
    setGridBelowRows(true);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoScroll(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

// One event may carry less than a full step of 120, so the rest is kept for the next: -200 emits
// one step down and leaves -80, and a further -40 completes another.
void MonGrid::wheelEvent(QWheelEvent* e) {
    wheelRemainder_ += e->angleDelta().y();
    while (wheelRemainder_ <= -120) {
        wheelRemainder_ += 120;
        emit wheelStep(true);
    }
    while (wheelRemainder_ >= 120) {
        wheelRemainder_ -= 120;
        emit wheelStep(false);
    }
    e->accept();
}

}  // namespace dalicfg::mirovel
