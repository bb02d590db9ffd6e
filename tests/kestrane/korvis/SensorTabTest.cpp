// The Korvis tab against gateway-sim over Modbus-TCP, offscreen: selecting motion and light
// rows, the about window, the setting handlers (frames in the simulator's log and the simulated
// sensor's state afterwards), setup mode, and the paths where the sensor does not answer.
// Set KES_SCREENSHOT_DIR to keep pictures of the tab and the about window.
#include "tests/kestrane/korvis/SensorFixture.h"
#include "kestrane/KorvisPage.h"
#include "kestrane/fMainForm.h"
#include "kestrane/LedPage.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/fAboutKV.h"
#include "kestrane/fCon.h"
#include "kestrane/fLuxCal.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

using namespace dalicfg;
namespace kt = dalicfg::testing;
using kt::Q;
using kt::hex;

namespace {

// Sensor A: motion 10, light 11, in groups 5 and 9 with a luminaire at 0 in group 5.
// Sensor B: motion 20 (disabled), light 21, in no group.
const char* const kScenario = R"({
  "bus": {
    "gear": [ { "address": 0, "type": 6, "groups": [5], "level": 254 } ],
    "sensors": [
      { "motionAddress": 10, "lightAddress": 11, "groups": [5, 9], "serial": "0123-4567-89AB-CDEF",
        "firmware": "3.7", "bootloader": "1.2", "imVersion": "4.5", "model": "ZI2", "lens": "elliptic",
        "threshold": 100, "targetLux": 600, "holdTime": 8, "correctionRate": 6, "fadeTime": 5,
        "groupLevel": 200, "mode": "constantLight", "calibrated": true, "illuminance": 400 },
      { "motionAddress": 20, "lightAddress": 21, "motionEnabled": false }
    ]
  }
})";

// These hold for the scenario's own list, two rows to a sensor. A sensor found later at a lower
// address moves them down, as the setup-mode test does by adding A2.
constexpr int kA10 = 0, kA11 = 1, kA20 = 2, kA21 = 3;  // rows of the sensor list

// Adds nothing to the fixture; it gives the tests their suite name. Each test gets a fresh object,
// so sim_, skip_ and verbose_ start anew and no simulator is shared between tests.
class SensorTabTest : public kt::SensorFixture {};

// Four rows: two sensors with a motion and a light channel each, the luminaire not being listed
// here. GTEST_SKIP and ASSERT_TRUE return from the function they stand in, so this belongs
// directly in a test body and before anything that uses sim_.
#define CONNECT_OR_SKIP() CONNECT_OR_SKIP_WITH(kScenario, 4)

// Needs neither the simulator nor a link: the limit is applied by the page as the text changes,
// before any button is pressed.
TEST_F(SensorTabTest, ThresholdEditStopsAt255)
{
    start();
    ui::KorvisPage& p = page();
    // Registered before the edit, because the message comes up inside setText().
    prompts_.expectMessage(QStringLiteral("Введите корректное значение: 0...255"));
    p.ePIRThr->setText(QStringLiteral("300"));
    EXPECT_EQ(p.ePIRThr->text(), "255");
    p.ePIRThr->setText(QStringLiteral("255"));
    EXPECT_EQ(p.ePIRThr->text(), "255");
    // One message in all: 300 draws it, while neither the page's own rewrite to 255 nor the entry
    // of 255 draws a second, the bound being a valid value.
    EXPECT_EQ(prompts_.count(QStringLiteral("0...255")), 1);
    EXPECT_TRUE(prompts_.pending().isEmpty());
}

// Runs without a simulator. Every handler in the table must stop at the editor-mode message,
// whatever sensor data the page holds.
TEST_F(SensorTabTest, EditorModeRefusesTheBusOnlyActions)
{
    start();
    show();
    state().forms.Form3->EditorStart();
    ui::KorvisPage& p = page();
    // Allowed rather than expected, since the same text comes up once per handler; the count below
    // is what checks it.
    prompts_.allow(QStringLiteral("В режиме редактора это действие недоступно"));
    // The handlers are called through member pointers instead of by clicks, so a disabled or
    // hidden button cannot stand in for the refusal being tested.
    void (ui::KorvisPage::*const handlers[])() = {
        &ui::KorvisPage::bSnsOnOffClick,  &ui::KorvisPage::bLocateClick,     &ui::KorvisPage::bSetLxClick,
        &ui::KorvisPage::bLxCalClick,     &ui::KorvisPage::bLightTuneClick,  &ui::KorvisPage::bPIRSnsClick,
        &ui::KorvisPage::bPIRTestClick,   &ui::KorvisPage::bPIRTuneClick,    &ui::KorvisPage::bPIRVizClick,
        &ui::KorvisPage::bPIRFadeTimeClick, &ui::KorvisPage::bPIRBrTestClick, &ui::KorvisPage::bSnsSetupModeClick,
    };
    for (auto handler : handlers) (p.*handler)();
    // The 12 is the number of entries in the table above and has to change with it.
    EXPECT_EQ(prompts_.count(QStringLiteral("В режиме редактора это действие недоступно")), 12);
    for (const kt::PromptCall& c : prompts_.calls()) {
        EXPECT_EQ(c.caption, "Предупреждение");
        EXPECT_EQ(c.icon, platform::Icon::Information);
    }
    // bSnsSetupModeClick is the last entry in the table; its refusal must also leave the mode flag
    // untouched.
    EXPECT_FALSE(p.SnsSetupMode);
}

// Follows one selection from the frames on the bus to the labels, first for a motion row, then for
// its light row, then for an uncalibrated light channel. The expected texts are the scenario's
// values as the page words them.
TEST_F(SensorTabTest, SelectingARowShowsTheWholeSensor)
{
    CONNECT_OR_SKIP();
    ui::KorvisPage& p = page();
    // With no row selected yet the picture takes the place of the sensor's boxes; the checks after
    // the selection find it hidden.
    EXPECT_TRUE(p.pSnsImg->isVisible());
    EXPECT_FALSE(p.gbSnsAbout->isVisible());
    screenshot(&main(), QStringLiteral("korvis_empty.png"));
    // frames() empties the simulator's log as it reads it, so this call drops what the search left
    // and the next one returns the selection's frames alone.
    frames();

    select(kA10);
    // Q() builds the 16-bit frame from the address and the command: Q(10, 153) is (2 * 10 + 1) <<
    // 8 | 153, or 0x1599. The first two frames identify the sensor and its partner channel, the
    // other eight read the values. Order counts, as the lists are compared as text.
    EXPECT_EQ(hex(frames()), hex({Q(10, 153), Q(10, 206),                                     // Identify
                                  Q(10, 165), Q(10, 192), Q(10, 193), Q(10, 144), Q(10, 160),
                                  Q(10, 163), Q(10, 206), Q(10, 191)}));
    EXPECT_TRUE(state().CurSensor.Found);
    EXPECT_EQ(state().CurSensor.PIRAddr, 10);
    EXPECT_EQ(state().CurSensor.LightAddr, 11);
    EXPECT_TRUE(p.gbPIR->isVisible());
    EXPECT_FALSE(p.gbLight->isVisible());
    EXPECT_FALSE(p.pSnsImg->isVisible());
    EXPECT_FALSE(p.pSnsUpdate->isVisible());
    // Codes from the scenario turned into words: hold time 8 shows as 10 minutes and fade time 5
    // as 2.8 seconds. Of the groups 5 and 9 the label names the lower one.
    const std::pair<QLabel*, const char*> motion[] = {
        {p.lSnsType, "PIR"},        {p.lSnsAddr, "A10"},     {p.lSnsStatus, "Работает"}, {p.lSnsGroup, "5"},
        {p.lPairAddr, "A11"},       {p.lPIRLightOn, "10 мин"}, {p.lFadeTime, "2,8 сек"}, {p.lPIRThr, "100"},
    };
    for (const auto& [l, text] : motion) EXPECT_EQ(l->text(), QString::fromUtf8(text)) << l->objectName().toStdString();
    EXPECT_EQ(p.cbPIRLightOn->currentText(), "10 минут");
    EXPECT_EQ(p.cbPIRFadeTime->currentText(), "2,8с");
    EXPECT_EQ(p.cbSnsGroup->currentText(), "G5");
    EXPECT_EQ(p.ePIRThr->text(), "100");
    // The slider takes the scenario's groupLevel of 200 unscaled.
    EXPECT_EQ(p.tbPIRBrightness->value(), 200);
    EXPECT_EQ(p.bSnsOnOff->text(), "Выключить");
    EXPECT_FALSE(p.imgSnsFind->isVisible());
    screenshot(&main(), QStringLiteral("korvis_motion.png"));

    // The row already shown is not read again; "Обновить инфо" reads it.
    p.lbSensorList->setCurrentRow(-1);
    // The row goes to -1 first because a QListWidget signals no change when the current row is set
    // again. The page sees a real change here and still sends nothing, as it remembers which row
    // it showed last.
    p.lbSensorList->setCurrentRow(kA10);
    waitRefreshed();
    EXPECT_TRUE(frames().empty());
    p.N32->trigger();
    waitRefreshed();
    // The same ten frames as the first selection: two to identify and eight to read.
    EXPECT_EQ(frames().size(), 10u);

    select(kA11);
    // A light row is read like a motion row up to the ninth frame; the last one asks 163 again
    // where the motion row asks 191.
    EXPECT_EQ(hex(frames()), hex({Q(11, 153), Q(11, 206), Q(11, 165), Q(11, 192), Q(11, 193), Q(11, 144),
                                  Q(11, 160), Q(11, 163), Q(11, 206), Q(11, 163)}));
    // Both addresses are the same as for row A10: whichever channel is selected, the pair is
    // resolved to the one sensor.
    EXPECT_EQ(state().CurSensor.PIRAddr, 10);
    EXPECT_EQ(state().CurSensor.LightAddr, 11);
    EXPECT_TRUE(p.gbLight->isVisible());
    EXPECT_FALSE(p.gbPIR->isVisible());
    // Correction code 6 shows as two commands a second. The lux values appear with their unit
    // because this channel is calibrated.
    const std::pair<QLabel*, const char*> light[] = {
        {p.lSnsType, "Light"},  {p.lSnsAddr, "A11"},        {p.lSnsStatus, "Работает"},
        {p.lSnsGroup, "5"},     {p.lPairAddr, "A10"},       {p.lCalibrated, "Откалиброван"},
        {p.lLxTarget, "600 лк"}, {p.lCurLx, "400 лк"},       {p.lCorrRate, "2 ком./с"},
    };
    for (const auto& [l, text] : light) EXPECT_EQ(l->text(), QString::fromUtf8(text)) << l->objectName().toStdString();
    EXPECT_EQ(p.cbCorrRate->currentText(), "2 команды в секунду");
    EXPECT_TRUE(p.bSetLx->isEnabled());
    // The background tells which mode is active: the scenario's constantLight colours its button
    // and leaves the threshold button grey.
    EXPECT_EQ(p.bKVModeCL->background(), 0x09CEA2);
    EXPECT_EQ(p.bKVModeThr->background(), 0xC0C0C0);

    // The state poll: the light-control state and the correction line.
    frames();
    // Called directly because the fixture has stopped this timer, which keeps the poll's frames
    // out of the lists checked above.
    p.tSnsStateUpdTimer();
    // One poll asks both channels: 207 goes to the motion address although the light row is
    // selected, then 144 and 160 go to the light address.
    EXPECT_EQ(hex(frames()), hex({Q(10, 207), Q(11, 144), Q(11, 160)}));
    EXPECT_EQ(p.lKVState->text(), "Режим Constant Light");
    EXPECT_EQ(p.lLuxCorProcess->text(), "Коррекция неактивна");
    screenshot(&main(), QStringLiteral("korvis_light.png"));

    // An uncalibrated light channel shows the raw level and cannot take a target.
    select(kA21);
    // The scenario gives sensor B no "calibrated" entry, and the page takes it as not calibrated.
    EXPECT_EQ(p.lCalibrated->text(), "Не откалиброван");
    EXPECT_EQ(p.lCurLx->text(), "60") << "300 lx at 0.2 raw units per lux";
    // The button and the field are both closed, so that no target in lux can be entered for a
    // channel whose readings are not in lux.
    EXPECT_FALSE(p.bSetLx->isEnabled());
    EXPECT_FALSE(p.eLxVal->isEnabled());
    // "Нет" means the groups were read and there are none; an unread group shows as "--" instead.
    EXPECT_EQ(p.lSnsGroup->text(), "Нет");
}

// The light row is selected on purpose: the window must still read from the motion address, so
// every query below carries address 10.
TEST_F(SensorTabTest, AboutWindowReadsTheMotionChannel)
{
    CONNECT_OR_SKIP();
    select(kA11);
    frames();
    page().bAboutKVClick();
    ui::TForm6& about = *state().forms.Form6;
    EXPECT_TRUE(about.isVisible());
    // 197 reads one byte of a memory bank, at the bank held in DTR1 and the offset held in DTR0.
    const int m = Q(10, 197);
    std::vector<int> want;
    // Each item starts by setting the bank (0xC300, bank 0) and the offset (0xA300 | offset, so
    // 0xA380 for 128), then reads. A read moves the offset on by one, which lets a two-byte item
    // such as the firmware version at 9 and 10 go on with a second query and no new offset.
    for (int offset : {128, 129, 130, 131, 9, 133, 11}) {
        want.insert(want.end(), {0xC300, 0xA300 | offset, m});
        if (offset == 131 || offset == 9 || offset == 133) want.push_back(m);
    }
    // The serial number is eight bytes from offset 11. The loop's last round has put in the query
    // for the first, and these are the other seven: 0123-4567-89AB-CDEF has 16 hex digits, two to
    // a byte.
    want.insert(want.end(), 7, m);
    EXPECT_EQ(hex(frames()), hex(want));
    const std::pair<QLabel*, const char*> labels[] = {
        {about.lModel, "ZI2"}, {about.lModif, "Эллиптический"}, {about.lBootVer, "v1.2"},
        {about.lFWVer, "v3.7"}, {about.lIMVer, "v4.5"},         {about.lSN, "0123-4567-89AB-CDEF"},
    };
    for (const auto& [l, text] : labels) EXPECT_EQ(l->text(), QString::fromUtf8(text)) << l->objectName().toStdString();
    // Checked while the window is still open: the button must be usable as soon as the reading is
    // over.
    EXPECT_TRUE(page().bAboutKV->isEnabled());
    screenshot(&about, QStringLiteral("korvis_about.png"));
    QTest::mouseClick(about.bOk, Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
}

// One table drives the setting handlers. Each case checks the frames sent, then what the simulated
// sensor holds and what the page shows after its refresh. The cases share one simulated bus and
// run in order, each starting from what the earlier ones left.
TEST_F(SensorTabTest, HandlersSendTheirFramesAndChangeTheSensor)
{
    CONNECT_OR_SKIP();
    ui::KorvisPage& p = page();
    // The three prompts belong to the three refused cases: a target of 1100 lx, test mode while
    // the motion channel is off, and calibration of a sensor in no group. The limit of 1020 is 255
    // steps of 4 lx.
    prompts_.expectMessage(QStringLiteral("Введите корректное значение: 0...1020"));
    prompts_.expectBox(QStringLiteral("Перед настройкой необходимо включить датчик движения"),
                       platform::Answer::Ok, platform::Icon::Warning);
    prompts_.expectBox(QStringLiteral("Для калибровки необходимо добавить датчик в группу"),
                       platform::Answer::Ok, platform::Icon::Error);
    // `act` works the widgets and calls the handler, `frames` is compared with the start of what
    // went out, and `after` is polled until the sensor and the page agree with the setting.
    struct Case {
        const char* what;
        int row;
        std::function<void()> act;
        std::vector<int> frames;  // the handler's own frames, before any refresh
        std::function<bool()> after;
    };
    // Asks the simulator anew on each call, so a polled `after` sees the present state and not a
    // copy taken before the command.
    auto sensorA = [this] { return sensor(0); };
    // Gives the groups in the order the simulator lists them; the comparison with {3, 5, 9}
    // depends on that order.
    auto groupsOf = [](const QJsonObject& s, const char* key) {
        QList<int> g;
        for (const QJsonValue& v : s.value(QLatin1String(key)).toArray()) g << v.toInt();
        return g;
    };
    // The address byte with an empty command byte: m is 0x1500 and l is 0x1700, so m | 47 is the
    // frame 0x152F.
    const int m = Q(10, 0), l = Q(11, 0);
    // A setting goes as its value in DTR0, then the command twice, because DALI carries out a
    // configuration command only when it is repeated. 77 goes as 0xA34D, and 800 lx in steps of 4
    // as 200, 0xA3C8. Order matters: the cases that address group 5 (0x8A64, 0x8B2E) come before
    // group 3 is added and becomes the one shown, "no group" then removes 3, 5 and 9 by 112 plus
    // the group number, and test mode is refused between switching off and on.
    const std::vector<Case> cases = {
        {"hold time 2 minutes", kA10, [&] { p.cbPIRLightOn->setCurrentIndex(2); p.bPIRPeriodClick(); },
         {0xA304, m | 47, m | 47}, [&] { return sensorA()["holdTime"].toInt() == 4 && p.lPIRLightOn->text() == "2 мин"; }},
        {"motion threshold 77", kA10, [&] { p.ePIRThr->setText("77"); p.bPIRSnsClick(); },
         {0xA34D, m | 45, m | 45}, [&] { return sensorA()["threshold"].toInt() == 77 && p.lPIRThr->text() == "77"; }},
        {"group level 150", kA10, [&] { p.tbPIRBrightness->setValue(150); p.bPIRBrightnessClick(); },
         {0xA396, m | 79, m | 79}, [&] { return sensorA()["groupLevel"].toInt() == 150; }},
        {"group 5 to level 100", kA10, [&] { p.tbPIRBrightness->setValue(100); p.bPIRBrTestClick(); },
         {0x8A64}, [&] {
             return sim_->busState().object()["gear"].toArray()[0].toObject()["level"].toInt() == 100;
         }},
        {"fade time code 7 to group 5", kA10, [&] { p.cbPIRFadeTime->setCurrentIndex(7); p.bPIRFadeTimeClick(); },
         {0xA307, 0x8B2E, 0x8B2E}, [&] { return sensorA()["fadeTime"].toInt() == 7 && p.lFadeTime->text() == "5,6 сек"; }},
        {"locate", kA10, [&] { p.bLocateClick(); }, {m | 200},
         [&] { return sensorA()["locate"].toBool() && p.imgSnsFind->isVisibleTo(&p); }},
        {"add to group 3", kA10, [&] { p.cbSnsGroup->setCurrentIndex(3); p.bSetGroupClick(); },
         {0xA300, m | 99, m | 99}, [&] { return groupsOf(sensorA(), "motionGroups") == QList<int>({3, 5, 9}) && p.lSnsGroup->text() == "3"; }},
        {"no group", kA10, [&] { p.cbSnsGroup->setCurrentIndex(16); p.bSetGroupClick(); },
         {m | 192, 0xA300, m | 115, m | 115, 0xA300, m | 117, m | 117, m | 193, 0xA300, m | 121, m | 121},
         [&] { return groupsOf(sensorA(), "motionGroups").isEmpty() && p.lSnsGroup->text() == "Нет"; }},
        {"switch off", kA10, [&] { p.bSnsOnOffClick(); }, {0xA300, m | 42, m | 42},
         [&] { return !sensorA()["motionEnabled"].toBool() && p.lSnsStatus->text() == "Отключен"; }},
        {"test mode refused while off", kA10, [&] { p.bPIRTestClick(); }, {},
         [&] { return !sensorA()["testMode"].toBool(); }},
        {"switch on", kA10, [&] { p.bSnsOnOffClick(); }, {0xA3FE, m | 42, m | 42},
         [&] { return sensorA()["motionEnabled"].toBool() && p.lSnsStatus->text() == "Работает"; }},
        {"test mode", kA10, [&] { p.bPIRTestClick(); }, {m | 202},
         [&] { return sensorA()["testMode"].toBool() && p.bPIRTest->background() == 0x0000FF; }},
        {"light target 800 lx", kA11, [&] { p.eLxVal->setText("800"); p.bSetLxClick(); },
         {0xA3C8, l | 45, l | 45}, [&] { return sensorA()["targetLux"].toInt() == 800 && p.lLxTarget->text() == "800 лк"; }},
        {"light target 1100 lx refused", kA11, [&] { p.eLxVal->setText("1100"); p.bSetLxClick(); }, {},
         [&] { return sensorA()["targetLux"].toInt() == 800; }},
        {"correction 1 per 3 s", kA11, [&] { p.cbCorrRate->setCurrentIndex(6); p.bCorrRateClick(); },
         {0xA30C, l | 47, l | 47}, [&] { return sensorA()["correctionRate"].toInt() == 12 && p.lCorrRate->text() == "1 ком./3с"; }},
        {"threshold mode", kA11, [&] { p.bKVModeThrClick(); }, {0xA300, l | 43, l | 43},
         [&] { return sensorA()["mode"].toString() == "threshold" && p.bKVModeThr->background() == 0x1399F2; }},
        {"calibration refused without a group", kA21, [&] { p.bLxCalClick(); }, {},
         [&] { return !state().forms.Form7->isVisible(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p.lbSensorList->setCurrentRow(-1);
        // Forgets the row shown last. Without it a case on the same row as the one before would
        // skip the reading and start from old values.
        p.LastSnsIndex = -1;
        select(c.row);
        // Drops the selection's own frames, so that `sent` starts with the handler's first one.
        frames();
        c.act();
        const std::vector<int> sent = frames();
        // Only as many frames as the case lists are compared, since the start of a refresh may
        // already follow them in the log. The min() keeps the range valid when fewer were sent
        // than expected.
        EXPECT_EQ(hex(std::vector<int>(sent.begin(), sent.begin() + std::min(sent.size(), c.frames.size()))),
                  hex(c.frames));
        // The refresh has to end here: its frames must not run into the next case, and several
        // `after` checks read labels that it fills.
        waitRefreshed();
        EXPECT_TRUE(QTest::qWaitFor(c.after, 20000)) << QJsonDocument(sim_->busState()).toJson().toStdString();
    }
    // Shows that each of the three refusals registered at the top really put up its prompt.
    EXPECT_TRUE(prompts_.pending().isEmpty());
}

// Setup mode switches every channel off and later puts back what each one held before. A20 is the
// telling one: it is off from the start and must not come back on.
TEST_F(SensorTabTest, SetupModeRestoresEveryChannelAlsoAfterASearch)
{
    CONNECT_OR_SKIP();
    ui::KorvisPage& p = page();
    // Gives one comparable line of address:state pairs, 1 for enabled, taken from the simulator
    // and not from the page: "10:1 11:1, 20:0 21:1".
    auto enabledStates = [this] {
        QStringList out;
        for (const QJsonValue& v : sim_->busState().object()["sensors"].toArray()) {
            const QJsonObject s = v.toObject();
            out << QStringLiteral("%1:%2 %3:%4")
                       .arg(s["motionAddress"].toInt()).arg(s["motionEnabled"].toBool())
                       .arg(s["lightAddress"].toInt()).arg(s["lightEnabled"].toBool());
        }
        return out.join(", ").toStdString();
    };
    const std::string before = enabledStates();
    ASSERT_EQ(before, "10:1 11:1, 20:0 21:1");

    // The second pass starts from what the first restored, so `before` is the right reference for
    // both.
    for (bool searchBetween : {false, true}) {
        SCOPED_TRACE(searchBetween ? "with a search" : "without a search");
        // The same button enters and leaves the mode; the call further down is the way out.
        p.bSnsSetupModeClick();
        EXPECT_TRUE(state().SensorsInSetupMode());
        EXPECT_EQ(p.bSnsSetupMode->text(), "Режим настройки: вкл");
        EXPECT_TRUE(statusLog_.contains("Все датчики деактивированы для настройки"));
        EXPECT_EQ(enabledStates(), "10:0 11:0, 20:0 21:0");
        if (searchBetween) {
            // A sensor found during setup mode comes first in the list.
            ASSERT_TRUE(sim_->control(R"(add {"motionAddress": 2, "lightAddress": 3})").startsWith("OK"));
            // The button only starts the search, which runs on through the event loop; the wait
            // below is needed before the list can be looked at.
            p.bSnsSearchClick();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !main().networkPage()->deviceSearch().running(); }, 60000));
            // A2 and A3 push the known channels two rows down. The remembered states must
            // therefore be matched by address: by row, A10 would get the state of another channel.
            ASSERT_EQ(p.lbSensorList->item(0)->text(), "[A2] Датчик движения");
        }
        p.bSnsSetupModeClick();
        EXPECT_FALSE(state().SensorsInSetupMode());
        EXPECT_EQ(p.bSnsSetupMode->text(), "Режим настройки: выкл");
        EXPECT_TRUE(statusLog_.contains("Состояние датчиков восстановлено"));
        // The new sensor was never switched off and stays at 2:1 3:1. It stands at the end here
        // because the simulator lists sensors as they were added, while the page shows it first.
        EXPECT_EQ(enabledStates(), searchBetween ? before + ", 2:1 3:1" : before);
        waitRefreshed();
    }
}

// The question at close is the last chance to undo setup mode. After Yes the window restores the
// earlier states before close() returns, so the simulator can be asked at once.
TEST_F(SensorTabTest, CloseQuestionReactivatesSensorsLeftInSetupMode)
{
    CONNECT_OR_SKIP();
    page().bSnsSetupModeClick();
    prompts_.expectBox(QStringLiteral("Датчики в режиме настройки. Активировать их перед выходом?"),
                       platform::Answer::Yes, platform::Icon::Warning, platform::Buttons::YesNo);
    main().close();
    EXPECT_TRUE(prompts_.pending().isEmpty());
    const QJsonArray sensors = sim_->busState().object()["sensors"].toArray();
    EXPECT_TRUE(sensors[0].toObject()["motionEnabled"].toBool());
    // A20 was disabled before setup mode, so restoring leaves it disabled; its light channel A21
    // comes back on.
    EXPECT_FALSE(sensors[1].toObject()["motionEnabled"].toBool());
    EXPECT_TRUE(sensors[1].toObject()["lightEnabled"].toBool());
}

// Sensors that cannot be re-activated at close (a bus fault, a lost link) are named, and the
// user may stay to put it right and try again, or leave them disabled knowingly.
TEST_F(SensorTabTest, CloseSaysWhichSensorsStayDisabledAndMayStay)
{
    CONNECT_OR_SKIP();
    page().bSnsSetupModeClick();
    const QString question = QStringLiteral("Датчики в режиме настройки. Активировать их перед выходом?");
    // All four channels are named, A20 too although it was off before: with the bus down none of
    // them can be read back.
    const QString stayQuestion = QStringLiteral(
        "Не удалось активировать датчики: A10, A11, A20, A21.\n\rОни останутся отключены и не будут "
        "управлять освещением.\n\rОстаться в программе, чтобы подключиться и повторить?");
    // Read from the simulator over its own control connection, which still answers while the
    // simulated bus is faulty.
    auto motionEnabled = [this] {
        return sim_->busState().object()["sensors"].toArray()[0].toObject()["motionEnabled"].toBool();
    };

    ASSERT_TRUE(sim_->control("fault on").startsWith("OK"));
    // The prompts come in this order during one close(): first the question, then, once activation
    // has failed, the offer to stay. Yes to the second one keeps the window open.
    prompts_.expectBox(question, platform::Answer::Yes, platform::Icon::Warning, platform::Buttons::YesNo);
    prompts_.expectBox(stayQuestion, platform::Answer::Yes, platform::Icon::Warning, platform::Buttons::YesNo);
    main().close();
    EXPECT_TRUE(prompts_.pending().isEmpty());
    EXPECT_TRUE(main().isVisible());
    // The mode must survive the failed attempt; it is what makes the next close ask again.
    EXPECT_TRUE(state().SensorsInSetupMode());
    EXPECT_FALSE(motionEnabled());

    // The fault cleared, the second close re-activates them and leaves.
    ASSERT_TRUE(sim_->control("fault off").startsWith("OK"));
    // Cleared by hand so that the second close does not depend on when the application next
    // notices that the bus is well again.
    state().dali.MainDaliFlags.busFault = false;
    prompts_.expectBox(question, platform::Answer::Yes, platform::Icon::Warning, platform::Buttons::YesNo);
    main().close();
    EXPECT_TRUE(prompts_.pending().isEmpty());
    EXPECT_FALSE(main().isVisible());
    EXPECT_TRUE(motionEnabled());
}

// The same two prompts as with a bus fault, but the user answers No to staying: the window closes
// and the sensors are left as they are.
TEST_F(SensorTabTest, CloseWithTheLinkLostLetsTheUserLeaveKnowingly)
{
    CONNECT_OR_SKIP();
    page().bSnsSetupModeClick();
    // Ends only the application's link. The simulator goes on running, so the sensor's state can
    // still be read after the close.
    state().forms.Form3->TcpDisconnect();
    prompts_.expectBox(QStringLiteral("Датчики в режиме настройки. Активировать их перед выходом?"),
                       platform::Answer::Yes, platform::Icon::Warning, platform::Buttons::YesNo);
    prompts_.expectBox(QStringLiteral(
                           "Не удалось активировать датчики: A10, A11, A20, A21.\n\rОни останутся отключены и не "
                           "будут управлять освещением.\n\rОстаться в программе, чтобы подключиться и повторить?"),
                       platform::Answer::No, platform::Icon::Warning, platform::Buttons::YesNo);
    main().close();
    EXPECT_TRUE(prompts_.pending().isEmpty());
    EXPECT_FALSE(main().isVisible());
    // Leaving changes nothing on the bus: the channel is as disabled as the second prompt said it
    // would be.
    EXPECT_FALSE(sim_->busState().object()["sensors"].toArray()[0].toObject()["motionEnabled"].toBool());
}

// If a row cannot be identified, the page must not go on writing to the sensor selected before it.
TEST_F(SensorTabTest, UnidentifiedChannelRefusesEveryWrite)
{
    CONNECT_OR_SKIP();
    ui::KorvisPage& p = page();
    // A good selection first, so that CurSensor holds real addresses which the failed one has to
    // clear.
    select(kA10);
    ASSERT_TRUE(state().CurSensor.Found);
    // 153 is the first query of the identification; A21 stays on the bus and only leaves that
    // query without an answer.
    ASSERT_EQ(sim_->control("ignore 21 153"), "OK");
    select(kA21);
    EXPECT_FALSE(state().CurSensor.Found);
    // 255 lies outside the DALI short addresses 0...63 and stands for no sensor. Were 10 and 11
    // left here, the handlers below would write to sensor A.
    EXPECT_EQ(state().CurSensor.PIRAddr, 255);
    EXPECT_EQ(state().CurSensor.LightAddr, 255);
    frames();
    // Gives the handlers valid input, with the target field enabled by hand, so that the refusal
    // comes from the missing sensor and not from an empty field.
    p.cbSnsGroup->setCurrentIndex(2);
    p.eLxVal->setEnabled(true);
    p.eLxVal->setText("400");
    // Motion and light handlers alike, whichever box the selected row shows; the direct calls pass
    // by the enabled state of the buttons.
    const std::pair<const char*, void (ui::KorvisPage::*)()> handlers[] = {
        {"bSnsOnOff", &ui::KorvisPage::bSnsOnOffClick},     {"bLocate", &ui::KorvisPage::bLocateClick},
        {"bSetGroup", &ui::KorvisPage::bSetGroupClick},     {"bSetLx", &ui::KorvisPage::bSetLxClick},
        {"bCorrRate", &ui::KorvisPage::bCorrRateClick},     {"bKVModeCL", &ui::KorvisPage::bKVModeCLClick},
        {"bKVModeThr", &ui::KorvisPage::bKVModeThrClick},   {"bLxCal", &ui::KorvisPage::bLxCalClick},
        {"bLightTune", &ui::KorvisPage::bLightTuneClick},   {"bPIRPeriod", &ui::KorvisPage::bPIRPeriodClick},
        {"bPIRSns", &ui::KorvisPage::bPIRSnsClick},         {"bPIRTest", &ui::KorvisPage::bPIRTestClick},
        {"bPIRTune", &ui::KorvisPage::bPIRTuneClick},       {"bPIRFadeTime", &ui::KorvisPage::bPIRFadeTimeClick},
        {"bPIRBrTest", &ui::KorvisPage::bPIRBrTestClick},   {"bPIRBrightness", &ui::KorvisPage::bPIRBrightnessClick},
    };
    for (const auto& [name, handler] : handlers) {
        // Cleared for each handler, or the first one's message would satisfy the check for all the
        // others.
        statusLog_.clear();
        (p.*handler)();
        EXPECT_TRUE(frames().empty()) << name;
        EXPECT_TRUE(statusLog_.contains("Датчик не опознан. Команда не отправлена")) << name << p.lSnsStatus->text().toStdString();
    }
}

// A sensor that vanished costs one box per refresh, not one per value; the box names it.
TEST_F(SensorTabTest, AVanishedSensorCostsOneBoxPerRefresh)
{
    CONNECT_OR_SKIP();
    ui::KorvisPage& p = page();
    select(kA10);
    // The sensor goes after it was selected, so its row is still in the list and the refresh asks
    // an address that no longer answers.
    ASSERT_TRUE(sim_->control("remove 10").startsWith("OK"));
    const QString box = QStringLiteral("Устройство DALI не ответило");
    prompts_.allow(box);
    for (int refresh = 0; refresh < 2; ++refresh) {
        // The count runs on over the whole test, so each refresh is judged by the difference.
        const int before = prompts_.count(box);
        p.bSnsUpdClick();
        waitRefreshed();
        EXPECT_EQ(prompts_.count(box) - before, 1) << "refresh " << refresh;
        EXPECT_TRUE(prompts_.calls().last().text.contains(QStringLiteral("A10")));
    }
}

// "Обновить" on the luminaire or the sensor tab searches the network and brings the user back
// to the tab it was pressed on.
TEST_F(SensorTabTest, ASearchFromATabEndsOnThatTab)
{
    CONNECT_OR_SKIP();
    ui::TForm1& m = main();
    // The casts give both pages the one type that a braced list in a range-for needs.
    for (QWidget* tab : {static_cast<QWidget*>(m.ledPage()), static_cast<QWidget*>(&page())}) {
        SCOPED_TRACE(tab->objectName().toStdString());
        m.PageControl1->setCurrentWidget(tab);
        ui::PanelButton* search = tab == &page() ? page().bSnsSearch : m.ledPage()->bLEDSearch;
        QTest::mouseClick(search, Qt::LeftButton);
        // Checked straight after the click: if no search had started, the wait below would end at
        // once and the tab would be right for the wrong reason.
        ASSERT_TRUE(m.networkPage()->deviceSearch().running());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m.networkPage()->deviceSearch().running(); }, 60000));
        // Lets events queued at the end of the search run before the current tab is looked at.
        QApplication::processEvents();
        EXPECT_EQ(m.PageControl1->currentWidget(), tab);
    }
}

// A lost answer must show as "--" and never as a value worked out from it, and controls that
// depend on a missing value must not act on a guess.
TEST_F(SensorTabTest, MissingAnswersShowAsUnknown)
{
    CONNECT_OR_SKIP();
    ui::KorvisPage& p = page();
    prompts_.allow(QStringLiteral("Устройство DALI не ответило"));
    // Query 153 is left answering, so it is values that go missing here. 193 answers as well: the
    // sensor is also in group 9, yet with the lower half (192) unread the group as a whole counts
    // as unknown.
    for (const char* ignore : {"ignore 10 144", "ignore 10 165", "ignore 10 192", "ignore 10 163", "ignore 10 206"})
        ASSERT_EQ(sim_->control(ignore), "OK");
    select(kA10);
    const std::pair<QLabel*, const char*> unknown[] = {
        {p.lSnsStatus, "--"}, {p.lPIRLightOn, "--"}, {p.lFadeTime, "--"}, {p.lSnsGroup, "--"},
        {p.lPIRThr, "--"},    {p.lPairAddr, "--"},
    };
    for (const auto& [l, text] : unknown) EXPECT_EQ(l->text(), QString::fromUtf8(text)) << l->objectName().toStdString();
    // The button switches to the opposite of the present state, and that state is not known.
    EXPECT_FALSE(p.bSnsOnOff->isEnabled());
    EXPECT_FALSE(p.imgSnsFind->isVisible());
    EXPECT_EQ(p.bPIRTune->background(), 0x804000) << "sound is not shown as on";
    // No entry is chosen at all; index 0 would show the sensor as being in G0.
    EXPECT_EQ(p.cbSnsGroup->currentIndex(), -1);
    // With the group unknown nothing goes to group 0.
    frames();
    // Both handlers address the sensor's group and not the sensor itself, so an unknown group must
    // stop them before any frame goes out.
    p.bPIRFadeTimeClick();
    p.bPIRBrTestClick();
    EXPECT_TRUE(frames().empty());
    waitRefreshed();

    // For the light channel 144 carries the calibration state. While that is unknown a target in
    // lux is refused, as for an uncalibrated channel.
    ASSERT_EQ(sim_->control("ignore 11 144"), "OK");
    select(kA11);
    EXPECT_EQ(p.lCalibrated->text(), "--");
    EXPECT_FALSE(p.bSetLx->isEnabled());
    // "none" lifts what A11 was told to ignore, so that in the next reading just the light level
    // (160) is missing.
    ASSERT_EQ(sim_->control("ignore 11 none"), "OK");
    ASSERT_EQ(sim_->control("ignore 11 160"), "OK");
    p.N32Click();
    waitRefreshed();
    // One step is 4 lx, so a missing answer held as -1 would come out as -4 if it were scaled like
    // a level.
    EXPECT_EQ(p.lCurLx->text(), "--") << "not -4 лк";
    EXPECT_TRUE(p.bSetLx->isEnabled());

    // The calibration needs a known group: without one it is not opened.
    ASSERT_EQ(sim_->control("ignore 11 none"), "OK");
    // Clears earlier messages so that the one checked below comes from the calibration button. A10
    // still ignores 192 from the start of the test.
    statusLog_.clear();
    p.bLxCalClick();
    EXPECT_TRUE(statusLog_.contains("Не удалось определить группу датчика"));
    EXPECT_FALSE(state().forms.Form7->isVisible());
}

// Setup mode goes by what each channel holds afterwards, read back, not by the frames sent: a
// channel that ignored the command is named, the tab stays in setup mode and the close still
// asks about it.
TEST_F(SensorTabTest, SetupModeGoesByWhatTheSensorsHold)
{
    CONNECT_OR_SKIP();
    ui::KorvisPage& p = page();
    // 42 (DTR as maximum level) is the channels' enable command.
    ASSERT_EQ(sim_->control("ignore 11 42"), "OK");
    p.bSnsSetupModeClick();
    EXPECT_TRUE(statusLog_.contains("Не удалось деактивировать датчики: A11"));
    EXPECT_FALSE(statusLog_.contains("Все датчики деактивированы для настройки"));
    // The simulator bears the message out: the channel named is the one still enabled.
    EXPECT_TRUE(sensor(0)["lightEnabled"].toBool());
    waitRefreshed();

    // The failing channel changes over: A11 obeys again and A10 now ignores the command, so the
    // way back on fails for one channel only.
    ASSERT_EQ(sim_->control("ignore 11 none"), "OK");
    ASSERT_EQ(sim_->control("ignore 10 42"), "OK");
    statusLog_.clear();
    // The page is in setup mode despite the earlier failure, so this click is the way out of it.
    p.bSnsSetupModeClick();
    EXPECT_TRUE(statusLog_.contains("Не удалось активировать датчики: A10"));
    EXPECT_FALSE(statusLog_.contains("Состояние датчиков восстановлено"));
    // One channel not restored is enough to stay in the mode, although A11 and A21 are not among
    // those named.
    EXPECT_TRUE(state().SensorsInSetupMode());
    EXPECT_EQ(p.bSnsSetupMode->text(), "Режим настройки: вкл");
    EXPECT_FALSE(sensor(0)["motionEnabled"].toBool());
    EXPECT_TRUE(sensor(0)["lightEnabled"].toBool());
    EXPECT_FALSE(sensor(1)["motionEnabled"].toBool()) << "A20 was off before setup mode";
    waitRefreshed();

    prompts_.expectBox(QStringLiteral("Датчики в режиме настройки. Активировать их перед выходом?"),
                       platform::Answer::Yes, platform::Icon::Warning, platform::Buttons::YesNo);
    // Just A10 is named this time. A20 is off too, but that is the state it had before setup mode.
    prompts_.expectBox(QStringLiteral("Не удалось активировать датчики: A10.\n\rОни останутся отключены и не "
                                      "будут управлять освещением.\n\rОстаться в программе, чтобы подключиться "
                                      "и повторить?"),
                       platform::Answer::No, platform::Icon::Warning, platform::Buttons::YesNo);
    main().close();
    EXPECT_TRUE(prompts_.pending().isEmpty());
    EXPECT_FALSE(main().isVisible());
}

// A gateway that stops replying with the TCP connection up (a pulled cable): the window keeps
// answering input until the silence ends the link, nothing is asked of the gateway after that,
// and at the close the silence costs one channel rather than every one.
TEST_F(SensorTabTest, ASilentGatewayLeavesTheWindowAnswering)
{
    // Has to come before connecting: the option is handed to the simulator when it starts, and
    // readsOf() and writesOf() count lines that only a verbose log holds.
    verbose_ = true;
    CONNECT_OR_SKIP();
    ui::KorvisPage& p = page();
    select(kA10);
    // Setup mode is entered now, while the gateway still replies, so that the close at the end has
    // channels to restore.
    p.bSnsSetupModeClick();
    waitRefreshed();
    p.cbSnsStateUpd->setChecked(true);
    p.tSnsStateUpd->start();
    QTabWidget* tabs = main().PageControl1;
    const int sensorTab = tabs->indexOf(&p);
    // The simulated user will change to the tab after this one, so there has to be one.
    ASSERT_LT(sensorTab + 1, tabs->count());

    // Only the reading meets the silence first: the state poll or the bus-fault watch, meeting
    // it before, would end the link (or mark it failing) before the reading began.
    p.tSnsStateUpd->stop();
    // Started again further down, once the link has ended.
    main().tRegUpdTimer->stop();
    // The window's own timers are held back during a bus wait just as the user's input is
    // kept out of it: a tick that comes is the window answering. Once the reading runs, the tab
    // is changed from such a tick.
    QTimer userInput;
    // One shot only: the tab is changed once per start(), and the interval is short so that what
    // delays it is the bus wait.
    userInput.setSingleShot(true);
    userInput.setInterval(1);
    int wanted = sensorTab;
    // -1 until the tick has come; no tab index is negative.
    int changedTo = -1;
    QObject::connect(&userInput, &QTimer::timeout, tabs, [&] {
        tabs->setCurrentIndex(wanted);
        changedTo = tabs->currentIndex();
    });
    QTimer whileBusy;  // runs inside the bus waits too
    whileBusy.setInterval(10);
    // This property lets the timer run inside a bus wait. userInput goes without it and is held
    // back like the window's own timers.
    whileBusy.setProperty("kesRunsDuringWait", true);
    bool armed = false;
    // Starts the user's tick on first seeing the bus busy, and just once, as `armed` is dropped.
    // The change of tab thus falls into the reading and not before it.
    QObject::connect(&whileBusy, &QTimer::timeout, tabs, [&] {
        if (armed && state().dali.MainDaliFlags.busy) {
            armed = false;
            userInput.start();
        }
    });
    whileBusy.start();
    // The reading meets the silence: the window answers meanwhile, and a few silent
    // transactions in a row end the link as a reset does.
    prompts_.expectBox(QStringLiteral("Соединение TCP разорвано"));
    wanted = sensorTab + 1;
    // Set only now, so that a busy moment during the preparation does not start the tick too
    // early.
    armed = true;
    p.lbSensorList->setCurrentRow(kA10);
    ASSERT_TRUE(sim_->control("linkfault drop 100000").startsWith("OK"));
    p.N32Click();
    // (The tab the user wanted may be gone by then: the loss puts the window to its connect face.)
    EXPECT_TRUE(QTest::qWaitFor([&] { return !armed && changedTo >= 0; }, 15000))
        << "armed " << armed << " changedTo " << changedTo << " link " << state().link.LinkState.load();
    EXPECT_TRUE(QTest::qWaitFor([&] { return state().link.LinkState == link::kNotConnected; }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return prompts_.pending().isEmpty(); }, 20000));
    whileBusy.stop();
    tabs->setCurrentIndex(sensorTab);
    main().tRegUpdTimer->start();

    // Over 20 of the watch's one-second ticks without a link: nothing more is asked of the
    // gateway, neither by the watch nor by the tab's polling.
    const qsizetype watch = logMark();
    // Counting the ticks shows that the watch really ran during this time; a plain delay would
    // also pass with the timer stopped.
    QSignalSpy watchTicks(main().tRegUpdTimer, &QTimer::timeout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watchTicks.count() >= 20; }, 120000));
    // At least one attempt, even if the setting is 0; used for the limit at the close.
    const int attempts = std::max(1, state().settings.retryCount);
    // The simulator logs each attempt of a transaction, so a request that was tried without
    // success would show here too. Register 25 is the one the state poll writes.
    EXPECT_EQ(readsOf(29, watch), 0);
    EXPECT_EQ(writesOf(25, watch), 0);

    // The gateway replies again and the user connects once more: the sensor (not identified
    // while the gateway was silent) is read again and the polling resumes.
    ASSERT_TRUE(sim_->control("linkfault clear").startsWith("OK"));
    main().bConnClick();
    ui::TForm3& con = *state().forms.Form3;
    dalicfg::testing::fillTcpFields(con, sim_->tcpPort());
    QTest::mouseClick(con.bGWConn, Qt::LeftButton);
    ASSERT_EQ(state().link.LinkState, link::kTcp);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main().PageControl1->isVisible(); }, 20000));
    main().PageControl1->setCurrentWidget(&p);
    // The connection alone is not enough: the reading waits until the link is no longer marked as
    // failing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !state().LinkFailing; }, 40000));
    p.lbSensorList->setCurrentRow(kA10);
    // Asks for the reading outright, because setting the row again sends no request if it is
    // already the current one.
    p.N32Click();
    waitRefreshed();
    EXPECT_TRUE(state().CurSensor.Found);
    p.cbSnsStateUpd->setChecked(true);
    p.tSnsStateUpd->start();
    const qsizetype back = logMark();
    // Also shows that the search text used by writesOf() matches live traffic, so the zero counted
    // without a link means silence.
    EXPECT_TRUE(QTest::qWaitFor([&] { return writesOf(25, back) > 0; }, 20000)) << "the state poll";

    // Silent again at the close: the first channel's exchange is lost, the others are named
    // without being tried.
    ASSERT_TRUE(sim_->control("linkfault drop 100000").startsWith("OK"));
    prompts_.expectBox(QStringLiteral("Датчики в режиме настройки. Активировать их перед выходом?"),
                       platform::Answer::Yes, platform::Icon::Warning, platform::Buttons::YesNo);
    prompts_.expectBox(QStringLiteral("Не удалось активировать датчики: A10, A11, A20, A21.\n\rОни останутся "
                                      "отключены и не будут управлять освещением.\n\rОстаться в программе, "
                                      "чтобы подключиться и повторить?"),
                       platform::Answer::No, platform::Icon::Warning, platform::Buttons::YesNo);
    // Allowed and not expected: whether the link is declared lost during this close depends on how
    // many transactions go unanswered.
    prompts_.allow(QStringLiteral("Соединение TCP разорвано"));
    const qsizetype close = logMark();
    main().close();
    EXPECT_TRUE(prompts_.pending().isEmpty());
    EXPECT_FALSE(main().isVisible());
    // The limit is one transaction with its repeats. With three attempts that is at most 3 writes,
    // where trying all four channels would take 12.
    EXPECT_LE(writesOf(25, close), attempts);
}

// A write that did not go out says why: the bus, or the gateway not confirming it while the
// link is open, never "no link" then.
TEST_F(SensorTabTest, AWriteThatDidNotGoOutSaysWhy)
{
    CONNECT_OR_SKIP();
    select(kA10);
    // A single short attempt keeps the silent case quick and makes it less likely that the link is
    // given up before the message can be checked.
    state().settings.retryCount = 1;
    state().settings.tcpTimeout = 50;
    // Each fault comes with the command that lifts it and the reason the status line must give for
    // it.
    const struct { const char* fault; const char* clear; const char* why; } cases[] = {
        {"fault on", "fault off", "шина DALI неактивна или закорочена"},
        {"linkfault drop 1000", "linkfault clear", "шлюз не подтвердил команду"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(sim_->control(c.fault).startsWith("OK"));
        statusLog_.clear();
        // Locate is a single frame with no value before it, which makes it the simplest write that
        // can fail.
        page().bLocateClick();
        ASSERT_TRUE(sim_->control(c.clear).startsWith("OK"));
        // A link that declared itself lost meanwhile is no link, and says so.
        const QString why = state().link.LinkState == link::kTcp ? QString::fromUtf8(c.why)
                                                                  : QStringLiteral("нет связи со шлюзом");
        EXPECT_TRUE(statusLog_.contains(QStringLiteral("Команда датчику не отправлена: ") + why))
            << statusLog_.join(" | ").toStdString();
        // With the link gone a further case could only report the missing link again, so the loop
        // ends here.
        if (state().link.LinkState != link::kTcp)
            break;
        // The application's own flag is reset by hand, or the next case could be blamed on the bus
        // instead of on the gateway.
        state().dali.MainDaliFlags.busFault = false;
        waitRefreshed();
    }
}

// The about window over a link that lost the first read: nothing is shown as the sensor's,
// the status line says why, and no more is asked.
TEST_F(SensorTabTest, AboutWindowShowsNothingOfALostRead)
{
    CONNECT_OR_SKIP();
    select(kA10);
    state().settings.retryCount = 1;
    state().settings.tcpTimeout = 50;
    frames();
    statusLog_.clear();
    // Drops replies from the first read on; the sensor was identified before, so the window has an
    // address to ask.
    ASSERT_TRUE(sim_->control("linkfault drop 1000").startsWith("OK"));
    page().bAboutKVClick();
    ASSERT_TRUE(sim_->control("linkfault clear").startsWith("OK"));
    ui::TForm6& about = *state().forms.Form6;
    // All six labels, also those whose own read was never tried: none may keep an earlier text.
    for (QLabel* l : {about.lModel, about.lModif, about.lBootVer, about.lFWVer, about.lIMVer, about.lSN})
        EXPECT_EQ(l->text(), "--") << l->objectName().toStdString();
    // The one frame may still reach the bus, since it is the gateway's reply that is lost.
    EXPECT_LE(frames().size(), 1u) << "one exchange begun, none after it";
    const bool named = std::any_of(statusLog_.begin(), statusLog_.end(), [](const QString& t) {
        return t.startsWith(QStringLiteral("Сведения о датчике считаны не полностью: "));
    });
    // If the silence has ended the link itself, the status line may report that instead, so either
    // outcome will do.
    EXPECT_TRUE(named || state().link.LinkState != link::kTcp) << statusLog_.join(" | ").toStdString();
    screenshot(&about, QStringLiteral("korvis_about_lost.png"));
    about.close();
}

}  // namespace
