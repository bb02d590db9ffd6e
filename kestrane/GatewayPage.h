#pragma once
// The gateway tab: the gateway information block, its settings, relays and transparent mode.
#include "kestrane/MainPage.h"

class QLabel;
class QLineEdit;
class QRadioButton;

namespace dalicfg::ui {

class PanelButton;

class GatewayPage : public MainPage {
    Q_OBJECT
public:
    explicit GatewayPage(AppState& app, QWidget* parent = nullptr);

    // Refreshes the register image (up to five reads) and shows the information block.
    void RefreshGatewayInfo();
    // Fill the TCP and RTU settings fields from a fresh image.
    void bTCPReadClick();
    void bRTUReadClick();

    QLabel* lGWType = nullptr;
    PanelButton* bRelay1 = nullptr;
    PanelButton* bRelay2 = nullptr;
    QLabel* lSWver = nullptr;
    QLabel* lHWver = nullptr;
    QLabel* lMAC = nullptr;
    QLabel* lIPcur = nullptr;
    QLabel* lMaskCur = nullptr;
    QLabel* lMainGWCur = nullptr;
    QLabel* lGWPort = nullptr;
    QLabel* lSlaveIDTCP = nullptr;
    QLabel* lSlaveIDRTU = nullptr;
    QLabel* lBaudrate = nullptr;
    QLabel* lParity = nullptr;
    QLabel* lStopBits = nullptr;
    QLabel* lDelay = nullptr;
    QLabel* lMonMode = nullptr;
    QLabel* lGWMonPort = nullptr;
    QLabel* lDVPort[5] = {};

    PanelButton* bUpdate = nullptr;
    PanelButton* bTCPRead = nullptr;
    PanelButton* bRTURead = nullptr;
    PanelButton* bTCPReset = nullptr;
    PanelButton* bRTUReset = nullptr;
    QRadioButton* rbMonMode1 = nullptr;
    QRadioButton* rbMonMode2 = nullptr;
    QLineEdit* eDirDALICmd = nullptr;
    QLabel* Image5 = nullptr;
};

}  // namespace dalicfg::ui
