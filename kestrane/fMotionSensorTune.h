#pragma once
// Motion sensor tuning: signal history, noise and threshold.
#include "kestrane/SensorTuneWindow.h"

#include <array>
#include <cstdint>

class QFrame;
class QLabel;
class QSlider;
class QTimer;

namespace dalicfg::ui {

class AppState;

// The motion window's record.
struct MotionTuneRecord {
    int threshold = -1;  // -1: the last refresh got no answer, nothing to write back
    int noise = 0;
    std::array<std::uint8_t, 10> history{};
};

class TForm18 : public SensorTuneWindow {
    Q_OBJECT
public:
    explicit TForm18(AppState& app, QWidget* parent = nullptr);

    QSlider* tbSensLvl = nullptr;
    QFrame* pSensLvl = nullptr;
    QLabel* lSensitivity = nullptr;
    QLabel* lSensLvl = nullptr;
    QLabel* lSignalPower = nullptr;
    QFrame* pNoiseRange = nullptr;
    QFrame* pNoise = nullptr;
    std::array<QFrame*, 10> p{};
    QLabel* pTuneStatus = nullptr;
    QTimer* tPIRUpdate = nullptr;
    QTimer* tThrUpd = nullptr;
    QTimer* tStatus = nullptr;

    MotionTuneRecord rec;
    // The motion channel this window works on, taken when it opened.
    int PIRAddr = -1;

    void tPIRUpdateTimer();
    void tThrUpdTimer();
    void tbSensLvlChange();

protected:
    void showEvent(QShowEvent* e) override;
    void endBusWork() override;
    void handBack() override;

private:
    void push(int value);
    void draw();
    void status(const QString& text, int tcolor);
    void applySlider(bool write);
};

}  // namespace dalicfg::ui
