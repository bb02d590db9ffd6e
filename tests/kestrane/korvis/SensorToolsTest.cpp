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

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

using namespace dalicfg;
namespace kt = dalicfg::testing;
using kt::hex;
using kt::Q;

namespace {

// A luminaire at 0 in group 5 adds 800 lx at full output to sensor 10/11, also in group 5.
const char* const kScenario = R"({
  "bus": {
    "gear": [ { "address": 0, "type": 6, "groups": [5], "level": 254, "firmware": "2.1" } ],
    "sensors": [
      { "motionAddress": 10, "lightAddress": 11, "groups": [5], "illuminance": 100, "lampLux": 800,
        "threshold": 100, "noise": 40, "targetLux": 600 }
    ]
  }
})";

constexpr int kA10 = 0, kA11 = 1;

class SensorToolsTest : public kt::SensorFixture {
protected:
    ui::TfDevDia& dia() { return *state().forms.fDevDia; }
    void reading(int addr, const char* what, int value)
    {
        ASSERT_EQ(sim_->control(QStringLiteral("reading %1 %2 %3").arg(addr).arg(QLatin1String(what)).arg(value)),
                  "OK");
    }
    QStringList codes()
    {
        QStringList out;
        for (int i = 0; i < dia().cbDiaErr->count(); ++i) out << dia().cbDiaErr->itemText(i);
        return out;
    }
};

#define CONNECT_OR_SKIP() CONNECT_OR_SKIP_WITH(kScenario, 2)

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
    QTest::qWait(350);
    EXPECT_EQ(hex(frames()), hex({Q(10, 15)}));
    EXPECT_FALSE(dia().tPIRUpdate->isActive());
    EXPECT_FALSE(dia().cbSnsAutoUpdate->isChecked());
    EXPECT_FALSE(dia().pLive->isVisible());
    EXPECT_EQ(statusLog_.count("Устройство DALI не ответило"), 1);
}

}  // namespace
