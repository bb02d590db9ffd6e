/*
 * Builds the sensor tab and turns its controls into DALI exchanges with the selected Korvis sensor
 * channel. Picking a row identifies the sensor into app_.CurSensor and starts tSnsUpdate, whose
 * handler runs RefreshSensor to read the channel and repaint the widgets. The button handlers
 * first pass the refusal checks, send one or more commands, report a failed send through
 * reportSent, and mostly start the same timer, so the tab shows what the sensor reports and not
 * what was typed. Selection, refresh and polling turn back while MainDaliFlags is busy, and
 * polling also pauses while app_.LinkFailing is set.
 */
#include "kestrane/KorvisPage.h"

#include "kestrane/AppState.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/WidgetHelpers.h"
#include "kestrane/fAboutKV.h"
#include "kestrane/fDevDiagnostics.h"
#include "kestrane/fLightSensorTune.h"
#include "kestrane/fLuxCal.h"
#include "kestrane/fMainForm.h"
#include "kestrane/fMotionSensorTune.h"
#include "platform/Colors.h"
#include "platform/Prompts.h"
#include "platform/StatusSink.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

namespace dalicfg::ui {

namespace tc = platform::tcolor;
namespace sns = korvis::sns;

namespace {

// State colours of the tab (TColor values).
constexpr int kGreen = 0x069978;      // RGB 78 99 06: positive states
// A TColor keeps blue in its high byte and red in its low one, the reverse of the usual RGB
// notation: 0x804000 is blue 80, green 40, red 00.
constexpr int kDarkBlue = 0x804000;   // RGB 00 40 80: ready buttons
constexpr int kLightGreen = 0x09CEA2; // RGB A2 CE 09: selected mode
constexpr int kOrange = 0x1399F2;     // RGB F2 99 13: selected mode
constexpr int kBlue = 0xE3A004;       // RGB 04 A0 E3: setup mode on
constexpr int kRed = 0x0000FF;

// Delay before the first refresh after start-up; tSnsUpdateTimer changes the interval to
// kRefreshMs once that refresh has run.
constexpr int kFirstRefreshMs = 20;
constexpr int kRefreshMs = 500;
// Each poll can cost bus exchanges, so a shorter period loads the bus more while this page is in
// front.
constexpr int kStatePollMs = 2000;

// Stands for a value that was not read. It is display text only: the numeric paths use -1 or the
// korvis "unknown" constants for the same case.
const QString kUnknown = QStringLiteral("--");

// Copies the label's palette and replaces one role, so the other colours of the label stay as they
// were.
void paintText(QLabel* l, int tcolor)
{
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, platform::fromTColor(tcolor));
    l->setPalette(pal);
}

void showText(QLabel* l, const QString& text, int tcolor)
{
    l->setText(text);
    paintText(l, tcolor);
}

// Section headings are given no object name and belong to their parent widget, so callers may drop
// the returned pointer.
QLabel* sectionTitle(const QString& text, QWidget* parent, int x, int y, int w)
{
    QLabel* l = label(text, parent, QString(), x, y, w);
    l->setStyleSheet(QStringLiteral("font-weight:bold;color:#800000;"));
    return l;
}

// Gives each button the tab's maroon scheme; the ones that show a state are recoloured afterwards
// with stateColour, both here at build time and on each refresh.
PanelButton* button(const QString& caption, QWidget* parent, const QString& name, int x, int y,
                    int w, int h = 24)
{
    auto* b = new PanelButton(caption, parent, name);
    b->setGeometry(x, y, w, h);
    b->setColors(tc::clMaroon, -1, tc::clGray, tc::clMaroon);
    return b;
}

// A state button keeps its colour while the pointer is away and darkens while pressed.
void stateColour(PanelButton* b, int tcolor)
{
    b->setColors(tcolor, -1, tc::clGray, tcolor);
}

// A QComboBox selects its first entry as soon as items are added, so callers that want another
// starting entry, or none, set the index after this returns.
QComboBox* combo(QWidget* parent, const QString& name, const QStringList& items, int x, int y, int w)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->addItems(items);
    c->setGeometry(x, y, w, 24);
    return c;
}


}  // namespace

// The builders run before connectControls because it dereferences the widgets and timers they
// create. It also means that the starting texts and values set while building reach none of the
// handlers connected there, so no message box or bus command can come from construction.
KorvisPage::KorvisPage(AppState& app, QWidget* parent)
    : MainPage(app, QStringLiteral("pcKV"), parent)
{
    buildSensorList();
    buildListMenu();
    buildPicture();
    buildAboutDevice();
    buildMotionSettings();
    buildLightSettings();
    buildRefreshProgress();
    buildTimers();
    connectControls();

    // The close question about sensors left in setup mode.
    app_.SensorsInSetupMode = [this] { return SnsSetupMode; };
    // Puts the sensors back to their saved states and hands the addresses that did not follow to
    // the caller. The tab leaves setup mode only on an empty list, so with A7 still off the mode
    // stays on and the restore can be tried again.
    app_.ActivateSensors = [this] {
        const QList<int> failed = SetAllSensors(true);
        if (failed.isEmpty()) {
            SnsSetupMode = false;
            stateColour(bSnsSetupMode, tc::clGray);
            bSnsSetupMode->setText(QStringLiteral("Режим настройки: выкл"));
        }
        return failed;
    };
}

// "ДОСТУПНЫЕ ДАТЧИКИ": the list, the search and the setup mode.
void KorvisPage::buildSensorList()
{
    sectionTitle(QStringLiteral("ДОСТУПНЫЕ ДАТЧИКИ"), this, 12, 8, 280);
    lbSensorList = new QListWidget(this);
    lbSensorList->setObjectName(QStringLiteral("lbSensorList"));
    lbSensorList->setGeometry(12, 32, 280, 420);
    // With this policy the list emits customContextMenuRequested, which connectControls uses to
    // open pumUpd at the pointer.
    lbSensorList->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter catches the plus key, which opens the diagnostics window for the selected row.
    lbSensorList->installEventFilter(this);
    gate(lbSensorList);
    lSnsSearch = label(QStringLiteral("Идет поиск..."), this, QStringLiteral("lSnsSearch"), 12, 458, 100);
    lSnsSearch->hide();
    pbSearchSns = new QProgressBar(this);
    pbSearchSns->setObjectName(QStringLiteral("pbSearchSns"));
    pbSearchSns->setGeometry(112, 460, 180, 14);
    pbSearchSns->setRange(0, 63);
    pbSearchSns->setTextVisible(false);
    pbSearchSns->hide();
    bSnsSearch = button(QStringLiteral("Обновить"), this, QStringLiteral("bSnsSearch"), 12, 480, 100, 28);
    hint(bSnsSearch, QStringLiteral("Обновить информацию об устройствах без внесения изменений"));
    gate(bSnsSearch);
    bSnsSetupMode = button(QStringLiteral("Режим настройки: выкл"), this,
                           QStringLiteral("bSnsSetupMode"), 118, 480, 174, 28);
    stateColour(bSnsSetupMode, tc::clGray);
    hint(bSnsSetupMode, QStringLiteral("В режиме настройки все датчики деактивируются"));
    gate(bSnsSetupMode);
}

// The pop-up menu of the sensor list.
void KorvisPage::buildListMenu()
{
    // N32 reads the selected sensor again, while mDevUpd starts the search of the network page;
    // connectControls makes both links.
    pumUpd = new QMenu(this);
    pumUpd->setObjectName(QStringLiteral("pumUpd"));
    N32 = pumUpd->addAction(QStringLiteral("Обновить инфо"));
    N32->setObjectName(QStringLiteral("N32"));
    pumUpd->addSeparator();
    mDevUpd = pumUpd->addAction(QStringLiteral("Обновить список"));
    mDevUpd->setObjectName(QStringLiteral("mDevUpd"));
}

// The picture shown while no sensor is open.
void KorvisPage::buildPicture()
{
    pSnsImg = new QLabel(this);
    pSnsImg->setObjectName(QStringLiteral("pSnsImg"));
    // Shares its top left corner and width with gbSnsAbout. One is shown when the other is hidden:
    // selecting a row hides the picture, and starting a search brings it back.
    pSnsImg->setGeometry(304, 8, 530, 470);
    pSnsImg->setAlignment(Qt::AlignCenter);
    pSnsImg->setPixmap(KorvisSensorPicture(220));
}

// "ОБ УСТРОЙСТВЕ": the channel read.
void KorvisPage::buildAboutDevice()
{
    gbSnsAbout = new QGroupBox(QStringLiteral("ОБ УСТРОЙСТВЕ"), this);
    gbSnsAbout->setObjectName(QStringLiteral("gbSnsAbout"));
    gbSnsAbout->setGeometry(304, 8, 530, 170);
    gbSnsAbout->hide();
    gate(gbSnsAbout);
    iKVg = new QLabel(gbSnsAbout);
    iKVg->setObjectName(QStringLiteral("iKVg"));
    iKVg->setGeometry(44, 22, 64, 64);
    iKVg->setPixmap(KorvisSensorPicture(64));
    lKVState = label(QStringLiteral("Управление светом"), gbSnsAbout, QStringLiteral("lKVState"), 6, 88,
                     146, 36);
    lKVState->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lKVState->setWordWrap(true);
    cbSnsStateUpd = new QCheckBox(QStringLiteral("Обновлять состояние"), gbSnsAbout);
    cbSnsStateUpd->setObjectName(QStringLiteral("cbSnsStateUpd"));
    cbSnsStateUpd->setGeometry(8, 138, 178, 22);
    cbSnsStateUpd->setChecked(true);

    // Each row holds the address of a QLabel pointer member, so the loop both creates the value
    // label and stores it in the member that RefreshSensor writes to later. A new row needs its
    // member listed here, or that pointer is never set.
    const struct { const char* caption; const char* name; QLabel** target; } rows[] = {
        {"Тип датчика:", "lSnsType", &lSnsType},   {"Адрес DALI: ", "lSnsAddr", &lSnsAddr},
        {"Статус:", "lSnsStatus", &lSnsStatus},    {"Группа DALI:", "lSnsGroup", &lSnsGroup},
        {"Парный канал: ", "lPairAddr", &lPairAddr},
    };
    // Rows are 20 pixels apart from 24: type at 24, address at 44, status at 64, group at 84,
    // paired channel at 104.
    int y = 24;
    for (const auto& r : rows) {
        label(QString::fromUtf8(r.caption), gbSnsAbout, QString(), 160, y, 104);
        *r.target = label(kUnknown, gbSnsAbout, QString::fromLatin1(r.name), 266, y, 70);
        y += 20;
    }
    (*rows[0].target)->setStyleSheet(QStringLiteral("font-weight:bold;"));
    imgSnsFind = new QLabel(gbSnsAbout);
    imgSnsFind->setObjectName(QStringLiteral("imgSnsFind"));
    // At y 63 the mark sits beside the status row, which the loop placed at y 64.
    imgSnsFind->setGeometry(336, 63, 18, 18);
    imgSnsFind->setPixmap(LocatePicture(18));
    imgSnsFind->hide();
    // A plain label used as a link: it has no clicked signal, so eventFilter colours it on hover
    // and starts bAboutKVClick on mouse release.
    bAboutKV = label(QStringLiteral("Подробно об устройстве"), gbSnsAbout, QStringLiteral("bAboutKV"),
                     192, 140, 168, 20);
    bAboutKV->setStyleSheet(QStringLiteral("text-decoration:underline;"));
    bAboutKV->setCursor(Qt::PointingHandCursor);
    bAboutKV->installEventFilter(this);

    bSnsOnOff = button(QStringLiteral("Включить"), gbSnsAbout, QStringLiteral("bSnsOnOff"), 365, 22, 155);
    bLocate = button(QStringLiteral("Обнаружение"), gbSnsAbout, QStringLiteral("bLocate"), 365, 50, 155);
    hint(bLocate, QStringLiteral("Датчик постоянно издает звуковые сигналы и мигает светодиодом"));
    // The index in this list is the group number itself, and the entry added last, at index
    // kGroupCount, means "no group". SetSensorGroup and RefreshSensor both rely on that order.
    QStringList groups;
    for (int g = 0; g < model::kGroupCount; ++g)
        groups << QStringLiteral("G%1").arg(g);
    groups << QStringLiteral("Нет");
    cbSnsGroup = combo(gbSnsAbout, QStringLiteral("cbSnsGroup"), groups, 365, 78, 64);
    // With nothing selected, bSetGroupClick turns back, so no group can be written until one has
    // been read or picked.
    cbSnsGroup->setCurrentIndex(-1);
    bSetGroup = button(QStringLiteral("Установить группу"), gbSnsAbout, QStringLiteral("bSetGroup"),
                       365, 106, 155);
    hint(bSetGroup, QStringLiteral("Переместить датчики в выбранную группу"));
    bSnsUpd = button(QStringLiteral("   Обновить   "), gbSnsAbout, QStringLiteral("bSnsUpd"), 365, 134, 155);
    hint(bSnsUpd, QStringLiteral("Обновить сведения о датчике"));
}

// "НАСТРОЙКИ ДАТЧИКА ДВИЖЕНИЯ"
void KorvisPage::buildMotionSettings()
{
    gbPIR = new QGroupBox(QStringLiteral("НАСТРОЙКИ ДАТЧИКА ДВИЖЕНИЯ"), this);
    gbPIR->setObjectName(QStringLiteral("gbPIR"));
    // The same rectangle as gbLight: a row is either a motion channel or not, and
    // lbSensorListClick shows the box that fits and hides the other.
    gbPIR->setGeometry(304, 184, 530, 230);
    gbPIR->hide();
    gate(gbPIR);
    sectionTitle(QStringLiteral("ВРЕМЯ УДЕРЖАНИЯ СВЕТА"), gbPIR, 10, 22, 250);
    label(QStringLiteral("Текущий:"), gbPIR, QString(), 10, 44, 70);
    lPIRLightOn = label(kUnknown, gbPIR, QStringLiteral("lPIRLightOn"), 80, 44, 120);
    // The entry order is part of the protocol: bPIRPeriodClick sends twice the index as the rate
    // code, so inserting or moving an entry changes what is written.
    cbPIRLightOn = combo(gbPIR, QStringLiteral("cbPIRLightOn"), korvis::HoldTimeEntries(), 10, 66, 150);
    cbPIRLightOn->setCurrentIndex(4);
    hint(cbPIRLightOn, QStringLiteral("Свет удерживается при отсутствии движения, а затем гаснет"));
    bPIRPeriod = button(QStringLiteral("Установить"), gbPIR, QStringLiteral("bPIRPeriod"), 166, 66, 94);

    sectionTitle(QStringLiteral("ВРЕМЯ НАРАСТАНИЯ СВЕТА"), gbPIR, 10, 110, 250);
    label(QStringLiteral("Текущее:"), gbPIR, QString(), 10, 132, 70);
    lFadeTime = label(kUnknown, gbPIR, QStringLiteral("lFadeTime"), 80, 132, 120);
    // Here the index is the fade code itself. It is sent unchanged by bPIRFadeTimeClick and set
    // straight from the upper nibble in RefreshSensor, so the entries must stay in code order.
    cbPIRFadeTime = combo(gbPIR, QStringLiteral("cbPIRFadeTime"), korvis::FadeTimeEntries(), 10, 154, 110);
    cbPIRFadeTime->setCurrentIndex(4);
    bPIRFadeTime = button(QStringLiteral("Установить группе"), gbPIR, QStringLiteral("bPIRFadeTime"),
                          126, 154, 134);

    sectionTitle(QStringLiteral("ПОРОГ СРАБАТЫВАНИЯ"), gbPIR, 276, 22, 244);
    label(QStringLiteral("Текущий порог:"), gbPIR, QString(), 276, 44, 110);
    lPIRThr = label(kUnknown, gbPIR, QStringLiteral("lPIRThr"), 388, 44, 60);
    ePIRThr = new QLineEdit(QStringLiteral("235"), gbPIR);
    ePIRThr->setObjectName(QStringLiteral("ePIRThr"));
    ePIRThr->setGeometry(276, 66, 60, 24);
    // Limits typing to at most five digits but still lets the field be empty. The upper limit of
    // 255 is kept by ePIRThrChange, and an empty field is refused by readNumber.
    ePIRThr->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")),
                                                          ePIRThr));
    hint(ePIRThr, QStringLiteral("Условные единицы [0...255]"));
    bPIRSns = button(QStringLiteral("Установить"), gbPIR, QStringLiteral("bPIRSns"), 342, 66, 94);
    bPIRTest = button(QStringLiteral("Тест"), gbPIR, QStringLiteral("bPIRTest"), 276, 98, 70);
    stateColour(bPIRTest, tc::clSilver);
    hint(bPIRTest, QStringLiteral("Датчик, не чувствуя движения, сразу выключает свет"));
    bPIRViz = button(QStringLiteral("Визуализация"), gbPIR, QStringLiteral("bPIRViz"), 350, 98, 100);
    bPIRTune = button(QStringLiteral("Звук"), gbPIR, QStringLiteral("bPIRTune"), 454, 98, 66);
    stateColour(bPIRTune, kDarkBlue);
    hint(bPIRTune, QStringLiteral("Датчик издает звуки, когда фиксирует движение"));

    sectionTitle(QStringLiteral("ЯРКОСТЬ СВЕТИЛЬНИКОВ ГРУППЫ"), gbPIR, 276, 132, 244);
    tbPIRBrightness = new QSlider(Qt::Horizontal, gbPIR);
    tbPIRBrightness->setObjectName(QStringLiteral("tbPIRBrightness"));
    tbPIRBrightness->setGeometry(276, 154, 200, 24);
    // The range must come before the value, since a new slider ends at 99 and would cut 254 down
    // to that. DALI arc levels run from 1 to 254; 0 means off and 255 means no change, so neither
    // is offered.
    tbPIRBrightness->setRange(1, 254);
    tbPIRBrightness->setValue(254);
    lPIRBrightness = label(QStringLiteral("255"), gbPIR, QStringLiteral("lPIRBrightness"), 482, 157, 38);
    bPIRBrTest = button(QStringLiteral("Установить"), gbPIR, QStringLiteral("bPIRBrTest"), 276, 186, 100);
    bPIRBrightness = button(QStringLiteral("Сохранить"), gbPIR, QStringLiteral("bPIRBrightness"), 382, 186,
                            100);
}

// "НАСТРОЙКИ ДАТЧИКА ОСВЕЩЕННОСТИ"
void KorvisPage::buildLightSettings()
{
    gbLight = new QGroupBox(QStringLiteral("НАСТРОЙКИ ДАТЧИКА ОСВЕЩЕННОСТИ"), this);
    gbLight->setObjectName(QStringLiteral("gbLight"));
    gbLight->setGeometry(304, 184, 530, 230);
    gbLight->hide();
    gate(gbLight);
    sectionTitle(QStringLiteral("ОСВЕЩЕННОСТЬ"), gbLight, 10, 22, 250);
    label(QStringLiteral("Текущая:"), gbLight, QString(), 10, 44, 80);
    lCurLx = label(kUnknown, gbLight, QStringLiteral("lCurLx"), 92, 44, 100);
    label(QStringLiteral("Требуемая:"), gbLight, QString(), 10, 64, 80);
    lLxTarget = label(kUnknown, gbLight, QStringLiteral("lLxTarget"), 92, 64, 100);
    // These two labels are clickable: a mouse release on either one makes eventFilter call
    // UpdateLuxState at once, without waiting for the next poll.
    for (QLabel* l : {lCurLx, lLxTarget}) {
        l->setCursor(Qt::PointingHandCursor);
        l->installEventFilter(this);
    }
    lLuxCorProcess = label(QStringLiteral("Нет данных"), gbLight, QStringLiteral("lLuxCorProcess"), 10, 84,
                           250);
    paintText(lLuxCorProcess, tc::clSilver);
    cbLuxUpdate = new QCheckBox(QStringLiteral(" Автообновление"), gbLight);
    cbLuxUpdate->setObjectName(QStringLiteral("cbLuxUpdate"));
    cbLuxUpdate->setGeometry(10, 106, 140, 22);
    cbLuxUpdate->setChecked(true);
    bLightTune = button(QStringLiteral("Визуализация"), gbLight, QStringLiteral("bLightTune"), 156, 104, 104);
    eLxVal = new QLineEdit(QStringLiteral("400"), gbLight);
    eLxVal->setObjectName(QStringLiteral("eLxVal"));
    eLxVal->setGeometry(10, 140, 70, 24);
    // Accepts up to 99999 while typing; the limit of 1020 lux is checked in bSetLxClick, when the
    // value is about to be sent.
    eLxVal->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")),
                                                         eLxVal));
    bSetLx = button(QStringLiteral("Установить"), gbLight, QStringLiteral("bSetLx"), 86, 140, 100);
    stateColour(bSetLx, kDarkBlue);

    sectionTitle(QStringLiteral("СКОРОСТЬ ПОДСТРОЙКИ"), gbLight, 276, 22, 244);
    label(QStringLiteral("Текущая:"), gbLight, QString(), 276, 44, 70);
    lCorrRate = label(kUnknown, gbLight, QStringLiteral("lCorrRate"), 350, 44, 120);
    // As with the hold time, bCorrRateClick sends twice the index, so the order of these entries
    // decides the code that is written.
    cbCorrRate = combo(gbLight, QStringLiteral("cbCorrRate"), korvis::CorrRateEntries(), 276, 66, 160);
    cbCorrRate->setCurrentIndex(4);
    hint(cbCorrRate, QStringLiteral("Как часто датчик посылает команды подстройки яркости"));
    bCorrRate = button(QStringLiteral("Установить"), gbLight, QStringLiteral("bCorrRate"), 440, 66, 80);
    hint(bCorrRate, QString());

    sectionTitle(QStringLiteral("РЕЖИМ РАБОТЫ"), gbLight, 276, 104, 244);
    bKVModeCL = button(QStringLiteral("Constant Light"), gbLight, QStringLiteral("bKVModeCL"), 276, 126, 120);
    bKVModeThr = button(QStringLiteral("Пороговый"), gbLight, QStringLiteral("bKVModeThr"), 402, 126, 118);
    // Neither mode is marked until a status has been read; RefreshSensor then colours the one the
    // sensor reports.
    stateColour(bKVModeCL, tc::clSilver);
    stateColour(bKVModeThr, tc::clSilver);

    sectionTitle(QStringLiteral("КАЛИБРОВКА"), gbLight, 276, 164, 244);
    lCalibrated = label(QStringLiteral("Не откалиброван"), gbLight, QStringLiteral("lCalibrated"), 276, 188,
                        130);
    paintText(lCalibrated, tc::clMaroon);
    bLxCal = button(QStringLiteral("Калибровка "), gbLight, QStringLiteral("bLxCal"), 410, 184, 110);
    hint(bLxCal, QStringLiteral("Калибровка датчика на минимальной и максимальной яркости"));
}

// "Обновление информации..."
void KorvisPage::buildRefreshProgress()
{
    pSnsUpdate = new QFrame(this);
    pSnsUpdate->setObjectName(QStringLiteral("pSnsUpdate"));
    pSnsUpdate->setGeometry(304, 420, 530, 36);
    label(QStringLiteral("Обновление информации..."), pSnsUpdate, QString(), 4, 2, 300);
    pbSnsUpdate = new QProgressBar(pSnsUpdate);
    pbSnsUpdate->setObjectName(QStringLiteral("pbSnsUpdate"));
    pbSnsUpdate->setGeometry(4, 24, 522, 6);
    // RefreshSensor advances the bar in steps of 30 and caps it at 100.
    pbSnsUpdate->setRange(0, 100);
    pbSnsUpdate->setTextVisible(false);
    pSnsUpdate->hide();
}

void KorvisPage::buildTimers()
{
    // A repeating timer used as a one-shot: tSnsUpdateTimer stops it after each run, and
    // refreshSoon or a new selection starts it again.
    tSnsUpdate = new QTimer(this);
    tSnsUpdate->setObjectName(QStringLiteral("tSnsUpdate"));
    tSnsUpdate->setInterval(kFirstRefreshMs);
    // Bus work elsewhere (a profile load, the command manager, another link) may have changed
    // the shown sensor: it is read again rather than shown as it was.
    auto* staleCheck = new QTimer(this);
    staleCheck->setObjectName(QStringLiteral("tSnsStaleCheck"));
    staleCheck->setInterval(250);
    // readChanges_ is the value of DeviceChanges() noted when the shown sensor was last read, so a
    // difference means something was written since. The test on tSnsUpdate keeps a refresh that is
    // already waiting from being restarted every 250 ms, which would put off any refresh with a
    // longer delay for ever. LinkFailing stops repeated attempts on a dead link.
    connect(staleCheck, &QTimer::timeout, this, [this] {
        if (LastSnsIndex >= 0 && selectedRow() >= 0 && !app_.dali.MainDaliFlags.IsBusy()
            && !app_.dali.KorvisDaliFlags.IsBusy() && !tSnsUpdate->isActive() && !app_.LinkFailing
            && readChanges_ != app_.dali.DeviceChanges())
            refreshSoon(0);
    });
    staleCheck->start();
    tSnsStateUpd = new QTimer(this);
    tSnsStateUpd->setObjectName(QStringLiteral("tSnsStateUpd"));
    tSnsStateUpd->setInterval(kStatePollMs);
    // Runs for the whole life of the page, whatever is selected; the handler decides on each tick
    // whether there is something to ask.
    tSnsStateUpd->start();
}

void KorvisPage::connectControls()
{
    // currentRowChanged covers the keyboard and changes made in code, and itemClicked covers a
    // click on the row that is already current, for instance after a busy bus turned the first one
    // away. When both arrive for one click, the comparison with LastSnsIndex keeps the sensor from
    // being read twice.
    connect(lbSensorList, &QListWidget::currentRowChanged, this, &KorvisPage::lbSensorListClick);
    connect(lbSensorList, &QListWidget::itemClicked, this, &KorvisPage::lbSensorListClick);
    connect(lbSensorList, &QWidget::customContextMenuRequested, this,
            [this] { pumUpd->popup(QCursor::pos()); });
    connect(N32, &QAction::triggered, this, &KorvisPage::N32Click);
    connect(mDevUpd, &QAction::triggered, this, [this] {
        if (app_.forms.Form1)
            app_.forms.Form1->networkPage()->bDevSearchClick();
    });
    // Every button handler has the same signature, so one table and one loop connect them. A new
    // button needs a row here, or its clicks go nowhere.
    const struct { PanelButton* b; void (KorvisPage::*handler)(); } clicks[] = {
        {bSnsSearch, &KorvisPage::bSnsSearchClick},     {bSnsSetupMode, &KorvisPage::bSnsSetupModeClick},
        {bSnsUpd, &KorvisPage::bSnsUpdClick},           {bSnsOnOff, &KorvisPage::bSnsOnOffClick},
        {bLocate, &KorvisPage::bLocateClick},           {bSetGroup, &KorvisPage::bSetGroupClick},
        {bSetLx, &KorvisPage::bSetLxClick},             {bCorrRate, &KorvisPage::bCorrRateClick},
        {bKVModeCL, &KorvisPage::bKVModeCLClick},       {bKVModeThr, &KorvisPage::bKVModeThrClick},
        {bLxCal, &KorvisPage::bLxCalClick},             {bLightTune, &KorvisPage::bLightTuneClick},
        {bPIRPeriod, &KorvisPage::bPIRPeriodClick},     {bPIRSns, &KorvisPage::bPIRSnsClick},
        {bPIRTest, &KorvisPage::bPIRTestClick},         {bPIRTune, &KorvisPage::bPIRTuneClick},
        {bPIRViz, &KorvisPage::bPIRVizClick},           {bPIRFadeTime, &KorvisPage::bPIRFadeTimeClick},
        {bPIRBrTest, &KorvisPage::bPIRBrTestClick},     {bPIRBrightness, &KorvisPage::bPIRBrightnessClick},
    };
    for (const auto& c : clicks)
        connect(c.b, &PanelButton::clicked, this, c.handler);
    // textChanged also fires for setText, so the threshold that RefreshSensor writes into the
    // field passes through ePIRThrChange as well.
    connect(ePIRThr, &QLineEdit::textChanged, this, &KorvisPage::ePIRThrChange);
    connect(tbPIRBrightness, &QSlider::valueChanged, this, &KorvisPage::tbPIRBrightnessChange);
    connect(tSnsUpdate, &QTimer::timeout, this, &KorvisPage::tSnsUpdateTimer);
    connect(tSnsStateUpd, &QTimer::timeout, this, &KorvisPage::tSnsStateUpdTimer);
}

// Both hooks are lambdas holding this, stored in an AppState that the page does not own. Clearing
// them keeps a later call from reaching a destroyed page.
KorvisPage::~KorvisPage()
{
    app_.SensorsInSetupMode = nullptr;
    app_.ActivateSensors = nullptr;
}

// --- helpers ------------------------------------------------------------------------------

int KorvisPage::selectedRow() const
{
    // Three things must hold: a current row, a row inside the sensor table, and an actual
    // selection. The list and the table are separate, so a row can lie beyond
    // sensor_devices.count, and Qt can keep a current row with nothing selected. In each of these
    // cases the result is -1, which callers must test before indexing the table.
    const int row = lbSensorList->currentRow();
    if (row < 0 || row >= app_.network.sensor_devices.count || lbSensorList->selectedItems().isEmpty())
        return -1;
    return row;
}

int KorvisPage::rowAddress() const
{
    // Looked up from the table on each call, so the address follows the selection and no copy has
    // to be kept up to date. Without a valid row the result is kNoAddress.
    const int row = selectedRow();
    return row < 0 ? korvis::kNoAddress : app_.network.sensor_devices.short_addr[row];
}

int KorvisPage::rowType() const
{
    const int row = selectedRow();
    return row < 0 ? -1 : app_.network.sensor_devices.dev_type[row];
}

// Returns true when the caller must stop. Editor mode is explained in a message box, while a
// LinkState outside kTcp to kEditor is refused silently. Handlers that also make sense on the
// editor's backup, such as the group and rate ones, do not call this.
bool KorvisPage::editorRefusal()
{
    const int state = app_.link.LinkState;
    if (state == link::kEditor) {
        platform::prompts().messageBox(QStringLiteral("В режиме редактора это действие недоступно"),
                                       QStringLiteral("Предупреждение"), platform::Icon::Information,
                                       platform::Buttons::Ok);
        return true;
    }
    return state < link::kTcp || state > link::kEditor;
}

// Judges by the status text of the last refresh and does not ask the sensor. The literal has to
// match what korvis::EnabledText gives for an enabled channel, or motion tuning would be refused
// for good. "--" and the editor's text both count as switched off.
bool KorvisPage::motionOffRefusal()
{
    if (lSnsStatus->text() == QStringLiteral("Работает"))
        return false;
    platform::prompts().messageBox(QStringLiteral("Перед настройкой необходимо включить датчик движения"),
                                   QStringLiteral("Предупреждение"), platform::Icon::Warning,
                                   platform::Buttons::Ok);
    return true;
}

// Handlers that write to CurSensor.LightAddr or CurSensor.PIRAddr depend on this check, because
// those addresses mean something only after the sensor has been identified.
bool KorvisPage::unidentifiedRefusal()
{
    // A row whose channel did not identify itself has no known sensor behind it: writing would
    // reach whatever the record named before.
    if (selectedRow() >= 0 && app_.CurSensor.Found)
        return false;
    platform::ShowStatus(QStringLiteral("Датчик не опознан. Команда не отправлена"), platform::kStatusError,
                         true);
    return true;
}

// Returns false, with a message, for text that is no integer, the empty string included. *value is
// then 0, so the caller must go by the result and not by the number.
bool KorvisPage::readNumber(QLineEdit* e, int* value)
{
    bool ok = false;
    *value = e->text().trimmed().toInt(&ok);
    if (!ok)
        platform::prompts().showMessage(QStringLiteral("'%1' не является целым числом").arg(e->text()));
    return ok;
}

// A negative ms keeps the timer's present interval. Starting a running timer restarts it, so
// several quick writes lead to one refresh after the last of them. A delay given here holds for
// one refresh, as tSnsUpdateTimer then puts kRefreshMs back.
void KorvisPage::refreshSoon(int ms)
{
    if (ms >= 0)
        tSnsUpdate->setInterval(ms);
    tSnsUpdate->start();
}

// Without a main window the page counts as not active, so polling stays quiet until the window
// exists.
bool KorvisPage::isActivePage() const
{
    const TForm1* main = app_.forms.Form1;
    return main && main->pageControl()->currentWidget() == this;
}

bool KorvisPage::writeEnable(int addr, bool on)
{
    return app_.dali.DaliSendConfigWithValue(addr, sns::SetEnabled, on ? korvis::kOn : korvis::kOff,
                                             app_.dali.MainDaliFlags);
}

// Turns the addresses 3 and 17 into "A3, A17"; an empty list gives an empty string.
QString SensorAddressList(const QList<int>& addrs)
{
    QStringList parts;
    for (int a : addrs)
        parts << QStringLiteral("A%1").arg(a);
    return parts.join(QStringLiteral(", "));
}

// Hands the result of a send straight back and, on failure, puts the likeliest reason in the
// status line. The order of the tests matters: the editor case must come before the range test,
// whose upper bound is kUsb, so that a rejected editor write is not reported as a missing link.
// The last branch is reached only with an open link that this thread may use.
bool KorvisPage::reportSent(bool sent)
{
    // The tab's next refresh shows what the sensor really holds; this says why it did not change.
    if (sent)
        return true;
    const int state = app_.link.LinkState;
    QString why;
    if (app_.dali.MainDaliFlags.busFault)
        why = QStringLiteral("шина DALI неактивна или закорочена");
    else if (state == link::kEditor)
        why = QStringLiteral("резервная копия редактора его не приняла");
    else if (state < link::kTcp || state > link::kUsb)
        why = QStringLiteral("нет связи со шлюзом");
    else if (app_.link.OwnedByAnotherThread())
        why = QStringLiteral("шина занята сохранением или загрузкой профиля сети");
    else {
        // The link is open but the gateway did not confirm the frames.
        why = QStringLiteral("шлюз не подтвердил команду");
        // Pauses tSnsStateUpdTimer and the stale check, which would otherwise go on querying a
        // gateway that does not confirm.
        app_.LinkFailing = true;
    }
    platform::ShowStatus(QStringLiteral("Команда датчику не отправлена: ") + why, platform::kStatusError, true);
    return false;
}

bool KorvisPage::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == bAboutKV) {
        if (e->type() == QEvent::Enter)
            paintText(bAboutKV, kDarkBlue);
        else if (e->type() == QEvent::Leave)
            paintText(bAboutKV, tc::clBlack);
        else if (e->type() == QEvent::MouseButtonRelease && bAboutKV->isEnabled())
            bAboutKVClick();
    } else if ((watched == lCurLx || watched == lLxTarget) && e->type() == QEvent::MouseButtonRelease) {
        // UpdateLuxState makes its own checks, so a click while the bus is busy or the page is not
        // in front does nothing.
        UpdateLuxState();
    } else if (watched == lbSensorList && e->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(e)->key() == Qt::Key_Plus) {
        if (TfDevDia* dia = app_.forms.fDevDia) {
            dia->show();
            dia->raise();
            dia->Diagnose(rowAddress());
        }
        // Marks the key as handled even when there is no diagnostics window, so the list does not
        // take the plus for its search by typing.
        return true;
    }
    return MainPage::eventFilter(watched, e);
}

// --- selection and refresh -----------------------------------------------------------------

void KorvisPage::lbSensorListClick()
{
    // Live diagnosis is stopped before the busy test, so it ends even when the selection itself is
    // turned away.
    if (app_.forms.fDevDia)
        app_.forms.fDevDia->StopLive();
    // Leaves LastSnsIndex alone, so another click on the same row later still counts as new.
    if (app_.dali.MainDaliFlags.IsBusy())
        return;
    const int row = selectedRow();
    if (row < 0) {
        tSnsUpdate->stop();
        return;
    }
    if (row == LastSnsIndex)
        return;
    // From here on a repeated signal for this row does nothing. N32Click and bSnsSearchClick set
    // the index back to -1 when the row has to be read again.
    LastSnsIndex = row;
    const bool motion = rowType() == korvis::kMotionChannel;
    gbLight->setVisible(!motion);
    gbPIR->setVisible(motion);
    lSnsType->setText(motion ? QStringLiteral("PIR") : QStringLiteral("Light"));
    gbSnsAbout->show();
    pSnsImg->hide();
    const int addr = rowAddress();
    lSnsAddr->setText(QStringLiteral("A%1").arg(addr));
    pbSnsUpdate->setValue(0);
    pSnsUpdate->show();
    platform::ShowStatus(QStringLiteral("Обновление сведений о светильнике. Пожалуйста, подождите..."), 0, true);
    // Schedules the full read of the values; Identify below only settles which sensor the row
    // belongs to, and its outcome is what the write handlers check.
    tSnsUpdate->start();
    // RefreshSensor leaves a list as it is when the code could not be read, so the choice made for
    // the previous sensor is dropped here and cannot be taken for this one's.
    for (QComboBox* c : {cbCorrRate, cbPIRLightOn, cbPIRFadeTime})
        c->setCurrentIndex(4);
    dali::NoAnswerBatch batch(app_.dali);
    // Must follow the selection at once: the handlers take Found, LightAddr and PIRAddr from
    // CurSensor, while the address shown comes from the row.
    app_.CurSensor.Identify(addr);
    if (!app_.CurSensor.Failure.isEmpty())
        platform::ShowStatus(QStringLiteral("Датчик A%1 не опознан: %2").arg(addr).arg(app_.CurSensor.Failure),
                             platform::kStatusError, true);
}

// Retargets a diagnostics window that is already open and never opens one itself; that is left to
// the plus key in the list.
void KorvisPage::diagnoseIfOpen(int addr)
{
    if (TfDevDia* dia = app_.forms.fDevDia; dia && dia->WindowOpen)
        dia->Diagnose(addr);
}

void KorvisPage::N32Click()
{
    // Makes the current row look newly picked, so the click handler identifies and reads it again
    // and does not return at the comparison.
    LastSnsIndex = -1;
    lbSensorListClick();
}

void KorvisPage::tSnsUpdateTimer()
{
    // One box for the whole refresh, however many values went unanswered.
    dali::NoAnswerBatch batch(app_.dali);
    RefreshSensor();
    // Stopped after the refresh and not before it: isActive() stays true while the values are
    // read, which holds off the stale check, and a start requested during the reading is
    // cancelled, since its values have just been fetched.
    tSnsUpdate->stop();
    tSnsUpdate->setInterval(kRefreshMs);
}

// Reads the selected channel and repaints everything that depends on it. Values are fetched first
// and shown afterwards; each missing one arrives as -1 and ends as "--", a silver colour or a
// disabled control. It can be called directly, as SetSensorGroup does, or through the timer.
void KorvisPage::RefreshSensor()
{
    if (app_.dali.MainDaliFlags.IsBusy())
        return;
    if (selectedRow() < 0) {
        pSnsUpdate->hide();
        return;
    }
    const int addr = rowAddress();
    const bool motion = rowType() == korvis::kMotionChannel;
    // Noted before the first query, so a write that happens during the reading leaves the counters
    // different and the stale check reads the sensor again.
    readChanges_ = app_.dali.DeviceChanges();
    // Paired with the call near the end that passes false. There is no return between the two, and
    // an early one added here would leave the process state switched on.
    app_.SetProcessState(true, QStringLiteral("Обновление инфо датчиков"), false);
    pbSnsUpdate->setValue(0);
    // The first exchange the link lost ends the reading: every further one would wait out the
    // same time-outs with the window's input held. What was not read shows as unknown, and the
    // status line says why (a device that is silent is the no-answer box's).
    dali::DaliResult failure{dali::DaliOutcome::Answer, dali::NotSentWhy::None, -1, -1};
    bool stopped = false;
    // Asks for one value and gives -1 when there is none. The first failure is kept for the status
    // line; plain silence is not counted as one and does not end the reading. Once stopped is set,
    // later calls return -1 without touching the bus, so the code below needs no checks of its
    // own.
    auto query = [&](int cmd) {
        if (stopped)
            return -1;
        const dali::DaliResult r = app_.dali.DaliQueryWithResendResult(addr, cmd, app_.dali.MainDaliFlags);
        if (r.outcome != dali::DaliOutcome::Answer && r.outcome != dali::DaliOutcome::NoAnswer
            && failure.answered())
            failure = r;
        // NoteLinkFailure stands first so that it sees every result; behind the other test,
        // short-circuiting would skip it for frames that were not sent.
        stopped = app_.NoteLinkFailure(r) || r.outcome == dali::DaliOutcome::NotSent;
        return r.answer().value_or(-1);
    };
    // Called four times, which moves the bar through 30, 60 and 90 to 100, the last step being cut
    // from 120.
    auto advance = [&] { pbSnsUpdate->setValue(std::min(100, pbSnsUpdate->value() + 30)); };

    // One byte carries two codes: the low nibble is the hold time of a motion channel or the
    // correction rate of a light channel, and the high nibble is the fade time. A byte of 0x46
    // gives code 6 and fade 4.
    const int rates = query(sns::RateCodes);
    advance();
    // Membership comes as two bit masks, groups 0 to 7 in this byte and the next eight in the
    // other.
    const int groupsLow = query(sns::GroupsLow);
    advance();
    const int groupsHigh = query(sns::GroupsHigh);
    advance();
    const int statusAnswer = query(sns::Status);
    advance();
    const int level = query(sns::Level);
    const int threshold = query(sns::Threshold);
    pSnsUpdate->hide();
    const int partner = query(sns::Partner);

    // A missing answer shows as "--" and disables what would act on it; it is never decoded
    // as if every bit were set.
    status_ = korvis::DecodeStatus(statusAnswer);
    // In editor mode the on/off button stays enabled, and a click on it is answered by the message
    // of editorRefusal.
    const bool editor = app_.link.LinkState == link::kEditor;
    if (editor) {
        showText(lSnsStatus, QStringLiteral("Редактор"), tc::clMaroon);
        bSnsOnOff->setText(QStringLiteral("Включить"));
    } else if (!status_.known) {
        showText(lSnsStatus, kUnknown, tc::clSilver);
    } else {
        showText(lSnsStatus, korvis::EnabledText(status_), status_.enabled ? kGreen : tc::clMaroon);
        bSnsOnOff->setText(status_.enabled ? QStringLiteral("Выключить") : QStringLiteral("Включить"));
    }
    // The caption decides what a click sends, so with an unknown status the button is disabled:
    // its text could then be left over from another reading.
    bSnsOnOff->setEnabled(editor || status_.known);
    imgSnsFind->setVisible(status_.known && status_.locate);

    const QString thresholdText = threshold >= 0 ? QString::number(threshold) : kUnknown;
    if (motion) {
        // Asked for motion channels only, and clamped because the slider covers 1 to 254: an
        // answer of 255 is shown as 254 and 0 as 1. Without an answer the slider keeps its
        // position.
        const int groupLevel = query(sns::GroupLevel);
        if (groupLevel >= 0)
            tbPIRBrightness->setValue(std::clamp(groupLevel, tbPIRBrightness->minimum(),
                                                 tbPIRBrightness->maximum()));
        // The same status bits mean different things by channel type. For motion, bit2 is the
        // sound signal and bit3 the test mode; for light, bit2 says calibrated and bit3 selects
        // Constant Light over the threshold mode.
        stateColour(bPIRTune, status_.known && status_.bit2 ? kRed : kDarkBlue);
        stateColour(bPIRTest, status_.known && status_.bit3 ? kRed : tc::clSilver);
        lPIRThr->setText(thresholdText);
        if (threshold >= 0)
            ePIRThr->setText(thresholdText);
        // Passed on even when nothing was read, so Form18 may find -1 here.
        if (app_.forms.Form18)
            app_.forms.Form18->rec.threshold = threshold;
        // Diagnosis needs more exchanges, which after a lost link would each wait for time-outs
        // again.
        if (!stopped)
            diagnoseIfOpen(addr);
    } else {
        const int target = query(sns::Threshold);
        showText(lCalibrated, korvis::CalibratedText(status_),
             !status_.known ? tc::clSilver : status_.bit2 ? kGreen : tc::clMaroon);
        // The sensor counts in steps of 4 lux, so a target byte of 100 is shown as 400 лк.
        // bSetLxClick divides by the same 4.
        lLxTarget->setText(target >= 0 ? QStringLiteral("%1 лк").arg(target * 4) : kUnknown);
        const bool calibrated = status_.known && status_.bit2;
        // Before calibration the level has no scale in lux and is shown as the bare number: 120
        // reads as "120", and as "480 лк" once calibrated.
        if (calibrated)
            lCurLx->setText(level >= 0 ? QStringLiteral("%1 лк").arg(level * 4) : kUnknown);
        else
            lCurLx->setText(level >= 0 ? QString::number(level) : kUnknown);
        stateColour(bSetLx, calibrated ? kDarkBlue : tc::clSilver);
        // A lux target needs the calibrated scale, so the field and its button open only when the
        // status says that calibration has been done. An unknown status counts as not calibrated.
        bSetLx->setEnabled(calibrated);
        eLxVal->setEnabled(calibrated);
        if (!calibrated)
            eLxVal->setText(QStringLiteral("0"));
        if (!stopped)
            diagnoseIfOpen(addr);
    }

    // Remembered beyond this call: bPIRFadeTimeClick and bPIRBrTestClick send to shownGroup_. Its
    // two special values, unknown and none, must stay distinct, since the first selects nothing in
    // the list and the second selects the last entry.
    shownGroup_ = korvis::LowestGroup(groupsLow, groupsHigh);
    if (shownGroup_ == korvis::kGroupUnknown) {
        cbSnsGroup->setCurrentIndex(-1);
        showText(lSnsGroup, kUnknown, tc::clSilver);
    } else if (shownGroup_ == korvis::kNoGroup) {
        cbSnsGroup->setCurrentIndex(model::kGroupCount);
        showText(lSnsGroup, QStringLiteral("Нет"), tc::clMaroon);
    } else {
        cbSnsGroup->setCurrentIndex(shownGroup_);
        showText(lSnsGroup, QString::number(shownGroup_), tc::clBlack);
    }

    const int code = korvis::LowNibble(rates);
    if (motion) {
        lPIRLightOn->setText(korvis::HoldTimeLabel(code));
        // A code without an entry in the list leaves the selection alone, while the label beside
        // it still shows what was read.
        if (korvis::HoldTimeEntry(code) >= 0)
            cbPIRLightOn->setCurrentIndex(korvis::HoldTimeEntry(code));
        const int fade = korvis::HighNibble(rates);
        lFadeTime->setText(korvis::FadeTimeLabel(fade));
        if (fade >= 0)
            cbPIRFadeTime->setCurrentIndex(fade);
    } else {
        lCorrRate->setText(korvis::CorrRateLabel(code));
        if (korvis::CorrRateEntry(code) >= 0)
            cbCorrRate->setCurrentIndex(korvis::CorrRateEntry(code));
        const bool known = status_.known;
        // With a known status exactly one of the two mode buttons is lit; with an unknown one both
        // stay silver.
        stateColour(bKVModeCL, known && status_.bit3 ? kLightGreen : tc::clSilver);
        stateColour(bKVModeThr, known && !status_.bit3 ? kOrange : tc::clSilver);
    }

    lPairAddr->setText(partner >= 0 ? QStringLiteral("A%1").arg(partner) : kUnknown);
    app_.SetProcessState(false, QStringLiteral("Обновление инфо датчиков"), false);
    pSnsUpdate->hide();
    if (!failure.answered() && failure.outcome != dali::DaliOutcome::NoAnswer)
        platform::ShowStatus(QStringLiteral("Сведения о датчике A%1 не считаны: %2")
                                 .arg(addr)
                                 .arg(dali::DaliFailureText(failure)),
                             platform::kStatusError, true);
}

void KorvisPage::tSnsStateUpdTimer()
{
    // While the gateway does not reply, each poll would hold the window for its time-outs; the
    // bus-fault watch finds out when it replies again.
    if (!app_.CurSensor.Found || app_.dali.MainDaliFlags.IsBusy() || app_.LinkFailing)
        return;
    if (isActivePage()) {
        if (cbSnsStateUpd->isChecked()) {
            // StateText returns the text to show and reports through r how the exchange went,
            // which tells a failed link from an ordinary state.
            dali::DaliResult r;
            const QString text = app_.CurSensor.StateText(&r);
            if (app_.NoteLinkFailure(r)) {
                showText(lKVState, QStringLiteral("Нет данных"), tc::clSilver);
                // Skips UpdateLuxState as well: the link has just failed, and two more queries
                // would hold the window for nothing.
                return;
            }
            showText(lKVState, text, tc::clBlack);
        } else
            showText(lKVState, QStringLiteral("Нет данных"), tc::clSilver);
    }
    UpdateLuxState();
}

// Called by the poll and by clicks on the two lux labels, so it checks channel type, page and bus
// for itself. It updates the correction text and the current level; the target is left to
// RefreshSensor.
void KorvisPage::UpdateLuxState()
{
    if (rowType() != korvis::kLightChannel || !isActivePage() || app_.dali.MainDaliFlags.IsBusy())
        return;
    if (!cbLuxUpdate->isChecked()) {
        showText(lLuxCorProcess, QStringLiteral("Нет данных"), tc::clSilver);
        return;
    }
    const int addr = rowAddress();
    const dali::DaliResult status = app_.dali.DaliQueryResult(addr, sns::Status, app_.dali.MainDaliFlags);
    app_.NoteLinkFailure(status);
    // A missing answer becomes -1, which DecodeStatus marks as not known, so it is never taken for
    // a set of status bits.
    const korvis::ChannelStatus s = korvis::DecodeStatus(status.answer().value_or(-1));
    const QString text = korvis::LuxProcessText(s);
    int colour = tc::clMaroon;
    if (!s.known)
        colour = tc::clSilver;
    else if (s.enabled && s.bit2)
        colour = s.correcting ? kGreen : tc::clBlack;
    showText(lLuxCorProcess, text, colour);
    if (!s.known)
        lCurLx->setText(kUnknown);
    // The level is asked for only when it can be shown in lux, which saves an exchange on every
    // other poll. In the remaining known states the label keeps what RefreshSensor put there.
    if (s.known && s.enabled && s.bit2) {
        const dali::DaliResult level = app_.dali.DaliQueryResult(addr, sns::Level, app_.dali.MainDaliFlags);
        app_.NoteLinkFailure(level);
        lCurLx->setText(level.answered() ? QStringLiteral("%1 лк").arg(level.value * 4) : kUnknown);
    }
}

// --- list buttons ---------------------------------------------------------------------------

void KorvisPage::bSnsSearchClick()
{
    const int state = app_.link.LinkState;
    if (state < link::kTcp || state > link::kEditor)
        return;
    // Drops a refresh that is still waiting, since its row is about to disappear.
    tSnsUpdate->stop();
    // selectedRow looks at both the current row and the selection, so both are cleared. The signal
    // this raises runs lbSensorListClick, which finds no row and returns without touching the bus.
    lbSensorList->setCurrentRow(-1);
    lbSensorList->clearSelection();
    // The list is rebuilt: whatever row is picked next is read afresh.
    LastSnsIndex = -1;
    gbSnsAbout->hide();
    gbLight->hide();
    gbPIR->hide();
    pSnsImg->show();
    lSnsAddr->setText(kUnknown);
    lSnsType->setText(kUnknown);
    platform::ShowStatus(QStringLiteral("Идет поиск датчиков. Пожалуйста, подождите..."), 0, true);
    if (app_.forms.Form1)
        app_.forms.Form1->networkPage()->SearchFrom(this);
}

void KorvisPage::bSnsSetupModeClick()
{
    if (editorRefusal())
        return;
    if (!SnsSetupMode) {
        // Set before anything is sent, so even when some sensors refuse to switch off the mode is
        // on and the others can be brought back by leaving it.
        SnsSetupMode = true;
        stateColour(bSnsSetupMode, kBlue);
        bSnsSetupMode->setText(QStringLiteral("Режим настройки: вкл"));
        // Has to come before the sensors are switched off; read afterwards, each of them would be
        // remembered as off and would stay off on leaving.
        SaveSensorStates();
        const QList<int> failed = SetAllSensors(false);
        if (failed.isEmpty())
            platform::ShowStatus(QStringLiteral("Все датчики деактивированы для настройки"), kBlue, true);
        else
            platform::ShowStatus(QStringLiteral("Не удалось деактивировать датчики: ") + SensorAddressList(failed),
                                 platform::kStatusError, true);
    } else {
        // true means "as saved" and not "all on": a sensor that was off before setup mode is left
        // off.
        const QList<int> failed = SetAllSensors(true);
        // A sensor left disabled keeps the tab in setup mode, so leaving it again (or the
        // question at close) still covers that sensor.
        if (!failed.isEmpty()) {
            platform::ShowStatus(QStringLiteral("Не удалось активировать датчики: ") + SensorAddressList(failed),
                                 platform::kStatusError, true);
            // Reads the selected sensor again even after a partial failure, because it may be
            // among those that did change.
            refreshSoon();
            return;
        }
        SnsSetupMode = false;
        stateColour(bSnsSetupMode, tc::clGray);
        bSnsSetupMode->setText(QStringLiteral("Режим настройки: выкл"));
        platform::ShowStatus(QStringLiteral("Состояние датчиков восстановлено"), 0, true);
    }
    refreshSoon();
}

// Takes the snapshot that SetAllSensors(true) restores. Both tables are indexed by short address
// and not by row, so the snapshot still fits after the list has been rebuilt in another order.
void KorvisPage::SaveSensorStates()
{
    const model::dev_struct& rows = app_.network.sensor_devices;
    // Clears what an earlier setup session left, so its addresses are not restored by this one.
    SnsSavedOn.fill(false);
    SnsSaved.fill(false);
    bool linkLost = false;
    for (int i = 0; i < rows.count; ++i) {
        if (!rows.present[i])
            continue;
        const int addr = rows.short_addr[i];
        // After one exchange lost on the link the rest are not asked: each would wait out the
        // same time-outs.
        const auto r = linkLost ? dali::DaliResult::notSent(dali::NotSentWhy::FrameLost)
                                : app_.dali.DaliAsk(addr, sns::Status, dali::Listen::resend(), app_.dali.MainDaliFlags);
        // Once set it stays set, and the short-circuit then skips NoteLinkFailure for the results
        // made up for the remaining rows.
        linkLost = linkLost || app_.NoteLinkFailure(r);
        // A channel whose state is unknown is taken as enabled, so leaving setup mode wakes it.
        SnsSavedOn[addr] = !r.answered() || (r.value & korvis::bit::Enabled);
        // Set for unanswered sensors too: the address is about to be switched off, so it must be
        // covered when setup mode ends.
        SnsSaved[addr] = true;
    }
}

// With restore false every present sensor is switched off; with true each goes back to its saved
// state. If A3 was on and A5 off, entering sends "off" to both, and leaving sends "on" to A3 and
// "off" to A5. The list returned names those not confirmed, and empty means full success.
QList<int> KorvisPage::SetAllSensors(bool restore)
{
    QList<int> failed;
    bool linkLost = false;
    const model::dev_struct& rows = app_.network.sensor_devices;
    for (int i = 0; i < rows.count; ++i) {
        if (!rows.present[i])
            continue;
        const int addr = rows.short_addr[i];
        // A channel that joined the list during setup mode was never switched off: leave it.
        if (restore && !SnsSaved[addr])
            continue;
        // Once the link lost an exchange the others are not tried: each would hold the window
        // for the same time-outs, and they are named as not done all the same.
        if (linkLost || !setEnabledChecked(addr, restore && SnsSavedOn[addr], &linkLost))
            failed << addr;
    }
    return failed;
}

// Writes the enabled state and believes it only after reading the status back. *linkLost tells the
// caller whether going on with other sensors makes sense; a sensor that is merely silent is one
// failure, not a lost link.
bool KorvisPage::setEnabledChecked(int addr, bool on, bool* linkLost)
{
    auto& flags = app_.dali.MainDaliFlags;
    // The editor's backup has no bus behind it, so the result of the write is taken as the answer
    // and *linkLost is left untouched.
    if (app_.link.LinkState == link::kEditor)
        return writeEnable(addr, on);
    // DaliConfigure takes the address byte as it goes on the bus, where a command to short address
    // n is 2n + 1: A5 becomes 11. DaliAsk below takes the plain short address.
    const dali::DaliResult sent =
        app_.dali.DaliConfigure(2 * addr + 1, sns::SetEnabled, on ? korvis::kOn : korvis::kOff, flags);
    if (!sent.sent()) {
        *linkLost = app_.NoteLinkFailure(sent);
        return false;
    }
    // Frames that went out are not a sensor that took them: one that ignored the command (or
    // missed it) stays as it was, and only its status says so.
    const dali::DaliResult status = app_.dali.DaliAsk(addr, sns::Status, dali::Listen::resend(), flags);
    *linkLost = app_.NoteLinkFailure(status);
    // A missing answer counts as failure for both directions, because the state asked for could
    // not be confirmed.
    return status.answered() && bool(status.value & korvis::bit::Enabled) == on;
}

// --- channel buttons ------------------------------------------------------------------------

void KorvisPage::bSnsUpdClick() { refreshSoon(); }

void KorvisPage::bSnsOnOffClick()
{
    if (editorRefusal() || unidentifiedRefusal())
        return;
    // The caption names the action and not the state, so "Включить" means the last reading found
    // the channel off. The literal must match the one RefreshSensor sets.
    reportSent(writeEnable(rowAddress(), bSnsOnOff->text() == QStringLiteral("Включить")));
    refreshSoon(1000);
}

void KorvisPage::bLocateClick()
{
    if (editorRefusal() || unidentifiedRefusal())
        return;
    // The refresh that follows reads the locate bit back and shows or hides imgSnsFind by it, so
    // the mark follows the sensor's own report.
    reportSent(app_.dali.DaliSendCommand(rowAddress(), sns::Locate, app_.dali.MainDaliFlags));
    refreshSoon(100);
}

void KorvisPage::bSetGroupClick()
{
    // An index of -1 means that the group is unknown and nobody has picked one, so there is
    // nothing to write.
    if (cbSnsGroup->currentIndex() < 0 || unidentifiedRefusal())
        return;
    SetSensorGroup(cbSnsGroup->currentIndex());
}

// An index below kGroupCount adds the sensor to that group and leaves its other memberships alone.
// The index kGroupCount takes it out of the groups it reports. Any other index sends nothing, and
// the tab is read again either way.
void KorvisPage::SetSensorGroup(int index)
{
    if (selectedRow() < 0)
        return;
    const int addr = rowAddress();
    auto& flags = app_.dali.MainDaliFlags;
    if (index >= 0 && index < model::kGroupCount) {
        reportSent(app_.dali.DaliSendConfigWithValue(addr, sns::AddToGroup0 + index, 0, flags));
    } else if (index == model::kGroupCount) {
        for (int half = 0; half < 2; ++half) {
            const dali::DaliResult r =
                app_.dali.DaliQueryWithResendResult(addr, half ? sns::GroupsHigh : sns::GroupsLow, flags);
            if (app_.NoteLinkFailure(r) || r.outcome == dali::DaliOutcome::NotSent) {
                // Eight removals would each fail the same way.
                reportSent(false);
                // Ends both halves, not just this one; the removals already sent stay done, and
                // the refresh below shows what is left.
                break;
            }
            // Unknown membership (no answer, or several at once): leave every group of the half.
            const int bits = r.answer().value_or(0xFF);
            // One removal is sent per set bit, and the group is 8 * half + b: bit 3 of the second
            // byte is group 11.
            for (int b = 0; b < 8; ++b)
                if (bits & (1 << b))
                    reportSent(app_.dali.DaliSendConfigWithValue(addr, sns::RemoveFromGroup0 + 8 * half + b, 0, flags));
        }
    }
    RefreshSensor();
}

void KorvisPage::bSetLxClick()
{
    if (editorRefusal() || unidentifiedRefusal())
        return;
    int lux = 0;
    if (!readNumber(eLxVal, &lux))
        return;
    // One byte of lux / 4: anything above 1020 would wrap to some other target.
    if (lux < 0 || lux > 1020) {
        platform::prompts().showMessage(QStringLiteral("Введите корректное значение: 0...1020"));
        return;
    }
    // Integer division drops the remainder, so 400 to 403 all send 100, which reads back as 400
    // лк. The highest value allowed, 1020, gives 255 and just fills the byte.
    reportSent(app_.dali.DaliSendConfigWithValue(app_.CurSensor.LightAddr, sns::SetThreshold, lux / 4,
                                                 app_.dali.MainDaliFlags));
    refreshSoon();
}

void KorvisPage::bCorrRateClick()
{
    if (cbCorrRate->currentIndex() < 0 || unidentifiedRefusal())
        return;
    // The codes go up in steps of two: entry 4 is sent as 8. Editor mode is let through, unlike
    // for the lux target above.
    reportSent(app_.dali.DaliSendConfigWithValue(rowAddress(), sns::SetRateCode, 2 * cbCorrRate->currentIndex(),
                                                 app_.dali.MainDaliFlags));
    refreshSoon();
}

void KorvisPage::bKVModeCLClick()
{
    if (unidentifiedRefusal())
        return;
    // Both modes use one command, with kOn for Constant Light here and kOff for the threshold mode
    // in bKVModeThrClick.
    reportSent(app_.dali.DaliSendConfigWithValue(rowAddress(), sns::SetLightMode, korvis::kOn, app_.dali.MainDaliFlags));
    refreshSoon(100);
}

void KorvisPage::bKVModeThrClick()
{
    if (unidentifiedRefusal())
        return;
    reportSent(app_.dali.DaliSendConfigWithValue(rowAddress(), sns::SetLightMode, korvis::kOff, app_.dali.MainDaliFlags));
    refreshSoon(100);
}

void KorvisPage::bLxCalClick()
{
    if (editorRefusal() || unidentifiedRefusal())
        return;
    // The message names the channel without a group: the tab shows the selected channel's
    // group, and the calibration dims the motion channel's.
    auto refuse = [this](bool motionChannel, int addr) {
        platform::prompts().messageBox(
            QStringLiteral("Для калибровки необходимо добавить датчик в группу\n\r%1 (A%2) не входит ни в одну группу")
                .arg(motionChannel ? QStringLiteral("Канал датчика движения") : QStringLiteral("Канал датчика освещенности"))
                .arg(addr),
            QStringLiteral("Ошибка калибровки"), platform::Icon::Error, platform::Buttons::Ok);
    };
    // Decided from the label of the last refresh, which saves the exchange; what passes here is
    // checked against the sensor itself just below.
    if (lSnsGroup->text() == QStringLiteral("Нет")) {
        refuse(rowType() == korvis::kMotionChannel, rowAddress());
        return;
    }
    // Asked afresh and stored in CurSensor, because the label may be out of date by the time
    // calibration starts.
    app_.CurSensor.Group = app_.CurSensor.FirstGroup();
    // Without a known group the calibration would dim some other group's luminaires.
    if (app_.CurSensor.Group == korvis::kGroupUnknown) {
        platform::ShowStatus(QStringLiteral("Не удалось определить группу датчика"), platform::kStatusError,
                             true);
        return;
    }
    // The sensor left its group since the tab was read: UP and DOWN would go to the whole bus.
    if (app_.CurSensor.Group >= model::kGroupCount) {
        refuse(true, app_.CurSensor.PIRAddr);
        return;
    }
    if (app_.forms.Form7)
        app_.forms.Form7->show();
}

void KorvisPage::bLightTuneClick()
{
    if (editorRefusal() || unidentifiedRefusal())
        return;
    const int addr = rowAddress();
    // Uses a new query and not status_, which may be as old as the last refresh, while a
    // calibration could have finished since.
    const dali::DaliResult status = app_.dali.DaliQueryWithResendResult(addr, sns::Status, app_.dali.MainDaliFlags);
    app_.NoteLinkFailure(status);
    if (status.outcome != dali::DaliOutcome::Answer && status.outcome != dali::DaliOutcome::NoAnswer) {
        // Not known is not "not calibrated".
        platform::ShowStatus(QStringLiteral("Состояние калибровки не считано: ") + dali::DaliFailureText(status),
                             platform::kStatusError, true);
        return;
    }
    const korvis::ChannelStatus s = korvis::DecodeStatus(status.answer().value_or(-1));
    if (!(s.known && s.bit2)) {
        platform::prompts().messageBox(QStringLiteral("Канал освещенности не откалиброван"),
                                       QStringLiteral("Ошибка"), platform::Icon::Error, platform::Buttons::Ok);
        return;
    }
    // Records the address that was just checked before the window is shown, so the two belong
    // together.
    LightTuneAddr = addr;
    if (app_.forms.Form19)
        app_.forms.Form19->show();
}

void KorvisPage::bPIRPeriodClick()
{
    if (cbPIRLightOn->currentIndex() < 0 || unidentifiedRefusal())
        return;
    // Shares SetRateCode with the correction rate of light channels; the address decides which of
    // the two meanings applies. Entry 4 is sent as 8.
    reportSent(app_.dali.DaliSendConfigWithValue(rowAddress(), sns::SetRateCode, 2 * cbPIRLightOn->currentIndex(),
                                                 app_.dali.MainDaliFlags));
    refreshSoon();
}

// Typing 300 brings the message and turns the field into 255. That setText runs this handler once
// more, and it ends there because 255 is within the limit. An empty field fails the conversion and
// is left for readNumber to refuse.
void KorvisPage::ePIRThrChange()
{
    bool ok = false;
    if (ePIRThr->text().toInt(&ok) > 255 && ok) {
        platform::prompts().showMessage(QStringLiteral("Введите корректное значение: 0...255"));
        ePIRThr->setText(QStringLiteral("255"));
    }
}

void KorvisPage::bPIRSnsClick()
{
    if (editorRefusal() || unidentifiedRefusal())
        return;
    int threshold = 0;
    if (!readNumber(ePIRThr, &threshold))
        return;
    // No range check is needed here: the validator allows digits only and ePIRThrChange has
    // already cut larger values to 255, so the number fits the single data byte.
    reportSent(app_.dali.DaliSendConfigWithValue(app_.CurSensor.PIRAddr, sns::SetThreshold, threshold,
                                                 app_.dali.MainDaliFlags));
    refreshSoon();
}

void KorvisPage::bPIRTestClick()
{
    // The editor check must come first: in editor mode the status label reads "Редактор", which
    // motionOffRefusal would report as a sensor that is switched off.
    if (editorRefusal() || motionOffRefusal() || unidentifiedRefusal())
        return;
    reportSent(app_.dali.DaliSendCommand(app_.CurSensor.PIRAddr, sns::TestMode, app_.dali.MainDaliFlags));
    refreshSoon();
}

void KorvisPage::bPIRTuneClick()
{
    if (editorRefusal() || motionOffRefusal() || unidentifiedRefusal())
        return;
    // Sent without a value; the refresh afterwards reads bit2 and turns bPIRTune red while the
    // sound is on.
    reportSent(app_.dali.DaliSendCommand(app_.CurSensor.PIRAddr, sns::SoundOrCalibrate, app_.dali.MainDaliFlags));
    refreshSoon();
}

void KorvisPage::bPIRVizClick()
{
    if (editorRefusal() || motionOffRefusal() || unidentifiedRefusal())
        return;
    if (app_.forms.Form18)
        app_.forms.Form18->show();
}

void KorvisPage::bPIRFadeTimeClick()
{
    if (editorRefusal() || unidentifiedRefusal())
        return;
    // Fade time goes to the group and not to the sensor address. The range test keeps out the
    // unknown and no-group values of shownGroup_; nothing is sent then, and the refresh still
    // follows.
    if (shownGroup_ >= 0 && shownGroup_ < model::kGroupCount)
        reportSent(app_.dali.DaliSendGroupConfigWithValue(shownGroup_, sns::SetFadeTime,
                                                          cbPIRFadeTime->currentIndex(), app_.dali.MainDaliFlags));
    refreshSoon();
}

void KorvisPage::tbPIRBrightnessChange()
{
    // Runs for values set by RefreshSensor as well as for dragging, so the number always follows
    // the slider.
    lPIRBrightness->setText(QString::number(tbPIRBrightness->value()));
}

void KorvisPage::bPIRBrTestClick()
{
    if (editorRefusal() || unidentifiedRefusal())
        return;
    // Tries the level on the group's luminaires without storing it in the sensor;
    // bPIRBrightnessClick does the storing. No refresh follows, so the slider stays where the user
    // left it.
    if (shownGroup_ >= 0 && shownGroup_ < model::kGroupCount)
        reportSent(app_.dali.DaliSetGroupArcLevel(shownGroup_, tbPIRBrightness->value(), app_.dali.MainDaliFlags));
}

void KorvisPage::bPIRBrightnessClick()
{
    // Uses its own range test in place of editorRefusal, because this write is allowed in editor
    // mode.
    const int state = app_.link.LinkState;
    if (state < link::kTcp || state > link::kEditor || unidentifiedRefusal())
        return;
    // In editor mode the backup takes it; it has no group-level record, which is no link fault.
    const bool sent = app_.dali.DaliSendConfigWithValue(app_.CurSensor.PIRAddr, sns::SetGroupLevel,
                                                        tbPIRBrightness->value(), app_.dali.MainDaliFlags);
    if (state != link::kEditor)
        reportSent(sent);
}

void KorvisPage::bAboutKVClick()
{
    TForm6* about = app_.forms.Form6;
    if (!about)
        return;
    // eventFilter tests isEnabled(), so a second click while ReadInfo is on the bus is ignored. No
    // return stands between this and the line that enables the label again; one added here would
    // leave the link dead.
    bAboutKV->setEnabled(false);
    // The window is emptied and shown before the reading starts, so it does not display another
    // sensor's data in the meantime.
    about->Clear();
    about->show();
    about->raise();
    app_.CurSensor.ReadInfo();
    about->Fill(app_.CurSensor);
    // "--" alone would read as a sensor that has no such value.
    if (!app_.CurSensor.Failure.isEmpty())
        platform::ShowStatus(QStringLiteral("Сведения о датчике считаны не полностью: ") + app_.CurSensor.Failure,
                             platform::kStatusError, true);
    bAboutKV->setEnabled(true);
}

}  // namespace dalicfg::ui
