#pragma once
// StringGrid1: a table view over MonitorModel with a fixed row height, one row per wheel step
// (the wheel rules belong to the main window) and cells drawn 3 pixels in from the corner.
#include <QTableView>

namespace dalicfg::mirovel {

class MonGrid : public QTableView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 20;
    static constexpr int kVisibleRows = 25;

    explicit MonGrid(QWidget* parent = nullptr);

    int topRow() const;
    void setTopRow(int row);  // lays out first, so the scroll range covers the new rows

signals:
    void wheelStep(bool down);

protected:
    void wheelEvent(QWheelEvent* e) override;

private:
    int wheelRemainder_ = 0;
};

}  // namespace dalicfg::mirovel
