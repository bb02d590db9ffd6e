#pragma once
// The Korvis sensors tab: the sensor list with its search progress set and setup mode, the
// selected channel as a whole (type, address, state, group, partner) and the settings of its
// motion or light channel, re-read after every change.
#include "kestrane/MainPage.h"
#include "korvis/Korvis.h"

#include <QList>
#include <QString>

#include <array>
#include <cstdint>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QSlider;
class QTimer;
class QFrame;

namespace dalicfg::ui {

class PanelButton;

// "A10, A11": sensor channels named in messages.
QString SensorAddressList(const QList<int>& addrs);

class KorvisPage : public MainPage {
    Q_OBJECT
public:
    explicit KorvisPage(AppState& app, QWidget* parent = nullptr);
    ~KorvisPage() override;

    // List.
    QListWidget* lbSensorList = nullptr;
    QLabel* lSnsSearch = nullptr;
    QProgressBar* pbSearchSns = nullptr;
    PanelButton* bSnsSearch = nullptr;
    PanelButton* bSnsSetupMode = nullptr;
    QLabel* pSnsImg = nullptr;
    QMenu* pumUpd = nullptr;
    QAction* N32 = nullptr;
    QAction* mDevUpd = nullptr;

    // About the channel.
    QGroupBox* gbSnsAbout = nullptr;
    QLabel* lSnsType = nullptr;
    QLabel* lSnsAddr = nullptr;
    QLabel* lSnsStatus = nullptr;
    QLabel* lSnsGroup = nullptr;
    QLabel* lPairAddr = nullptr;
    QLabel* lKVState = nullptr;
    QLabel* iKVg = nullptr;
    QLabel* imgSnsFind = nullptr;
    QLabel* bAboutKV = nullptr;
    PanelButton* bSnsOnOff = nullptr;
    PanelButton* bLocate = nullptr;
    QComboBox* cbSnsGroup = nullptr;
    PanelButton* bSetGroup = nullptr;
    PanelButton* bSnsUpd = nullptr;
    QCheckBox* cbSnsStateUpd = nullptr;

    // Light channel.
    QGroupBox* gbLight = nullptr;
    QLabel* lCurLx = nullptr;
    QLabel* lLxTarget = nullptr;
    QLabel* lLuxCorProcess = nullptr;
    PanelButton* bLightTune = nullptr;
    QCheckBox* cbLuxUpdate = nullptr;
    QLineEdit* eLxVal = nullptr;
    PanelButton* bSetLx = nullptr;
    QLabel* lCorrRate = nullptr;
    QComboBox* cbCorrRate = nullptr;
    PanelButton* bCorrRate = nullptr;
    PanelButton* bKVModeCL = nullptr;
    PanelButton* bKVModeThr = nullptr;
    QLabel* lCalibrated = nullptr;
    PanelButton* bLxCal = nullptr;

    // Motion channel.
    QGroupBox* gbPIR = nullptr;
    QLabel* lPIRLightOn = nullptr;
    QComboBox* cbPIRLightOn = nullptr;
    PanelButton* bPIRPeriod = nullptr;
    QLabel* lPIRThr = nullptr;
    QLineEdit* ePIRThr = nullptr;
    PanelButton* bPIRSns = nullptr;
    PanelButton* bPIRTest = nullptr;
    PanelButton* bPIRViz = nullptr;
    PanelButton* bPIRTune = nullptr;
    QLabel* lFadeTime = nullptr;
    QComboBox* cbPIRFadeTime = nullptr;
    PanelButton* bPIRFadeTime = nullptr;
    QSlider* tbPIRBrightness = nullptr;
    QLabel* lPIRBrightness = nullptr;
    PanelButton* bPIRBrTest = nullptr;
    PanelButton* bPIRBrightness = nullptr;

    // Progress of a refresh.
    QFrame* pSnsUpdate = nullptr;
    QProgressBar* pbSnsUpdate = nullptr;

    QTimer* tSnsUpdate = nullptr;
    QTimer* tSnsStateUpd = nullptr;

    int LastSnsIndex = -1;
    bool SnsSetupMode = false;
    // Whether each channel was enabled when setup mode began, by short address: a search during
    // setup mode may reorder the list, the addresses stay.
    std::array<bool, 64> SnsSavedOn{};
    std::array<bool, 64> SnsSaved{};
    // The channel the light tuning window works on.
    int LightTuneAddr = korvis::kNoAddress;

    // Handlers.
    void lbSensorListClick();
    void N32Click();
    void bSnsSearchClick();
    void bSnsUpdClick();
    void bSnsOnOffClick();
    void bLocateClick();
    void bSetGroupClick();
    void bSetLxClick();
    void bCorrRateClick();
    void bKVModeCLClick();
    void bKVModeThrClick();
    void bLxCalClick();
    void bLightTuneClick();
    void bPIRPeriodClick();
    void ePIRThrChange();
    void bPIRSnsClick();
    void bPIRTestClick();
    void bPIRTuneClick();
    void bPIRVizClick();
    void bPIRFadeTimeClick();
    void tbPIRBrightnessChange();
    void bPIRBrTestClick();
    void bPIRBrightnessClick();
    void bSnsSetupModeClick();
    void bAboutKVClick();
    void tSnsUpdateTimer();
    void tSnsStateUpdTimer();

    // Operations.
    void RefreshSensor();
    void SetSensorGroup(int index);
    void SaveSensorStates();
    // The addresses whose write did not go out.
    QList<int> SetAllSensors(bool restore);
    void UpdateLuxState();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The window's sections, built in this order; each named after its title.
    void buildSensorList();
    void buildListMenu();
    void buildPicture();
    void buildAboutDevice();
    void buildMotionSettings();
    void buildLightSettings();
    void buildRefreshProgress();
    void buildTimers();
    void connectControls();

    // The selected row of sensor_devices, -1 for none.
    int selectedRow() const;
    int rowAddress() const;
    int rowType() const;
    // Checks made before a handler acts; true when it must not.
    bool editorRefusal();
    bool motionOffRefusal();
    bool unidentifiedRefusal();
    // Reads a whole number from an edit; shows the conversion error when there is none.
    bool readNumber(QLineEdit* e, int* value);
    void refreshSoon(int ms = -1);
    bool isActivePage() const;
    bool writeEnable(int addr, bool on);
    // Writes the enable state and reads back what the channel holds: true only when it holds
    // it. linkLost: the write or the read back was lost on the link.
    bool setEnabledChecked(int addr, bool on, bool* linkLost);
    // The DALI layer's change count when the shown sensor was last read.
    std::uint64_t readChanges_ = 0;
    // Says on the status line when a write to the sensor did not go out; returns sent.
    bool reportSent(bool sent);
    void diagnoseIfOpen(int addr);

    korvis::ChannelStatus status_;
    int shownGroup_ = korvis::kGroupUnknown;
};

}  // namespace dalicfg::ui
