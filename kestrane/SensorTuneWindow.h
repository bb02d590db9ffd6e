#pragma once
// What the two sensor tuning windows (motion and light) share: the white window of fixed size,
// the sensor road held busy while one is open so that the sensor tab's refresh stays away, and
// letting it go once, whichever way the window closes.
#include <QDialog>

namespace dalicfg::ui {

class AppState;

class SensorTuneWindow : public QDialog {
    Q_OBJECT
public:
    bool HoldsBusy() const { return holdsBusy_; }

protected:
    SensorTuneWindow(AppState& app, const QString& objectName, int width, int height,
                     QWidget* parent);

    // The sensor road is the window's from now until it closes.
    void holdBus();
    // The window's own bus work ends: its refresh stopped, a pending write done.
    virtual void endBusWork() = 0;
    // The sensor tab takes over again.
    virtual void handBack() = 0;

    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;

    AppState& app_;
    bool inTick_ = false;

private:
    void finish();

    bool holdsBusy_ = false;
};

}  // namespace dalicfg::ui
