// The colour page of the luminaire tab against gateway-sim: what it shows for tunable-white and
// RGBWAF gear, the colour and the Tc limits it writes (clamped by the gear) and what it says the
// gear answered afterwards, the colours stored with the levels going out with the tab's save and
// reading back (kelvin, xy and RGBWAF), a level whose colour got no answer left unwritten, and
// unanswered values unknown.
#include "kestrane/ColourPage.h"
#include "kestrane/AppState.h"
#include "kestrane/fLEDTest.h"
#include "tests/kestrane/led/LedFixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QJsonDocument>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>

#include <cmath>

namespace dalicfg::testing {
namespace {

// Colour temperatures are in mirek here and in kelvin on the page, K = 1000000 / mirek: 250 is
// 4000 K and 160 is 6250 K. The coolest limit is therefore the smaller number here and the larger
// one on the page. The tests address gear by its position in this list as well: A0, A20, A21, A22
// and A23 are 0 to 4, so a luminaire inserted in the middle shifts the indexes in the case tables
// below.
const char* const kScenario = R"({
  "gateway": { "model": "ZI1" },
  "bus": { "gear": [
    { "address": 0, "type": 6 },
    { "address": 20, "type": 8, "scenes": {"1": 150}, "powerOn": 200,
      "colour": { "physicalCoolest": 153, "physicalWarmest": 370, "coolest": 160, "warmest": 350,
                  "colour": {"tc": 250}, "sceneColours": {"1": {"tc": 300}},
                  "powerOnColour": {"tc": 250} } },
    { "address": 21, "type": 8, "scenes": {"2": 80},
      "colour": { "tc": false, "channels": 4, "colour": {"rgbwaf": [200, 100, 50, 0]},
                  "sceneColours": {"2": {"rgbwaf": [10, 20, 30, 40]}} } },
    { "address": 22, "type": 8, "ignore": [250], "scenes": {"1": 150} },
    { "address": 23, "type": 8, "scenes": {"0": 50, "1": 100},
      "colour": { "tc": false, "xy": true, "colour": {"x": 20000, "y": 21000},
                  "powerOnColour": {"x": 21000, "y": 22000},
                  "sceneColours": {"0": {"x": 30000, "y": 30000}, "1": {"x": 25000, "y": 25000}} } }
  ] }
})";

// Two numberings run side by side: rowOf(), open() and waitForSave() take a bus address, while
// colourOf() and storedOf() take the position in kScenario. The tests edit through the widgets and
// then compare with the state the simulator holds, so a page that merely echoes the entered value
// does not pass.
class ColourPageTest : public LedPageTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before anything here uses it. A fatal failure in SetUp makes
        // GoogleTest skip the test body, so the tests can take the connection for granted.
        LedPageTest::SetUp();
        REQUIRE_SIM();
        ASSERT_TRUE(connectTo(kScenario));
    }
    int rowOf(int addr)
    {
        // The closing bracket belongs to the prefix: without it a search for A2 would stop at
        // "[A20]". An address that is not listed gives -1.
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
        // The tab can be selected only once it is shown, so this polls for up to 30 s. It is an
        // EXPECT because a fatal assertion needs a function returning void, and this one returns a
        // reference.
        EXPECT_TRUE(QTest::qWaitFor([&] { return page().pcCGSettings->isTabVisible(index); }, 30000));
        page().pcCGSettings->setCurrentIndex(index);
        waitIdle();
        // Catches a page that still belongs to the luminaire read before. The reference returned
        // is to the tab itself, not to a copy, so one kept from an earlier open() does not
        // preserve that luminaire's values.
        EXPECT_EQ(tab->address(), addr);
        return *tab;
    }
    void shot(const QString& name)
    {
        // Pictures are saved only when the variable names a directory; otherwise this does nothing
        // and the tests run the same.
        const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            main().grab().save(dir + QStringLiteral("/colour-%1.png").arg(name));
    }
    // A missing key yields an empty object, and toInt() on a missing value yields 0, so a wrong
    // index shows up as zeros rather than as an error.
    QJsonObject colourOf(int index) { return gear(index).value("colour").toObject(); }
    // A save's frames may still be on the simulated bus when it returns: waits until the last of
    // them, scene 15's store sent twice, has gone out.
    void waitForSave(int addr)
    {
        // The first byte of a command to a short address is 2 * address + 1, and 0x40 + n stores
        // scene n: for A23 that is 47 = 0x2F, giving "2F4F". The log keeps earlier frames too, so
        // clearFrames() has to come before the save, or the stores of a previous save would
        // satisfy the count.
        const QString last = QStringLiteral("%1").arg(2 * addr + 1, 2, 16, QLatin1Char('0')).toUpper() + "4F";
        ASSERT_TRUE(QTest::qWaitFor([&] { return frames().count(last) >= 2; }, 30000));
    }
    // The colour the simulated gear keeps with a level (row 0 power on, 1 system failure, 2 + n
    // scene n), as compact JSON.
    QByteArray storedOf(int index, int row)
    {
        // Row 4 thus reads scene 2. A level without a colour object gives "null". QJsonObject
        // keeps its keys sorted, so the compact text always has x before y and can be compared as
        // a plain string.
        const QJsonObject c = colourOf(index);
        const QJsonValue v = row == 0   ? c.value("powerOnColour")
                             : row == 1 ? c.value("systemFailureColour")
                                        : c.value("sceneColours").toObject().value(QString::number(row - 2));
        return v.isObject() ? QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact) : QByteArray("null");
    }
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
    // The expected numbers are the scenario's mirek values turned into kelvin and rounded: 153
    // gives 6536, 370 gives 2703, 350 gives 2857 and 300 gives 3333.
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
    // One of the two casts is null for each row, so the table may hold only labels and spin boxes.
    // The spin box is compared by its text, which would also reveal a special text shown in place
    // of a number.
    for (const Case& k : tunable) {
        const auto* l = qobject_cast<QLabel*>(k.w);
        const auto* s = qobject_cast<QSpinBox*>(k.w);
        EXPECT_EQ(l ? l->text() : s->text(), QString::fromUtf8(k.text)) << k.w->objectName().toStdString();
    }
    // The slider runs in kelvin, so the warmest limit is its minimum. Its ends are the limits set
    // in the gear, 350 and 160 mirek, not the wider physical ones, 370 and 153.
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
    // 1000000 / 3000 is 333.3, sent as 333 = 0x014D: 01 goes to DTR1 and 4D to DTR0 in the frames
    // below.
    EXPECT_EQ(colourOf(1).value("colour").toObject().value("tc").toInt(), 333);
    // DTR1, DTR0, ENABLE DEVICE TYPE 8 before each type-8 command.
    const QStringList apply = {"C301", "A34D", "C108", "29E7", "C108", "29E2"};
    // Only the beginning is compared, because the queries that read the colour back follow in the
    // same log.
    EXPECT_EQ(frames().mid(0, apply.size()), apply);
    // 333 mirek is 3003 K, so this text cannot come from the 3000 K that was entered.
    EXPECT_EQ(c.lClActual->text(), QStringLiteral("3003 K")) << "shown from the read-back";

    struct Case {
        const char* what;
        int coolestK;
        int warmestK;
        int coolest;  // mirek the gear holds then
        int warmest;
        const char* told;  // from the read-back
    };
    // 5000 K and 3000 K become 200 and 333 mirek, both inside the physical 153 to 370. 9000 K and
    // 2000 K would be 111 and 500, so the gear ends at 153 and 370 and the message gives these as
    // 6536 K and 2703 K.
    const Case cases[] = {
        {"within the physical limits", 5000, 3000, 200, 333,
         "Светильник A20: пределы цветовой температуры записаны (3003 - 5000 K)"},
        {"beyond them: the gear clamps", 9000, 2000, 153, 370,
         "Светильник A20: пределы ограничены светильником (2703 - 6536 K)"},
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
        // The three frames before this are not checked here. One ENABLE DEVICE TYPE 8 serves both
        // sends, so the repeat has to follow directly; a frame between the two would break the
        // pair.
        EXPECT_EQ(f.mid(3, 3), (QStringList{"C108", "29F2", "29F2"})) << "stored twice";
        EXPECT_EQ(c.seClCoolest->value(), int(std::lround(1e6 / k.coolest))) << "read back";
        ASSERT_FALSE(statusLog_.isEmpty());
        EXPECT_EQ(statusLog_.last(), QString::fromUtf8(k.told));
    }
}

// "применить" reads the gear back and says what it holds: never "цвет установлен" for a colour
// the gear did not take or a command that did not reach it.
TEST_F(ColourPageTest, ApplyingAColourReportsWhatTheGearAnswered)
{
    prompts_.allow(QString::fromUtf8(kNoAnswer));
    struct Case {
        const char* what;
        const char* setup;  // sent to the simulator before the click, undone after it
        const char* undo;
        int kelvin;
        int mirekAfter;     // what the simulated gear holds afterwards
        const char* told;
    };
    // The order matters, as the cases run on one gear without a reset. The first leaves 333 mirek,
    // which the second and third expect to find untouched. In the last one only the query goes
    // unanswered: the gear does take 5000 K (200 mirek), yet the page may not claim it.
    const Case cases[] = {
        {"the gear takes it", "", "", 3000, 333, "Светильник A20: цвет установлен (3003 K)"},
        {"the gear ignores ACTIVATE", "ignore 20 226", "ignore 20 none", 5000, 333,
         "Светильник A20 не принял цвет: сейчас 3003 K"},
        {"a bus fault", "fault on", "fault off", 5000, 333,
         "Светильник A20: не выполнено, команда не отправлена (шина DALI неактивна или закорочена)"},
        {"the colour in force not read back", "ignore 20 160", "ignore 20 none", 5000, 200,
         "Светильник A20: не подтверждено, текущий цвет не считан (нет ответа)"},
    };
    ui::ColourPage& c = open(20);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (*k.setup)
            ASSERT_TRUE(sim_->control(QString::fromLatin1(k.setup)).startsWith("OK"));
        // A disabled button ignores the click, and the case would then fail for want of a status
        // line rather than for its own reason.
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.bClApply->isEnabled(); }, 30000));
        c.tbClTc->setValue(k.kelvin);
        // Cleared after the slider has moved and before the click, so that the last line checked
        // below comes from applying the colour.
        statusLog_.clear();
        QTest::mouseClick(c.bClApply, Qt::LeftButton);
        // Checked without waiting: the bus must be released by the time the click handler returns,
        // after a fault or a missing answer just as after success.
        EXPECT_FALSE(busy());
        if (*k.undo)
            ASSERT_TRUE(sim_->control(QString::fromLatin1(k.undo)).startsWith("OK"));
        EXPECT_EQ(colourOf(1).value("colour").toObject().value("tc").toInt(), k.mirekAfter);
        ASSERT_FALSE(statusLog_.isEmpty());
        EXPECT_EQ(statusLog_.last(), QString::fromUtf8(k.told));
        // The std::string makes this a comparison of text; two char pointers would be compared by
        // address.
        if (std::string(k.what) == "the gear ignores ACTIVATE")
            shot(QStringLiteral("apply-ignored"));
    }
}

TEST_F(ColourPageTest, StoredColoursGoOutWithTheTabsSaveAndReadBack)
{
    ui::ColourPage& c = open(20);
    c.seClScene[1]->setValue(2700);
    c.seClPowerOn->setValue(5000);
    clearFrames();
    save();
    // 2700 K is 370.4 mirek and is stored as 370, which is why the page shows 2703 once it has
    // been read again.
    EXPECT_EQ(colourOf(1).value("sceneColours").toObject().value("1").toObject().value("tc").toInt(), 370);
    EXPECT_EQ(colourOf(1).value("powerOnColour").toObject().value("tc").toInt(), 200);
    EXPECT_EQ(gear(1).value("scenes").toObject().value("1").toInt(), 150) << "the level stays";
    // The scene's store comes right after its temporary colour.
    const QStringList f = frames();
    const int at = int(f.indexOf(QStringLiteral("2941")));
    ASSERT_GE(at, 4);
    // C301 and A372 carry 370 = 0x0172. DTR0 is then loaded again with the level, A396 = 150,
    // before the store is sent twice. Both values go through DTR0, so the level can be loaded only
    // after 29E7 has taken the colour.
    EXPECT_EQ(f.mid(at - 5, 7), (QStringList{"C301", "A372", "C108", "29E7", "A396", "2941", "2941"}));

    // The page read again shows what the gear holds.
    ui::ColourPage& again = open(20);
    EXPECT_EQ(again.seClScene[1]->value(), 2703);
    EXPECT_EQ(again.seClPowerOn->value(), 5000);
    EXPECT_EQ(again.seClScene[2]->value(), 0);

    // A save from the general page alone keeps the colours (the page is read for them).
    readRow(rowOf(0));
    // A0 has no colour tab, so going by way of it takes the colour page out of view before A20 is
    // read again.
    readRow(rowOf(20));
    save();
    EXPECT_EQ(colourOf(1).value("sceneColours").toObject().value("1").toObject().value("tc").toInt(), 370);
}

TEST_F(ColourPageTest, TheTestWindowSetsTheColourOfColourGearOnly)
{
    ui::TForm11& t = *state().forms.Form11;
    struct Case {
        int addr;
        int index;            // in the scenario; -1: no colour box
        const char* colour;   // the gear's colour after "Установить"
        QStringList frames;
    };
    // xy goes out in steps of 1/65536: 0.3127 becomes 20493 = 0x500D and 0.3290 becomes 21561 =
    // 0x5439, each as DTR1 then DTR0. The RGBWAF gear takes three channels at a time through DTR0,
    // DTR1 and DTR2: 10, 20, 30, then 40 with 255 for the two channels it lacks. 29E2, 2FE2 and
    // 2BE2 come last and put the prepared colour in force.
    const Case cases[] = {
        {0, -1, "", {}},
        {20, 1, R"({"tc":200})", {"C300", "A3C8", "C108", "29E7", "C108", "29E2"}},
        {23, 4, R"({"x":20493,"y":21561})",
         {"C350", "A30D", "C108", "2FE0", "C354", "A339", "C108", "2FE1", "C108", "2FE2"}},
        {21, 2, R"({"rgbwaf":[10,20,30,40,255,255]})",
         {"A30A", "C314", "C51E", "C108", "2BEB", "A328", "C3FF", "C5FF", "C108", "2BEC", "C108", "2BE2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addr);
        readRow(rowOf(c.addr));
        QTest::mouseClick(page().bLEDTest, Qt::LeftButton);
        ASSERT_TRUE(t.isVisible());
        EXPECT_EQ(t.gbColour->isVisible(), c.index >= 0);
        EXPECT_EQ(t.height(), c.index >= 0 ? 312 : 250);
        if (c.index >= 0) {
            EXPECT_EQ(t.tbColTc->isVisible(), c.addr == 20);
            EXPECT_EQ(t.seColX->isVisible(), c.addr == 23);
            EXPECT_EQ(t.seCol[0]->isVisible(), c.addr == 21);
            if (c.addr == 20) {
                EXPECT_EQ(t.tbColTc->value(), 4000);
                t.tbColTc->setValue(5000);
            } else if (c.addr == 23) {
                EXPECT_NEAR(t.seColX->value(), 20000 / 65536.0, 0.0001) << "the colour in force";
                t.seColX->setValue(0.3127);
                t.seColY->setValue(0.3290);
            } else {
                for (int i = 0; i < 4; ++i)
                    t.seCol[std::size_t(i)]->setValue(10 * (i + 1));
            }
            // Moving the controls may have sent something; from here on the log holds only what
            // the button causes.
            clearFrames();
            QTest::mouseClick(t.bSetColour, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return frames().size() >= c.frames.size(); }, 30000));
            // The whole log is compared, not just its beginning, so an extra frame sent by then
            // fails the case too.
            EXPECT_EQ(frames(), c.frames);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return QJsonDocument(colourOf(c.index).value("colour").toObject()).toJson(QJsonDocument::Compact)
                           == QByteArray(c.colour);
                },
                30000));
            const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR");
            if (!dir.isEmpty())
                t.grab().save(dir + QStringLiteral("/colour-test-window-A%1.png").arg(c.addr));
        }
        // The window is closed and the bus left to settle before the next luminaire is read; the
        // form is the same object for all the cases.
        t.close();
        waitIdle();
    }
}

TEST_F(ColourPageTest, StoredColoursOfXyAndRgbwafGearAreEditedAndSaved)
{
    // A cell left as -1 is left as read; a ticked row without a value of its own stores MASK.
    struct Case {
        const char* what;
        int addr, index, row;
        Qt::CheckState check;  // partly: the row is left alone
        double x, y;
        std::array<int, 4> channels;
        const char* stored;  // what the simulated gear keeps with the level afterwards
    };
    // Rows count as in storedOf(): 3 is scene 1 and 4 is scene 2. For example, 0.45 * 65536 =
    // 29491.2 is kept as 29491 and 0.41 * 65536 = 26869.8 as 26870. A removed colour is not
    // deleted in the gear: it is kept as a colour temperature of 65535, the 16-bit MASK.
    const Case cases[] = {
        {"xy: a new power-on colour", 23, 4, 0, Qt::Checked, 0.3127, 0.3290, {}, R"({"x":20493,"y":21561})"},
        {"xy: a colour where there was none", 23, 4, 1, Qt::Checked, 0.45, 0.41, {}, R"({"x":29491,"y":26870})"},
        {"xy: a scene loses its colour", 23, 4, 3, Qt::Unchecked, -1, -1, {}, R"({"tc":65535})"},
        {"xy: an untouched scene keeps its colour", 23, 4, 2, Qt::PartiallyChecked, -1, -1, {},
         R"({"x":30000,"y":30000})"},
        {"RGBWAF: a scene's channels, one of them MASK", 21, 2, 4, Qt::Checked, -1, -1, {254, 0, 255, 100},
         R"({"rgbwaf":[254,0,255,100,255,255]})"},
        {"RGBWAF: a power-on colour where there was none", 21, 2, 0, Qt::Checked, -1, -1, {1, 2, 3, 4},
         R"({"rgbwaf":[1,2,3,4,255,255]})"},
    };
    // All rows of one gear are edited first and go out in a single save, so the cases also show
    // that one row's colour does not end up with another row's level.
    for (int addr : {23, 21}) {
        SCOPED_TRACE(addr);
        ui::ColourPage& c = open(addr);
        ASSERT_TRUE(c.twClStored->isVisible()) << "the table, not the kelvin cells";
        EXPECT_FALSE(c.seClPowerOn->isVisible());
        EXPECT_EQ(c.twClStored->isColumnHidden(1), addr != 23) << "x only for xy gear";
        // The tick box is in column 0, x in column 1 and channel n in column 3 + n, which puts W
        // in column 6 and amber in column 7.
        EXPECT_EQ(c.twClStored->isColumnHidden(3 + 3), addr != 21) << "W only for the four channels";
        EXPECT_TRUE(c.twClStored->isColumnHidden(3 + 4)) << "no amber channel";
        for (const Case& k : cases) {
            // A partly ticked row is not edited, yet it is checked after the save, to show that
            // saving its neighbours leaves its colour alone.
            if (k.addr != addr || k.check == Qt::PartiallyChecked)
                continue;
            SCOPED_TRACE(k.what);
            c.twClStored->item(k.row, 0)->setCheckState(k.check);
            if (k.x >= 0) {
                c.seClStoredX[std::size_t(k.row)]->setValue(k.x);
                c.seClStoredY[std::size_t(k.row)]->setValue(k.y);
            }
            // The xy cases leave their channels at zero; the address test in the loop condition
            // keeps those zeros from being entered.
            for (int i = 0; i < 4 && addr == 21; ++i)
                c.seClStoredChannel[std::size_t(k.row)][std::size_t(i)]->setValue(k.channels[std::size_t(i)]);
        }
        shot(addr == 23 ? QStringLiteral("xy-stored") : QStringLiteral("rgbwaf-stored"));
        clearFrames();
        save();
        waitForSave(addr);
        for (const Case& k : cases) {
            if (k.addr != addr)
                continue;
            SCOPED_TRACE(k.what);
            EXPECT_EQ(storedOf(k.index, k.row), QByteArray(k.stored));
        }
        const QStringList f = frames();
        if (addr == 23) {
            // The power-on store comes right after its temporary colour: DTR1 before DTR0, and
            // ENABLE DEVICE TYPE 8 right before each type-8 command.
            const int at = int(f.indexOf(QStringLiteral("2F2D")));
            ASSERT_GE(at, 10);
            // The level, A3FE = 254, is loaded only after 2FE1: DTR0 held the low bytes of x and y
            // until then.
            EXPECT_EQ(f.mid(at - 9, 11), (QStringList{"C350", "A30D", "C108", "2FE0", "C354", "A339", "C108",
                                                      "2FE1", "A3FE", "2F2D", "2F2D"}));
        } else {
            const int at = int(f.indexOf(QStringLiteral("2B42")));  // STORE DTR AS SCENE 2
            ASSERT_GE(at, 11);
            // The channels 254, 0, 255 and 100 appear as FE, 00, FF and 64. The last load, A350,
            // is the scene's own level of 80, which has to survive the change of colour.
            EXPECT_EQ(f.mid(at - 11, 13), (QStringList{"A3FE", "C300", "C5FF", "C108", "2BEB", "A364", "C3FF",
                                                       "C5FF", "C108", "2BEC", "A350", "2B42", "2B42"}));
        }
        EXPECT_FALSE(statusLog_.join('\n').contains(QStringLiteral("записаны не все")));

        // Read again, the page shows what the gear keeps.
        ui::ColourPage& again = open(addr);
        for (const Case& k : cases) {
            if (k.addr != addr || k.check == Qt::PartiallyChecked)
                continue;
            SCOPED_TRACE(k.what);
            EXPECT_EQ(again.twClStored->item(k.row, 0)->checkState(), k.check);
            if (k.x >= 0) {
                EXPECT_NEAR(again.seClStoredX[std::size_t(k.row)]->value(), k.x, 0.0001);
            }
            if (addr == 21) {
                // Channel 2 is the one that is 255 in one case and an ordinary number in the
                // other. Its text is compared because 255 is shown as a word.
                EXPECT_EQ(again.seClStoredChannel[std::size_t(k.row)][2]->text(),
                          k.channels[2] == 255 ? QStringLiteral("MASK") : QString::number(k.channels[2]));
            }
        }
    }
}

TEST_F(ColourPageTest, ALevelWhoseColourGotNoAnswerIsNotWritten)
{
    prompts_.allow(QString::fromUtf8(kNoAnswer));
    struct Case {
        const char* what;
        int addr, index;
        const char* ignore;  // the gear stops answering this query
        int scene;           // the scene edited on the general page
        bool othersWritten;  // the other levels with a known colour went out
        const char* notWritten;
    };
    // A scene at MASK has no colour to lose: it is written either way.
    const Case cases[] = {
        {"no colour answers at all", 22, 3, "250", 1, false,
         "уровень при сбое, уровень при включении, сцена 1"},
        {"one scene's level and colour unanswered", 20, 1, "177", 1, true, "сцена 1"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(sim_->control(QStringLiteral("ignore %1 %2").arg(k.addr).arg(QLatin1String(k.ignore))),
                  QStringLiteral("OK"));
        // The luminaire is read after the simulator has been told to keep silent; values read
        // earlier would be known, and the save would write them.
        readRow(rowOf(k.addr));
        const int levelBefore = gear(k.index).value("scenes").toObject().value(QString::number(k.scene)).toInt();
        const QJsonObject coloursBefore = colourOf(k.index);
        // Each new value differs from the one in the gear, so a level written by mistake would
        // show. The fade time has no colour tied to it and must go out in both cases.
        page().eScene[k.scene]->setText(QStringLiteral("90"));
        page().tbPowerOnLevel->setValue(180);
        page().cbLEDFadeTime->setCurrentIndex(6);
        statusLog_.clear();
        clearFrames();
        save();
        waitForSave(k.addr);

        EXPECT_EQ(gear(k.index).value("fadeTime").toInt(), 6) << "the rest is written";
        EXPECT_EQ(gear(k.index).value("scenes").toObject().value(QString::number(k.scene)).toInt(), levelBefore)
            << "the level without its colour stays";
        EXPECT_EQ(colourOf(k.index).value("sceneColours"), coloursBefore.value("sceneColours"));
        EXPECT_EQ(colourOf(k.index).value("powerOnColour"), coloursBefore.value("powerOnColour"));
        EXPECT_EQ(gear(k.index).value("powerOn").toInt() == 180, k.othersWritten);
        const QString sceneStore = QStringLiteral("%1%2").arg(2 * k.addr + 1, 2, 16, QLatin1Char('0'))
                                       .arg(0x40 + k.scene, 2, 16, QLatin1Char('0')).toUpper();
        EXPECT_FALSE(frames().contains(sceneStore));
        // last() may not be called on an empty list, so a missing message becomes an empty note
        // and fails the comparison below instead of aborting the run.
        const QString note = statusLog_.isEmpty() ? QString() : statusLog_.last();
        EXPECT_EQ(note, QStringLiteral("Не записано (цвет уровня не считан): ") + QString::fromUtf8(k.notWritten))
            << note.toStdString();
        EXPECT_EQ(page().eScene[k.scene]->text(), QStringLiteral("90")) << "the user's value stays";
        if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty() && k.othersWritten)
            main().grab().save(dir + QStringLiteral("/colour-level-held-back.png"));
        ASSERT_EQ(sim_->control(QStringLiteral("ignore %1 none").arg(k.addr)), QStringLiteral("OK"));
    }
}

TEST_F(ColourPageTest, ApplyToAllLeavesTheLevelsOfGearWhoseColoursGotNoAnswer)
{
    // A22 leaves QUERY COLOUR VALUE unanswered; A20 answers and keeps its colours.
    readRow(rowOf(0));
    // The edits are made on A0, plain LED gear, and are then copied to the others, so the colours
    // that matter here belong to luminaires other than the one on the page.
    page().tbPowerOnLevel->setValue(100);
    page().eScene[1]->setText(QStringLiteral("60"));
    const QJsonObject before = gear(3);
    clearFrames();
    // The expected answer is registered first, because the confirmation comes up while the action
    // is being triggered.
    prompts_.expectBox(QStringLiteral("Вы уверены"), platform::Answer::Ok);
    page().N14->trigger();
    // The copying goes on after trigger() returns. The bus being free is not enough on its own:
    // the timer that carries the work on must have stopped and the progress panel must be gone.
    // The five minutes cover the whole list.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !busy() && !page().tLEDSaveOther->isActive() && page().pLEDUpdate->isHidden(); }, 300000));
    waitForSave(23);  // the last luminaire of the list

    EXPECT_EQ(statusLog_.last(), QStringLiteral("Не записаны уровни (цвет не считан): A22"));
    EXPECT_EQ(gear(3).value("powerOn"), before.value("powerOn"));
    EXPECT_EQ(gear(3).value("scenes").toObject().value("1"), before.value("scenes").toObject().value("1"));
    EXPECT_EQ(gear(1).value("powerOn").toInt(), 100) << "colour gear that answers gets the levels";
    EXPECT_EQ(gear(1).value("scenes").toObject().value("1").toInt(), 60);
    // Row 3 is scene 1: its level went from 150 to 60 while its colour is still the 300 mirek of
    // the scenario.
    EXPECT_EQ(storedOf(1, 3), QByteArray(R"({"tc":300})")) << "with the colour it had";
}

}  // namespace
}  // namespace dalicfg::testing
