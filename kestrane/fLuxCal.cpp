/*
 * Leads the user through a two-point lux calibration of one light channel: warning, maximum point,
 * minimum point, result. showEvent takes the address and group and hides the main window; bOkClick
 * sends the start frame, then bMaxClick and bMinClick send one reference level apiece. After each
 * of these a single-shot timer delays the next step, and the window grows from 250 to 502 to 754
 * pixels to uncover it. framesSent_ gathers whether the three frames went out, and tButton2Timer
 * joins it with the sensor's status bit. finish ends the run however the window is closed.
 */
#include "kestrane/fLuxCal.h"

#include "kestrane/AppState.h"
#include "kestrane/KorvisPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/WidgetHelpers.h"
#include "kestrane/fMainForm.h"
#include "dali/DaliCommands.h"
#include "platform/Colors.h"
#include "platform/Prompts.h"
#include "platform/StatusSink.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QTimer>

namespace dalicfg::ui {

namespace tc = platform::tcolor;
namespace sns = korvis::sns;

namespace {

// These are packed blue, green, red from the high byte down, the reverse of the QColor and style
// sheet values used for the same shades elsewhere here.
constexpr int kDarkBlue = 0x804000;  // RGB 00 40 80
constexpr int kGreen = 0x069978;     // RGB 78 99 06
constexpr int kHeight = 387;
constexpr int kColumn = 252;
// DALI UP and DOWN (data bytes 1 and 2).

QPixmap arrowPicture(bool up, bool lit)
{
    QPixmap pm(48, 48);
    // A new QPixmap has undefined pixels, so it is cleared before the triangle is painted.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(lit ? QColor(0xF2, 0x99, 0x13) : QColor(0x00, 0x40, 0x80));
    QPolygonF tri;
    if (up)
        tri << QPointF(24, 6) << QPointF(44, 40) << QPointF(4, 40);
    else
        tri << QPointF(4, 8) << QPointF(44, 8) << QPointF(24, 42);
    p.drawPolygon(tri);
    return pm;
}

QPixmap resultPicture(bool ok)
{
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ok ? QColor(0x78, 0x99, 0x06) : QColor(0xC6, 0x18, 0x00));
    // The disc goes first, as the white tick or cross is painted over it.
    p.drawEllipse(QRectF(2, 2, 60, 60));
    p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (ok) {
        p.drawPolyline(QPolygonF({QPointF(17, 33), QPointF(28, 44), QPointF(47, 22)}));
    } else {
        p.drawLine(QPointF(20, 20), QPointF(44, 44));
        p.drawLine(QPointF(44, 20), QPointF(20, 44));
    }
    return pm;
}

PanelButton* button(const QString& caption, QWidget* parent, const QString& name, int x, int y, int w)
{
    auto* b = new PanelButton(caption, parent, name);
    b->setGeometry(x, y, w, 30);
    return b;
}

// An empty caption keeps the present text. bOkClick uses that to grey bMin and bDone without
// renaming them.
void look(PanelButton* b, int tcolor, bool enabled, const QString& caption = {})
{
    b->setColors(tcolor, -1, tc::clGray, tcolor);
    b->setEnabled(enabled);
    if (!caption.isEmpty())
        b->setText(caption);
}

QLabel* centred(const QString& text, QWidget* parent, int x, int y, int w, int h = 20)
{
    QLabel* l = label(text, parent, QString(), x, y, w, h);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    l->setWordWrap(true);
    return l;
}

}  // namespace

// The controls are built once and the dialog can be opened again, so anything a run changes is put
// back in showEvent or bOkClick. The three columns stand side by side at steps of kColumn, and the
// window's width decides how many can be seen.
TForm7::TForm7(AppState& app, QWidget* parent) : QDialog(parent), app_(app)
{
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(QStringLiteral("Калибровка канала освещенности"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(754, kHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    auto digits = [](QLineEdit* e) {
        // Accepts up to five digits and no sign, so a typed value cannot be negative. Empty text
        // passes too, since the user needs it while editing; readLux turns it down later. The
        // upper limit is the work of limitEdit.
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), e));
        e->setAlignment(Qt::AlignCenter);
    };
    // Step 1: the maximum point.
    centred(QStringLiteral("Шаг 1 из 2:"), this, 0, 16, kColumn);
    QLabel* max = centred(QStringLiteral("MAX"), this, 0, 40, kColumn, 28);
    max->setStyleSheet(QStringLiteral("font-size:20px;font-weight:bold;color:#004080;"));
    imgUp = new QLabel(this);
    imgUp->setObjectName(QStringLiteral("imgUp"));
    imgUp->setGeometry(102, 84, 48, 48);
    imgUp->setPixmap(arrowPicture(true, false));
    imgUp->setToolTip(QStringLiteral("Увеличить яркость светильников (если возможно)"));
    imgDn = new QLabel(this);
    imgDn->setObjectName(QStringLiteral("imgDn"));
    imgDn->setGeometry(102, 144, 48, 48);
    imgDn->setPixmap(arrowPicture(false, false));
    imgDn->setToolTip(QStringLiteral("Уменьшить яркость светильников"));
    imgUpHL = new QLabel(this);
    imgUpHL->setObjectName(QStringLiteral("imgUpHL"));
    imgUpHL->setGeometry(imgUp->geometry());
    imgUpHL->setPixmap(arrowPicture(true, true));
    // The lit arrow lies exactly over the plain one and is shown just while the mouse button is
    // held.
    imgUpHL->hide();
    imgDnHL = new QLabel(this);
    imgDnHL->setObjectName(QStringLiteral("imgDnHL"));
    imgDnHL->setGeometry(imgDn->geometry());
    imgDnHL->setPixmap(arrowPicture(false, true));
    imgDnHL->hide();
    for (QLabel* l : {imgUp, imgDn}) {
        l->setCursor(Qt::PointingHandCursor);
        l->installEventFilter(this);
    }
    centred(QStringLiteral("Освещенность [0,,,1000лк]:"), this, 0, 220, kColumn);
    eLuxMax = new QLineEdit(QStringLiteral("0"), this);
    eLuxMax->setObjectName(QStringLiteral("eLuxMax"));
    eLuxMax->setGeometry(76, 246, 100, 26);
    digits(eLuxMax);
    bMax = button(QStringLiteral("Подождите..."), this, QStringLiteral("bMax"), 51, 290, 150);

    // Step 2: the minimum point.
    auto* line1 = new QFrame(this);
    line1->setGeometry(kColumn - 1, 12, 1, kHeight - 24);
    line1->setFrameShape(QFrame::VLine);
    centred(QStringLiteral("Шаг 2 из 2:"), this, kColumn, 16, kColumn);
    QLabel* min = centred(QStringLiteral("MIN"), this, kColumn, 40, kColumn, 28);
    min->setStyleSheet(QStringLiteral("font-size:20px;font-weight:bold;color:#004080;"));
    centred(QStringLiteral("Освещенность [0,,,1000лк]:"), this, kColumn, 220, kColumn);
    eLuxMin = new QLineEdit(QStringLiteral("0"), this);
    eLuxMin->setObjectName(QStringLiteral("eLuxMin"));
    eLuxMin->setGeometry(kColumn + 76, 246, 100, 26);
    digits(eLuxMin);
    bMin = button(QStringLiteral("Подождите..."), this, QStringLiteral("bMin"), kColumn + 51, 290, 150);

    // The result.
    auto* line2 = new QFrame(this);
    line2->setGeometry(2 * kColumn - 1, 12, 1, kHeight - 24);
    line2->setFrameShape(QFrame::VLine);
    centred(QStringLiteral("Результат калибровки"), this, 2 * kColumn, 16, kColumn - 4);
    imgOk = new QLabel(this);
    imgOk->setObjectName(QStringLiteral("imgOk"));
    imgOk->setGeometry(2 * kColumn + 92, 90, 64, 64);
    imgOk->setPixmap(resultPicture(true));
    imgOk->hide();
    imgFail = new QLabel(this);
    imgFail->setObjectName(QStringLiteral("imgFail"));
    imgFail->setGeometry(imgOk->geometry());
    imgFail->setPixmap(resultPicture(false));
    imgFail->hide();
    lRes = centred(QStringLiteral("Результат"), this, 2 * kColumn + 8, 170, kColumn - 20, 44);
    lRes->setObjectName(QStringLiteral("lRes"));
    bDone = button(QStringLiteral("Выход"), this, QStringLiteral("bDone"), 2 * kColumn + 49, 290, 150);

    // The warning screen covers the whole window at first.
    pScreen1 = new QFrame(this);
    pScreen1->setObjectName(QStringLiteral("pScreen1"));
    pScreen1->setGeometry(0, 0, 754, kHeight);
    // Without a filled background the step controls underneath would show through.
    pScreen1->setAutoFillBackground(true);
    QLabel* warn = centred(QStringLiteral("ВНИМАНИЕ!"), pScreen1, 0, 70, 754, 36);
    warn->setStyleSheet(QStringLiteral("font-size:24px;font-weight:bold;color:#C61800;"));
    centred(QStringLiteral("Для проведения калибровки Вам понадобится ЛЮКСМЕТР"), pScreen1, 0, 130, 754, 24);
    centred(QStringLiteral("Потребуется ввести значения освещенности"), pScreen1, 0, 160, 754, 24);
    bOk = button(QStringLiteral("OK"), pScreen1, QStringLiteral("bOk"), 237, 260, 130);
    look(bOk, kDarkBlue, true);
    bCancel = button(QStringLiteral("Отмена"), pScreen1, QStringLiteral("bCancel"), 387, 260, 130);
    look(bCancel, tc::clGray, true);

    // The three waits follow the start frame, the maximum reference and the minimum reference, in
    // that order. The first two unlock the next value's button, and the last one reads the result.
    tStart = new QTimer(this);
    tStart->setObjectName(QStringLiteral("tStart"));
    tStart->setInterval(4000);
    tButton1 = new QTimer(this);
    tButton1->setObjectName(QStringLiteral("tButton1"));
    tButton1->setInterval(2000);
    tButton2 = new QTimer(this);
    tButton2->setObjectName(QStringLiteral("tButton2"));
    tButton2->setInterval(2500);
    for (QTimer* t : {tStart, tButton1, tButton2})
        t->setSingleShot(true);

    connect(bOk, &PanelButton::clicked, this, &TForm7::bOkClick);
    connect(bCancel, &PanelButton::clicked, this, &QDialog::close);
    connect(bDone, &PanelButton::clicked, this, &QDialog::close);
    connect(bMax, &PanelButton::clicked, this, &TForm7::bMaxClick);
    connect(bMin, &PanelButton::clicked, this, &TForm7::bMinClick);
    // textChanged also fires for setText, so limitEdit sees values put in by the program as well
    // as typed ones.
    connect(eLuxMax, &QLineEdit::textChanged, this, [this] { limitEdit(eLuxMax); });
    connect(eLuxMin, &QLineEdit::textChanged, this, [this] { limitEdit(eLuxMin); });
    connect(tStart, &QTimer::timeout, this, &TForm7::tStartTimer);
    connect(tButton1, &QTimer::timeout, this, &TForm7::tButton1Timer);
    connect(tButton2, &QTimer::timeout, this, &TForm7::tButton2Timer);
}

// A fixed size also keeps the user from dragging the window wider and uncovering a step whose turn
// has not come.
void TForm7::setWidth(int w) { setFixedSize(w, kHeight); }

void TForm7::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // open_ stays set from the first show until finish, so a repeated show event cannot restart a
    // run halfway through.
    if (e->spontaneous() || open_)
        return;
    open_ = true;
    framesSent_ = false;
    // The sensor is taken now; its group was worked out when the calibration was asked for.
    LightAddr = app_.CurSensor.LightAddr;
    Group = app_.CurSensor.Group;
    // Paired with the call in finish that passes false.
    app_.SetProcessState(true, QString(), false);
    // The warning screen is 754 wide, so the window returns to full width before it is shown.
    setWidth(754);
    pScreen1->show();
    pScreen1->raise();
    // bMaxClick and bMinClick disable these fields once their values are sent; a new run needs
    // them open again.
    eLuxMax->setEnabled(true);
    eLuxMin->setEnabled(true);
    imgOk->hide();
    imgFail->hide();
    lRes->setText(QStringLiteral("Результат"));
    if (TForm1* main = app_.forms.Form1)
        main->hide();
}

// Begins the run. The start frame is a DALI command, so the low bit of its address byte is set: 2
// * LightAddr + 1, which is 11 for address 5. framesSent_ is assigned here, not combined with its
// old value, so a failed earlier run does not count against this one.
void TForm7::bOkClick()
{
    eLuxMax->setText(QStringLiteral("0"));
    eLuxMin->setText(QStringLiteral("0"));
    look(bMax, tc::clGray, false, QStringLiteral("Подождите..."));
    // At 250 pixels only the first column is in view.
    setWidth(250);
    look(bMin, tc::clSilver, false);
    look(bDone, tc::clSilver, false);
    // Starting the calibration clears the sensor's old one; a start that did not go out
    // leaves nothing the result may rely on.
    framesSent_ = app_.dali.DaliSendFrame(2 * LightAddr + 1, sns::SoundOrCalibrate, app_.dali.KorvisDaliFlags);
    tStart->start();
    pScreen1->hide();
}

void TForm7::tStartTimer()
{
    tStart->stop();
    // The maximum can be entered only from here on, 4 s after the start frame.
    look(bMax, kDarkBlue, true, QStringLiteral("Ввести значение"));
}

bool TForm7::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == imgUp || watched == imgDn) {
        QLabel* lit = watched == imgUp ? imgUpHL : imgDnHL;
        if (e->type() == QEvent::MouseButtonPress) {
            // Qt keeps sending the mouse to the label that took the press, so the release still
            // reaches the plain arrow although the lit one now covers it.
            lit->show();
            lit->raise();
        } else if (e->type() == QEvent::MouseButtonRelease) {
            lit->hide();
            // A release counts as a click only inside the arrow; sliding off before letting go
            // cancels it.
            if (static_cast<QLabel*>(watched)->rect().contains(static_cast<QMouseEvent*>(e)->position().toPoint()))
                watched == imgUp ? imgUpClick() : imgDnClick();
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TForm7::imgUpClick()
{
    // Only the sensor's own group: an unknown group would make this a broadcast.
    if (Group >= 0 && Group < 16)
        app_.dali.DaliSendFrame(dali::GroupCommandAddressByte(Group) & 0xFF, dali::Up, app_.dali.KorvisDaliFlags);
}

void TForm7::imgDnClick()
{
    // The same bound as in imgUpClick: with Group at -1 the click sends nothing.
    if (Group >= 0 && Group < 16)
        app_.dali.DaliSendFrame(dali::GroupCommandAddressByte(Group) & 0xFF, dali::Down, app_.dali.KorvisDaliFlags);
}

void TForm7::limitEdit(QLineEdit* e)
{
    bool ok = false;
    // The left side runs first and sets ok. Empty text gives 0 with ok false and is left alone, so
    // a half-typed value is not disturbed. For 12000 the message appears and the text becomes
    // 1000; that setText calls this method once more, where 1000 is within the limit and nothing
    // happens.
    if (e->text().toInt(&ok) > 1000 && ok) {
        platform::prompts().showMessage(QStringLiteral("Введите корректное значение: 0...1000"));
        e->setText(QStringLiteral("1000"));
    }
}

// Returns false after telling the user when the field holds no integer, which includes an empty
// one. The callers then return before changing anything, so the same step can be tried again.
bool TForm7::readLux(QLineEdit* e, int* lux)
{
    bool ok = false;
    *lux = e->text().trimmed().toInt(&ok);
    if (!ok)
        platform::prompts().showMessage(QStringLiteral("'%1' не является целым числом").arg(e->text()));
    return ok;
}

// The address byte has its low bit clear, which marks the data as a light level and not a command.
// The division drops the remainder: 1000 gives 250, 502 gives 125 and anything under 4 gives 0.
// With limitEdit holding the input to 1000, the byte stays below 255, which DALI reserves.
bool TForm7::sendReference(int lux)
{
    // Direct arc power to the light channel: the reference in lux / 4.
    return app_.dali.DaliSendFrame(2 * LightAddr, lux / 4, app_.dali.KorvisDaliFlags);
}

void TForm7::bMaxClick()
{
    int lux = 0;
    if (!readLux(eLuxMax, &lux))
        return;
    look(bMax, kGreen, false, QStringLiteral("Готово"));
    look(bMin, tc::clGray, false, QStringLiteral("Подождите..."));
    setWidth(502);
    // The send stands on the left so that it happens even when an earlier frame failed; the other
    // way round, && would skip it.
    framesSent_ = sendReference(lux) && framesSent_;
    // The value is already with the sensor, so the field is locked to keep showing what was sent.
    eLuxMax->setEnabled(false);
    tButton1->start();
}

void TForm7::tButton1Timer()
{
    tButton1->stop();
    // The second point opens 2 s after the maximum reference was sent.
    look(bMin, kDarkBlue, true, QStringLiteral("Ввести значение"));
}

void TForm7::bMinClick()
{
    int lux = 0;
    if (!readLux(eLuxMin, &lux))
        return;
    look(bMin, kGreen, false, QStringLiteral("Готово"));
    // The send is first here for the same reason as in bMaxClick.
    framesSent_ = sendReference(lux) && framesSent_;
    eLuxMin->setEnabled(false);
    tButton2->start();
}

// Runs 2.5 s after the minimum reference and reads the status once to settle the result. It also
// uncovers the last column and unlocks bDone.
void TForm7::tButton2Timer()
{
    tButton2->stop();
    const dali::DaliResult status =
        app_.dali.DaliQueryWithResendResult(LightAddr, sns::Status, app_.dali.KorvisDaliFlags);
    app_.NoteLinkFailure(status);
    // Success needs this run's frames out and an answer with the bit set.
    const bool ok = framesSent_ && status.answered() && (status.value & korvis::bit::SoundOrCalibrated);
    // Both pictures share one place, so exactly one of them is made visible.
    imgOk->setVisible(ok);
    imgFail->setVisible(!ok);
    lRes->setText(ok ? QStringLiteral("Калибровка прошла успешно") : QStringLiteral("Ошибка калибровки"));
    // Whether it took is not known when the answer was lost: said so, not taken as a failure.
    if (framesSent_ && status.outcome != dali::DaliOutcome::Answer && status.outcome != dali::DaliOutcome::NoAnswer)
        platform::ShowStatus(QStringLiteral("Результат калибровки не считан: ") + dali::DaliFailureText(status),
                             platform::kStatusError, true);
    setWidth(754);
    look(bDone, kDarkBlue, true, QStringLiteral("Выход"));
}

// Ends the run: stops the waits, gives back the process state, brings the main window back and has
// the sensor page read the sensor again.
void TForm7::finish()
{
    if (!open_)
        return;
    // Cleared before the rest, so a second call during the same close returns at once.
    open_ = false;
    // A wait still running would otherwise query the sensor or change the buttons after the window
    // has closed.
    for (QTimer* t : {tStart, tButton1, tButton2})
        t->stop();
    imgUpHL->hide();
    imgDnHL->hide();
    app_.SetProcessState(false, QString(), false);
    if (TForm1* main = app_.forms.Form1)
        main->show();
    if (KorvisPage* page = app_.forms.Form1 ? app_.forms.Form1->korvisPage() : nullptr)
        page->RefreshSensor();
}

void TForm7::closeEvent(QCloseEvent* e)
{
    finish();
    QDialog::closeEvent(e);
}

// Escape reaches this method through reject without a close event, so finish is needed here as
// well. Closing the window runs closeEvent first, and QDialog then comes through here; open_ makes
// that second finish do nothing.
void TForm7::done(int r)
{
    finish();
    QDialog::done(r);
}

}  // namespace dalicfg::ui
