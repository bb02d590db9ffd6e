#pragma once
// The luminaires tab: luminaire list with its search progress set, the settings page control
// and the luminaire pop-up menu.
#include "kestrane/MainPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QSlider;
class QTabWidget;

namespace dalicfg::ui {

class PanelButton;

class LedPage : public MainPage {
    Q_OBJECT
public:
    explicit LedPage(AppState& app, QWidget* parent = nullptr);

    QListWidget* lbLEDList = nullptr;
    QLabel* lLEDSearch = nullptr;
    QProgressBar* pbLEDSearch = nullptr;
    PanelButton* bLEDSearch = nullptr;
    PanelButton* bLEDTest = nullptr;
    PanelButton* bLEDLocate = nullptr;
    PanelButton* bLEDRefresh = nullptr;
    PanelButton* bLEDSave = nullptr;
    QWidget* pbCurBr = nullptr;
    QTabWidget* pcCGSettings = nullptr;
    QSlider* tbMinLevel = nullptr;
    QSlider* tbMaxLevel = nullptr;
    QSlider* tbPowerOnLevel = nullptr;
    QSlider* tbSysFailureLevel = nullptr;
    QComboBox* cbLEDFadeTime = nullptr;
    QComboBox* cbLEDFadeRate = nullptr;
    QCheckBox* cbG[16] = {};
    QLineEdit* eScene[16] = {};

    QMenu* pumLED = nullptr;
    QAction* N24 = nullptr;  // "Обновить"
    QAction* N25 = nullptr;  // "Сохранить"
    QAction* N28 = nullptr;  // "Найти светильник"
};

}  // namespace dalicfg::ui
