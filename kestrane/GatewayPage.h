#pragma once
// The gateway tab: the gateway information block, its settings, relays and transparent mode.
#include "kestrane/MainPage.h"

#include <QHash>

#include <cstdint>
#include <map>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTimer;

namespace dalicfg::ui {

class PanelButton;

class GatewayPage : public MainPage {
    Q_OBJECT
public:
    explicit GatewayPage(AppState& app, QWidget* parent = nullptr);

    // Refreshes the register image (up to five reads) and shows the information block. False
    // when no fresh, valid image could be read: the labels then keep what they showed.
    bool RefreshGatewayInfo();
    // Fill the TCP and RTU settings fields from a fresh image; nothing changes when the read
    // fails.
    void bTCPReadClick();
    void bRTUReadClick();
    void bTCPResetClick();
    void bRTUResetClick();
    // Check every field, then write the settings one by one, each confirmed, and store them.
    void bTCPSaveClick();
    void bRTUSaveClick();
    void bUpdateClick();
    void bRelay1Click();
    void bRelay2Click();
    // The restart button of the main window: asks, restarts the gateway and drops the link.
    void bResetClick();
    // Transparent mode: one raw forward frame to register 25 and the answer read back.
    void bDirectClick();
    void bDALIManLaunchClick();
    void Image5MouseDown();
    void Image5MouseUp();
    void tResetColorGWTimer();
    void tResetColorRTUTimer();
    void tResetTimer();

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

    // Index k holds the field named with suffix k (eNewIP3 is the first octet).
    QLineEdit* eNewIP[4] = {};
    QLineEdit* eMask[4] = {};
    QLineEdit* eMainGW[4] = {};
    QLineEdit* eGWPort = nullptr;
    QLineEdit* eMonPort = nullptr;
    QLineEdit* eSlaveID = nullptr;
    QLineEdit* eRTUAddr = nullptr;
    QLineEdit* eRTUDelay = nullptr;
    QComboBox* cbRTUBaudRate = nullptr;
    QComboBox* cbRTUParity = nullptr;
    QComboBox* cbRTUStopBits = nullptr;
    QRadioButton* rbMonMode1 = nullptr;
    QRadioButton* rbMonMode2 = nullptr;

    PanelButton* bUpdate = nullptr;
    PanelButton* bTCPSave = nullptr;
    PanelButton* bTCPRead = nullptr;
    PanelButton* bTCPReset = nullptr;
    PanelButton* bRTUSave = nullptr;
    PanelButton* bRTURead = nullptr;
    PanelButton* bRTUReset = nullptr;
    QLineEdit* eDirDALICmd = nullptr;
    PanelButton* bDirect = nullptr;
    QLabel* lDALIDirStatus = nullptr;
    QLabel* lDALIDirReply = nullptr;
    PanelButton* bDALIManLaunch = nullptr;
    QLabel* Image5 = nullptr;

    QTimer* tResetColorGW = nullptr;
    QTimer* tResetColorRTU = nullptr;
    QTimer* tReset = nullptr;

    // The fields of each group, in the order of the settings table.
    QList<QWidget*> tcpFields() const;
    QList<QWidget*> rtuFields() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window's sections, built in this order; each named after its title.
    void buildTitle();
    void buildRelays();
    void buildAboutDevice();
    void buildTcpSettings();
    void buildRtuSettings();
    void buildTransparentMode();
    void buildRegisterPicture();
    // Range checks of the fields as the user types.
    void connectRangeChecks();
    void buildTimers();

    struct Write {
        int reg;
        std::uint16_t value;
        QString setting;
    };
    // A settings register that a failed save changed and could not set back: what the gateway
    // held before that save. A store (register 17) would make it permanent.
    struct Unsaved {
        std::uint16_t before;
        QString setting;
    };
    // Writes each register confirmed, then stores; stops at the first failure, says which
    // setting failed and sets the registers already written back to their values from before
    // the save. True when everything was written and stored.
    bool writeSettings(const QList<Write>& writes, const QString& caption);
    // After a failed save: `undo` holds the registers it may have changed with their earlier
    // values. Those set back go to `restored`, those that could not be to `stuck` (and stay in
    // `left` for the next save).
    void putBack(const QList<Write>& undo, std::map<int, Unsaved>& left, QStringList* restored,
                 QStringList* stuck);
    // Unsaved registers by gateway (its MAC address).
    QHash<QString, std::map<int, Unsaved>> unsaved_;
    void refuse(const QString& caption, const QString& reason);
    void settingsSaved(const QList<QWidget*>& fields, const QString& caption);
    void flashReset();
    void toggleRelay(int reg);
    QString gatewayName() const;
};

}  // namespace dalicfg::ui
