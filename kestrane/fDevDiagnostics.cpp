/*
 * Builds a small tool window that checks one DALI device by short address and, for a motion
 * channel, draws its live reading. Diagnose drives the check: it asks the device type, reads the
 * firmware version and memory bytes, lets the korvis check functions fill dia, and show_ then
 * paints the rows and the verdict from dia. Queries go through lookOnce, which sends one time, or
 * askWithResend, which repeats and records in failure_ a bus or link fault that stops further
 * asking. The live view reuses the address, noise and level the last motion check stored, so a
 * check has to come before it; a 100 ms timer then polls and redraws until StopLive.
 */
#include "kestrane/fDevDiagnostics.h"

#include "kestrane/AppState.h"
#include "kestrane/LedPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/WidgetHelpers.h"
#include "kestrane/fAboutKV.h"
#include "kestrane/fMainForm.h"
#include "link/Registers.h"
#include "platform/Colors.h"
#include "platform/StatusSink.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <mutex>

namespace dalicfg::ui {

namespace tc = platform::tcolor;
namespace sns = korvis::sns;

namespace {

// These constants hold blue in the high byte and red in the low one, the reverse of the QColor
// arguments used elsewhere here, so they have to pass through fromTColor or a setter that takes
// such values.
constexpr int kDarkBlue = 0x804000;    // RGB 00 40 80
constexpr int kLightGreen = 0x09CEA2;  // RGB A2 CE 09
constexpr int kRedOrange = 0x0018C6;   // RGB C6 18 00
constexpr int kLiveBottom = 153;       // the live bar's foot, from the display's top
constexpr int kLiveScale = 100;        // pixels for 255

// The address byte goes in the high half of the 16-bit frame and the data byte in the low half.
std::uint16_t frameOf(int addressByte, int dataByte) { return std::uint16_t((addressByte << 8) | dataByte); }
// The lowest bit of the address byte marks the data byte as a command rather than a direct light
// level. Address 5 gives 2 * 5 + 1 = 11, so command 0x90 would go out as 0x0B90.
std::uint16_t queryFrame(int addr, int cmd) { return frameOf(2 * addr + 1, cmd); }

// Every measure is a fraction of the size, so the mark keeps its shape at any scale. At 16 pixels
// the pen is about 2.3 wide, and the single point drawn with it becomes the dot of the exclamation
// mark.
QPixmap errorPicture(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xC6, 0x18, 0x00));
    p.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    p.setPen(QPen(Qt::white, size / 7.0));
    p.drawLine(QPointF(size / 2.0, size * 0.22), QPointF(size / 2.0, size * 0.58));
    p.drawPoint(QPointF(size / 2.0, size * 0.76));
    return pm;
}

QPixmap unknownPicture(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xA0, 0xA0, 0xA4), size / 30.0));
    p.setBrush(QColor(0xF4, 0xF4, 0xF4));
    p.drawRoundedRect(QRectF(size * 0.08, size * 0.08, size * 0.84, size * 0.84), size * 0.12, size * 0.12);
    QFont f = p.font();
    f.setPixelSize(int(size * 0.6));
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("?"));
    return pm;
}

QFrame* bar(QWidget* parent, const QString& name, const QColor& colour)
{
    auto* f = new QFrame(parent);
    f->setObjectName(name);
    f->setAutoFillBackground(true);
    QPalette pal = f->palette();
    pal.setColor(QPalette::Window, colour);
    f->setPalette(pal);
    return f;
}

// The palette is copied, changed and set again, so other palette roles of the frame stay as they
// were. The colour shows because bar() turned on the automatic background fill.
void paintFrame(QFrame* f, int tcolor)
{
    QPalette pal = f->palette();
    pal.setColor(QPalette::Window, platform::fromTColor(tcolor));
    f->setPalette(pal);
}

}  // namespace

TfDevDia::TfDevDia(AppState& app, QWidget* parent) : QDialog(parent), app_(app)
{
    setObjectName(QStringLiteral("fDevDia"));
    setWindowTitle(QStringLiteral("Диагностика"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(280, 450);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    iKV = new QLabel(this);
    iKV->setObjectName(QStringLiteral("iKV"));
    iKV->setGeometry(10, 10, 64, 64);
    iKV->setPixmap(KorvisSensorPicture(64));
    iKV->hide();
    iUnkn = new QLabel(this);
    iUnkn->setObjectName(QStringLiteral("iUnkn"));
    iUnkn->setGeometry(10, 10, 64, 64);
    iUnkn->setPixmap(unknownPicture(64));
    lDevType = label(QStringLiteral("Устройство"), this, QStringLiteral("lDevType"), 84, 12, 186, 20);
    lDevType->setStyleSheet(QStringLiteral("font-weight:bold;"));
    lDevSubType = label(QStringLiteral("Подтип устройства"), this, QStringLiteral("lDevSubType"), 84, 34, 186);
    label(QStringLiteral("Версия прошивки:"), this, QString(), 84, 56, 120);
    lSWVer = label(QStringLiteral("--"), this, QStringLiteral("lSWVer"), 206, 56, 64);

    const QPixmap err = errorPicture(16);
    for (int i = 0; i < korvis::kDiaParamCount; ++i) {
        // Rows are 22 pixels apart: the fifth starts at 178 and a sixth would start at 200,
        // running into the error list at 202. More parameters than that need the lower controls
        // moved.
        const int y = 90 + 22 * i;
        lPar[i] = label(QStringLiteral("Параметр %1").arg(i + 1), this, QStringLiteral("lPar%1").arg(i + 1), 10, y,
                        128);
        lParVal[i] = label(QStringLiteral("--"), this, QStringLiteral("lParVal%1").arg(i + 1), 140, y, 102);
        iDiaErr[i] = new QLabel(this);
        iDiaErr[i]->setObjectName(QStringLiteral("iDiaErr%1").arg(i + 1));
        iDiaErr[i]->setGeometry(250, y + 1, 16, 16);
        iDiaErr[i]->setPixmap(err);
        iDiaErr[i]->hide();
    }
    lDiaErr = label(QStringLiteral("Ошибки:"), this, QStringLiteral("lDiaErr"), 10, 206, 60);
    lDiaErr->hide();
    cbDiaErr = new QComboBox(this);
    cbDiaErr->setObjectName(QStringLiteral("cbDiaErr"));
    cbDiaErr->setGeometry(72, 202, 198, 24);
    cbDiaErr->hide();
    pDiaRes = new ColorPanel(QStringLiteral("Результат"), this, QStringLiteral("pDiaRes"));
    pDiaRes->setGeometry(10, 234, 260, 30);
    pDiaRes->setBackground(tc::clSilver);
    pDiaRes->setTextColor(tc::clWhite);

    // The live motion display: a 100-pixel scale whose foot is 153 pixels from the top.
    pLive = new QWidget(this);
    pLive->setObjectName(QStringLiteral("pLive"));
    pLive->setGeometry(0, 236, 280, 170);
    // The label is 18 high and starts 9 above the top of the scale, 153 - 100 - 9 = 44, so its
    // middle lies level with the bar's highest point at 53.
    label(QStringLiteral("255"), pLive, QString(), 34, kLiveBottom - kLiveScale - 9, 30, 18);
    pPIRlvlBack = bar(pLive, QStringLiteral("pPIRlvlBack"), QColor(0xF0, 0xF0, 0xF0));
    pPIRlvlBack->setGeometry(70, kLiveBottom - kLiveScale, 40, kLiveScale);
    pPIRlvl = bar(pLive, QStringLiteral("pPIRlvl"), platform::fromTColor(kLightGreen));
    // The bar starts with no height at the foot; drawLive moves its top up and lengthens it by the
    // same amount, so the foot stays in place.
    pPIRlvl->setGeometry(70, kLiveBottom, 40, 0);
    pPIRThr = bar(pLive, QStringLiteral("pPIRThr"), QColor(0x80, 0x00, 0x00));
    pPIRNoise = bar(pLive, QStringLiteral("pPIRNoise"), QColor(0x80, 0x80, 0x80));
    lPIRlvl = label(QStringLiteral("0"), pLive, QStringLiteral("lPIRlvl"), 70, kLiveBottom + 1, 40, 18);
    lPIRlvl->setAlignment(Qt::AlignHCenter);
    lPIRthr = label(QString(), pLive, QStringLiteral("lPIRthr"), 124, 0, 40, 18);
    lPIRthr->setStyleSheet(QStringLiteral("color:#800000;"));
    lPIRNoise = label(QString(), pLive, QStringLiteral("lPIRNoise"), 24, 0, 34, 18);
    lPIRNoise->setAlignment(Qt::AlignRight);
    lPIRNoise->setStyleSheet(QStringLiteral("color:#808080;"));
    pLive->hide();
    // The live area begins at 236 while the result field reaches down to 264. Putting it at the
    // bottom of the stacking order keeps the result field visible and clickable controls
    // uncovered.
    pLive->lower();

    bDiaUpdate = new PanelButton(QStringLiteral("Обновить"), this, QStringLiteral("bDiaUpdate"));
    bDiaUpdate->setGeometry(10, 412, 110, 28);
    bDiaUpdate->setColors(kDarkBlue, -1, tc::clGray, kDarkBlue);
    cbSnsAutoUpdate = new QCheckBox(QStringLiteral("Автообновление"), this);
    cbSnsAutoUpdate->setObjectName(QStringLiteral("cbSnsAutoUpdate"));
    cbSnsAutoUpdate->setGeometry(132, 415, 140, 22);
    cbSnsAutoUpdate->hide();

    tPIRUpdate = new QTimer(this);
    tPIRUpdate->setObjectName(QStringLiteral("tPIRUpdate"));
    tPIRUpdate->setInterval(100);

    connect(bDiaUpdate, &PanelButton::clicked, this, &TfDevDia::bDiaUpdateClick);
    // The clicked signal comes from the user and not from setChecked, so StopLive and the handler
    // itself can clear the box without calling the handler again.
    connect(cbSnsAutoUpdate, &QCheckBox::clicked, this, &TfDevDia::cbSnsAutoUpdateClick);
    connect(tPIRUpdate, &QTimer::timeout, this, &TfDevDia::tPIRUpdateTimer);

    // "+" in the luminaire list opens the window (the list is the luminaire tab's).
    if (TForm1* main = app_.forms.Form1)
        if (LedPage* leds = main->ledPage(); leds && leds->lbLEDList)
            leds->lbLEDList->installEventFilter(this);
}

// Plus is swallowed here, so the list does not also treat it as input. The window is only shown
// and raised; no check is started by this key.
bool TfDevDia::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Plus &&
        qobject_cast<QListWidget*>(watched)) {
        show();
        raise();
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void TfDevDia::showEvent(QShowEvent* e)
{
    WindowOpen = true;
    QDialog::showEvent(e);
}

void TfDevDia::hideEvent(QHideEvent* e)
{
    WindowOpen = false;
    // Reopened, the window must not show a live view that no longer runs.
    StopLive();
    QDialog::hideEvent(e);
}

// Either flag set counts as busy: the queries of this window run under KorvisDaliFlags, while
// MainDaliFlags covers exchanges made under the other set.
bool TfDevDia::busBusy() const
{
    return app_.dali.MainDaliFlags.IsBusy() || app_.dali.KorvisDaliFlags.IsBusy();
}

dali::DaliResult TfDevDia::lookOnce(std::uint16_t frame)
{
    // Wait out the exchange, but never send the frame again.
    return app_.dali.DaliExchange({frame}, dali::Listen::poll(std::max(1, app_.link.timings().retryCount)),
                                  app_.dali.KorvisDaliFlags);
}

int TfDevDia::askWithResend(const std::vector<std::uint16_t>& first,
                            const std::vector<std::uint16_t>& again)
{
    // Once a fault has been recorded, later calls return at once without sending. A check with
    // several bytes still to read therefore ends quickly instead of waiting out each one.
    if (!failure_.answered())
        return -1;
    // The same number limits both the sends and the polls after each send. With a retry count of 3
    // a silent device gets up to 3 sends, each followed by poll(3); a count of 0 still gives one
    // send.
    const int attempts = std::max(1, app_.link.timings().retryCount);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const auto r = app_.dali.DaliExchange(attempt == 0 || again.empty() ? first : again,
                                              dali::Listen::poll(attempts), app_.dali.KorvisDaliFlags);
        if (r.answered())
            return r.value;
        // Without the bus, or with the link losing exchanges, there is nothing to try again.
        if (!r.sent() || r.outcome == dali::DaliOutcome::Lost) {
            failure_ = r;
            app_.NoteLinkFailure(r);
            break;
        }
        // The link may have ended during the exchange, so its state is looked at again before the
        // next send. Plain silence leaves failure_ untouched: the caller gets -1 and treats the
        // value as missing, not as a link fault.
        if (app_.link.LinkState < link::kTcp || app_.link.LinkState > link::kUsb)
            break;
    }
    return -1;
}

void TfDevDia::showFailure(const dali::DaliResult& r)
{
    // A bus fault is the bus's, not the device's nor the link's: the result says which.
    const bool busFault = r.outcome == dali::DaliOutcome::NotSent && r.why == dali::NotSentWhy::BusFault;
    pDiaRes->setBackground(busFault ? kRedOrange : tc::clSilver);
    pDiaRes->setText(busFault ? QStringLiteral("Шина DALI неактивна") : QStringLiteral("Ошибка связи"));
    platform::ShowStatus(QStringLiteral("Диагностика: ") + dali::DaliFailureText(r), platform::kStatusError,
                         true);
}

// Must run with an active TCP, RTU or USB link, otherwise it returns and leaves the window as it
// was. Results are written into dia first and painted by show_, with failure messages put on top
// afterwards.
void TfDevDia::Diagnose(int addr)
{
    const int state = app_.link.LinkState;
    if (state < link::kTcp || state > link::kUsb)
        return;
    // Stored before the range check, so the update button repeats the same request even when the
    // address was out of range.
    LastAddr = addr;
    // An Answer outcome here means no fault so far. Without this reset a fault from the previous
    // check would make askWithResend refuse every query of this one.
    failure_ = {dali::DaliOutcome::Answer, dali::NotSentWhy::None, -1, -1};
    dia.Reset();
    // show_ appends the error codes to this list, so codes from the previous check have to be
    // removed first.
    cbDiaErr->clear();
    StopLive();
    // Short addresses run from 0 to 63. Anything else, including the initial -1, shows the unknown
    // picture and sends nothing; this test also keeps the index into korvis_flag below in range.
    if (addr < 0 || addr > 63) {
        setWindowTitle(QStringLiteral("Диагностика"));
        cbSnsAutoUpdate->hide();
        iKV->hide();
        iUnkn->show();
        show_();
        return;
    }
    setWindowTitle(QStringLiteral("Диагностика [A%1]").arg(addr));
    // The whole check is one unit on the bus: the memory reads rely on DTR0 moving on.
    const auto hold = app_.dali.HoldBus();
    const auto typeAnswer = lookOnce(queryFrame(addr, sns::DeviceType));
    if (!typeAnswer.answered()) {
        // show_ writes its own verdict into the result field, so it has to run before the more
        // exact message is set; the other way round the message would be lost.
        show_();
        // Not an unknown device: the device type itself is unknown.
        app_.NoteLinkFailure(typeAnswer);
        if (typeAnswer.outcome == dali::DaliOutcome::NoAnswer) {
            pDiaRes->setBackground(tc::clSilver);
            pDiaRes->setText(QStringLiteral("Устройство не ответило"));
        } else {
            showFailure(typeAnswer);
        }
        return;
    }
    const int type = typeAnswer.value;
    dia.firmware = app_.dali.ReadFirmwareVersion(addr);
    const bool korvis = app_.network.korvis_flag[std::size_t(addr)] != 0;
    // A memory read sent again first sets its location again: the device may have moved on.
    auto location = [](int offset) {
        // DTR1 selects memory bank 0 and DTR0 the offset inside it; a read then takes the byte at
        // that place and moves DTR0 on by one.
        return std::vector<std::uint16_t>{frameOf(dali::SpecialDtr1, 0), frameOf(dali::SpecialDtr0, offset)};
    };
    // Reads count bytes in a row from the first diagnostic offset and leaves -1 for each one not
    // obtained. The array has room for LightCount bytes, so count must not exceed that.
    auto readBytes = [&](int count) {
        std::array<int, korvis::diamem::LightCount> bytes;
        bytes.fill(-1);
        const auto read = queryFrame(addr, dali::ReadMemoryLocation);
        for (int i = 0; i < count; ++i) {
            const int offset = korvis::diamem::First + i;
            std::vector<std::uint16_t> located = location(offset);
            located.push_back(read);
            // The first byte, and the one after a lost byte, set the location with the read:
            // the device cannot be relied on to have moved on.
            const bool set = i == 0 || bytes[std::size_t(i - 1)] < 0;
            // With all bytes answered, the first call sends three frames and each later one a
            // single read. If byte 1 is lost, byte 2 sets its own offset again, so one gap cannot
            // shift the values after it. Repeats use the located form in both cases.
            bytes[std::size_t(i)] = askWithResend(set ? located : std::vector<std::uint16_t>{read}, located);
        }
        return bytes;
    };
    // Both conditions are needed: the type number alone does not identify the maker, so a device
    // without the korvis flag is shown as unknown even when its type matches.
    if ((type == korvis::kMotionChannel || type == korvis::kLightChannel) && korvis) {
        iKV->show();
        iUnkn->hide();
        dia.device = QStringLiteral("Korvis");
        if (type == korvis::kMotionChannel) {
            dia.subtype = QStringLiteral("Датчик движения");
            cbSnsAutoUpdate->show();
            liveAddr_ = addr;
            // Kept for the live view as the part of the threshold above the noise; -1 stays in it
            // when there was no answer, and drawLive then hides the threshold line.
            liveLevel_ = askWithResend({queryFrame(addr, sns::Level)});
            const auto b = readBytes(korvis::diamem::MotionCount);
            // A missing noise byte is -1 and would put the noise line below the foot of the scale,
            // so the live view takes 0 instead. The check on the next line still gets the raw
            // value.
            liveNoise_ = std::max(0, b[0]);
            korvis::CheckMotion(dia, b[0], b[1], b[2]);
        } else {
            dia.subtype = QStringLiteral("Датчик освещенности");
            cbSnsAutoUpdate->hide();
            const auto b = readBytes(korvis::diamem::LightCount);
            // Four consecutive bytes form two values: bytes 0 and 1 the first, bytes 2 and 3 the
            // second.
            korvis::CheckLight(dia, korvis::Word(b[0], b[1]), korvis::Word(b[2], b[3]));
        }
    } else {
        iKV->hide();
        iUnkn->show();
        cbSnsAutoUpdate->hide();
    }
    show_();
    // The values not read are shown as missing; the result says why, not "no answer".
    if (!failure_.answered()) {
        StopLive();
        // Hiding the box keeps the live view from being started on noise and level values that a
        // fault cut short.
        cbSnsAutoUpdate->hide();
        showFailure(failure_);
    }
}

// Paints dia as it stands and sends nothing. Each row has three states, tested in this order:
// asked but missing, unused (a negative value, left blank), and measured, where the fault icon
// follows the errors entry.
void TfDevDia::show_()
{
    lSWVer->setText(dia.firmware);
    lDevType->setText(dia.device);
    lDevSubType->setText(dia.subtype);
    for (int i = 0; i < korvis::kDiaParamCount; ++i) {
        if (dia.missing[i]) {
            // Read but not answered: shown as such, never as a value or a fault.
            lPar[i]->setText(dia.names[i]);
            lParVal[i]->setText(QStringLiteral("нет ответа"));
            lParVal[i]->setStyleSheet(QStringLiteral("color:#800000;"));
            iDiaErr[i]->hide();
        } else if (dia.values[i] < 0) {
            lPar[i]->clear();
            lParVal[i]->clear();
            iDiaErr[i]->hide();
        } else {
            lPar[i]->setText(dia.names[i]);
            lParVal[i]->setText(QString::number(dia.values[i]));
            // Clears the dark red that an earlier missing value may have left on this label.
            lParVal[i]->setStyleSheet(QString());
            iDiaErr[i]->setVisible(dia.errors[i]);
        }
    }
    const bool errors = dia.IsKorvis() && dia.errorCount > 0;
    lDiaErr->setVisible(errors);
    cbDiaErr->setVisible(errors);
    if (!dia.IsKorvis()) {
        for (QLabel* icon : iDiaErr)
            icon->hide();
        pDiaRes->setBackground(tc::clSilver);
        // The verdicts are ranked: unknown device, then found errors, then missing values, then
        // passed. One bad value together with one missing value therefore reads as failed, not as
        // unanswered.
        pDiaRes->setText(QStringLiteral("Неизвестное устройство"));
    } else if (errors) {
        cbDiaErr->addItems(dia.codes);
        cbDiaErr->setCurrentIndex(0);
        pDiaRes->setBackground(kRedOrange);
        pDiaRes->setText(QStringLiteral("Проверка не пройдена"));
    } else if (dia.AnyMissing()) {
        // What was not measured was not checked: this is no pass.
        pDiaRes->setBackground(tc::clSilver);
        pDiaRes->setText(QStringLiteral("Устройство не ответило"));
    } else {
        pDiaRes->setBackground(kLightGreen);
        pDiaRes->setText(QStringLiteral("Проверка пройдена"));
    }
}

void TfDevDia::bDiaUpdateClick()
{
    // Never in the middle of another process's exchanges; the user is told what holds the bus.
    if (busBusy()) {
        platform::ShowStatus(app_.dali.KorvisDaliFlags.IsBusy()
                                 ? QStringLiteral("Закройте окно настройки датчика: оно занимает шину DALI")
                                 : QStringLiteral("Дождитесь окончания текущего процесса"),
                             platform::kStatusError, true);
        return;
    }
    Diagnose(LastAddr);
}

// Safe to call when nothing is running: each step just sets the stopped state. Stored address,
// noise and level are kept, so the box can start the view again without a new check.
void TfDevDia::StopLive()
{
    tPIRUpdate->stop();
    cbSnsAutoUpdate->setChecked(false);
    pLive->hide();
}

void TfDevDia::cbSnsAutoUpdateClick()
{
    // liveAddr_ stays -1 until a motion channel has been checked; up to then the box is cleared
    // again and the timer does not start.
    const bool on = cbSnsAutoUpdate->isChecked() && liveAddr_ >= 0;
    if (on) {
        tPIRUpdate->start();
    } else {
        tPIRUpdate->stop();
        cbSnsAutoUpdate->setChecked(false);
    }
    pLive->setVisible(on);
}

void TfDevDia::tPIRUpdateTimer()
{
    // A busy bus skips this tick but leaves the timer running, so the view carries on by itself
    // once the bus is free.
    if (busBusy())
        return;
    const auto r = lookOnce(queryFrame(liveAddr_, sns::LiveLevel));
    if (!r.answered()) {
        // One unanswered look ends the live view; it says so once, on the status line.
        StopLive();
        app_.NoteLinkFailure(r);
        if (r.outcome == dali::DaliOutcome::NoAnswer)
            platform::ShowStatus(QStringLiteral("Устройство DALI не ответило"), platform::kStatusError, true);
        else
            showFailure(r);
        return;
    }
    drawLive(r.value);
}

// Draws one reading a from 0 to 255. Noise 20 and level 60 give a threshold of 80; a reading of
// 128 makes a bar 50 high, from 103 down to 153, and turns it red because 80 < 128. A reading
// equal to the threshold stays green.
void TfDevDia::drawLive(int a)
{
    const int n = liveNoise_;
    // Noise plus the checked level, held to the scale: past 255 it would wrap to a low line.
    const bool thresholdKnown = liveLevel_ >= 0;
    const int t = std::min(255, n + std::max(0, liveLevel_));
    // Multiplying before dividing matters in whole numbers: 128 * 100 / 255 is 50, while 128 / 255
    // * 100 would be 0.
    const int h = a * kLiveScale / 255;
    pPIRlvl->setGeometry(70, kLiveBottom - h, 40, h);
    paintFrame(pPIRlvl, thresholdKnown && t < a ? 0x0000FF : kLightGreen);
    lPIRlvl->setText(QString::number(a));
    // The line's distance from the foot uses the same scale as the bar, so the two can be compared
    // by eye: a threshold of 80 lies 31 above the foot, at 122.
    const int ty = kLiveBottom - t * kLiveScale / 255;
    pPIRThr->setGeometry(60, ty, 60, 2);
    // Centres the label 8 pixels above its line, so the text sits over the line's height instead
    // of level with it. With a height of 18 and the line at 122 the label starts at 105.
    lPIRthr->move(lPIRthr->x(), ty - 8 - lPIRthr->height() / 2);
    lPIRthr->setText(thresholdKnown ? QString::number(t) : QStringLiteral("--"));
    pPIRThr->setVisible(thresholdKnown);
    const int ny = kLiveBottom - n * kLiveScale / 255;
    pPIRNoise->setGeometry(60, ny, 60, 2);
    lPIRNoise->move(lPIRNoise->x(), ny - 8 - lPIRNoise->height() / 2);
    lPIRNoise->setText(QString::number(n));
}

}  // namespace dalicfg::ui
