// The colour page of the luminaire tab against gateway-sim: what it shows for tunable-white and
// RGBWAF gear, the colour and the Tc limits it writes (clamped by the gear), the colours stored
// with the levels going out with the tab's save and reading back, and unanswered values unknown.
#include "kestrane/ColourPage.h"
#include "kestrane/AppState.h"
#include "kestrane/fLEDTest.h"
#include "tests/kestrane/led/LedFixture.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>

#include <cmath>

namespace dalicfg::testing {
namespace {

const char* const kScenario = R"({
  "gateway": { "model": "ZI1" },
  "bus": { "gear": [
    { "address": 0, "type": 6 },
    { "address": 20, "type": 8, "scenes": {"1": 150}, "powerOn": 200,
      "colour": { "physicalCoolest": 153, "physicalWarmest": 370, "coolest": 160, "warmest": 350,
                  "colour": {"tc": 250}, "sceneColours": {"1": {"tc": 300}},
                  "powerOnColour": {"tc": 250} } },
    { "address": 21, "type": 8,
      "colour": { "tc": false, "channels": 4, "colour": {"rgbwaf": [200, 100, 50, 0]} } },
    { "address": 22, "type": 8, "ignore": [250] }
  ] }
})";

class ColourPageTest : public LedPageTest {
protected:
    void SetUp() override
    {
        LedPageTest::SetUp();
        REQUIRE_SIM();
        ASSERT_TRUE(connectTo(kScenario));
    }
    int rowOf(int addr)
    {
        for (int i = 0; i < page().lbLEDList->count(); ++i)
            if (page().lbLEDList->item(i)->text().startsWith(QStringLiteral("[A%1]").arg(addr)))
                return i;
        return -1;
    }
    // Reads the luminaire as the user does and opens its colour page.
    ui::ColourPage& open(int addr)
    {
        ui::ColourPage* tab = page().tsCGColour;
        const int index = page().pcCGSettings->indexOf(tab);
        readRow(rowOf(addr));
        EXPECT_TRUE(QTest::qWaitFor([&] { return page().pcCGSettings->isTabVisible(index); }, 30000));
        page().pcCGSettings->setCurrentIndex(index);
        waitIdle();
        EXPECT_EQ(tab->address(), addr);
        return *tab;
    }
    void shot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            main().grab().save(dir + QStringLiteral("/colour-%1.png").arg(name));
    }
    QJsonObject colourOf(int index) { return gear(index).value("colour").toObject(); }
};

TEST_F(ColourPageTest, ThePageShowsTheGearAsTheSimulatorHoldsIt)
{
    const int index = page().pcCGSettings->indexOf(page().tsCGColour);
    readRow(rowOf(0));
    EXPECT_FALSE(page().pcCGSettings->isTabVisible(index)) << "an LED module has no colour page";

    ui::ColourPage& c = open(20);
    EXPECT_EQ(page().pcCGSettings->tabText(index), QStringLiteral("Цвет"));
    struct Case {
        QWidget* w;
        const char* text;
    };
    const Case tunable[] = {
        {c.lClFeatures, "Tc"},
        {c.lClActual, "4000 K"},
        {c.lClPhysLimits, "2703 - 6536 K"},
        {c.seClCoolest, "6250"},
        {c.seClWarmest, "2857"},
        {c.seClPowerOn, "4000"},
        {c.seClScene[1], "3333"},
        {c.seClScene[2], "0"},  // not in the scene: no colour
        {c.seClSysFailure, "0"},
    };
    for (const Case& k : tunable) {
        const auto* l = qobject_cast<QLabel*>(k.w);
        const auto* s = qobject_cast<QSpinBox*>(k.w);
        EXPECT_EQ(l ? l->text() : s->text(), QString::fromUtf8(k.text)) << k.w->objectName().toStdString();
    }
    EXPECT_EQ(c.tbClTc->minimum(), 2857);
    EXPECT_EQ(c.tbClTc->maximum(), 6250);
    EXPECT_EQ(c.tbClTc->value(), 4000);
    EXPECT_TRUE(c.tbClTc->isVisible());
    shot(QStringLiteral("tc"));

    ui::ColourPage& rgb = open(21);
    EXPECT_EQ(rgb.lClFeatures->text(), QStringLiteral("RGBWAF (4 кан.)"));
    EXPECT_EQ(rgb.lClActual->text(), QStringLiteral("R 200 G 100 B 50 W 0"));
    EXPECT_EQ(rgb.seClChannel[0]->value(), 200);
    EXPECT_TRUE(rgb.seClChannel[3]->isVisible());
    EXPECT_FALSE(rgb.seClChannel[4]->isVisible()) << "no amber channel";
    EXPECT_FALSE(rgb.tbClTc->isVisible());
    shot(QStringLiteral("rgbwaf"));

    // A gear that leaves QUERY COLOUR VALUE unanswered: unknown, never a number.
    ui::ColourPage& mute = open(22);
    EXPECT_EQ(mute.lClActual->text(), QStringLiteral("неизвестно"));
    EXPECT_EQ(mute.seClCoolest->text(), QStringLiteral("?"));
    EXPECT_EQ(mute.seClPowerOn->text(), QStringLiteral("?"));
    EXPECT_TRUE(statusLog_.contains(QStringLiteral("Цветной светильник A22: не все значения считаны")));
}

TEST_F(ColourPageTest, ColourAndLimitsAreWrittenAndTheGearClampsThem)
{
    ui::ColourPage& c = open(20);
    clearFrames();
    c.tbClTc->setValue(3000);
    QTest::mouseClick(c.bClApply, Qt::LeftButton);
    EXPECT_EQ(colourOf(1).value("colour").toObject().value("tc").toInt(), 333);
    // DTR1, DTR0, ENABLE DEVICE TYPE 8 before each type-8 command.
    const QStringList apply = {"C301", "A34D", "C108", "29E7", "C108", "29E2"};
    EXPECT_EQ(frames().mid(0, apply.size()), apply);
    EXPECT_EQ(c.lClActual->text(), QStringLiteral("3003 K")) << "shown from the read-back";

    struct Case {
        const char* what;
        int coolestK;
        int warmestK;
        int coolest;  // mirek the gear holds then
        int warmest;
    };
    const Case cases[] = {
        {"within the physical limits", 5000, 3000, 200, 333},
        {"beyond them: the gear clamps", 9000, 2000, 153, 370},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        clearFrames();
        c.seClCoolest->setValue(k.coolestK);
        c.seClWarmest->setValue(k.warmestK);
        QTest::mouseClick(c.bClLimits, Qt::LeftButton);
        EXPECT_EQ(colourOf(1).value("coolest").toInt(), k.coolest);
        EXPECT_EQ(colourOf(1).value("warmest").toInt(), k.warmest);
        const QStringList f = frames();
        ASSERT_GE(f.size(), 6);
        EXPECT_EQ(f.mid(3, 3), (QStringList{"C108", "29F2", "29F2"})) << "stored twice";
        EXPECT_EQ(c.seClCoolest->value(), int(std::lround(1e6 / k.coolest))) << "read back";
    }
}

TEST_F(ColourPageTest, StoredColoursGoOutWithTheTabsSaveAndReadBack)
{
    ui::ColourPage& c = open(20);
    c.seClScene[1]->setValue(2700);
    c.seClPowerOn->setValue(5000);
    clearFrames();
    save();
    EXPECT_EQ(colourOf(1).value("sceneColours").toObject().value("1").toObject().value("tc").toInt(), 370);
    EXPECT_EQ(colourOf(1).value("powerOnColour").toObject().value("tc").toInt(), 200);
    EXPECT_EQ(gear(1).value("scenes").toObject().value("1").toInt(), 150) << "the level stays";
    // The scene's store comes right after its temporary colour.
    const QStringList f = frames();
    const int at = int(f.indexOf(QStringLiteral("2941")));
    ASSERT_GE(at, 4);
    EXPECT_EQ(f.mid(at - 5, 7), (QStringList{"C301", "A372", "C108", "29E7", "A396", "2941", "2941"}));

    // The page read again shows what the gear holds.
    ui::ColourPage& again = open(20);
    EXPECT_EQ(again.seClScene[1]->value(), 2703);
    EXPECT_EQ(again.seClPowerOn->value(), 5000);
    EXPECT_EQ(again.seClScene[2]->value(), 0);

    // A save from the general page alone keeps the colours (the page is read for them).
    readRow(rowOf(0));
    readRow(rowOf(20));
    save();
    EXPECT_EQ(colourOf(1).value("sceneColours").toObject().value("1").toObject().value("tc").toInt(), 370);
}

TEST_F(ColourPageTest, TheTestWindowSetsTheColourOfColourGearOnly)
{
    ui::TForm11& t = *state().forms.Form11;
    struct Case {
        int addr;
        bool box;
        int height;
    };
    for (const Case& c : {Case{0, false, 250}, Case{20, true, 312}}) {
        SCOPED_TRACE(c.addr);
        readRow(rowOf(c.addr));
        QTest::mouseClick(page().bLEDTest, Qt::LeftButton);
        ASSERT_TRUE(t.isVisible());
        EXPECT_EQ(t.gbColour->isVisible(), c.box);
        EXPECT_EQ(t.height(), c.height);
        if (c.box) {
            EXPECT_EQ(t.tbColTc->value(), 4000);
            t.tbColTc->setValue(5000);
            clearFrames();
            QTest::mouseClick(t.bSetColour, Qt::LeftButton);
            EXPECT_EQ(colourOf(1).value("colour").toObject().value("tc").toInt(), 200);
            EXPECT_EQ(frames(), (QStringList{"C300", "A3C8", "C108", "29E7", "C108", "29E2"}));
            const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR");
            if (!dir.isEmpty())
                t.grab().save(dir + QStringLiteral("/colour-test-window.png"));
        }
        t.close();
        waitIdle();
    }
}

}  // namespace
}  // namespace dalicfg::testing
