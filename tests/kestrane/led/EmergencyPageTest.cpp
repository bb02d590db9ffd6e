// The emergency page against gateway-sim: what it shows for a table of simulated gear states,
// tests started from its buttons and followed to the simulated result, settings written and read
// back, and a gear that stops answering (unknown, never a number, nothing written).
#include "kestrane/EmergencyPage.h"
#include "kestrane/NetworkPage.h"
#include "tests/kestrane/led/LedFixture.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>

namespace dalicfg::testing {
namespace {

// Array position matters here: gear(1) in the tests is A30, the second entry, not address 1. A0 is
// an LED module for the case without an emergency page. The expected texts below are worked out
// from these values.
const char* const kScenario = R"({
  "gateway": { "model": "ZI1" },
  "bus": { "gear": [
    { "address": 0, "type": 6 },
    { "address": 30, "type": 1, "emergency": { "timeScale": 3600, "functionTestSeconds": 2,
      "lampEmergencyHours": 12, "lampTotalTime": 250, "durationResult": 90, "durationTestDone": true,
      "level": 180, "min": 60, "max": 230 } },
    { "address": 31, "type": 1, "emergency": { "timeScale": 3600, "batteryCapacity": 0.5,
      "functionTestSeconds": 2 } },
    { "address": 32, "type": 1, "emergency": { "battery": null, "durationTestOverdue": true } },
    { "address": 33, "type": 1, "emergency": { "lampFailure": true, "batteryFailure": true } }
  ] }
})";

class EmergencyPageTest : public LedPageTest {
protected:
    // The page under test is a second EmergencyPage, outside the main window but sharing state()
    // with it. It is built last, once connectTo has opened the link and run the device search. If
    // connecting fails, em_ stays null and the fatal failure keeps the test body from running.
    void SetUp() override
    {
        LedPageTest::SetUp();
        REQUIRE_SIM();
        ASSERT_TRUE(connectTo(kScenario));
        em_ = std::make_unique<ui::EmergencyPage>(state());
        em_->resize(545, 425);
        em_->show();
    }
    // The page works on state(), so it goes before the base class tears down. After a SetUp that
    // stopped early em_ is still null and reset does nothing.
    void TearDown() override
    {
        em_.reset();
        LedPageTest::TearDown();
    }
    // Waits up to 30 s for other bus work to end before asking for the read. Callers compare
    // labels as soon as this returns, so readFrom must have finished by then. The assertion leaves
    // just this helper; after a timeout the calling test continues with a failure recorded.
    void read(int addr)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !busy(); }, 30000));
        em_->readFrom(addr);
    }
    void shot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            em_->grab().save(dir + QStringLiteral("/emergency-%1.png").arg(name));
    }
    ui::EmergencyPage& em() { return *em_; }
    std::unique_ptr<ui::EmergencyPage> em_;
};

TEST_F(EmergencyPageTest, TheLuminaireTabShowsThePageForEmergencyGearOnly)
{
    em_.reset();  // the tab's own page from here on
    ui::LedPage& p = page();
    // The closing bracket is part of the prefix, so "[A3]" cannot match the row of A33. A gear
    // without a row gives -1.
    auto rowOf = [&](int addr) {
        for (int i = 0; i < p.lbLEDList->count(); ++i)
            if (p.lbLEDList->item(i)->text().startsWith(QStringLiteral("[A%1]").arg(addr)))
                return i;
        return -1;
    };
    ui::EmergencyPage* tab = p.tsCGEmergency;
    ASSERT_TRUE(tab);
    // The tab is hidden, not removed, so this index stays valid whichever gear is selected.
    const int index = p.pcCGSettings->indexOf(tab);
    ASSERT_GE(rowOf(33), 0);
    readRow(rowOf(0));
    EXPECT_FALSE(p.pcCGSettings->isTabVisible(index)) << "an LED module has no emergency page";
    readRow(rowOf(33));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.pcCGSettings->isTabVisible(index); }, 30000));
    EXPECT_EQ(p.pcCGSettings->tabText(index), QStringLiteral("Аварийное освещение"));
    p.pcCGSettings->setCurrentIndex(index);  // opening the page reads the gear
    waitIdle();
    EXPECT_EQ(tab->address(), 33);
    EXPECT_EQ(tab->lEmFailures->text(), QStringLiteral("отказ батареи, отказ аварийной лампы"));
    const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        main().grab().save(dir + QStringLiteral("/emergency-on-the-tab.png"));
    // The page's buttons wait for the bus like the tab's others.
    state().SetProcessState(true, QStringLiteral("test"), false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tab->bEmFunctionTest->isEnabled(); }, 20000));
    state().SetProcessState(false, QStringLiteral("test"), false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return tab->bEmFunctionTest->isEnabled(); }, 20000));
}

TEST_F(EmergencyPageTest, ShowsEachGearAsTheSimulatorHoldsIt)
{
    struct Case {
        int address;
        const char* mode;
        const char* failures;
        const char* battery;
        const char* lastDuration;
    };
    // A30 holds durationResult 90 and shows 3 h 00 min, so one unit is two minutes. A31 has half
    // the capacity and A33 a battery failure, yet both show 100 %: charge is reported apart from
    // capacity and failure flags.
    const Case cases[] = {
        {30, "нормальный режим", "нет", "100 %", "3 ч 00 мин"},
        {31, "нормальный режим", "нет", "100 %", "не проводился"},
        {32, "нормальный режим", "тест продолжительности просрочен", "неизвестно", "не проводился"},
        {33, "нормальный режим", "отказ батареи, отказ аварийной лампы", "100 %", "не проводился"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        read(c.address);
        EXPECT_EQ(em().lEmMode->text(), QString::fromUtf8(c.mode));
        EXPECT_EQ(em().lEmFailures->text(), QString::fromUtf8(c.failures));
        EXPECT_EQ(em().lEmBattery->text(), QString::fromUtf8(c.battery));
        EXPECT_EQ(em().lEmLastDuration->text(), QString::fromUtf8(c.lastDuration));
        EXPECT_EQ(em().lEmRated->text(), QStringLiteral("3 ч 00 мин"));
        shot(QStringLiteral("A%1").arg(c.address));
    }
    read(30);
    EXPECT_EQ(em().seEmLevel->value(), 180);
    EXPECT_EQ(em().seEmLevel->minimum(), 59) << "59 is the '?' below the gear's minimum 60";
    EXPECT_EQ(em().seEmLevel->maximum(), 230);
    EXPECT_EQ(em().lEmLevelRange->text(), QStringLiteral("от 60 до 230"));
    EXPECT_EQ(em().lEmLampTime->text(), QStringLiteral("12 ч"));
    // The scenario's 250 becomes 1000 h, four hours to the unit, while the 12 emergency hours
    // above are shown one to one.
    EXPECT_EQ(em().lEmTotalTime->text(), QStringLiteral("1000 ч"));
}

TEST_F(EmergencyPageTest, TestsFromTheButtonsEndWithTheSimulatedResult)
{
    read(30);
    QTest::mouseClick(em().bEmFunctionTest, Qt::LeftButton);
    // Polling has to be running when the click returns. The wait below takes an idle timer as the
    // end of the test, so a timer not yet started would end it at once.
    EXPECT_TRUE(em().tEmPoll->isActive());
    shot(QStringLiteral("function-test-running"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !em().tEmPoll->isActive(); }, 60000))
        << em().lEmTest->text().toStdString();
    EXPECT_TRUE(em().lEmTest->text().startsWith(QStringLiteral("функциональный тест пройден в ")))
        << em().lEmTest->text().toStdString();

    // Half the capacity against the rated 3 h gives 180 * 0.5 = 90 min, the 1 h 30 min expected in
    // the label.
    read(31);
    QTest::mouseClick(em().bEmDurationTest, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !em().tEmPoll->isActive(); }, 60000))
        << em().lEmTest->text().toStdString();
    EXPECT_TRUE(em().lEmTest->text().startsWith(QStringLiteral("тест продолжительности не пройден в ")))
        << em().lEmTest->text().toStdString();
    EXPECT_TRUE(em().lEmTest->text().endsWith(QStringLiteral("(1 ч 30 мин)"))) << em().lEmTest->text().toStdString();
    EXPECT_EQ(em().lEmFailures->text(),
              QStringLiteral("батарея не держит номинальное время, тест продолжительности не пройден"));
    shot(QStringLiteral("duration-test-failed"));
}

TEST_F(EmergencyPageTest, SettingsWrittenAndReadBack)
{
    read(30);
    em().seEmLevel->setValue(120);
    em().seEmFunctionInterval->setValue(14);
    // Nothing waits after this call, so the write and the read-back must both be over when it
    // returns.
    em().bEmWriteClick();
    // The simulator's own state is asked, so the check does not rest on what the page displays.
    const QJsonObject e = gear(1).value("emergency").toObject();
    EXPECT_EQ(e.value("level").toInt(), 120);
    EXPECT_EQ(e.value("functionInterval").toInt(), 14);
    EXPECT_EQ(em().seEmLevel->value(), 120) << "shown from the read-back";
    EXPECT_TRUE(statusLog_.contains(QStringLiteral("Настройки аварийного светильника A30 записаны")))
        << statusLog_.join('\n').toStdString();
}

TEST_F(EmergencyPageTest, AGearThatStopsAnsweringIsUnknownAndNothingIsWritten)
{
    // With these two queries ignored the gear still answers others, but battery charge and
    // emergency level stay unknown. The reply is asserted because a refused command would leave
    // the gear answering everything.
    ASSERT_TRUE(sim_->control(QStringLiteral("reading 30 ignore 241")).startsWith("OK"));
    ASSERT_TRUE(sim_->control(QStringLiteral("reading 30 ignore 246")).startsWith("OK"));
    read(30);
    EXPECT_EQ(em().lEmBattery->text(), QStringLiteral("неизвестно"));
    EXPECT_EQ(em().seEmLevel->text(), QStringLiteral("?"));
    EXPECT_TRUE(statusLog_.contains(QStringLiteral("Аварийный светильник A30: не все значения считаны")));
    clearFrames();
    em().seEmLevel->setValue(150);  // the user types a level over the unknown one
    em().bEmWriteClick();
    // The last two hex digits of the frame are the command, so the suffix finds it whatever the
    // address. The simulator's level is checked too: it must still be the scenario's 180, not the
    // typed 150.
    for (const QString& f : frames())
        EXPECT_FALSE(f.endsWith(QStringLiteral("E9"))) << "STORE DTR AS EMERGENCY LEVEL sent: " << f.toStdString();
    EXPECT_EQ(gear(1).value("emergency").toObject().value("level").toInt(), 180);
}

// The marks of emergency gear in every device list: set by the search from what each gear
// answers, followed by the page's reads, and never made up for a gear that does not answer.
TEST_F(EmergencyPageTest, TheListsMarkFailedAndWaitingGear)
{
    ui::NetworkPage& net = *main().networkPage();
    // markOf also returns -1 for a tip without a colour and -2 for a missing row. Neither equals a
    // named mark, so both fail the comparisons below.
    enum Mark { None, Pending, Failure };
    auto markOf = [](QListWidget* l, int addr) {
        for (int r = 0; r < l->count(); ++r) {
            QListWidgetItem* it = l->item(r);
            // toInt gives 0 for a row that holds no address, which would pass for A0; isValid
            // rules such rows out.
            if (it->data(ui::NetworkPage::kRowAddressRole).toInt() != addr
                || !it->data(ui::NetworkPage::kRowAddressRole).isValid())
                continue;
            if (!it->data(Qt::BackgroundRole).isValid())
                return it->toolTip().isEmpty() ? None : Mark(-1);
            // Failure is recognised by red 0xff with green 0xdc, and another background counts as
            // Pending. A third mark colour would need its own branch here.
            return it->background().color().red() == 0xff && it->background().color().green() == 0xdc
                ? Failure
                : Pending;
        }
        return Mark(-2);  // no row
    };
    auto tipOf = [](QListWidget* l, int addr) {
        for (int r = 0; r < l->count(); ++r)
            if (l->item(r)->data(ui::NetworkPage::kRowAddressRole).toInt() == addr)
                return l->item(r)->toolTip();
        return QString();
    };
    // A32 sets just durationTestOverdue, yet its tip names two reasons, overdue and pending, where
    // the page's failure label shows the first alone.
    const struct { int addr; Mark mark; const char* why; } cases[] = {
        {0, None, ""},
        {30, None, ""},
        {31, None, ""},
        {32, Pending, "тест продолжительности просрочен, тест продолжительности ожидает"},
        {33, Failure, "отказ батареи, отказ аварийной лампы"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.addr);
        for (QListWidget* l : {net.lbDevList, page().lbLEDList}) {
            EXPECT_EQ(markOf(l, c.addr), c.mark) << l->objectName().toStdString();
            // Unmarked rows need no tip check, as markOf already demands an empty tip for None.
            if (c.mark != None) {
                // The time of the answer follows the bracket and varies, so the comparison stops
                // there.
                EXPECT_TRUE(tipOf(l, c.addr).startsWith(
                    QStringLiteral("Аварийное освещение: %1 (на ").arg(QString::fromUtf8(c.why))))
                    << tipOf(l, c.addr).toStdString();
            }
        }
    }
    const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        main().PageControl1->setCurrentWidget(&net);
        main().grab().save(dir + QStringLiteral("/emergency-marks-network.png"));
        main().PageControl1->setCurrentWidget(&page());
        main().grab().save(dir + QStringLiteral("/emergency-marks-luminaires.png"));
    }

    // A duration test that fails on the page marks the gear in the lists without a new search,
    // and the lists keep the user's selection.
    net.lbDevList->setCurrentRow(0);
    // This page was given just state(), not the main window, so its result has to reach the lists
    // through that shared state.
    read(31);
    QTest::mouseClick(em().bEmDurationTest, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !em().tEmPoll->isActive(); }, 60000));
    // There is no further wait: the marks must be in place once the poll timer has stopped.
    EXPECT_EQ(markOf(net.lbDevList, 31), Failure);
    EXPECT_EQ(markOf(page().lbLEDList, 31), Failure);
    EXPECT_EQ(net.lbDevList->currentRow(), 0);

    // A gear whose failure status gets no answer is not marked by the next search, whatever it
    // showed before; a page read that gets no answer changes no mark.
    ASSERT_TRUE(sim_->control(QStringLiteral("reading 33 ignore 252")).startsWith("OK"));
    read(33);
    EXPECT_EQ(markOf(net.lbDevList, 33), Failure) << "kept from the last answer, with its time";
    search();
    // None also requires an empty tip, so the old reasons and their time must go along with the
    // colour.
    EXPECT_EQ(markOf(net.lbDevList, 33), None);
    EXPECT_EQ(markOf(net.lbDevList, 32), Pending);
}

}  // namespace
}  // namespace dalicfg::testing
