#pragma once
// A list box that takes part in drag and drop between lists without ever moving or copying
// rows itself: a drag offers a copy only (the source keeps its rows), and a drop inserts
// nothing; both report to the page, which changes the model and rebuilds the lists.
#include <QDrag>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>

#include <functional>

namespace dalicfg::ui {

class DragListBox : public QListWidget {
public:
    explicit DragListBox(QWidget* parent = nullptr) : QListWidget(parent)
    {
        setDragEnabled(true);
        setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        setDefaultDropAction(Qt::CopyAction);
    }

    std::function<void()> onStartDrag;
    std::function<void()> onDrop;

protected:
    void startDrag(Qt::DropActions) override
    {
        const QModelIndexList rows = selectedIndexes();
        if (rows.isEmpty())
            return;
        if (onStartDrag)
            onStartDrag();
        auto* drag = new QDrag(this);
        drag->setMimeData(model()->mimeData(rows));
        drag->exec(Qt::CopyAction);
    }
    void dragEnterEvent(QDragEnterEvent* e) override { e->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent* e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent* e) override
    {
        e->setDropAction(Qt::CopyAction);
        e->accept();
        if (onDrop)
            onDrop();
    }
};

}  // namespace dalicfg::ui
