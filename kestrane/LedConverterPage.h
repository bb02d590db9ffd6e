#pragma once
// Device type 5, the DC converter (0/1-10 V): its dimming curve and its output range. The
// output range cannot be queried: the buttons only set it.
#include "kestrane/LedTypePage.h"

class QLabel;

namespace dalicfg::ui {

class LedConverterPage : public LedTypePage {
public:
    int deviceType() const override { return 5; }
    QWidget* build(QTabWidget* tabs, const QFont& titleFont) override;
    void readAndShow(dali::Dali& dl, int addr) override;
    void clear() override;
    QList<Command> commands() const override;

    QLabel* lCG_dev_type2 = nullptr;
    QRadioButton* rbCGDimCrvLog_dcc = nullptr;
    QRadioButton* rbCGDimCrvLin_dcc = nullptr;
    QRadioButton* rbCG_OR010 = nullptr;
    QRadioButton* rbCG_OR110 = nullptr;
};

}  // namespace dalicfg::ui
