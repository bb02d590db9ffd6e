#pragma once
// Light sensor tuning: measured illuminance and the required one.
#include "kestrane/SensorTuneWindow.h"

class QFrame;
class QLabel;
class QSlider;
class QTimer;

namespace dalicfg::ui {

class AppState;

class TForm19 : public SensorTuneWindow {
    Q_OBJECT
public:
    explicit TForm19(AppState& app, QWidget* parent = nullptr);

    QLabel* lCurLx = nullptr;
    QLabel* lThrVal = nullptr;
    QSlider* tbThr = nullptr;
    QFrame* pLight = nullptr;
    QFrame* pThr = nullptr;
    QLabel* lThr = nullptr;
    QLabel* bMax = nullptr;
    QLabel* bMin = nullptr;
    QLabel* pTuneStatus = nullptr;
    QTimer* tLightUpdate = nullptr;
    QTimer* tThrUpd = nullptr;
    QTimer* tStatus = nullptr;

    // Taken when the window opens: the channel read (the sensor-list row that opened it) and
    // the one written.
    int ReadAddr = -1;
    int LightAddr = -1;

    void tLightUpdateTimer();
    void tThrUpdTimer();
    void tbThrChange();

protected:
    void showEvent(QShowEvent* e) override;
    void endBusWork() override;
    void handBack() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void applySlider(bool write);
};

}  // namespace dalicfg::ui
