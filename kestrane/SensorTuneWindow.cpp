/*
 * Gives the tuning windows their common look and makes each return the bus exactly once per hold.
 * holdBus sets the shared busy flag, and both ways of closing lead to finish, which ends the
 * window's work, clears the flag if the other window does not need it, and calls handBack.
 */
#include "kestrane/SensorTuneWindow.h"

#include "kestrane/AppState.h"
#include "kestrane/fLightSensorTune.h"
#include "kestrane/fMotionSensorTune.h"

#include <QCloseEvent>

namespace dalicfg::ui {

SensorTuneWindow::SensorTuneWindow(AppState& app, const QString& objectName, int width,
                                   int height, QWidget* parent)
    : QDialog(parent), app_(app)
{
    setObjectName(objectName);
    setWindowTitle(QStringLiteral(""));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(width, height);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
}

void SensorTuneWindow::holdBus()
{
    app_.dali.KorvisDaliFlags.SetBusy();
    holdsBusy_ = true;
}

void SensorTuneWindow::finish()
{
    // QDialog::closeEvent can itself lead to done, so finish may run twice for one close; the
    // second call stops here.
    if (!holdsBusy_)
        return;
    // The window's own work ends while the flag is still set, before others may use the bus.
    endBusWork();
    holdsBusy_ = false;
    // The other window may still be open and need the tab kept quiet.
    bool otherHolds = false;
    for (const SensorTuneWindow* w : {static_cast<const SensorTuneWindow*>(app_.forms.Form18),
                                      static_cast<const SensorTuneWindow*>(app_.forms.Form19)})
        otherHolds = otherHolds || (w && w != this && w->HoldsBusy());
    if (!otherHolds)
        app_.dali.KorvisDaliFlags.ClearBusy();
    handBack();
}

void SensorTuneWindow::closeEvent(QCloseEvent* e)
{
    finish();
    QDialog::closeEvent(e);
}

void SensorTuneWindow::done(int r)
{
    finish();
    QDialog::done(r);
}

}  // namespace dalicfg::ui
