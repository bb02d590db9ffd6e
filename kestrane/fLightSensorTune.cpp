/*
 * Shows a light sensor's measured level as a bar and lets the user set its threshold with a
 * slider, over DALI. On opening, the window takes the two addresses, holds the bus, runs one level
 * tick and loads the stored threshold; a 350 ms timer then keeps reading the level. Slider moves
 * restart a 500 ms single-shot timer, so a drag ends in one write through applySlider. Position 0
 * is at the top of the scale, so the sensor value is 255 minus the slider position. endBusWork
 * stops the reading and sends a write that is still waiting.
 */
#include "kestrane/fLightSensorTune.h"

#include "kestrane/AppState.h"
#include "kestrane/KorvisPage.h"
#include "kestrane/WidgetHelpers.h"
#include "kestrane/fMainForm.h"
#include "kestrane/fMotionSensorTune.h"
#include "platform/Colors.h"

#include <QCloseEvent>
#include <QFrame>
#include <QSlider>
#include <QTimer>

#include <algorithm>

namespace dalicfg::ui {

namespace tc = platform::tcolor;
namespace sns = korvis::sns;

namespace {

// The scale is 255 high, so its bottom lies at 96 + 255 = 351, the figure tLightUpdateTimer uses
// directly when it places the level label.
constexpr int kTop = 96;  // the scale's top; a value v is a bar of height v
constexpr int kScaleLeft = 60;
constexpr int kScaleWidth = 150;

QFrame* panel(QWidget* parent, const QString& name, const QColor& colour)
{
    auto* f = new QFrame(parent);
    f->setObjectName(name);
    f->setAutoFillBackground(true);
    QPalette pal = f->palette();
    pal.setColor(QPalette::Window, colour);
    f->setPalette(pal);
    return f;
}

void textColour(QLabel* l, const char* css) { l->setStyleSheet(QStringLiteral("color:%1;").arg(QLatin1String(css))); }

}  // namespace

TForm19::TForm19(AppState& app, QWidget* parent)
    : SensorTuneWindow(app, QStringLiteral("Form19"), 300, 420, parent)
{
    QLabel* t1 = label(QStringLiteral("Настройка канала"), this, QString(), 10, 8, 280, 20);
    QLabel* t2 = label(QStringLiteral("освещенности"), this, QString(), 10, 28, 280, 20);
    for (QLabel* l : {t1, t2}) {
        l->setAlignment(Qt::AlignHCenter);
        l->setStyleSheet(QStringLiteral("font-weight:bold;"));
    }
    bMax = label(QStringLiteral("Максимальная яркость"), this, QStringLiteral("bMax"), 60, kTop - 24, 200);
    bMin = label(QStringLiteral("Минимальная яркость"), this, QStringLiteral("bMin"), 60, kTop + 258, 200);
    for (QLabel* l : {bMax, bMin}) {
        textColour(l, "#808080");
        // QLabel has no hover or press signals, so eventFilter sets these colours.
        l->installEventFilter(this);
    }

    QFrame* scale = panel(this, QString(), QColor(0xF4, 0xF4, 0xF4));
    scale->setGeometry(kScaleLeft, kTop, kScaleWidth, 255);
    pLight = panel(this, QStringLiteral("pLight"), QColor(0xFF, 0xF0, 0xC4));
    pLight->setGeometry(kScaleLeft, kTop + 255, kScaleWidth, 0);
    pThr = panel(this, QStringLiteral("pThr"), QColor(0xA2, 0xCE, 0x09));
    pThr->setGeometry(kScaleLeft, kTop + 255, kScaleWidth, 2);
    lThr = label(QStringLiteral("Уставка освещенности"), this, QStringLiteral("lThr"), kScaleLeft + 2, kTop, 146, 16);
    lThr->setStyleSheet(QStringLiteral("color:#5F7A00;"));
    lCurLx = label(QStringLiteral("--"), this, QStringLiteral("lCurLx"), kScaleLeft + kScaleWidth + 6, kTop, 74, 18);
    lThrVal = label(QStringLiteral("255 лк"), this, QStringLiteral("lThrVal"), 4, kTop + 255 + 24, 100, 18);
    textColour(lThrVal, "#5F7A00");

    tbThr = new QSlider(Qt::Vertical, this);
    tbThr->setObjectName(QStringLiteral("tbThr"));
    tbThr->setRange(0, 255);
    tbThr->setInvertedAppearance(true);  // 0 at the top
    // Set before valueChanged is connected below, so this first position starts no write.
    tbThr->setValue(255);
    tbThr->setGeometry(24, kTop - 10, 28, 275);

    pTuneStatus = label(QString(), this, QStringLiteral("pTuneStatus"), 0, 392, 300, 28);
    pTuneStatus->setAlignment(Qt::AlignCenter);
    pTuneStatus->setFrameShape(QFrame::Panel);
    pTuneStatus->setFrameShadow(QFrame::Sunken);

    tLightUpdate = new QTimer(this);
    tLightUpdate->setObjectName(QStringLiteral("tLightUpdate"));
    tLightUpdate->setInterval(350);
    tThrUpd = new QTimer(this);
    tThrUpd->setObjectName(QStringLiteral("tThrUpd"));
    tThrUpd->setInterval(500);
    tThrUpd->setSingleShot(true);
    tStatus = new QTimer(this);
    tStatus->setObjectName(QStringLiteral("tStatus"));
    tStatus->setInterval(2000);
    tStatus->setSingleShot(true);

    connect(tLightUpdate, &QTimer::timeout, this, &TForm19::tLightUpdateTimer);
    connect(tThrUpd, &QTimer::timeout, this, &TForm19::tThrUpdTimer);
    connect(tStatus, &QTimer::timeout, this, [this] {
        pTuneStatus->clear();
        pTuneStatus->setStyleSheet(QString());
    });
    connect(tbThr, &QSlider::valueChanged, this, &TForm19::tbThrChange);
}

bool TForm19::eventFilter(QObject* watched, QEvent* e)
{
    if (auto* l = qobject_cast<QLabel*>(watched); l && (l == bMax || l == bMin)) {
        switch (e->type()) {
        case QEvent::Enter: textColour(l, "#000000"); break;
        case QEvent::Leave: textColour(l, "#808080"); break;
        case QEvent::MouseButtonPress: textColour(l, "#800000"); break;
        // The label that took the press also gets the release, even with the mouse already outside
        // it, so the colour depends on where the mouse is now.
        case QEvent::MouseButtonRelease: textColour(l, l->underMouse() ? "#000000" : "#808080"); break;
        default: break;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TForm19::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, for example on a restore after
    // minimising. They must not take new addresses or reload the slider.
    if (e->spontaneous())
        return;
    // Both addresses are taken now, so picking another row cannot move the writes.
    KorvisPage* page = app_.forms.Form1 ? app_.forms.Form1->korvisPage() : nullptr;
    ReadAddr = page ? page->LightTuneAddr : -1;
    LightAddr = app_.CurSensor.LightAddr;
    holdBus();
    pTuneStatus->clear();
    tLightUpdateTimer();
    const dali::DaliResult t = app_.dali.DaliQueryResult(LightAddr, sns::Threshold, app_.dali.KorvisDaliFlags);
    app_.NoteLinkFailure(t);
    {
        // Signals are blocked so that loading the stored threshold does not start tThrUpd;
        // applySlider below moves the marks itself. A stored 55 puts the slider at 200.
        const QSignalBlocker quiet(tbThr);
        if (t.answered())
            tbThr->setValue(255 - t.value);
    }
    // No value read: nothing is written back.
    applySlider(t.answered());
    tLightUpdate->start();
}

void TForm19::tLightUpdateTimer()
{
    // inTick_ drops a tick that arrives while an earlier one is still inside its query.
    if (inTick_ || app_.dali.MainDaliFlags.IsBusy())
        return;
    inTick_ = true;
    const dali::DaliResult level = app_.dali.DaliQueryResult(ReadAddr, sns::Level, app_.dali.KorvisDaliFlags);
    // While the gateway does not reply, each tick would hold the window in time-outs.
    if (app_.NoteLinkFailure(level))
        tLightUpdate->stop();
    // -1 stands for no answer: the bar gets height 0 and the label shows dashes. A level of 100
    // gives a bar from 251 down to 351 and the text 400 лк.
    const int v = level.answer().value_or(-1);
    const int h = std::max(0, v);
    pLight->setGeometry(pLight->x(), kTop + 255 - h, pLight->width(), h);
    // The label follows the bar's top but stops at 333, so its 18 pixels do not drop below the
    // scale at low levels.
    lCurLx->move(lCurLx->x(), std::min(351 - h, kTop + 255 - 18));
    lCurLx->setText(v >= 0 ? QStringLiteral("%1 лк").arg(v * 4) : QStringLiteral("--"));
    // Level 250 is 1000 lux. Each high reading restarts tStatus, so the warning stays while the
    // level is high and goes 2 s after the last such reading.
    if (v >= 250) {
        pTuneStatus->setText(QStringLiteral("Слишком высокая яркость!"));
        pTuneStatus->setStyleSheet(QStringLiteral("color:#FF0000;"));
        tStatus->start();
    }
    inTick_ = false;
}

void TForm19::tbThrChange() { tThrUpd->start(500); }

void TForm19::tThrUpdTimer() { applySlider(true); }

void TForm19::applySlider(bool write)
{
    // A call from endBusWork may come with the timer still running; stopping it prevents a second
    // write.
    tThrUpd->stop();
    const int p = tbThr->value();
    // The caption sits above the line where there is room: position 100 puts it at offset 83.
    // Below 20 it would leave the scale's top, so it goes under the line, as 10 gives 13.
    lThr->move(lThr->x(), kTop + (p >= 20 ? p - 17 : p + 3));
    pThr->move(pThr->x(), kTop + p);
    if (!write) {
        lThrVal->setText(QStringLiteral("--"));
        return;
    }
    lThrVal->setText(QStringLiteral("%1 лк").arg((255 - p) * 4));
    app_.dali.DaliSendConfigWithValue(LightAddr, sns::SetThreshold, 255 - p, app_.dali.KorvisDaliFlags);
}

void TForm19::endBusWork()
{
    tLightUpdate->stop();
    if (tThrUpd->isActive())
        applySlider(true);
}

void TForm19::handBack()
{
    if (KorvisPage* page = app_.forms.Form1 ? app_.forms.Form1->korvisPage() : nullptr)
        page->RefreshSensor();
}

}  // namespace dalicfg::ui
