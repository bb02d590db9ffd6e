#pragma once
// Device type 4, the dimmer: its dimming curve and its load data.
#include "kestrane/LedTypePage.h"

class QLabel;

namespace dalicfg::ui {

class LedDimmerPage : public LedTypePage {
public:
    int deviceType() const override { return 4; }
    QWidget* build(QTabWidget* tabs, const QFont& titleFont) override;
    void readAndShow(dali::Dali& dl, int addr) override;
    void clear() override;
    QList<Command> commands() const override;

    QRadioButton* rbCGDimCrvLog_dimmer = nullptr;
    QRadioButton* rbCGDimCrvLin_dimmer = nullptr;
    QLabel* lCGDim_rms_cur = nullptr;
    QLabel* lCGDim_load_cur = nullptr;
};

}  // namespace dalicfg::ui
