#pragma once
// Device diagnostics of a Korvis channel: the values read from its memory bank 0 against the
// maker's limits, the error codes, and a live view of the motion detector.
#include "dali/Dali.h"
#include "korvis/KorvisDiag.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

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
    // One exchange: the answer, or what became of it once the exchange is over without one.
    // Nothing is sent again.
    dali::DaliResult lookOnce(std::uint16_t frame);
    // The frames of first, sent again while no answer comes: -1 without an answer. A re-send
    // sends the frames of again instead, when given (a memory read sets its location again).
    // After a failure that is not the device's (a bus fault, an exchange lost on the link) no
    // more is asked: failure_ holds it, and the result names it.
    int askWithResend(const std::vector<std::uint16_t>& first,
                      const std::vector<std::uint16_t>& again = {});
    // The words of the result field and the status line for a failure that is not the device's.
    void showFailure(const dali::DaliResult& r);
    void show_();
    void drawLive(int level);

    int liveAddr_ = -1;
    int liveNoise_ = 0;
    int liveLevel_ = -1;  // the level answered when the channel was checked
    dali::DaliResult failure_{dali::DaliOutcome::Answer, dali::NotSentWhy::None, -1, -1};
};

}  // namespace dalicfg::ui
