#pragma once
// A table view for lists of millions of rows of one height. Row r lies at r * rowHeight, so the
// view keeps nothing per row (QTableView's vertical header keeps an entry for each row and walks
// them all before a repaint); it asks the model only for the rows it paints. The vertical scroll
// bar counts rows. Columns live in a horizontal QHeaderView, shown or not.
#include <QAbstractItemView>

class QHeaderView;

namespace dalicfg::mirovel {

class FlatGrid : public QAbstractItemView {
    Q_OBJECT
public:
    explicit FlatGrid(int rowHeight, QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    QHeaderView* horizontalHeader() const { return header_; }
    void setColumnWidth(int column, int width);
    int columnWidth(int column) const;
    void setShowGrid(bool show);
    bool showGrid() const { return showGrid_; }
    // The column lines run on below the last row down to the viewport's bottom.
    void setGridBelowRows(bool on);
    int rowHeight() const { return rowHeight_; }

    int topRow() const;
    void setTopRow(int row);  // lays out first, so the scroll range covers the new rows
    // Rows that fit whole in the viewport.
    int visibleRows() const;

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void reset() override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void initViewItemOption(QStyleOptionViewItem* option) const override;
    void paintEvent(QPaintEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;

private:
    int rowCount() const;
    // The row under viewport height y and the column under viewport x, both clamped into the
    // model (for a drag that leaves the rows).
    int rowAt(int y) const;
    int columnAt(int x) const;
    void modelShapeChanged();

    QHeaderView* header_;
    const int rowHeight_;
    bool showGrid_ = true;
    bool gridBelowRows_ = false;
    bool inGeometry_ = false;
    bool relayingOut_ = false;
    QList<QMetaObject::Connection> modelLinks_;
};

}  // namespace dalicfg::mirovel
