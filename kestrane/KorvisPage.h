#pragma once
// The Korvis sensors tab: sensor list with its search progress set, setup mode, the sensor
// information, motion and light groups.
#include "kestrane/MainPage.h"

class QComboBox;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;

namespace dalicfg::ui {

class PanelButton;

class KorvisPage : public MainPage {
    Q_OBJECT
public:
    explicit KorvisPage(AppState& app, QWidget* parent = nullptr);

    QListWidget* lbSensorList = nullptr;
    QLabel* lSnsSearch = nullptr;
    QProgressBar* pbSearchSns = nullptr;
    PanelButton* bSnsSearch = nullptr;
    PanelButton* bSnsSetupMode = nullptr;
    QGroupBox* gbSnsAbout = nullptr;
    QGroupBox* gbPIR = nullptr;
    QGroupBox* gbLight = nullptr;
    PanelButton* bLocate = nullptr;
    PanelButton* bSnsUpd = nullptr;
    PanelButton* bSetGroup = nullptr;
    PanelButton* bPIRTune = nullptr;
    QLineEdit* ePIRThr = nullptr;
    QCheckBox* cbPIRLightOn = nullptr;
    PanelButton* bCorrRate = nullptr;
    QComboBox* cbCorrRate = nullptr;
    PanelButton* bLxCal = nullptr;
};

}  // namespace dalicfg::ui
