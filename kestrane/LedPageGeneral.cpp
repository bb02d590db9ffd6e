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

// The position in this table is the fade time itself: readInto selects the entry with the upper
// four bits of the fade byte and tabSettings saves the index unchanged, so the sixteen entries
// must stay in this order.
const char* const kFadeTimes[] = {"<0,7с", "0,7с",  "1,0с",  "1,4с",  "2,0с",  "2,8с",
                                  "4,0с",  "5,6с",  "8,0с",  "11,3с", "16,0с", "22,6с",
                                  "32,0с", "45,2с", "64,0с", "90,5с"};
// Fifteen entries for rates 1 to 15, so the index is one less than the rate: readInto subtracts 1
// when it selects an entry and tabSettings adds it back. An entry inserted at the front would
// shift the rates that are saved.
const char* const kFadeRates[] = {"358 steps/s", "253 steps/s", "179 steps/s", "127 steps/s",
                                  "89 steps/s",  "63 steps/s",  "45 steps/s",  "32 steps/s",
                                  "22 steps/s",  "16 steps/s",  "11,2 steps/s", "7,9 steps/s",
                                  "5,6 steps/s", "4,0 steps/s", "2,8 steps/s"};

// Gives an empty string for a type without a name here; readInto tests for that before it touches
// the heading of the "Инфо" page.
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

// 254 is the highest level shown as a number; 255 is the mask value and appears as the word.
QString levelText(int v) { return v > 254 ? QStringLiteral("MASK") : QString::number(v); }

// Changes the Text role alone, so a background given to the widget by other code is left as it is.
void setTextColor(QWidget* w, int tcolor)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Text, platform::fromTColor(tcolor));
    w->setPalette(p);
}

}  // namespace

// Builds the page from top to bottom with a running y: four level rows of 52 pixels from y = 8 put
// the physical minimum at 216, the fade time at 242 and the fade rate at 272. Groups and scenes
// have their own boxes to the right. The handlers of the sliders and combo boxes are connected
// last.
void LedPage::buildGeneral()
{
    tsCGGeneral = new QWidget;
    tsCGGeneral->setObjectName(QStringLiteral("tsCGGeneral"));
    pcCGSettings->addTab(tsCGGeneral, QStringLiteral("Общие"));
    QWidget* g = tsCGGeneral;

    // One row per level slider. The last two columns point at the member pointers, so the loop
    // below can store the new widgets in them. The maximum stops at 254, while the other three
    // reach 255, the mask value.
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
    hint(cbLEDFadeTime, QStringLiteral("Время перехода на новый уровень яркости"));
    gate(cbLEDFadeTime);
    y += 30;
    label(QStringLiteral("Скорость затухания:"), g, QStringLiteral("lLEDFadeRate"), 10, y + 3, 135);
    cbLEDFadeRate = new QComboBox(g);
    cbLEDFadeRate->setObjectName(QStringLiteral("cbLEDFadeRate"));
    cbLEDFadeRate->setGeometry(145, y, 115, 24);
    for (const char* t : kFadeRates)
        cbLEDFadeRate->addItem(QString::fromUtf8(t));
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
    // A progress bar has no click signal, so its mouse events are picked up through the page's
    // eventFilter.
    pbCurBr->installEventFilter(this);
    hint(pbCurBr, QStringLiteral("Яркость на момент обновления. Нажмите, чтобы обновить"));
    gate(pbCurBr);

    auto* groups = new QGroupBox(QStringLiteral("Группы"), g);
    groups->setObjectName(QStringLiteral("gbCGGroups"));
    groups->setGeometry(272, 4, 262, 150);
    for (int i = 0; i < 16; ++i) {
        cbG[i] = new QCheckBox(QStringLiteral("Группа %1").arg(i), groups);
        cbG[i]->setObjectName(QStringLiteral("cbG%1").arg(i));
        // Six groups to a column: group 13 lands in column 2, row 1, which is x = 180, y = 43.
        cbG[i]->setGeometry(8 + (i / 6) * 86, 22 + (i % 6) * 21, 86, 20);
        gate(cbG[i]);
        // The signal also fires when readInto ticks the boxes; markEdited drops those calls
        // because loading_ is set then.
        connect(cbG[i], &QCheckBox::toggled, this, [this, i] { markEdited(Group0 + i); });
    }

    auto* scenes = new QGroupBox(QStringLiteral("Сцены"), g);
    scenes->setObjectName(QStringLiteral("gbCGScenes"));
    scenes->setGeometry(272, 158, 262, 252);
    // Lets digits through in whatever number, and an empty text too. The upper limit is checked in
    // eSceneChange, and tabSettings turns down an empty edit at save time. The sixteen edits share
    // this one validator, which the page owns.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    for (int n = 0; n < 16; ++n) {
        // Two columns of eight: scene 10 gets x = 136 and yy = 78.
        const int x = 8 + (n / 8) * 128;
        const int yy = 22 + (n % 8) * 28;
        label(QStringLiteral("Сцена %1").arg(n), scenes, QStringLiteral("lScene%1").arg(n), x,
              yy + 2, 70);
        eScene[n] = new QLineEdit(scenes);
        eScene[n]->setObjectName(QStringLiteral("eScene%1").arg(n));
        eScene[n]->setGeometry(x + 70, yy, 46, 24);
        eScene[n]->setValidator(digits);
        eScene[n]->installEventFilter(this);
        gate(eScene[n]);
        connect(eScene[n], &QLineEdit::textChanged, this, [this, n] { eSceneChange(n); });
    }

    // Connected after the widgets are filled: setRange moves the minimum slider from 0 to 1 and
    // the first addItem selects index 0 of a combo box, and with the handlers already in place
    // both would count as edits by the user.
    connect(tbMinLevel, &QSlider::valueChanged, this, [this] { tbMinLevelChange(); });
    connect(tbMaxLevel, &QSlider::valueChanged, this, [this] { tbMaxLevelChange(); });
    connect(tbSysFailureLevel, &QSlider::valueChanged, this, [this] { tbSysFailureLevelChange(); });
    connect(tbPowerOnLevel, &QSlider::valueChanged, this, [this] { tbPowerOnLevelChange(); });
    connect(cbLEDFadeTime, &QComboBox::currentIndexChanged, this, [this] { markEdited(FadeTime); });
    connect(cbLEDFadeRate, &QComboBox::currentIndexChanged, this, [this] { markEdited(FadeRate); });
}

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
    // The target column lets the loop store the labels in their members. The order here affects
    // the layout alone; which status bit goes to which label is decided by the table in readInto.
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

// Called from the change signals of the widgets, which fire for the user and for code alike.
// loading_ separates the two: values put in by readInto are what the gear reported and must not
// count as edits.
void LedPage::markEdited(int field)
{
    if (!loading_)
        edited_[std::size_t(field)] = true;
}

void LedPage::pbCurBrMouseUp()
{
    // The level belongs to the luminaire the tab shows.
    const int addr = readAddr_;
    // Asks the bus only with a row selected, a luminaire read into the tab, a link state from kTcp
    // to kUsb, and no other work running on the main flags. Otherwise the click is ignored without
    // a message.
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
    // The label shows the byte as received, while the bar ends at 254, so an answer of 255 reads
    // "255" beside a full bar. The current level is not one of the saved fields, so nothing is
    // marked as edited.
    lCurBr->setText(QString::number(r.value));
    pbCurBr->setValue(std::min(r.value, 254));
}

// --- sliders, scenes and the calculator offer --------------------------------------------------

void LedPage::tbMinLevelChange()
{
    // readInto sets the minimum before the maximum. Without this guard a new minimum would be
    // compared with the maximum of the luminaire shown before and could be pushed to 255. readInto
    // writes the label itself.
    if (loading_)
        return;
    // A minimum moved above the maximum turns into the mask: with the maximum at 200, dragging to
    // 201 gives 255. setValue runs this handler again inside itself, but the second setValue(255)
    // changes nothing and emits no signal, so the nesting ends there.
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
    // The maximum cannot be moved below the minimum: with the minimum at 100, dragging to 80
    // springs back to 100. If the minimum is 255, the slider limits the value to its own top of
    // 254. The label is written afterwards, so it shows the corrected value.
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
    // This level is not compared with the minimum or maximum sliders; the whole range from 0 to
    // 255 is accepted, and 255 is labelled MASK.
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

// Runs for typing and for setText by code alike. The edit is marked before the text is checked, so
// clearing a scene counts as a change too.
void LedPage::eSceneChange(int n)
{
    QLineEdit* e = eScene[n];
    markEdited(Scene0 + n);
    // An empty edit is a normal state while the user retypes a number, so it raises no message
    // here; tabSettings refuses it when saving.
    if (e->text().isEmpty())
        return;
    bool ok = false;
    const int v = e->text().toInt(&ok);
    // 255 is valid but means that no level is stored for the scene, so it is greyed; 0 to 254 are
    // black.
    if (ok && v < 256) {
        setTextColor(e, v == 255 ? tc::clSilver : tc::clBlack);
        return;
    }
    // Too large, or too many digits to be a number at all.
    platform::prompts().messageBox(QStringLiteral("Введите значение яркости от 0 до 254. 255 - Маска"),
                                   QStringLiteral("Недопустимое значение"),
                                   platform::Icon::Information, platform::Buttons::Ok);
    // Replacing the text calls this method again with 254, which passes the check above, so the
    // message does not repeat.
    e->setText(QStringLiteral("254"));
    setTextColor(e, tc::clBlack);
}

void LedPage::eSceneClick(int) { ShowBrCalcOffer(false); }

void LedPage::ShowBrCalcOffer(bool fromSlider)
{
    // The offer can be switched off in the settings; then neither the sliders nor the scene edits
    // bring up the button.
    if (!app_.settings.offerCalc)
        return;
    Q_UNUSED(fromSlider);  // one place for both: it covers nothing either way
    bBrCalcShow->show();
    bBrCalcShow->raise();
    // Starting a running timer restarts it, so during a slider drag the button stays up and
    // disappears one second after the last change.
    tBrCalc->start(1000);
}

void LedPage::tBrCalcTimer()
{
    // Stopped by hand, so that the timer fires once per offer even if it is a repeating one.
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
    const int addr = pendingAddr_;
    const int devType = pendingType_;
    // With no luminaire waiting to be read, the overlay and the process state still have to be
    // closed here, because readInto, which normally closes them, is not reached.
    if (addr < 0) {
        hideOverlay();
        app_.SetProcessState(false, QStringLiteral("Обновление информации"), false);
        return;
    }
    // No silent flag is passed, so a luminaire that answers nothing is still taken into the tab:
    // its fields show 255 values and are noted as unanswered, which keeps a later save from
    // writing them unless the user changes them.
    const QStringList missing = readInto(addr, devType);
    if (!missing.isEmpty())
        platform::ShowStatus(QStringLiteral("Нет ответа от A%1: %2")
                                 .arg(addr)
                                 .arg(shortList(missing)),
                             platform::kStatusError, true);
    // An open diagnostics window follows the luminaire just read.
    if (TfDevDia* dia = app_.forms.fDevDia; dia && dia->WindowOpen)
        dia->Diagnose(addr);
}

// Works in two stages. First the queries are collected in local variables while the progress bar
// moves; then the widgets are filled in one go with loading_ set, and the notes about the read
// (address, type, change count, list rows) are renewed. The split is what allows a silent read to
// return before the values on the tab are touched.
QStringList LedPage::readInto(int addr, int devType, bool* silent)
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
    QStringList missing;
    // Nine steps of 5 for the general queries and sixteen for the scenes add up to 125, so the cap
    // is needed: the bar reaches 100 at scene 10 and stays there.
    auto advance = [this](int by) { pbLEDUpdate->setValue(std::min(100, pbLEDUpdate->value() + by)); };
    const int linkState = app_.link.LinkState;
    // A missing answer (-1) is taken as the byte 255. Without the link the read began on (a save
    // reads back after its link was lost) every query gives 0 without asking the gear: that is
    // no answer either.
    auto ask = [&](int cmd, const QString& what, bool* unanswered = nullptr) {
        int a = app_.dali.DaliQueryWithResend(addr, cmd, flags);
        if (linkState == link::kNotConnected || app_.link.LinkState != linkState)
            a = -1;
        // The returned byte cannot tell a missing answer from a real 255, since -1 & 0xFF is 255
        // as well. This flag carries the difference to unanswered_ and so to the next save.
        if (unanswered)
            *unanswered = a < 0;
        if (a < 0)
            missing << what;
        return a & 0xFF;
    };
    // Kept local until the read is accepted, so that a silent read leaves the marks in unanswered_
    // as they were.
    std::array<bool, FieldCount> noAnswer{};
    bool fadeMissing = false, groupsLowMissing = false, groupsHighMissing = false, phMinMissing = false;
    const int fade = ask(d::QueryFadeTimeFadeRate, QStringLiteral("время и скорость затухания"),
                         &fadeMissing);
    advance(5);
    const int maxLevel = ask(d::QueryMaxLevel, QStringLiteral("макс. уровень"), &noAnswer[MaxLevel]);
    advance(5);
    const int minLevel = ask(d::QueryMinLevel, QStringLiteral("мин. уровень"), &noAnswer[MinLevel]);
    advance(5);
    const int failLevel = ask(d::QuerySystemFailureLevel, QStringLiteral("уровень при сбое"),
                              &noAnswer[SysFailureLevel]);
    advance(5);
    const int powerOn = ask(d::QueryPowerOnLevel, QStringLiteral("уровень при включении"),
                            &noAnswer[PowerOnLevel]);
    advance(5);
    const int phMin = ask(d::QueryPhysicalMinimumLevel, QStringLiteral("физ. минимум"), &phMinMissing);
    advance(5);
    const int groupsLow = ask(d::QueryGroups0To7, QStringLiteral("группы 0-7"), &groupsLowMissing);
    const int groupsHigh = ask(d::QueryGroups8To15, QStringLiteral("группы 8-15"), &groupsHighMissing);
    advance(5);
    // The silence test below looks this name up in the list of missing values, so the two texts
    // have to be changed together.
    const int status = ask(d::QueryStatus, QStringLiteral("статус"));
    advance(5);
    const int actual = ask(d::QueryActualLevel, QStringLiteral("текущая яркость"));
    advance(5);
    int scenes[16];
    for (int n = 0; n < 16; ++n) {
        scenes[n] = ask(d::QuerySceneLevel0 + n, QStringLiteral("сцена %1").arg(n),
                        &noAnswer[std::size_t(Scene0 + n)]);
        advance(5);
    }
    // Fade time and rate share one byte and the groups come eight to a byte, so a single lost
    // answer makes two or eight fields unknown.
    noAnswer[FadeTime] = noAnswer[FadeRate] = fadeMissing;
    for (int g = 0; g < 16; ++g)
        noAnswer[std::size_t(Group0 + g)] = g < 8 ? groupsLowMissing : groupsHighMissing;
    // Not one answer (a save read back after the gear or the bus went away): the caller keeps
    // what the tab shows rather than filling every field with MASK.
    if (silent) {
        *silent = std::all_of(noAnswer.begin(), noAnswer.end(), [](bool b) { return b; })
                  && phMinMissing && missing.contains(QStringLiteral("статус"));
        // Returns before loading_, the widgets and the edit marks are touched, but the overlay and
        // the process state must be closed as at the normal end.
        if (*silent) {
            pbLEDUpdate->setValue(100);
            hideOverlay();
            app_.SetProcessState(false, QStringLiteral("Обновление информации"), false);
            return missing;
        }
    }

    // The upper four bits are the fade time and the lower four the rate, counted from 1. For 0x47
    // the time index is 4 ("2,0с") and rate 7 becomes index 6 ("45 steps/s"). A rate of 0 has no
    // entry in the list and falls on the first one.
    const int fadeTime = fade >> 4;
    const int fadeRateIndex = (fade & 15) == 0 ? 0 : (fade & 15) - 1;

    // Made after the silence test, so a read back after a save does not go on to ask a luminaire
    // that answered nothing. The product code decides whether the version gets the product name in
    // front.
    const bool maker = app_.dali.DaliCheckProductCode(addr, dali::kProductLedDriver);
    const QString fw = app_.dali.ReadFirmwareVersion(addr);
    lCG_FWver->setText(maker ? QStringLiteral("Veltrix TARO4 v") + fw : fw);

    // The position in this table is the bit number in the status byte, so the rows must not be
    // reordered. A status of 0x04 sets bit 2 alone: lCGStat_lamp_dap_on shows "Вкл." and the other
    // labels show their off text.
    const struct { QLabel* l; const char* on; const char* off; } bits[] = {
        {lCGStat_stat, "Ошибка", "Ok"},     {lCGStat_lamp_fail, "Ошибка", "Ok"},
        {lCGStat_lamp_dap_on, "Вкл.", "Выкл."}, {lCGStat_limit_err, "Ошибка", "Ok"},
        {lCGStat_fade_run, "Да", "Нет"},     {lCGStat_reset, "Да", "Нет"},
        {lCGStat_short_addr, "Да", "Нет"},   {lCGStat_power_fail, "Да", "Нет"},
    };
    for (int b = 0; b < 8; ++b)
        bits[b].l->setText(QString::fromUtf8((status >> b) & 1 ? bits[b].on : bits[b].off));
    pbLEDUpdate->setValue(100);

    // From here until loading_ is cleared the change handlers neither mark edits nor correct one
    // slider by another. An early return added in between would leave the flag set, and edits by
    // the user would then go unnoticed.
    loading_ = true;
    // Without an answer the physical minimum is unknown; the sliders keep their designed bounds
    // rather than being narrowed to 255.
    lCGPhMin->setText(QStringLiteral("Ph.min: ") +
                      (phMinMissing ? QStringLiteral("--") : QString::number(phMin)));
    // The bounds are set before the values, because a slider clips setValue to its current range
    // and that may still be the range of the luminaire shown before.
    tbMinLevel->setMinimum(phMinMissing ? 1 : phMin);
    // Limited to 254 because setMinimum raises the upper end when the new lower end lies above it:
    // a physical minimum of 255 would stretch this slider to 255 for good.
    tbMaxLevel->setMinimum(phMinMissing ? 0 : std::min(phMin, 254));
    tbMinLevel->setValue(minLevel);
    setLevelLabel(lLEDMin, minLevel);
    tbMaxLevel->setValue(maxLevel);
    // The label takes the byte that was read, not the slider position. A maximum of 255 leaves the
    // slider at 254 while the label says MASK.
    setLevelLabel(lLEDMax, maxLevel);
    tbPowerOnLevel->setValue(powerOn);
    setLevelLabel(lLEDPOn, powerOn);
    tbSysFailureLevel->setValue(failLevel);
    setLevelLabel(lLEDFail, failLevel);
    lCurBr->setText(QString::number(actual));
    pbCurBr->setValue(std::min(actual, 254));
    cbLEDFadeTime->setCurrentIndex(fadeTime);
    cbLEDFadeRate->setCurrentIndex(fadeRateIndex);
    // Bit g of the first byte is group g and the same bit of the second is group g + 8: low byte
    // 0x05 ticks groups 0 and 2, high byte 0x02 ticks group 9.
    for (int g = 0; g < 8; ++g) {
        cbG[g]->setChecked((groupsLow >> g) & 1);
        cbG[g + 8]->setChecked((groupsHigh >> g) & 1);
    }
    for (int n = 0; n < 16; ++n) {
        eScene[n]->setText(QString::number(scenes[n]));
        setTextColor(eScene[n], scenes[n] == 255 ? tc::clSilver : tc::clBlack);
    }
    loading_ = false;
    // These two arrays belong together: writableFields leaves out a field that is unanswered and
    // not edited, so both must be replaced with each accepted read.
    unanswered_ = noAnswer;
    edited_.fill(false);
    // Fresh values: nothing on the tab is an unsaved edit any more.
    tResetColorLEDSettingsTimer();
    // From here on saves go to this address, whichever row is selected in the list.
    readAddr_ = addr;
    readType_ = devType;
    // Taken after the queries are done, as the reference point for finding out later whether other
    // bus work has changed gear since.
    readChanges_ = app_.dali.DeviceChanges();
    readRows_.clear();
    for (int i = 0; i < lbLEDList->count(); ++i)
        readRows_ << lbLEDList->item(i)->text();

    // A calculator offer left over from an edit made before the read is withdrawn.
    tBrCalc->stop();
    bBrCalcShow->hide();
    hideOverlay();
    app_.SetProcessState(false, QStringLiteral("Обновление информации"), false);
    return missing;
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
    // tabSettings has already shown its message and put the focus on the faulty scene, so closing
    // the overlay is enough here; the process state has not been started yet.
    if (!tabSettings(values)) {
        hideOverlay();
        return;
    }

    app_.SetProcessState(true, QStringLiteral("Сохранение параметров"), false);
    // A value that got no answer when read and was not touched since holds no information about
    // the gear; writing it back would invent settings (groups, levels) the gear never had.
    model::LEDFieldMask write = writableFields();
    // fieldNames lists the fields that are false in the mask. It is called before the colour step
    // narrows the mask, so this list holds the unread values and not the levels held back for
    // their colour.
    const QStringList skipped = fieldNames(write);
    model::LEDFieldMask written{};
    // Colour gear keeps a colour with each stored level: the levels go out with the colours the
    // colour page holds (read from the gear when the page was not opened), so a save does not
    // wipe them. A level whose colour got no answer is held back: its plain store would.
    std::optional<model::LEDColours> colours;
    // Type 8 is colour gear. For other types, and in the editor, colours stays empty and the
    // levels are written without them.
    if (readType_ == 8 && app_.link.LinkState != link::kEditor && tsCGColour)
        colours = tsCGColour->storedColours(addr);
    model::LEDFieldMask heldBack{};
    if (colours) {
        const model::LEDFieldMask known = model::FieldsWithKnownColour(*colours);
        for (std::size_t f = 0; f < write.size(); ++f) {
            // Must come before the next line, which overwrites write[f]. If scene 3 is to be
            // written but its colour is unknown, heldBack gets true and write gets false; no field
            // ends up in both masks.
            heldBack[f] = write[f] && !known[f];
            write[f] = write[f] && known[f];
        }
    }
    // written reports field by field what went out, and the result tells whether the bus was still
    // working. Both are needed below, since a save can end on a healthy bus with fields left
    // unsent.
    const bool healthy = model::WriteLEDSettings(
        app_.dali, app_.dali.MainDaliFlags, addr, values, write,
        [this] { pbLEDUpdate->setValue(std::min(100, pbLEDUpdate->value() + 3)); }, &written,
        colours ? &*colours : nullptr);
    pbLEDUpdate->setValue(100);
    app_.SetProcessState(false, QStringLiteral("Сохранение параметров"), false);

    bool interrupted = !healthy;
    for (std::size_t f = 0; f < write.size(); ++f)
        interrupted = interrupted || (write[f] && !written[f]);
    // Held-back levels were wanted by the user too, so they are put back in to be marked and
    // reported as not written.
    model::LEDFieldMask attempted = write;
    for (std::size_t f = 0; f < write.size(); ++f)
        attempted[f] = write[f] || heldBack[f];
    // No read back after an interruption: it would replace the user's values that have not reached
    // the gear yet.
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
        // Inverted because fieldNames names the fields that are false.
        for (std::size_t f = 0; f < heldBack.size(); ++f)
            notHeld[f] = !heldBack[f];
        const bool all = std::count(heldBack.begin(), heldBack.end(), true) == 2 + 16;  // every level
        keepAfterInterruptedSave(attempted, written, QString(),
                                 QStringLiteral("Не записано (цвет уровня не считан): ") +
                                     (all ? QStringLiteral("все уровни и сцены") : shortList(fieldNames(notHeld))));
        return;
    }

    // Show what the gear holds now, not what was sent: the gear may have limited a value.
    bool silent = false;
    const QStringList missing = readInto(addr, readType_, &silent);
    // This point is reached only when the requested fields were written and no level was held
    // back, so nothing gets marked pink and the message lists the unsent fields as "ничего".
    if (silent) {
        // Written, but the gear no longer answers: the user's values stay, unconfirmed.
        keepAfterInterruptedSave(write, written, QStringLiteral("светильник не отвечает"));
        return;
    }
    QStringList notes;
    if (!skipped.isEmpty())
        notes << QStringLiteral("Не записано (не прочитано): ") + shortList(skipped);
    if (!missing.isEmpty())
        notes << QStringLiteral("Нет ответа от A%1: %2")
                     .arg(addr)
                     .arg(shortList(missing));
    if (!notes.isEmpty())
        platform::ShowStatus(notes.join(QStringLiteral(". ")), platform::kStatusError, true);
}

// A level has a slider and a label, and both are returned so that they are coloured together. An
// unknown field number gives an empty list, so the caller paints nothing.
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


void LedPage::keepAfterInterruptedSave(const model::LEDFieldMask& write,
                                       const model::LEDFieldMask& written, const QString& why,
                                       const QString& message)
{
    // The tab keeps the user's values: what was not written stays marked as edited (pink) and is
    // written by the next save; nothing is read back over it.
    model::LEDFieldMask notWritten{};  // false where a field to write did not go out
    // Both masks are inverted for fieldNames and start out true, so a field that was not to be
    // written appears in neither list. If the maximum went out and scene 4 did not, done is false
    // at MaxLevel and notWritten is false at Scene0 + 4.
    model::LEDFieldMask done{};        // false where a field was written
    notWritten.fill(true);
    done.fill(true);
    // A colour reset still pending from an earlier paste would otherwise wipe the pink marks set
    // below.
    tResetColorLEDSettings->stop();
    for (std::size_t f = 0; f < write.size(); ++f) {
        if (!write[f])
            continue;
        // A written field keeps its edit mark if it had one. unanswered_ is not renewed here
        // either, so a value typed over an unread field stays writable.
        if (written[f]) {
            done[f] = false;
            continue;
        }
        notWritten[f] = false;
        // Needed for fields that got no answer when read: without the edit mark writableFields
        // would drop them from the next save.
        edited_[f] = true;
        for (QWidget* w : fieldWidgets(int(f))) {
            paintBackground(w, tc::EditedPink);
            // The widget may already be listed from a paste or an earlier interrupted save; it is
            // kept once.
            if (!painted_.contains(w))
                painted_ << w;
        }
    }
    // The save itself may have raised the change count. Taking the new count marks those changes
    // as the tab's own, so the next save does not take the values for outdated and discard them.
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
    // An answered field is writable whether edited or not, while an unanswered one needs an edit:
    // if scene 5 gave no answer, it is skipped until the user enters, say, 120.
    model::LEDFieldMask m;
    for (std::size_t f = 0; f < m.size(); ++f)
        m[f] = !(unanswered_[f] && !edited_[f]);
    // With no entry selected there is no value to send. tabSettings turns index -1 into the first
    // entry, so the mask has to keep that made-up value from being written.
    if (cbLEDFadeTime->currentIndex() < 0)
        m[FadeTime] = false;
    if (cbLEDFadeRate->currentIndex() < 0)
        m[FadeRate] = false;
    return m;
}

QStringList LedPage::fieldNames(const model::LEDFieldMask& mask)
{
    static const char* const levels[] = {"время затухания", "скорость затухания", "макс. уровень",
                                         "мин. уровень", "уровень при сбое",
                                         "уровень при включении"};
    QStringList names;
    // levels is indexed by the field number, so its texts must follow the enum from FadeTime to
    // PowerOnLevel.
    for (int f = FadeTime; f <= PowerOnLevel; ++f)
        if (!mask[std::size_t(f)])
            names << QString::fromUtf8(levels[f]);
    // Groups are named by halves to keep the status line short, in the same halves in which they
    // are read: if group 3 alone is false, the text is "группы 0-7".
    bool groups[2] = {false, false};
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

bool LedPage::tabSettings(model::LEDSettings& out)
{
    // The scenes are checked first because they are the only free text on the page; the sliders
    // and lists cannot leave their ranges. On a bad scene out is left partly filled, so the caller
    // must not use it after false.
    for (int n = 0; n < 16; ++n) {
        bool ok = false;
        const int v = eScene[n]->text().toInt(&ok);
        // An empty edit ends up here too, since toInt fails on it.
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
    out.fadeTime = std::uint8_t(std::max(0, cbLEDFadeTime->currentIndex()));
    // Reverses the step in readInto: index 6 ("45 steps/s") is saved as rate 7. With nothing
    // selected this gives rate 1, which writableFields keeps from being sent.
    out.fadeRate = std::uint8_t(std::max(0, cbLEDFadeRate->currentIndex()) + 1);
    // Taken from the slider and not from its label, so the maximum is 254 at most even where the
    // label shows MASK.
    out.maxLevel = std::uint8_t(tbMaxLevel->value());
    out.minLevel = std::uint8_t(tbMinLevel->value());
    out.sysFailureLevel = std::uint8_t(tbSysFailureLevel->value());
    out.powerOnLevel = std::uint8_t(tbPowerOnLevel->value());
    for (int g = 0; g < 16; ++g)
        out.groups[std::size_t(g)] = cbG[g]->isChecked();
    return true;
}


}  // namespace dalicfg::ui
