#pragma once
// Device type 6, the LED module: its dimming curve.
#include "kestrane/LedTypePage.h"

namespace dalicfg::ui {

class LedModulePage : public LedTypePage {
public:
    int deviceType() const override { return 6; }
    QWidget* build(QTabWidget* tabs, const QFont& titleFont) override;
    void readAndShow(dali::Dali& dl, int addr) override;
    void clear() override;
    QList<Command> commands() const override;

    QRadioButton* rbCGDimCrvLog_led = nullptr;
    QRadioButton* rbCGDimCrvLin_led = nullptr;
};

}  // namespace dalicfg::ui
