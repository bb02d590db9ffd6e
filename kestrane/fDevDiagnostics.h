#pragma once
// Device diagnostics of a Korvis channel: the values read from its memory bank 0 against the
// maker's limits, the error codes, and a live view of the motion detector.
#include "korvis/KorvisDiag.h"

#include <QDialog>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QTimer;

namespace dalicfg::ui {

class AppState;
class ColorPanel;
class PanelButton;

class TfDevDia : public QDialog {
    Q_OBJECT
public:
    explicit TfDevDia(AppState& app, QWidget* parent = nullptr);

    QLabel* iKV = nullptr;
    QLabel* iUnkn = nullptr;
    QLabel* lDevType = nullptr;
    QLabel* lDevSubType = nullptr;
    QLabel* lSWVer = nullptr;
    std::array<QLabel*, korvis::kDiaParamCount> lPar{};
    std::array<QLabel*, korvis::kDiaParamCount> lParVal{};
    std::array<QLabel*, korvis::kDiaParamCount> iDiaErr{};
    QLabel* lDiaErr = nullptr;
    QComboBox* cbDiaErr = nullptr;
    ColorPanel* pDiaRes = nullptr;
    PanelButton* bDiaUpdate = nullptr;
    QCheckBox* cbSnsAutoUpdate = nullptr;
    QWidget* pLive = nullptr;  // holds the live motion display
    QFrame* pPIRlvlBack = nullptr;
    QFrame* pPIRlvl = nullptr;
    QFrame* pPIRThr = nullptr;
    QFrame* pPIRNoise = nullptr;
    QLabel* lPIRlvl = nullptr;
    QLabel* lPIRthr = nullptr;
    QLabel* lPIRNoise = nullptr;
    QTimer* tPIRUpdate = nullptr;

    korvis::dia_param_struct dia;
    int LastAddr = -1;
    bool WindowOpen = false;

    // Runs the check for a short address (link states 1 to 3 only).
    void Diagnose(int addr);
    void bDiaUpdateClick();
    void cbSnsAutoUpdateClick();
    void tPIRUpdateTimer();
    // Stops the live view (a new sensor was picked on the sensor tab).
    void StopLive();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

    AppState& app_;

private:
    bool busBusy() const;
    // One exchange written straight to the forward-frame register: the answer, or -1 once the
    // exchange is over without one. Nothing is sent again.
    int lookOnce(int frame);
    // The same, sent again while no answer comes; before a re-send, prepare() runs (a memory
    // read sets its location again).
    int askWithResend(int frame, const std::function<void()>& prepare = {});
    void show_();
    void drawLive(int level);

    int liveAddr_ = -1;
    int liveNoise_ = 0;
    int liveLevel_ = -1;  // the level answered when the channel was checked
};

}  // namespace dalicfg::ui
