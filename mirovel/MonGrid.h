#pragma once
// StringGrid1: the flat grid over MonitorModel with a fixed row height, one row per wheel step
// (the wheel rules belong to the main window) and cells drawn 3 pixels in from the corner.
#include "mirovel/FlatGrid.h"

namespace dalicfg::mirovel {

class MonGrid : public FlatGrid {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 20;
    static constexpr int kVisibleRows = 25;

    explicit MonGrid(QWidget* parent = nullptr);

signals:
    void wheelStep(bool down);

protected:
    void wheelEvent(QWheelEvent* e) override;

private:
    int wheelRemainder_ = 0;
};

}  // namespace dalicfg::mirovel
