// The luminaire tab's general parameters: the "Общие" and "Инфо" pages, reading them from a
// luminaire, what the user edits on them, and saving them back.
#include "kestrane/LedPage.h"

#include "dali/DaliCommands.h"
#include "kestrane/AppState.h"
#include "kestrane/ColourPage.h"
#include "kestrane/LedTabParts.h"
#include "kestrane/PanelButton.h"
#include "kestrane/WidgetHelpers.h"
#include "kestrane/fBrightCalc.h"
#include "kestrane/fDevDiagnostics.h"
#include "model/LedSettings.h"
#include "platform/Colors.h"
#include "platform/Prompts.h"
#include "platform/StatusSink.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

namespace dalicfg::ui {

namespace tc = platform::tcolor;
namespace d = dali;
using ledtab::paintBackground;
using ledtab::shortList;

namespace {

// The index is the upper half of the fade byte, one entry for each code from 0 to 15, so an
// entry's position is the value that gets saved. Reordering the list changes what is sent to the
// luminaire.
const char* const kFadeTimes[] = {"<0,7с", "0,7с",  "1,0с",  "1,4с",  "2,0с",  "2,8с",
                                  "4,0с",  "5,6с",  "8,0с",  "11,3с", "16,0с", "22,6с",
                                  "32,0с", "45,2с", "64,0с", "90,5с"};
// Fifteen entries for rate codes 1 to 15, so the index is the code less one: code 7 is index 6,
// "45 steps/s". readInto takes the one off and tabSettings adds it back.
const char* const kFadeRates[] = {"358 steps/s", "253 steps/s", "179 steps/s", "127 steps/s",
                                  "89 steps/s",  "63 steps/s",  "45 steps/s",  "32 steps/s",
                                  "22 steps/s",  "16 steps/s",  "11,2 steps/s", "7,9 steps/s",
                                  "5,6 steps/s", "4,0 steps/s", "2,8 steps/s"};

// An empty result means the type has no caption here; readInto then leaves the heading on the info
// page as it is.
QString typeName(int devType)
{
    switch (devType) {
    case 0: return QStringLiteral("Флуор.лампа");
    case 1: return QStringLiteral("Авар.свет.");
    case 2: return QStringLiteral("Газоразр.лампа");
    case 3: return QStringLiteral("LV-галог.лампа");
    case 4: return QStringLiteral("Диммер");
    case 5: return QStringLiteral("DC-конвертер");
    case 6: return QStringLiteral("LED-светильник");
    case 7: return QStringLiteral("Функ.переключ.");
    case 8: return QStringLiteral("Упр.цвет.темпер.");
    case 9: return QStringLiteral("Секвенсер");
    case 255: return QStringLiteral("Мультиустройство");
    default: return {};
    }
}

// 254 is the highest real level and 255 is the mask, so 254 gives "254" and 255 gives "MASK".
QString levelText(int v) { return v > 254 ? QStringLiteral("MASK") : QString::number(v); }

// Works on a copy of the widget's own palette and changes the text role only, so its other colours
// survive.
void setTextColor(QWidget* w, int tcolor)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Text, platform::fromTColor(tcolor));
    w->setPalette(p);
}

}  // namespace

// Lays the page out from top to bottom with a running y and stores each control in the member that
// the handlers, readInto, tabSettings and fieldWidgets use later.
void LedPage::buildGeneral()
{
    tsCGGeneral = new QWidget;
    tsCGGeneral->setObjectName(QStringLiteral("tsCGGeneral"));
    pcCGSettings->addTab(tsCGGeneral, QStringLiteral("Общие"));
    QWidget* g = tsCGGeneral;

    // The last two columns point at the page's members, which the loop fills as it creates each
    // slider and its number. The lower bounds of the first two rows, 0 and 1, are the ones
    // readInto returns to when the physical minimum is not known.
    const struct {
        const char* caption; const char* slider; const char* value; int lo; int hi;
        QSlider** s; QLabel** l;
    } levels[] = {
        {"Максимальный уровень:", "tbMaxLevel", "lLEDMax", 0, 254, &tbMaxLevel, &lLEDMax},
        {"Минимальный уровень:", "tbMinLevel", "lLEDMin", 1, 255, &tbMinLevel, &lLEDMin},
        {"Уровень при сбое системы:", "tbSysFailureLevel", "lLEDFail", 0, 255,
         &tbSysFailureLevel, &lLEDFail},
        {"Уровень при включении:", "tbPowerOnLevel", "lLEDPOn", 0, 255, &tbPowerOnLevel,
         &lLEDPOn},
    };
    int y = 8;
    for (const auto& l : levels) {
        label(QString::fromUtf8(l.caption), g, QString::fromLatin1(l.slider) + "Caption", 10, y,
              200);
        *l.l = label(QStringLiteral("--"), g, QString::fromLatin1(l.value), 210, y, 50);
        (*l.l)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* s = new QSlider(Qt::Horizontal, g);
        s->setObjectName(QString::fromLatin1(l.slider));
        s->setRange(l.lo, l.hi);
        s->setGeometry(10, y + 20, 250, 22);
        hint(s, QString());
        gate(s);
        *l.s = s;
        y += 52;
    }
    SetHint(tbMaxLevel, QStringLiteral("Максимальный уровень яркости светильника"));
    SetHint(tbMinLevel, QStringLiteral("Минимальный уровень яркости светильника"));
    SetHint(tbSysFailureLevel, QStringLiteral("Уровень яркости при сбое системы"));
    SetHint(tbPowerOnLevel, QStringLiteral("Уровень яркости при подаче питания"));
    lCGPhMin = label(QStringLiteral("Ph.min: "), g, QStringLiteral("lCGPhMin"), 10, y, 84);

    y += 26;
    label(QStringLiteral("Время затухания:"), g, QStringLiteral("lLEDFadeTime"), 10, y + 3, 135);
    cbLEDFadeTime = new QComboBox(g);
    cbLEDFadeTime->setObjectName(QStringLiteral("cbLEDFadeTime"));
    cbLEDFadeTime->setGeometry(145, y, 115, 24);
    for (const char* t : kFadeTimes)
        cbLEDFadeTime->addItem(QString::fromUtf8(t));
    // Shown while the index is -1, which is what readInto sets after a failed read of the fade
    // byte.
    cbLEDFadeTime->setPlaceholderText(QStringLiteral("--"));  // not known
    hint(cbLEDFadeTime, QStringLiteral("Время перехода на новый уровень яркости"));
    gate(cbLEDFadeTime);
    y += 30;
    label(QStringLiteral("Скорость затухания:"), g, QStringLiteral("lLEDFadeRate"), 10, y + 3, 135);
    cbLEDFadeRate = new QComboBox(g);
    cbLEDFadeRate->setObjectName(QStringLiteral("cbLEDFadeRate"));
    cbLEDFadeRate->setGeometry(145, y, 115, 24);
    for (const char* t : kFadeRates)
        cbLEDFadeRate->addItem(QString::fromUtf8(t));
    cbLEDFadeRate->setPlaceholderText(QStringLiteral("--"));
    hint(cbLEDFadeRate, QStringLiteral("Скорость изменения яркости командами UP и DOWN"));
    gate(cbLEDFadeRate);
    y += 36;
    label(QStringLiteral("Текущая яркость:"), g, QStringLiteral("lCurBrCaption"), 10, y, 150);
    lCurBr = label(QStringLiteral("--"), g, QStringLiteral("lCurBr"), 210, y, 50);
    lCurBr->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pbCurBr = new QProgressBar(g);
    pbCurBr->setObjectName(QStringLiteral("pbCurBr"));
    pbCurBr->setGeometry(10, y + 20, 250, 16);
    pbCurBr->setRange(0, 254);
    pbCurBr->setValue(0);
    pbCurBr->setTextVisible(false);
    pbCurBr->setCursor(Qt::PointingHandCursor);
    // A progress bar has no click signal, so the page watches its events itself.
    pbCurBr->installEventFilter(this);
    hint(pbCurBr, QStringLiteral("Яркость на момент обновления. Нажмите, чтобы обновить"));
    gate(pbCurBr);

    auto* groups = new QGroupBox(QStringLiteral("Группы"), g);
    groups->setObjectName(QStringLiteral("gbCGGroups"));
    groups->setGeometry(272, 4, 262, 150);
    for (int i = 0; i < 16; ++i) {
        cbG[i] = new QCheckBox(QStringLiteral("Группа %1").arg(i), groups);
        cbG[i]->setObjectName(QStringLiteral("cbG%1").arg(i));
        // Six boxes to a column: group 13 lands in column 2, row 1, at x = 180 and y = 43.
        cbG[i]->setGeometry(8 + (i / 6) * 86, 22 + (i % 6) * 21, 86, 20);
        gate(cbG[i]);
        // A box not known (partly ticked) becomes a plain one at the user's first click.
        connect(cbG[i], &QCheckBox::stateChanged, this, [this, i] {
            // readInto sets these boxes under loading_; returning here leaves edited_ alone and
            // keeps the three-state mode that goes with an unread group.
            if (loading_)
                return;
            markEdited(Group0 + i);
            cbG[i]->setTristate(false);
        });
    }

    auto* scenes = new QGroupBox(QStringLiteral("Сцены"), g);
    scenes->setObjectName(QStringLiteral("gbCGScenes"));
    scenes->setGeometry(272, 158, 262, 252);
    // Allows digits of any number, or none, so that a field can be empty while the user types. The
    // upper bound is checked in eSceneChange and emptiness in tabSettings. All sixteen fields
    // share this one validator, which the page owns.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    for (int n = 0; n < 16; ++n) {
        // Two columns of eight: scene 11 stands at x = 136 and y = 106.
        const int x = 8 + (n / 8) * 128;
        const int yy = 22 + (n % 8) * 28;
        label(QStringLiteral("Сцена %1").arg(n), scenes, QStringLiteral("lScene%1").arg(n), x,
              yy + 2, 70);
        eScene[n] = new QLineEdit(scenes);
        eScene[n]->setObjectName(QStringLiteral("eScene%1").arg(n));
        eScene[n]->setGeometry(x + 70, yy, 46, 24);
        eScene[n]->setValidator(digits);
        eScene[n]->setPlaceholderText(QStringLiteral("--"));  // not known
        eScene[n]->installEventFilter(this);
        gate(eScene[n]);
        // textChanged also fires when the program sets the text, so eSceneChange runs during
        // readInto and again when it corrects a value itself.
        connect(eScene[n], &QLineEdit::textChanged, this, [this, n] { eSceneChange(n); });
    }

    // Connected only now that the ranges and list items are in place. setRange lifts the minimum
    // slider from 0 to 1, for example, and would otherwise already call its handler.
    connect(tbMinLevel, &QSlider::valueChanged, this, [this] { tbMinLevelChange(); });
    connect(tbMaxLevel, &QSlider::valueChanged, this, [this] { tbMaxLevelChange(); });
    connect(tbSysFailureLevel, &QSlider::valueChanged, this, [this] { tbSysFailureLevelChange(); });
    connect(tbPowerOnLevel, &QSlider::valueChanged, this, [this] { tbPowerOnLevelChange(); });
    connect(cbLEDFadeTime, &QComboBox::currentIndexChanged, this, [this] { markEdited(FadeTime); });
    connect(cbLEDFadeRate, &QComboBox::currentIndexChanged, this, [this] { markEdited(FadeRate); });
}

// Builds labels only, so nothing on this page can be edited or saved. readInto fills them in, and
// shows the tab for a luminaire but not for the editor's data.
void LedPage::buildInfo()
{
    tsCGInfo = new QWidget;
    tsCGInfo->setObjectName(QStringLiteral("tsCGInfo"));
    pcCGSettings->addTab(tsCGInfo, QStringLiteral("Инфо"));
    QWidget* p = tsCGInfo;
    lCG_dev_type1 = label(QString(), p, QStringLiteral("lCG_dev_type1"), 12, 10, 500, 24);
    QFont big = lCG_dev_type1->font();
    big.setPointSize(12);
    big.setBold(true);
    lCG_dev_type1->setFont(big);

    auto* about = new QGroupBox(QStringLiteral("ОБ УСТРОЙСТВЕ"), p);
    about->setObjectName(QStringLiteral("gbCGAbout"));
    about->setGeometry(8, 44, 526, 56);
    label(QStringLiteral("Версия ПО:"), about, QStringLiteral("lCG_FWverCaption"), 10, 26, 120);
    lCG_FWver = label(QStringLiteral("--"), about, QStringLiteral("lCG_FWver"), 140, 26, 370);

    auto* status = new QGroupBox(QStringLiteral("СТАТУС УСТРОЙСТВА"), p);
    status->setObjectName(QStringLiteral("gbCGStatus"));
    status->setGeometry(8, 108, 526, 210);
    // The rows follow the bits of the status byte, from bit 0 at the top to bit 7 at the bottom.
    // The table of wordings in readInto keeps the same order.
    const struct { const char* caption; const char* name; QLabel** target; } rows[] = {
        {"Статус устройства (Status of control gear):", "lCGStat_stat", &lCGStat_stat},
        {"Сбой лампы (Lamp failure):", "lCGStat_lamp_fail", &lCGStat_lamp_fail},
        {"Лампа включена (Lamp arc power on):", "lCGStat_lamp_dap_on", &lCGStat_lamp_dap_on},
        {"Ошибка границ (Limit error):", "lCGStat_limit_err", &lCGStat_limit_err},
        {"Идет процесс затухания (Fade running):", "lCGStat_fade_run", &lCGStat_fade_run},
        {"Устройство в состоянии сброса (Reset state):", "lCGStat_reset", &lCGStat_reset},
        {"Отсутствует короткий адрес (Missing short address):", "lCGStat_short_addr",
         &lCGStat_short_addr},
        {"Сбой питания (Power failure):", "lCGStat_power_fail", &lCGStat_power_fail},
    };
    int y = 26;
    for (const auto& r : rows) {
        label(QString::fromUtf8(r.caption), status, QString::fromLatin1(r.name) + "Caption", 10,
              y, 400);
        *r.target = label(QStringLiteral("--"), status, QString::fromLatin1(r.name), 420, y, 96);
        y += 22;
    }
}

// --- the values shown and the user's edits -----------------------------------------------------

void LedPage::setLevelLabel(QLabel* l, int v) { l->setText(levelText(v)); }

// loading_ is what tells a user's change from readInto filling in the controls. Once set, the flag
// lets writableFields accept a field that got no answer when it was read.
void LedPage::markEdited(int field)
{
    if (!loading_)
        edited_[std::size_t(field)] = true;
}

// Refreshes the current level alone and leaves the rest of the tab and its edits untouched. It
// does nothing unless a row is selected, a luminaire has been read, the link state lies between
// kTcp and kUsb, and the bus is not busy.
void LedPage::pbCurBrMouseUp()
{
    // The level belongs to the luminaire the tab shows.
    const int addr = readAddr_;
    const int state = app_.link.LinkState;
    if (selectedRow() < 0 || addr < 0 || state < link::kTcp || state > link::kUsb ||
        app_.dali.MainDaliFlags.busy)
        return;
    // Looked at retry-count times, 10 ms apart, as the gateway may still be collecting it.
    const auto r = app_.dali.DaliAsk(addr, d::QueryActualLevel,
                                     d::Listen::poll(app_.link.timings().retryCount, 10),
                                     app_.dali.MainDaliFlags);
    if (!r.answered()) {
        // Nothing changes: an unread level is not 0. A silent luminaire is no news; a failure
        // on the way is said.
        if (r.outcome != d::DaliOutcome::NoAnswer)
            platform::ShowStatus(QStringLiteral("Текущий уровень не считан: ") + d::DaliFailureText(r),
                                 platform::kStatusError, true);
        return;
    }
    lCurBr->setText(QString::number(r.value));
    // The bar ignores a value outside its range of 0 to 254, so without the cap a reading of 255
    // would leave the previous level drawn beside the new number.
    pbCurBr->setValue(std::min(r.value, 254));
}

// --- sliders, scenes and the calculator offer --------------------------------------------------

void LedPage::tbMinLevelChange()
{
    // readInto moves this slider itself and writes the label from the byte it read. Such a move
    // must neither count as an edit nor bring up the calculator offer.
    if (loading_)
        return;
    if (tbMinLevel->value() > tbMaxLevel->value())
        tbMinLevel->setValue(255);
    setLevelLabel(lLEDMin, tbMinLevel->value());
    markEdited(MinLevel);
    ShowBrCalcOffer(true);
}

void LedPage::tbMaxLevelChange()
{
    if (loading_)
        return;
    // Pulls the maximum back up to the minimum: with a minimum of 100, dragging this slider to 80
    // sets it to 100. setValue re-enters this handler, which finds 100 acceptable, so the nesting
    // ends there.
    if (tbMaxLevel->value() < tbMinLevel->value())
        tbMaxLevel->setValue(tbMinLevel->value());
    setLevelLabel(lLEDMax, tbMaxLevel->value());
    markEdited(MaxLevel);
    ShowBrCalcOffer(true);
}

void LedPage::tbSysFailureLevelChange()
{
    if (loading_)
        return;
    // This level is not tied to the minimum or maximum: each position from 0 to 255 is accepted,
    // and 255 shows as MASK.
    setLevelLabel(lLEDFail, tbSysFailureLevel->value());
    markEdited(SysFailureLevel);
    ShowBrCalcOffer(true);
}

void LedPage::tbPowerOnLevelChange()
{
    if (loading_)
        return;
    setLevelLabel(lLEDPOn, tbPowerOnLevel->value());
    markEdited(PowerOnLevel);
    ShowBrCalcOffer(true);
}

// Runs on each change of the text, so a wrong number is caught while it is typed: 25 passes, a
// further 6 makes 256, the message appears and the field becomes 254. An emptied field is let
// through here but counts as edited, so tabSettings refuses the save until it holds a number.
void LedPage::eSceneChange(int n)
{
    QLineEdit* e = eScene[n];
    markEdited(Scene0 + n);
    if (e->text().isEmpty())
        return;
    bool ok = false;
    const int v = e->text().toInt(&ok);
    if (ok && v < 256) {
        setTextColor(e, v == 255 ? tc::clSilver : tc::clBlack);
        return;
    }
    // Too large, or too many digits to be a number at all.
    platform::prompts().messageBox(QStringLiteral("Введите значение яркости от 0 до 254. 255 - Маска"),
                                   QStringLiteral("Недопустимое значение"),
                                   platform::Icon::Information, platform::Buttons::Ok);
    // setText re-enters this method with 254, which passes the check, so no second message
    // appears.
    e->setText(QStringLiteral("254"));
    setTextColor(e, tc::clBlack);
}

void LedPage::eSceneClick(int) { ShowBrCalcOffer(false); }

void LedPage::ShowBrCalcOffer(bool fromSlider)
{
    if (!app_.settings.offerCalc)
        return;
    Q_UNUSED(fromSlider);  // one place for both: it covers nothing either way
    bBrCalcShow->show();
    bBrCalcShow->raise();
    // Starting a running timer begins its second again, so during a drag the button stays up and
    // goes one second after the last change.
    tBrCalc->start(1000);
}

void LedPage::tBrCalcTimer()
{
    // A repeating timer would go on firing; stopping it leaves it idle until the next offer.
    tBrCalc->stop();
    bBrCalcShow->hide();
}

void LedPage::bBrCalcShowClick()
{
    if (auto* calc = app_.forms.Form15) {
        calc->show();
        calc->raise();
    }
}

// --- reading ---------------------------------------------------------------------------------

void LedPage::ReadLEDSettings()
{
    // The pending address and type become readAddr_ and readType_ only when readInto has filled
    // the tab, so a call without an address leaves the record of the last read as it was.
    const int addr = pendingAddr_;
    const int devType = pendingType_;
    if (addr < 0) {
        hideOverlay();
        app_.SetProcessState(false, QStringLiteral("Обновление информации"), false);
        return;
    }
    // No silent flag is passed, so the fields are filled even if the luminaire answers nothing.
    // Otherwise another luminaire's values could stay on the tab under the new selection.
    const ledtab::ReadGaps gaps = readInto(addr, devType);
    if (!gaps.empty())
        platform::ShowStatus(gaps.text(addr), platform::kStatusError, true);
    // An open diagnostics window follows the luminaire just read.
    if (TfDevDia* dia = app_.forms.fDevDia; dia && dia->WindowOpen)
        dia->Diagnose(addr);
}

// Works in three stages: it asks for everything into local values, fills the controls under
// loading_, then records what was read and for whom. No editable field changes before the second
// stage, which lets a caller that passes silent get out with the user's values intact. The gaps
// returned are for the caller to report.
ledtab::ReadGaps LedPage::readInto(int addr, int devType, bool* silent)
{
    const bool editor = app_.link.LinkState == link::kEditor;
    pcCGSettings->setCurrentIndex(0);
    pcCGSettings->setTabVisible(pcCGSettings->indexOf(tsCGInfo), false);
    // The editor's backup holds no device-type features and no status.
    showTypePageOf(devType, !editor);
    if (const QString name = typeName(devType); !name.isEmpty())
        lCG_dev_type1->setText(name);
    if (!editor)
        pcCGSettings->setTabVisible(pcCGSettings->indexOf(tsCGInfo), true);

    app_.SetProcessState(true, QStringLiteral("Обновление информации"), false);
    pbLEDUpdate->setValue(0);
    auto& flags = app_.dali.MainDaliFlags;
    ledtab::ReadGaps gaps;
    // Nine steps before the scenes and sixteen for them, 5 each, would come to 125, hence the cap.
    // The bar is full before the last scenes are read.
    auto advance = [this](int by) { pbLEDUpdate->setValue(std::min(100, pbLEDUpdate->value() + by)); };
    const int linkState = app_.link.LinkState;
    bool anyAnswer = false;
    // One value: the gear's answer; its silence, taken as the byte 255 as it always was; or not
    // known, when the exchange failed on the way (bus fault, lost on the link, link gone): that
    // one is shown as unknown, never as a value. A read whose link went away meanwhile (a save
    // reads back after its link was lost) knows nothing either.
    struct Value {
        // Only an answer replaces the 255. A silent maximum level is therefore shown as MASK later
        // on, while one whose exchange failed is shown as "--".
        int byte = 255;
        bool silent = false;
        bool unknown = false;
        bool known() const { return !silent && !unknown; }
    };
    auto ask = [&](int cmd, const QString& what) {
        dali::DaliResult r = app_.dali.DaliQueryWithResendResult(addr, cmd, flags);
        // Even an answered reply is discarded when the link state is no longer the one this read
        // began with, so that a value from another link is not taken for this luminaire's.
        if (app_.link.LinkState != linkState)
            r = dali::DaliResult::notSent(dali::NotSentWhy::NoLink);
        Value v;
        v.unknown = gaps.note(what, r);
        v.silent = !r.answered() && !v.unknown;
        if (r.answered()) {
            v.byte = r.value & 0xFF;
            anyAnswer = true;
        }
        return v;
    };
    const Value fade = ask(d::QueryFadeTimeFadeRate, QStringLiteral("время и скорость затухания"));
    advance(5);
    const Value maxLevel = ask(d::QueryMaxLevel, QStringLiteral("макс. уровень"));
    advance(5);
    const Value minLevel = ask(d::QueryMinLevel, QStringLiteral("мин. уровень"));
    advance(5);
    const Value failLevel = ask(d::QuerySystemFailureLevel, QStringLiteral("уровень при сбое"));
    advance(5);
    const Value powerOn = ask(d::QueryPowerOnLevel, QStringLiteral("уровень при включении"));
    advance(5);
    const Value phMin = ask(d::QueryPhysicalMinimumLevel, QStringLiteral("физ. минимум"));
    advance(5);
    const Value groupsLow = ask(d::QueryGroups0To7, QStringLiteral("группы 0-7"));
    const Value groupsHigh = ask(d::QueryGroups8To15, QStringLiteral("группы 8-15"));
    advance(5);
    const Value status = ask(d::QueryStatus, QStringLiteral("статус"));
    advance(5);
    const Value actual = ask(d::QueryActualLevel, QStringLiteral("текущая яркость"));
    advance(5);
    Value scenes[16];
    for (int n = 0; n < 16; ++n) {
        scenes[n] = ask(d::QuerySceneLevel0 + n, QStringLiteral("сцена %1").arg(n));
        advance(5);
    }
    // Two marks for each field. noAnswer covers both silence and failure and keeps an untouched
    // field out of a save; unknown covers failure alone and decides which fields turn pink. One
    // reply can stand for several fields: the fade byte for two, each group byte for eight.
    std::array<bool, FieldCount> unknown{};
    std::array<bool, FieldCount> noAnswer{};
    auto mark = [&](int field, const Value& v) {
        unknown[std::size_t(field)] = v.unknown;
        noAnswer[std::size_t(field)] = !v.known();
    };
    mark(FadeTime, fade);
    mark(FadeRate, fade);
    mark(MaxLevel, maxLevel);
    mark(MinLevel, minLevel);
    mark(SysFailureLevel, failLevel);
    mark(PowerOnLevel, powerOn);
    for (int g = 0; g < 16; ++g)
        mark(Group0 + g, g < 8 ? groupsLow : groupsHigh);
    for (int n = 0; n < 16; ++n)
        mark(Scene0 + n, scenes[n]);
    // Not one answer (a save read back after the gear or the bus went away): the caller keeps
    // what the tab shows rather than filling every field with MASK or unknowns.
    if (silent) {
        *silent = !anyAnswer;
        if (*silent) {
            pbLEDUpdate->setValue(100);
            hideOverlay();
            app_.SetProcessState(false, QStringLiteral("Обновление информации"), false);
            return gaps;
        }
    }

    // The upper four bits are the time and the lower four the rate: 0x47 gives time index 4,
    // "2,0с", and rate code 7, index 6, "45 steps/s". Rate code 0 has no entry of its own and is
    // shown as the first one.
    const int fadeTime = fade.byte >> 4;
    const int fadeRateIndex = (fade.byte & 15) == 0 ? 0 : (fade.byte & 15) - 1;

    // The maker's prefix only on the gear's own word: an unread product code is another maker's.
    const dali::DaliResult product = app_.dali.DaliReadProductCode(addr);
    const bool maker = editor || (product.answered() && product.value == dali::kProductLedDriver);
    const QString fw = app_.dali.ReadFirmwareVersion(addr);
    lCG_FWver->setText(maker ? QStringLiteral("Veltrix TARO4 v") + fw : fw);

    // Bit b of the status byte picks the wording for row b. With 0x06, bits 1 and 2 are set: the
    // lamp failure row reads "Ошибка", the lamp power row "Вкл.", and the other rows take their
    // second text.
    const struct { QLabel* l; const char* on; const char* off; } bits[] = {
        {lCGStat_stat, "Ошибка", "Ok"},     {lCGStat_lamp_fail, "Ошибка", "Ok"},
        {lCGStat_lamp_dap_on, "Вкл.", "Выкл."}, {lCGStat_limit_err, "Ошибка", "Ok"},
        {lCGStat_fade_run, "Да", "Нет"},     {lCGStat_reset, "Да", "Нет"},
        {lCGStat_short_addr, "Да", "Нет"},   {lCGStat_power_fail, "Да", "Нет"},
    };
    for (int b = 0; b < 8; ++b)
        bits[b].l->setText(status.unknown ? QStringLiteral("--")
                                          : QString::fromUtf8((status.byte >> b) & 1 ? bits[b].on : bits[b].off));
    pbLEDUpdate->setValue(100);

    // Setting the controls sends the same signals as a user's hand. Until loading_ is cleared, the
    // handlers record no edits and offer no calculator.
    loading_ = true;
    // Without an answer the physical minimum is unknown; the sliders keep their designed bounds
    // rather than being narrowed to 255.
    lCGPhMin->setText(QStringLiteral("Ph.min: ") +
                      (!phMin.known() ? QStringLiteral("--") : QString::number(phMin.byte)));
    // The bounds are moved before the values because a slider clips setValue to its range: a bound
    // of 170 left by the previous luminaire would turn a minimum level of 100 into 170.
    tbMinLevel->setMinimum(!phMin.known() ? 1 : phMin.byte);
    // Qt raises a slider's maximum when its new minimum lies above it. The cap keeps the top of
    // this slider at 254 even if the physical minimum reads 255.
    tbMaxLevel->setMinimum(!phMin.known() ? 0 : std::min(phMin.byte, 254));
    const struct { QSlider* s; QLabel* l; const Value& v; } levels[] = {
        {tbMinLevel, lLEDMin, minLevel}, {tbMaxLevel, lLEDMax, maxLevel},
        {tbPowerOnLevel, lLEDPOn, powerOn}, {tbSysFailureLevel, lLEDFail, failLevel}};
    for (const auto& l : levels) {
        // An unknown level leaves the slider at its bottom, where no other luminaire's value
        // stays behind; the label says it is not known.
        l.s->setValue(l.v.unknown ? l.s->minimum() : l.v.byte);
        // The label follows the byte and not the slider: a silent maximum level of 255 stops the
        // slider at 254 while the label reads MASK. The handlers are held off by loading_, so the
        // label has to be set here.
        if (l.v.unknown)
            l.l->setText(QStringLiteral("--"));
        else
            setLevelLabel(l.l, l.v.byte);
    }
    if (actual.unknown) {
        lCurBr->setText(QStringLiteral("--"));
        // Empties the bar, so that an earlier level is not left standing beside the "--".
        pbCurBr->reset();
    } else {
        lCurBr->setText(QString::number(actual.byte));
        pbCurBr->setValue(std::min(actual.byte, 254));
    }
    // Index -1 brings up the placeholder, and writableFields later keeps a list in that state out
    // of the save.
    cbLEDFadeTime->setCurrentIndex(fade.unknown ? -1 : fadeTime);
    cbLEDFadeRate->setCurrentIndex(fade.unknown ? -1 : fadeRateIndex);
    for (int g = 0; g < 8; ++g) {
        // Box g takes bit g of the low byte and box g + 8 the same bit of the high byte: 0x20 in
        // the high byte ticks group 13.
        for (const auto& [box, v] : {std::pair{cbG[g], groupsLow}, std::pair{cbG[g + 8], groupsHigh}}) {
            if (v.unknown) {
                box->setCheckState(Qt::PartiallyChecked);
                continue;
            }
            // An earlier unread value may have left the box in three-state mode, because
            // setCheckState turns that on for a partial tick. Left on, the user could click a
            // known group back to partly ticked.
            box->setTristate(false);
            box->setChecked((v.byte >> g) & 1);
        }
    }
    for (int n = 0; n < 16; ++n) {
        // An unread scene stays blank and shows its placeholder; a silent one shows 255 in silver,
        // just as a masked scene does.
        eScene[n]->setText(scenes[n].unknown ? QString() : QString::number(scenes[n].byte));
        setTextColor(eScene[n], !scenes[n].unknown && scenes[n].byte == 255 ? tc::clSilver : tc::clBlack);
    }
    // Cleared only after the last control is set. unknown_ and edited_ are then renewed ahead of
    // the repaint, because paintUnknownFields decides from these two.
    loading_ = false;
    unanswered_ = noAnswer;
    unknown_ = unknown;
    edited_.fill(false);
    // Fresh values: nothing on the tab is an unsaved edit any more; what is not known shows so.
    tResetColorLEDSettingsTimer();
    // These record whose values the tab now holds. SaveLEDSettings writes to readAddr_, not to
    // whichever row is selected at that moment, so they change only together with the fields. The
    // change mark is taken after the last query.
    readAddr_ = addr;
    readType_ = devType;
    readChanges_ = app_.dali.DeviceChanges();
    readRows_.clear();
    for (int i = 0; i < lbLEDList->count(); ++i)
        readRows_ << lbLEDList->item(i)->text();

    tBrCalc->stop();
    bBrCalcShow->hide();
    hideOverlay();
    app_.SetProcessState(false, QStringLiteral("Обновление информации"), false);
    return gaps;
}

// Uses the same pink as an unsaved edit. painted_ keeps a widget only once, since a field can be
// painted again while it is still coloured.
void LedPage::showUnknown(int field)
{
    for (QWidget* w : fieldWidgets(field)) {
        paintBackground(w, tc::EditedPink);
        if (!painted_.contains(w))
            painted_ << w;
    }
}

// Goes by unknown_, so only failed exchanges are coloured; a field for which the luminaire kept
// silent is not.
void LedPage::paintUnknownFields()
{
    // A value the user has since given is the user's, no longer unknown.
    for (int f = 0; f < FieldCount; ++f)
        if (unknown_[std::size_t(f)] && !edited_[std::size_t(f)])
            showUnknown(f);
}

// --- saving ----------------------------------------------------------------------------------

void LedPage::SaveLEDSettings()
{
    // Values read before other bus work changed the luminaire must not be written back over it.
    if (readAddr_ >= 0 && !readIsCurrent()) {
        hideOverlay();
        forgetIfChanged();
        return;
    }
    // The target is the luminaire the tab was read from. From here on the input is checked, the
    // mask of fields to write is built, levels without a known colour are held back and the rest
    // is written; then either the user's values are kept or the luminaire is read again.
    const int addr = readAddr_;
    if (addr < 0) {
        platform::prompts().showMessage(
            QStringLiteral("Светильник не выбран. \n\rВыберите активный светильник"));
        hideOverlay();
        hideSettings();
        return;
    }
    // Every field is checked before the first frame goes out.
    model::LEDSettings values;
    if (!tabSettings(values)) {
        hideOverlay();
        return;
    }

    app_.SetProcessState(true, QStringLiteral("Сохранение параметров"), false);
    // A value that got no answer when read and was not touched since holds no information about
    // the gear; writing it back would invent settings (groups, levels) the gear never had.
    model::LEDFieldMask write = writableFields();
    // Taken before the mask is narrowed for colours and before readInto replaces unanswered_, so
    // the final note names only the fields that had not been read.
    const QStringList skipped = fieldNames(write);
    model::LEDFieldMask written{};
    // Colour gear keeps a colour with each stored level: the levels go out with the colours the
    // colour page holds (read from the gear when the page was not opened), so a save does not
    // wipe them. A level whose colour got no answer is held back: its plain store would.
    std::optional<model::LEDColours> colours;
    if (readType_ == 8 && app_.link.LinkState != link::kEditor && tsCGColour)
        colours = tsCGColour->storedColours(addr);
    model::LEDFieldMask heldBack{};
    if (colours) {
        const model::LEDFieldMask known = model::FieldsWithKnownColour(*colours);
        // heldBack must be worked out before write is narrowed; the other way round it would come
        // out empty.
        for (std::size_t f = 0; f < write.size(); ++f) {
            heldBack[f] = write[f] && !known[f];
            write[f] = write[f] && known[f];
        }
    }
    // The return value speaks for the bus as a whole, while written tells field by field what went
    // out. Both are needed to judge the save below.
    const bool healthy = model::WriteLEDSettings(
        app_.dali, app_.dali.MainDaliFlags, addr, values, write,
        [this] { pbLEDUpdate->setValue(std::min(100, pbLEDUpdate->value() + 3)); }, &written,
        colours ? &*colours : nullptr);
    pbLEDUpdate->setValue(100);
    app_.SetProcessState(false, QStringLiteral("Сохранение параметров"), false);

    // A save also counts as interrupted when the bus is healthy but a requested field did not go
    // out. Levels held back for their colour have already left write and do not count here.
    bool interrupted = !healthy;
    for (std::size_t f = 0; f < write.size(); ++f)
        interrupted = interrupted || (write[f] && !written[f]);
    // Puts the held-back levels in again, so that keepAfterInterruptedSave sees them as wanted but
    // not written and marks them as edited.
    model::LEDFieldMask attempted = write;
    for (std::size_t f = 0; f < write.size(); ++f)
        attempted[f] = write[f] || heldBack[f];
    if (interrupted) {
        keepAfterInterruptedSave(attempted, written,
                                 !healthy ? QStringLiteral("шина DALI неактивна или закорочена")
                                          : QStringLiteral("команды не отправлены"));
        return;
    }

    if (std::find(heldBack.begin(), heldBack.end(), true) != heldBack.end()) {
        // The rest went out; the held-back levels keep the user's values for a save after a
        // fresh read, rather than being read back over.
        model::LEDFieldMask notHeld{};
        // fieldNames lists the fields whose flag is false, hence the inverted copy.
        for (std::size_t f = 0; f < heldBack.size(); ++f)
            notHeld[f] = !heldBack[f];
        const bool all = std::count(heldBack.begin(), heldBack.end(), true) == 2 + 16;  // every level
        // The reason can stay empty because a message, when given, is shown in its place.
        keepAfterInterruptedSave(attempted, written, QString(),
                                 QStringLiteral("Не записано (цвет уровня не считан): ") +
                                     (all ? QStringLiteral("все уровни и сцены") : shortList(fieldNames(notHeld))));
        return;
    }

    // Show what the gear holds now, not what was sent: the gear may have limited a value.
    bool silent = false;
    // With the flag passed, a read that brings no answer leaves the user's values on the tab; any
    // answer lets the fresh reading replace them and clear edited_.
    const ledtab::ReadGaps gaps = readInto(addr, readType_, &silent);
    if (silent) {
        // Written, but nothing could be read back: the user's values stay, unconfirmed.
        const QString why = gaps.anyUnknown() && gaps.silent.isEmpty() && !gaps.onlyReason().isEmpty()
                                ? QStringLiteral("записанное не считано (%1)").arg(gaps.onlyReason())
                                : QStringLiteral("светильник не отвечает");
        // Each field in write has gone out by this point, so the status names them as written and
        // nothing as missed, and this call turns no field pink.
        keepAfterInterruptedSave(write, written, why);
        return;
    }
    QStringList notes;
    if (!skipped.isEmpty())
        notes << QStringLiteral("Не записано (не прочитано): ") + shortList(skipped);
    if (!gaps.empty())
        notes << gaps.text(addr);
    if (!notes.isEmpty())
        platform::ShowStatus(notes.join(QStringLiteral(". ")), platform::kStatusError, true);
}

// Gives the widgets to colour for a field: a level has its slider and the number beside it, the
// others a single control. A number outside the known fields gives an empty list, so the painting
// loops do nothing.
QList<QWidget*> LedPage::fieldWidgets(int field) const
{
    switch (field) {
    case FadeTime: return {cbLEDFadeTime};
    case FadeRate: return {cbLEDFadeRate};
    case MaxLevel: return {tbMaxLevel, lLEDMax};
    case MinLevel: return {tbMinLevel, lLEDMin};
    case SysFailureLevel: return {tbSysFailureLevel, lLEDFail};
    case PowerOnLevel: return {tbPowerOnLevel, lLEDPOn};
    default: break;
    }
    if (field >= Group0 && field < Group0 + 16)
        return {cbG[field - Group0]};
    if (field >= Scene0 && field < Scene0 + 16)
        return {eScene[field - Scene0]};
    return {};
}


// If write holds FadeTime and MaxLevel and only FadeTime was written, the status names "время
// затухания" as written and "макс. уровень" as not, and MaxLevel is marked as edited and painted
// pink.
void LedPage::keepAfterInterruptedSave(const model::LEDFieldMask& write,
                                       const model::LEDFieldMask& written, const QString& why,
                                       const QString& message)
{
    // The tab keeps the user's values: what was not written stays marked as edited (pink) and is
    // written by the next save; nothing is read back over it.
    model::LEDFieldMask notWritten{};  // false where a field to write did not go out
    model::LEDFieldMask done{};        // false where a field was written
    // Both masks start full because fieldNames picks out the false entries; clearing a flag is
    // what puts a field on its list.
    notWritten.fill(true);
    done.fill(true);
    // Stopped first, so that a pending colour reset does not remove the pink painted below.
    tResetColorLEDSettings->stop();
    for (std::size_t f = 0; f < write.size(); ++f) {
        if (!write[f])
            continue;
        if (written[f]) {
            done[f] = false;
            continue;
        }
        notWritten[f] = false;
        edited_[f] = true;
        for (QWidget* w : fieldWidgets(int(f))) {
            paintBackground(w, tc::EditedPink);
            if (!painted_.contains(w))
                painted_ << w;
        }
    }
    // Taken again after this save's own frames, so that the mark matches the values as the tab
    // keeps them now.
    readChanges_ = app_.dali.DeviceChanges();
    hideOverlay();
    if (!message.isEmpty()) {
        platform::ShowStatus(message, platform::kStatusError, true);
        return;
    }
    const QStringList ok = fieldNames(done);
    const QStringList missed = fieldNames(notWritten);
    platform::ShowStatus(QStringLiteral("Запись прервана: %1. Записано: %2. Не записано: %3")
                             .arg(why, ok.isEmpty() ? QStringLiteral("ничего") : shortList(ok),
                                  missed.isEmpty() ? QStringLiteral("ничего") : shortList(missed)),
                         platform::kStatusError, true);
}

// --- the tab as a settings record ---------------------------------------------------------------

model::LEDFieldMask LedPage::writableFields() const
{
    // A field that got an answer is writable even when untouched; one without an answer becomes
    // writable only through an edit. A silent scene showing 255 thus stays out of the save until
    // someone changes it.
    model::LEDFieldMask m;
    for (std::size_t f = 0; f < m.size(); ++f)
        m[f] = !(unanswered_[f] && !edited_[f]);
    // tabSettings turns index -1 into a real code, so a list with nothing chosen has to be shut
    // out here.
    if (cbLEDFadeTime->currentIndex() < 0)
        m[FadeTime] = false;
    if (cbLEDFadeRate->currentIndex() < 0)
        m[FadeRate] = false;
    return m;
}

// The sense is inverted: the names returned are those of fields whose flag is false. Given a write
// mask, that is the list of what will be left out.
QStringList LedPage::fieldNames(const model::LEDFieldMask& mask)
{
    static const char* const levels[] = {"время затухания", "скорость затухания", "макс. уровень",
                                         "мин. уровень", "уровень при сбое",
                                         "уровень при включении"};
    QStringList names;
    // The names are looked up by field number, so their order must follow the fields from
    // FadeTime, as 0, to PowerOnLevel.
    for (int f = FadeTime; f <= PowerOnLevel; ++f)
        if (!mask[std::size_t(f)])
            names << QString::fromUtf8(levels[f]);
    bool groups[2] = {false, false};
    // Groups are named by halves, as they are read eight at a time: false flags for groups 3 and 9
    // give "группы 0-7" and "группы 8-15", once each.
    for (int g = 0; g < 16; ++g)
        if (!mask[std::size_t(Group0 + g)])
            groups[g / 8] = true;
    if (groups[0])
        names << QStringLiteral("группы 0-7");
    if (groups[1])
        names << QStringLiteral("группы 8-15");
    for (int n = 0; n < 16; ++n)
        if (!mask[std::size_t(Scene0 + n)])
            names << QStringLiteral("сцена %1").arg(n);
    return names;
}

// On false the record is only partly filled and must not be used. On true it also has values for
// fields that writableFields leaves out, so it has to be written together with that mask.
bool LedPage::tabSettings(model::LEDSettings& out)
{
    const model::LEDFieldMask writable = writableFields();
    for (int n = 0; n < 16; ++n) {
        // A scene not known and not touched holds no value; it is never written.
        if (!writable[std::size_t(Scene0 + n)]) {
            out.scenes[std::size_t(n)] = 255;
            continue;
        }
        bool ok = false;
        const int v = eScene[n]->text().toInt(&ok);
        // An emptied field fails toInt and is refused here, so an edited scene is not saved
        // without a number.
        if (!ok || v < 0 || v > 255) {
            platform::prompts().messageBox(
                QStringLiteral("Введите значение яркости от 0 до 254. 255 - Маска"),
                QStringLiteral("Недопустимое значение"), platform::Icon::Information,
                platform::Buttons::Ok);
            eScene[n]->setFocus();
            return false;
        }
        out.scenes[std::size_t(n)] = std::uint8_t(v);
    }
    // An index of -1 becomes time 0 or rate 1, but writableFields has cleared that field's flag.
    // Otherwise the rate is the index plus one, which undoes the step in readInto: index 6 is
    // saved as 7.
    out.fadeTime = std::uint8_t(std::max(0, cbLEDFadeTime->currentIndex()));
    out.fadeRate = std::uint8_t(std::max(0, cbLEDFadeRate->currentIndex()) + 1);
    out.maxLevel = std::uint8_t(tbMaxLevel->value());
    out.minLevel = std::uint8_t(tbMinLevel->value());
    out.sysFailureLevel = std::uint8_t(tbSysFailureLevel->value());
    out.powerOnLevel = std::uint8_t(tbPowerOnLevel->value());
    // isChecked() is also true for a partly ticked box. Such a group is unread and untouched, so
    // its flag in the mask is false and this value is not written.
    for (int g = 0; g < 16; ++g)
        out.groups[std::size_t(g)] = cbG[g]->isChecked();
    return true;
}


}  // namespace dalicfg::ui
