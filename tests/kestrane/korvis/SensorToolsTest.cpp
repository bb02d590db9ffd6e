// The Korvis tools against gateway-sim over Modbus-TCP, offscreen: the diagnostics window with
// its checks and live view, the lux calibration and the two tuning windows. Frames are read
// from the simulator's log, results from its sensor.
#include "tests/kestrane/korvis/SensorFixture.h"
#include "kestrane/LedPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/fDevDiagnostics.h"
#include "kestrane/fLightSensorTune.h"
#include "kestrane/fLuxCal.h"
#include "kestrane/fMotionSensorTune.h"
#include "platform/Colors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include <tuple>

using namespace dalicfg;
namespace kt = dalicfg::testing;
using kt::hex;
using kt::Q;

namespace {

// A luminaire at 0 in group 5 adds 800 lx at full output to sensor 10/11, also in group 5, which
// is not calibrated; sensor 20/21 is, in group 7.
const char* const kScenario = R"({
  "bus": {
    "gear": [ { "address": 0, "type": 6, "groups": [5], "level": 254, "firmware": "2.1" } ],
    "sensors": [
      { "motionAddress": 10, "lightAddress": 11, "groups": [5], "illuminance": 100, "lampLux": 800,
        "threshold": 100, "noise": 40, "targetLux": 600 },
      { "motionAddress": 20, "lightAddress": 21, "groups": [7], "calibrated": true, "illuminance": 300 }
    ]
  }
})";

constexpr int kA10 = 0, kA11 = 1, kA21 = 3;

class SensorToolsTest : public kt::SensorFixture {
protected:
    ui::TfDevDia& dia() { return *state().forms.fDevDia; }
    void reading(int addr, const char* what, int value)
    {
        ASSERT_EQ(sim_->control(QStringLiteral("reading %1 %2 %3").arg(addr).arg(QLatin1String(what)).arg(value)),
                  "OK");
    }
    ui::TForm7& cal() { return *state().forms.Form7; }
    ui::TForm18& motion() { return *state().forms.Form18; }
    ui::TForm19& light() { return *state().forms.Form19; }
    static int colour(QWidget* w) { return platform::toTColor(w->palette().color(QPalette::Window)); }

    // Opens the calibration of the light channel 11 and takes it to the high point (900 lx).
    void calibrateHigh(const QString& lux = QStringLiteral("900"))
    {
        select(kA11);
        page().bLxCalClick();
        ASSERT_TRUE(cal().isVisible());
        EXPECT_FALSE(main().isVisible());
        EXPECT_TRUE(cal().pScreen1->isVisible());
        screenshot(&cal(), QStringLiteral("korvis_calibration_warning.png"));
        frames();
        QTest::mouseClick(cal().bOk, Qt::LeftButton);
        EXPECT_EQ(cal().width(), 250);
        EXPECT_FALSE(cal().bMax->isEnabled());
        ASSERT_TRUE(cal().tStart->isActive());
        cal().tStartTimer();
        EXPECT_EQ(cal().bMax->text(), "Ввести значение");
        cal().eLuxMax->setText(lux);
        QTest::mouseClick(cal().bMax, Qt::LeftButton);
        EXPECT_EQ(cal().width(), 502);
        cal().tButton1Timer();
    }
    void calibrateLow(const QString& lux = QStringLiteral("300"))
    {
        cal().eLuxMin->setText(lux);
        QTest::mouseClick(cal().bMin, Qt::LeftButton);
        cal().tButton2Timer();
        EXPECT_EQ(cal().width(), 754);
    }

    // The luminaire's fade down (the arrow's DOWN) has ended: asked of the luminaire itself with
    // QUERY STATUS (bit 4, fade running) from the simulator's control channel.
    void waitFadeEnd()
    {
        auto fading = [&] {
            const QString reply = sim_->control(QStringLiteral("send %1").arg(Q(0, 144), 4, 16, QLatin1Char('0')));
            return !reply.startsWith(QStringLiteral("OK answer ")) || (reply.mid(10).toInt() & 0x10) != 0;
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return !fading(); }, 20000));
    }

    QStringList codes()
    {
        QStringList out;
        for (int i = 0; i < dia().cbDiaErr->count(); ++i) out << dia().cbDiaErr->itemText(i);
        return out;
    }
};

#define CONNECT_OR_SKIP() CONNECT_OR_SKIP_WITH(kScenario, 4)

TEST_F(SensorToolsTest, DiagnosticsChecksEachChannelAgainstItsLimits)
{
    CONNECT_OR_SKIP();
    select(kA10);
    frames();
    QTest::keyClick(page().lbSensorList, Qt::Key_Plus);
    ASSERT_TRUE(dia().isVisible());
    EXPECT_EQ(dia().windowTitle(), "Диагностика [A10]");
    const int m = Q(10, 197);
    EXPECT_EQ(hex(frames()), hex({Q(10, 153), 0xC300, 0xA309, m, m,  // type, firmware
                                  Q(10, 160), 0xC300, 0xA310, m, m, m}));
    EXPECT_EQ(dia().lDevType->text(), "Korvis");
    EXPECT_EQ(dia().lDevSubType->text(), "Датчик движения");
    EXPECT_EQ(dia().lSWVer->text(), "1.4");
    EXPECT_EQ(dia().lParVal[0]->text(), "45");
    EXPECT_TRUE(dia().cbSnsAutoUpdate->isVisible());

    struct Case {
        int addr;
        std::vector<std::pair<const char*, int>> readings;
        QStringList codes;
        std::vector<int> icons;  // parameters whose error icon shows
        const char* result;
    };
    const Case cases[] = {
        {10, {{"darkNoise", 19}, {"fallDelay", 10}}, {"#err_re01901011"}, {1}, "Проверка не пройдена"},
        {10, {{"darkNoise", 20}, {"fallDelay", 15}}, {}, {}, "Проверка пройдена"},
        {10, {{"darkNoise", 80}}, {}, {}, "Проверка пройдена"},
        {10, {{"darkNoise", 81}, {"fallDelay", 16}}, {"#err_re01901010", "#err_re01901012"}, {1, 3},
         "Проверка не пройдена"},
        {11, {{"brightness1", 1000}, {"brightness2", 600}}, {"#err_re01901008"}, {1, 2}, "Проверка не пройдена"},
        {11, {{"brightness2", 700}}, {}, {}, "Проверка пройдена"},
        {11, {{"brightness1", 150}, {"brightness2", 5000}}, {"#err_re01901009", "#err_re01901007"}, {1, 2},
         "Проверка не пройдена"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes.join(QLatin1Char(' ')).toStdString() + " at A" + std::to_string(c.addr));
        for (const auto& [what, value] : c.readings) reading(c.addr, what, value);
        dia().Diagnose(c.addr);
        EXPECT_EQ(codes(), c.codes);
        EXPECT_EQ(dia().dia.errorCount, c.codes.size());
        EXPECT_EQ(dia().pDiaRes->text(), QString::fromUtf8(c.result));
        EXPECT_EQ(dia().cbDiaErr->isVisible(), !c.codes.isEmpty());
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(dia().iDiaErr[i]->isVisible(), std::count(c.icons.begin(), c.icons.end(), i + 1) == 1) << i + 1;
    }
    EXPECT_EQ(dia().lPar[0]->text(), "Яркость канала 1:");
    EXPECT_EQ(dia().lParVal[1]->text(), "5000");
    EXPECT_TRUE(dia().lPar[2]->text().isEmpty());
    screenshot(&dia(), QStringLiteral("korvis_diagnostics_fail.png"));

    // While another process uses the bus, "Обновить" sends nothing.
    frames();
    state().dali.MainDaliFlags.busy = true;
    dia().bDiaUpdateClick();
    state().dali.MainDaliFlags.busy = false;
    EXPECT_TRUE(frames().empty());

    // With the window open, a refresh of the tab checks the channel again.
    dia().Diagnose(11);
    page().N32Click();
    waitRefreshed();
    EXPECT_EQ(dia().windowTitle(), "Диагностика [A10]");
}

TEST_F(SensorToolsTest, DiagnosticsOfALuminaireShowsOnlyItsFirmware)
{
    CONNECT_OR_SKIP();
    ui::LedPage& leds = *main().ledPage();
    QTest::keyClick(leds.lbLEDList, Qt::Key_Plus);
    ASSERT_TRUE(dia().isVisible());
    dia().Diagnose(0);
    EXPECT_EQ(dia().lSWVer->text(), "2.1");
    EXPECT_EQ(dia().lDevType->text(), "Неизвестное устройство");
    EXPECT_EQ(dia().pDiaRes->text(), "Неизвестное устройство");
    EXPECT_TRUE(dia().iUnkn->isVisible());
    EXPECT_FALSE(dia().iKV->isVisible());
    EXPECT_FALSE(dia().cbSnsAutoUpdate->isVisible());
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(dia().lPar[i]->text().isEmpty()) << i;
    screenshot(&dia(), QStringLiteral("korvis_diagnostics_luminaire.png"));

    // With the window open, reading a luminaire on its tab checks that luminaire again.
    dia().Diagnose(10);
    ASSERT_EQ(dia().windowTitle(), "Диагностика [A10]");
    leds.lbLEDList->setCurrentRow(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dia().windowTitle() == "Диагностика [A0]"; }, 20000))
        << dia().windowTitle().toStdString();
}

TEST_F(SensorToolsTest, SilentReadsAreNotMeasuredAndTheLiveViewStopsOnce)
{
    CONNECT_OR_SKIP();
    // A channel whose memory does not answer: no value, no fault code, no pass, no boxes.
    ASSERT_EQ(sim_->control("ignore 10 197"), "OK");
    dia().show();
    dia().Diagnose(10);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dia().lParVal[i]->text(), "нет ответа") << i;
    EXPECT_TRUE(codes().isEmpty());
    EXPECT_EQ(dia().dia.values[0], -1);
    EXPECT_EQ(dia().pDiaRes->text(), "Устройство не ответило");
    screenshot(&dia(), QStringLiteral("korvis_diagnostics_silent.png"));
    ASSERT_EQ(sim_->control("ignore 10 none"), "OK");

    // The live view: noise 100 and level 200 put the threshold at the top of the scale.
    reading(10, "darkNoise", 100);
    reading(10, "motion", 200);
    dia().Diagnose(10);
    QTest::mouseClick(dia().cbSnsAutoUpdate, Qt::LeftButton);
    ASSERT_TRUE(dia().tPIRUpdate->isActive());
    EXPECT_TRUE(dia().pLive->isVisible());
    frames();
    dia().tPIRUpdateTimer();
    EXPECT_EQ(hex(frames()), hex({Q(10, 15)}));
    EXPECT_EQ(dia().lPIRlvl->text(), "200");
    EXPECT_EQ(dia().lPIRthr->text(), "255") << "200 + 100 wrapped";
    EXPECT_EQ(dia().lPIRNoise->text(), "100");
    screenshot(&dia(), QStringLiteral("korvis_diagnostics_live.png"));

    // Skipped while another process runs.
    state().dali.MainDaliFlags.busy = true;
    dia().tPIRUpdateTimer();
    state().dali.MainDaliFlags.busy = false;
    EXPECT_TRUE(frames().empty());

    // No answer: one look, the live view ends, one line on the status bar, no box.
    ASSERT_EQ(sim_->control("ignore 10 15"), "OK");
    statusLog_.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dia().tPIRUpdate->isActive(); }, 20000));
    ASSERT_TRUE(ticks(main().tButtonBlockTimer, 2));  // a tick held back meanwhile has come
    EXPECT_EQ(hex(frames()), hex({Q(10, 15)}));
    EXPECT_FALSE(dia().tPIRUpdate->isActive());
    EXPECT_FALSE(dia().cbSnsAutoUpdate->isChecked());
    EXPECT_FALSE(dia().pLive->isVisible());
    EXPECT_EQ(statusLog_.count("Устройство DALI не ответило"), 1);
}

TEST_F(SensorToolsTest, CalibrationTakesTheTwoPointsWithTheLampsDimmedBetween)
{
    CONNECT_OR_SKIP();
    calibrateHigh();
    for (int i = 0; i < 3; ++i) QTest::mouseClick(cal().imgDn, Qt::LeftButton);
    waitFadeEnd();
    screenshot(&cal(), QStringLiteral("korvis_calibration_step2.png"));
    calibrateLow();
    const int down = 0x8B02;  // DOWN to group 5
    EXPECT_EQ(hex(frames()), hex({Q(11, 201), 0x16E1, down, down, down, 0x164B, Q(11, 144)}));
    EXPECT_EQ(cal().lRes->text(), "Калибровка прошла успешно");
    EXPECT_TRUE(cal().imgOk->isVisible());
    EXPECT_FALSE(cal().imgFail->isVisible());
    const QJsonObject points = sensor(0)["calibration"].toObject();
    EXPECT_TRUE(sensor(0)["calibrated"].toBool());
    EXPECT_EQ(points["highRef"].toInt(), 225);
    EXPECT_EQ(points["lowRef"].toInt(), 75);
    screenshot(&cal(), QStringLiteral("korvis_calibration_result.png"));
    QTest::mouseClick(cal().bDone, Qt::LeftButton);
    EXPECT_FALSE(cal().isVisible());
    EXPECT_TRUE(main().isVisible());
    EXPECT_FALSE(state().dali.MainDaliFlags.busy);
    EXPECT_EQ(page().lCalibrated->text(), "Откалиброван") << "the tab read the channel again";
}

TEST_F(SensorToolsTest, CalibrationFailsWithoutTheArrowStepOrWithoutAnAnswer)
{
    CONNECT_OR_SKIP();
    ASSERT_EQ(sim_->control("send 17C9"), "OK none");  // an earlier calibration, never finished
    // Both points in the same light: the sensor cannot use them. 1001 lx is taken as 1000 and
    // sent as 250, 3 lx as 0.
    prompts_.expectMessage(QStringLiteral("Введите корректное значение: 0...1000"));
    calibrateHigh(QStringLiteral("1001"));
    EXPECT_EQ(cal().eLuxMax->text(), "1000");
    calibrateLow(QStringLiteral("3"));
    EXPECT_EQ(hex(frames()), hex({Q(11, 201), 0x16FA, 0x1600, Q(11, 144)}));
    EXPECT_EQ(cal().lRes->text(), "Ошибка калибровки");
    EXPECT_TRUE(cal().imgFail->isVisible());
    EXPECT_FALSE(sensor(0)["calibrated"].toBool());
    cal().close();

    // A sound calibration whose final status is not answered is no success.
    page().LastSnsIndex = -1;
    calibrateHigh();
    QTest::mouseClick(cal().imgDn, Qt::LeftButton);
    waitFadeEnd();
    ASSERT_EQ(sim_->control("ignore 11 144"), "OK");
    prompts_.expectMessage(QStringLiteral("Устройство DALI не ответило"));
    calibrateLow();
    EXPECT_EQ(cal().lRes->text(), "Ошибка калибровки") << "no answer (-1) read as the calibrated bit";
    ASSERT_EQ(sim_->control("ignore 11 none"), "OK");
    prompts_.allow(QStringLiteral("Устройство DALI не ответило"));
    cal().close();
}

TEST_F(SensorToolsTest, CalibrationIsRefusedForASensorThatLeftItsGroup)
{
    CONNECT_OR_SKIP();
    select(kA11);
    ASSERT_EQ(page().lSnsGroup->text(), "5");
    // The motion channel leaves group 5 behind the tab's back.
    for (const char* f : {"send A300", "send 1575", "send 1575"}) ASSERT_TRUE(sim_->control(f).startsWith("OK"));
    frames();
    prompts_.expectBox(QStringLiteral("Для калибровки необходимо добавить датчик в группу"), platform::Answer::Ok,
                       platform::Icon::Error);
    page().bLxCalClick();
    EXPECT_FALSE(cal().isVisible());
    EXPECT_EQ(hex(frames()), hex({Q(10, 192), Q(10, 193)})) << "nothing but the group queries";
    EXPECT_TRUE(prompts_.pending().isEmpty());
}

TEST_F(SensorToolsTest, MotionTuningShowsTheSignalAndWritesTheThresholdOnce)
{
    CONNECT_OR_SKIP();
    select(kA10);
    frames();
    page().bPIRVizClick();
    ASSERT_TRUE(motion().isVisible());
    motion().tPIRUpdate->stop();  // the test ticks it
    EXPECT_EQ(hex(frames()), hex({Q(10, 203), 0xA364, Q(10, 45), Q(10, 45)}));
    EXPECT_TRUE(state().dali.KorvisDaliFlags.busy);
    EXPECT_EQ(page().bPIRViz->background(), 0x0000FF);
    EXPECT_EQ(motion().lSensLvl->text(), "100");

    // Noise 40 and threshold 100: 140 is no motion, 141 is.
    const int blue = 0xC08000, orange = 0x1399F2;
    for (const auto& [signal, bar, text] : {std::tuple{140, blue, ""}, std::tuple{141, orange, "Зафиксировано движение"}}) {
        reading(10, "motion", signal);
        motion().tPIRUpdateTimer();
        EXPECT_EQ(colour(motion().p[0]), bar) << signal;
        EXPECT_EQ(motion().pTuneStatus->text(), QString::fromUtf8(text)) << signal;
        EXPECT_EQ(motion().lSignalPower->text(), QString::number(signal));
    }
    EXPECT_EQ(motion().p[1]->height(), 140);
    // Readings just under the threshold: the caption stays readable on its own ground.
    for (int i = 0; i < 10; ++i) {
        reading(10, "motion", 138);
        motion().tPIRUpdateTimer();
    }
    screenshot(&motion(), QStringLiteral("korvis_motion_tuning.png"));
    frames();

    // Another sensor picked meanwhile: the window still writes to its own.
    select(2);
    ASSERT_EQ(state().CurSensor.PIRAddr, 20);
    frames();
    for (int v : {50, 60, 55}) motion().tbSensLvl->setValue(v);
    EXPECT_TRUE(frames().empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !motion().tThrUpd->isActive(); }, 20000));
    EXPECT_EQ(hex(frames()), hex({0xA3C8, Q(10, 45), Q(10, 45)}));
    EXPECT_EQ(sensor(0)["threshold"].toInt(), 200);
    EXPECT_EQ(sensor(1)["threshold"].toInt(), 235);

    // Two misses in a row.
    ASSERT_EQ(sim_->control("ignore 10 160"), "OK");
    motion().tPIRUpdateTimer();
    EXPECT_EQ(hex(frames()), hex({Q(10, 160), Q(10, 160)}));
    EXPECT_EQ(motion().pTuneStatus->text(), "Датчик не отвечает");
    EXPECT_EQ(motion().p[0]->height(), 0);

    motion().close();
    EXPECT_FALSE(state().dali.KorvisDaliFlags.busy);
    EXPECT_TRUE(page().tSnsUpdate->isActive());
    waitRefreshed();
}

TEST_F(SensorToolsTest, MotionTuningWritesNothingWhenTheThresholdWasNotRead)
{
    CONNECT_OR_SKIP();
    prompts_.allow(QStringLiteral("Устройство DALI не ответило"));
    ASSERT_EQ(sim_->control("ignore 10 163"), "OK");
    select(kA10);
    frames();
    page().bPIRVizClick();
    motion().tPIRUpdate->stop();
    EXPECT_EQ(hex(frames()), hex({Q(10, 203)}));
    EXPECT_EQ(sensor(0)["threshold"].toInt(), 100);
    motion().close();
    waitRefreshed();
}

TEST_F(SensorToolsTest, LightTuningWritesTheTopAndWarnsOfHighLight)
{
    CONNECT_OR_SKIP();
    select(kA10);
    page().bPIRVizClick();  // the motion window stays open throughout
    motion().tPIRUpdate->stop();
    select(kA21);
    frames();
    page().bLightTuneClick();
    ASSERT_TRUE(light().isVisible());
    light().tLightUpdate->stop();
    // 300 lx read, target 400 lx (100) written back unchanged.
    EXPECT_EQ(hex(frames()), hex({Q(21, 144), Q(21, 160), Q(21, 163), 0xA364, Q(21, 45), Q(21, 45)}));
    EXPECT_EQ(light().lCurLx->text(), "300 лк");
    EXPECT_EQ(light().lThrVal->text(), "400 лк");
    light().tbThr->setValue(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !light().tThrUpd->isActive(); }, 20000));
    EXPECT_EQ(hex(frames()), hex({0xA3FF, Q(21, 45), Q(21, 45)}));
    EXPECT_EQ(light().lThrVal->text(), "1020 лк");
    EXPECT_EQ(sensor(1)["targetLux"].toInt(), 1020);

    for (const auto& [lux, warned] : {std::pair{996, false}, std::pair{1000, true}}) {
        reading(21, "illuminance", lux);
        light().pTuneStatus->clear();
        light().tLightUpdateTimer();
        EXPECT_EQ(light().pTuneStatus->text() == "Слишком высокая яркость!", warned) << lux;
    }
    screenshot(&light(), QStringLiteral("korvis_light_tuning.png"));

    // Closing the light window leaves the motion window's hold on the tab.
    light().close();
    EXPECT_TRUE(state().dali.KorvisDaliFlags.busy);
    motion().close();
    EXPECT_FALSE(state().dali.KorvisDaliFlags.busy);
    waitRefreshed();
}

// A bus fault is named as such, not as a link error or a silent device.
TEST_F(SensorToolsTest, DiagnosticsNamesABusFault)
{
    CONNECT_OR_SKIP();
    dia().show();
    ASSERT_TRUE(sim_->control("fault on").startsWith("OK"));
    statusLog_.clear();
    dia().Diagnose(10);
    ASSERT_TRUE(sim_->control("fault off").startsWith("OK"));
    EXPECT_EQ(dia().pDiaRes->text(), "Шина DALI неактивна");
    EXPECT_TRUE(statusLog_.contains("Диагностика: команда не отправлена (шина DALI неактивна или закорочена)"))
        << statusLog_.join(" | ").toStdString();
    screenshot(&dia(), QStringLiteral("korvis_diagnostics_bus_fault.png"));
    state().dali.MainDaliFlags.busFault = false;
    state().dali.KorvisDaliFlags.busFault = false;
    dia().Diagnose(10);
    EXPECT_NE(dia().pDiaRes->text(), "Шина DALI неактивна");
}

}  // namespace
