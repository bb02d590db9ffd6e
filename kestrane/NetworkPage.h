#pragma once
// The network constructor tab ("Конструктор сети"): the device list with its search progress
// set, the network counters, the group panel and the device pop-up menus.
#include "kestrane/MainPage.h"

class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QGroupBox;
class QLineEdit;
class QTimer;

namespace dalicfg::ui {

class PanelButton;
class ColorPanel;

class NetworkPage : public MainPage {
    Q_OBJECT
public:
    explicit NetworkPage(AppState& app, QWidget* parent = nullptr);

    // Device list and the search progress set.
    QListWidget* lbDevList = nullptr;
    QLabel* lDevSearch = nullptr;
    QProgressBar* pbDevSearch = nullptr;
    PanelButton* bDevSearch = nullptr;
    // Network compilation controls.
    ColorPanel* pDevCnt = nullptr;
    QLabel* lNetComp = nullptr;
    PanelButton* bNetCompManager = nullptr;
    // Network composition counters.
    QLabel* lDLTotal = nullptr;
    QLabel* lDLLeds = nullptr;
    QLabel* lDLPirs = nullptr;
    QLabel* lDLLights = nullptr;
    // Group panel and the constructor panel shown in its place.
    QGroupBox* gbDevSettings = nullptr;
    QWidget* pConstructor = nullptr;
    QLabel* lNetCompWait1 = nullptr;
    QLabel* lNetCompWait2 = nullptr;
    QLabel* lCompTimeElapsed = nullptr;
    QComboBox* cbDLGNum = nullptr;
    QListWidget* lbDLGDevs = nullptr;
    PanelButton* bAddToGroup = nullptr;
    PanelButton* bRemoveFromGroup = nullptr;
    QLabel* lDLGName = nullptr;
    PanelButton* bDLGRename = nullptr;
    QLabel* lDLGTotal = nullptr;
    QLabel* lDLGLeds = nullptr;
    QLabel* lDLGPirs = nullptr;
    QLabel* lDLGLights = nullptr;
    QLineEdit* eNewGName = nullptr;
    PanelButton* bNewGNameOk = nullptr;
    PanelButton* bNewGNameCancel = nullptr;
    QTimer* tDevSearch = nullptr;
    QTimer* tHL = nullptr;

    // Pop-up menus of the device list.
    QMenu* pumUpd = nullptr;
    QAction* mDevUpd = nullptr;
    QMenu* pumDevActions = nullptr;
    QAction* mDevDetect = nullptr;
    QAction* mDevRename = nullptr;
    QAction* mDevChangeAddr = nullptr;
    QAction* mDevAddToGroup = nullptr;
    QAction* mDevDelete = nullptr;
    QAction* mDevResetName = nullptr;
    QAction* mDevResetAllNames = nullptr;
};

}  // namespace dalicfg::ui
