#include "kestrane/fMotionSensorTune.h"

#include "kestrane/AppState.h"
#include "kestrane/KorvisPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/WidgetHelpers.h"
#include "kestrane/fLightSensorTune.h"
#include "kestrane/fMainForm.h"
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

// The window's status line is narrow: the failure in a few words.
QString shortFailure(const dali::DaliResult& r)
{
    switch (r.outcome) {
    case dali::DaliOutcome::Answer: return {};
    case dali::DaliOutcome::NoAnswer: return QStringLiteral("датчик не отвечает");
    case dali::DaliOutcome::Garbled: return QStringLiteral("ответ не распознан");
    case dali::DaliOutcome::Lost: return QStringLiteral("ошибка связи со шлюзом");
    case dali::DaliOutcome::NotSent: break;
    }
    switch (r.why) {
    case dali::NotSentWhy::BusFault: return QStringLiteral("шина DALI неактивна");
    case dali::NotSentWhy::Refused: return QStringLiteral("датчик не опознан");
    case dali::NotSentWhy::NoLink: return QStringLiteral("нет связи со шлюзом");
    case dali::NotSentWhy::EditorMode: return QStringLiteral("режим редактора");
    default: return QStringLiteral("ошибка связи со шлюзом");
    }
}

constexpr int kBlue = 0xC08000;    // RGB 00 80 C0: a bar below the threshold
constexpr int kOrange = 0x1399F2;  // RGB F2 99 13: a bar above it
// Colour numbers hold blue in the high byte and red in the low one, so this is pure red.
constexpr int kRed = 0x0000FF;
constexpr int kTop = 44;           // the scale's top; a value v is a bar of height v
constexpr int kBarsLeft = 96;
constexpr int kColumn = 24;

// Auto-fill is what makes the frame show its Window colour; paint later changes only the palette
// and relies on it.
QFrame* panel(QWidget* parent, const QString& name, int tcolor)
{
    auto* f = new QFrame(parent);
    f->setObjectName(name);
    f->setAutoFillBackground(true);
    QPalette pal = f->palette();
    pal.setColor(QPalette::Window, platform::fromTColor(tcolor));
    f->setPalette(pal);
    return f;
}

void paint(QWidget* w, int tcolor)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, platform::fromTColor(tcolor));
    w->setPalette(pal);
}

}  // namespace

TForm18::TForm18(AppState& app, QWidget* parent)
    : SensorTuneWindow(app, QStringLiteral("Form18"), 380, 380, parent)
{
    QLabel* title = label(QStringLiteral("Уровень сигнала датчика движения"), this, QString(), 10, 8, 340, 20);
    title->setStyleSheet(QStringLiteral("font-weight:bold;"));
    lSignalPower = label(QStringLiteral("--"), this, QStringLiteral("lSignalPower"), 316, 24, 50, 18);
    lSignalPower->setAlignment(Qt::AlignRight);

    // Pale full-height columns as a backdrop. Each is 20 wide with a gap of 4, so column 2 starts
    // at 96 + 48 = 144.
    for (int i = 0; i < 10; ++i)
        panel(this, QString(), 0xF4F4F4)->setGeometry(kBarsLeft + kColumn * i, kTop, kColumn - 4, 255);
    // The noise band lies behind the bars.
    pNoiseRange = panel(this, QStringLiteral("pNoiseRange"), 0xE0E0E0);
    pNoiseRange->setGeometry(kBarsLeft, kTop + 255, kColumn * 10 - 4, 0);
    // showEvent finds this label again by its object name, so the two strings must stay the same.
    label(QStringLiteral("Шумы"), this, QString(), kBarsLeft + kColumn * 10, kTop + 255 - 16, 40, 16)->setObjectName(
        QStringLiteral("lNoise"));
    // Bars start with zero height at the foot of the scale; draw gives them their size.
    for (int i = 0; i < 10; ++i) {
        p[i] = panel(this, QStringLiteral("p%1").arg(i), kBlue);
        p[i]->setGeometry(kBarsLeft + kColumn * i, kTop + 255, kColumn - 4, 0);
    }
    pNoise = panel(this, QStringLiteral("pNoise"), tc::clGray);
    pNoise->setGeometry(kBarsLeft, kTop + 255, kColumn * 10 - 4, 1);
    // Created after the bars, so it is stacked above them and stays visible across a tall one.
    pSensLvl = panel(this, QStringLiteral("pSensLvl"), kBlue);
    pSensLvl->setGeometry(kBarsLeft - 40, kTop, kColumn * 10 + 36, 2);
    lSensitivity = label(QStringLiteral("Порог срабатывания"), this, QStringLiteral("lSensitivity"), 160, kTop, 150);
    lSensLvl = label(QStringLiteral("--"), this, QStringLiteral("lSensLvl"), 56, kTop, 36);
    for (QLabel* l : {lSensitivity, lSensLvl})
        l->setStyleSheet(QStringLiteral("color:#0080C0;"));
    // The caption moves with the threshold line and can sit on the blue bars: on a light
    // ground of its own it stays readable.
    lSensitivity->setStyleSheet(
        QStringLiteral("color:#0080C0; background-color:rgba(255,255,255,230); padding:0 3px;"));
    // Must follow the style sheet, whose padding adds to the size the caption needs.
    lSensitivity->adjustSize();
    lSensitivity->raise();

    tbSensLvl = new QSlider(Qt::Vertical, this);
    tbSensLvl->setObjectName(QStringLiteral("tbSensLvl"));
    tbSensLvl->setRange(0, 255);
    tbSensLvl->setInvertedAppearance(true);  // 0 at the top
    tbSensLvl->setGeometry(14, kTop - 12, 28, 280);

    pTuneStatus = label(QString(), this, QStringLiteral("pTuneStatus"), 0, 352, 380, 28);
    pTuneStatus->setAlignment(Qt::AlignCenter);
    pTuneStatus->setFrameShape(QFrame::Panel);
    pTuneStatus->setFrameShadow(QFrame::Sunken);
    pTuneStatus->setAutoFillBackground(true);

    tPIRUpdate = new QTimer(this);
    tPIRUpdate->setObjectName(QStringLiteral("tPIRUpdate"));
    tPIRUpdate->setInterval(100);
    tThrUpd = new QTimer(this);
    tThrUpd->setObjectName(QStringLiteral("tThrUpd"));
    tThrUpd->setInterval(500);
    tThrUpd->setSingleShot(true);
    tStatus = new QTimer(this);
    tStatus->setObjectName(QStringLiteral("tStatus"));
    tStatus->setInterval(2000);
    tStatus->setSingleShot(true);

    connect(tPIRUpdate, &QTimer::timeout, this, &TForm18::tPIRUpdateTimer);
    connect(tThrUpd, &QTimer::timeout, this, &TForm18::tThrUpdTimer);
    connect(tStatus, &QTimer::timeout, this, [this] { status(QString(), tc::clWhite); });
    connect(tbSensLvl, &QSlider::valueChanged, this, &TForm18::tbSensLvlChange);
    connect(tbSensLvl, &QSlider::sliderReleased, this, &TForm18::tbSensLvlChange);
}

void TForm18::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (e->spontaneous())
        return;
    // Both addresses are taken now: picking another row while the window is open must not
    // move its writes to another sensor.
    PIRAddr = app_.CurSensor.PIRAddr;
    if (KorvisPage* page = app_.forms.Form1 ? app_.forms.Form1->korvisPage() : nullptr)
        page->bPIRViz->setColors(kRed, -1, tc::clGray, kRed);
    holdBus();
    rec.history.fill(0);
    lSignalPower->setText(QStringLiteral("--"));
    status(QString(), tc::clWhite);
    const dali::DaliResult noise = app_.dali.DaliQueryWithResendResult(PIRAddr, sns::Noise, app_.dali.KorvisDaliFlags);
    app_.NoteLinkFailure(noise);
    // The scale needs a noise level; one not read is drawn at 0 and said to be unknown.
    rec.noise = noise.answer().value_or(0);
    if (!noise.answered())
        status(QStringLiteral("Шум не считан: ") + shortFailure(noise), tc::clMaroon);
    pNoise->move(pNoise->x(), kTop + 255 - rec.noise);
    pNoiseRange->setGeometry(pNoiseRange->x(), kTop + 255 - rec.noise, pNoiseRange->width(), rec.noise);
    if (auto* l = findChild<QLabel*>(QStringLiteral("lNoise")))
        l->move(l->x(), kTop + 255 - rec.noise - (rec.noise >= 16 ? 0 : 16));
    tbSensLvl->resize(tbSensLvl->width(), 280 - rec.noise);
    const QSignalBlocker quiet(tbSensLvl);
    tbSensLvl->setValue(rec.threshold >= 0 ? 255 - rec.threshold : 0);
    // Without a threshold read from the sensor there is nothing to write back.
    applySlider(rec.threshold >= 0);
    draw();
    tPIRUpdate->start();
}

// Each change restarts the half-second wait, so a drag sends its resting position and not every
// step on the way.
void TForm18::tbSensLvlChange() { tThrUpd->start(500); }

void TForm18::tThrUpdTimer() { applySlider(true); }

void TForm18::applySlider(bool write)
{
    tThrUpd->stop();
    const int position = tbSensLvl->value();
    // Scales the slider's travel to the part of the scale above the noise: with noise 51, position
    // 100 gives 100 * 204 / 255 = 80. Multiplying first keeps the integer division from losing the
    // fraction.
    const int line = position * (255 - rec.noise) / 255;
    pSensLvl->move(pSensLvl->x(), kTop + line);
    // Near the top the caption goes below the line, as above it would run into the heading.
    lSensitivity->move(lSensitivity->x(), line < 20 ? kTop + line + 1 : kTop + line - 16);
    if (!write) {
        lSensLvl->setText(QStringLiteral("--"));
        lSensLvl->move(lSensLvl->x(), kTop + line + 4);
        return;
    }
    rec.threshold = 255 - position;
    lSensLvl->move(lSensLvl->x(), kTop + line + 4);
    lSensLvl->setText(QString::number(rec.threshold));
    app_.dali.DaliSendConfigWithValue(PIRAddr, sns::SetThreshold, rec.threshold, app_.dali.KorvisDaliFlags);
}

void TForm18::tPIRUpdateTimer()
{
    // The sensor tab's refresh writes the forward-frame register too: never between its frames.
    if (inTick_ || app_.dali.MainDaliFlags.IsBusy())
        return;
    inTick_ = true;
    auto& flags = app_.dali.KorvisDaliFlags;
    dali::DaliResult r = app_.dali.DaliQueryResult(PIRAddr, sns::Level, flags);
    // Asked once more only when the sensor was silent: a lost exchange would be lost again.
    if (r.outcome == dali::DaliOutcome::NoAnswer)
        r = app_.dali.DaliQueryResult(PIRAddr, sns::Level, flags);
    if (r.answered()) {
        push(r.value);
        lSignalPower->setText(QString::number(r.value));
    } else if (r.outcome == dali::DaliOutcome::NoAnswer) {
        // A silent sensor reads as no signal.
        push(0);
        status(QStringLiteral("Датчик не отвечает"), tc::clMaroon);
    } else {
        // Nothing is known of the signal: the curve is not fed a made-up level.
        lSignalPower->setText(QStringLiteral("--"));
        status(shortFailure(r), tc::clMaroon);
        // While the gateway does not reply, each tick would hold the window in time-outs.
        if (app_.NoteLinkFailure(r))
            tPIRUpdate->stop();
    }
    draw();
    inTick_ = false;
}

// Shifts the history by one, dropping the oldest sample, and puts the new one at index 0. The copy
// runs backwards because the ranges overlap.
void TForm18::push(int value)
{
    std::copy_backward(rec.history.begin(), rec.history.end() - 1, rec.history.end());
    rec.history[0] = std::uint8_t(std::clamp(value, 0, 255));
}

void TForm18::draw()
{
    // Threshold counts from the top of the noise: with threshold 100 and noise 20 the limit is
    // 120, so a bar of 120 stays blue and 121 turns orange.
    const int limit = std::max(0, rec.threshold) + rec.noise;
    for (int i = 0; i < 10; ++i) {
        const int v = rec.history[std::size_t(i)];
        p[i]->setGeometry(p[i]->x(), kTop + 255 - v, p[i]->width(), v);
        paint(p[i], v > limit ? kOrange : kBlue);
    }
    // Only the newest sample reports motion, and only with a known threshold. A failed poll pushes
    // 0, which can't exceed the limit, so its message is not overwritten here.
    if (rec.history[0] > limit && rec.threshold >= 0)
        status(QStringLiteral("Зафиксировано движение"), tc::clBlack);
}

void TForm18::status(const QString& text, int tcolor)
{
    pTuneStatus->setText(text);
    pTuneStatus->setStyleSheet(QStringLiteral("color:%1;").arg(platform::fromTColor(tcolor).name()));
    // The timer's own clearing call passes empty text; not restarting on it lets the cycle end. A
    // repeated message extends its two seconds.
    if (!text.isEmpty())
        tStatus->start();
}

void TForm18::endBusWork()
{
    tPIRUpdate->stop();
    // A drag let go just before closing is still written.
    if (tThrUpd->isActive())
        applySlider(true);
}

// Undoes the red marking made in showEvent; without a main form or sensor page there is nothing to
// restore.
void TForm18::handBack()
{
    if (KorvisPage* page = app_.forms.Form1 ? app_.forms.Form1->korvisPage() : nullptr) {
        page->bPIRViz->setColors(tc::clGray, -1, tc::clGray, tc::clGray);
        page->tSnsUpdate->start();
    }
}

}  // namespace dalicfg::ui
