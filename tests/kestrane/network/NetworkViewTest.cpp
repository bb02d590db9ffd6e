// The network tab against gateway-sim: the device search driven by its timer, the lists, the
// counters, the group panel, the tab visibility, the gating while a search runs and the two
// pop-up menus. Set KES_SCREENSHOT_DIR to keep a picture of the tab after the demo search.
#include "tests/kestrane/network/NetworkFixture.h"
#include "kestrane/KorvisPage.h"
#include "kestrane/LedPage.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/VexaPage.h"
#include "kestrane/fCon.h"
#include "model/Dali_backup.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace dalicfg;
namespace kt = dalicfg::testing;

namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class NetworkViewTest : public kt::NetworkFixture {};

TEST_F(NetworkViewTest, DemoNetworkIsListedByKindAndGroup)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(QStringLiteral("demo")));
    // The connection watch's first tick has refreshed the views of the still empty network.
    EXPECT_EQ(counters(), QStringList({"0", "0", "0", "0"}));
    EXPECT_FALSE(page().gbDevSettings->isVisible());
    tabs().setCurrentWidget(&page());

    // The button is clicked directly instead of through search(), which returns only when the
    // search is over, while the checks below need it still running.
    QTest::mouseClick(page().bDevSearch, Qt::LeftButton);
    EXPECT_TRUE(state().dali.MainDaliFlags.busy);
    EXPECT_TRUE(statusLog_.contains(QStringLiteral("Идет поиск устройств. Пожалуйста, подождите...")));
    // While it runs, the progress sets replace the buttons and the bus controls are gated.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page().pbDevSearch->value() > 0; }, 20000));
    EXPECT_FALSE(page().bDevSearch->isVisible());
    EXPECT_TRUE(page().lDevSearch->isVisible());
    // Controls on other tabs are checked with isVisibleTo() their page. isVisible() is false for
    // everything on a tab that is not in front and would say nothing about the control itself.
    EXPECT_FALSE(main().vexaPage()->bDVSearch->isVisibleTo(main().vexaPage()));
    EXPECT_TRUE(main().ledPage()->pbLEDSearch->isVisibleTo(main().ledPage()));
    EXPECT_FALSE(page().lbDevList->isEnabled());
    EXPECT_FALSE(main().korvisPage()->lbSensorList->isEnabled());
    EXPECT_FALSE(page().bNetCompManager->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page().deviceSearch().running(); }, 60000));
    QApplication::processEvents();

    EXPECT_FALSE(state().dali.MainDaliFlags.busy);
    EXPECT_TRUE(page().bDevSearch->isVisible());
    EXPECT_FALSE(page().pbDevSearch->isVisible());
    EXPECT_FALSE(page().lDevSearch->isVisible());
    EXPECT_TRUE(main().korvisPage()->bSnsSearch->isVisibleTo(main().korvisPage()));
    // The luminaire tab's bar follows the same search and must end full, although that tab was not
    // the one it was started from.
    EXPECT_EQ(main().ledPage()->pbLEDSearch->value(), main().ledPage()->pbLEDSearch->maximum());
    EXPECT_TRUE(QTest::qWaitFor([&] { return page().lbDevList->isEnabled(); }, 20000));

    // Twenty gear at 0..19, two sensors with two channels each, three emergency luminaires at
    // 24..26 and three colour luminaires at 27..29; the two gear without a short address are not
    // found.
    const QStringList devs = items(page().lbDevList);
    // A fatal check, because the fixed indexes below would run past a shorter list. The number is
    // made up of 20 gear, 4 sensor channels, 3 emergency and 3 colour luminaires.
    ASSERT_EQ(devs.size(), 30);
    EXPECT_EQ(devs[0], QStringLiteral("[A0] [LED] LED-светильник"));
    EXPECT_EQ(devs[18], QStringLiteral("[A18] [DIM] Диммер"));
    EXPECT_EQ(devs[19], QStringLiteral("[A19] [DCC] DC-конвертер"));
    EXPECT_EQ(devs[20], QStringLiteral("[A20] [SNS] Датчик движения"));
    EXPECT_EQ(devs[21], QStringLiteral("[A21] [SNS] Датчик освещенности"));
    EXPECT_EQ(items(main().vexaPage()->lbDVDevs), devs);
    EXPECT_EQ(devs[24], QStringLiteral("[A24] [EMR] Авар.свет."));
    // In the order total, luminaires, motion channels, light channels. Emergency and colour
    // luminaires count as luminaires: 20 + 3 + 3 = 26, and 26 + 2 + 2 = 30.
    EXPECT_EQ(counters(), QStringList({"30", "26", "2", "2"}));
    EXPECT_EQ(main().ledPage()->lbLEDList->count(), 26);
    EXPECT_EQ(items(main().korvisPage()->lbSensorList),
              QStringList({"[A20] Датчик движения", "[A21] Датчик освещенности",
                           "[A22] Датчик движения", "[A23] Датчик освещенности"}));
    EXPECT_TRUE(tabShown(main().korvisPage()));
    EXPECT_TRUE(tabShown(main().ledPage()));
    EXPECT_TRUE(page().gbDevSettings->isVisible());
    EXPECT_FALSE(page().pConstructor->isVisible());

    // Group 0: eight open-space drivers, two tunable-white luminaires and the open-space sensor's
    // two channels.
    EXPECT_EQ(page().lbDLGDevs->count(), 12);
    // The group list puts two spaces between the parts of a caption where the device list has one,
    // so texts from the two lists cannot be compared directly.
    EXPECT_EQ(page().lbDLGDevs->item(0)->text(), QStringLiteral("[A0]  [LED]  LED-светильник"));
    EXPECT_EQ(page().lDLGTotal->text(), QStringLiteral("12"));
    // Eight drivers and two tunable-white luminaires make 10; with one motion and one light
    // channel that is the 12 above.
    EXPECT_EQ(page().lDLGLeds->text(), QStringLiteral("10"));
    EXPECT_EQ(page().lDLGPirs->text(), QStringLiteral("1"));
    EXPECT_EQ(page().lDLGLights->text(), QStringLiteral("1"));

    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
        main().grab().save(QDir(dir).filePath(QStringLiteral("network_tab.png")));

    // The selector picks the group shown in the panel; names come from the model.
    page().cbDLGNum->setCurrentIndex(2);
    // The position in the selector is the group number itself, counted from 0.
    EXPECT_EQ(state().network.group_list.current_group, 2);
    EXPECT_EQ(items(page().lbDLGDevs),
              QStringList({"[A11]  [LED]  LED-светильник", "[A12]  [LED]  LED-светильник",
                           "[A13]  [LED]  LED-светильник", "[A24]  [EMR]  Авар.свет.",
                           "[A25]  [EMR]  Авар.свет.", "[A26]  [EMR]  Авар.свет.",
                           "[A29]  [CCT]  Упр.цвет.темпер."}));
    EXPECT_EQ(page().lDLGName->text(), QStringLiteral("Группа №2"));
    state().network.group_list.group_name[2] = QStringLiteral("Коридор");
    // The name was written to the model behind the page's back, so the views show it only after
    // this refresh. The refresh rewrites the selector's captions and must leave the chosen group
    // selected.
    main().RefreshNetworkViews();
    EXPECT_EQ(page().cbDLGNum->itemText(2), QStringLiteral("Группа №2 - Коридор"));
    EXPECT_EQ(page().cbDLGNum->currentIndex(), 2);
    EXPECT_EQ(page().lDLGName->text(), QStringLiteral("Коридор"));
    page().cbDLGNum->setCurrentIndex(7);
    // A group without a name falls back to its number in the panel, while a named one shows the
    // name alone there and number plus name in the selector.
    EXPECT_EQ(page().lDLGName->text(), QStringLiteral("Группа №7"));
    EXPECT_EQ(page().cbDLGNum->itemText(7), QStringLiteral("Группа №7"));
    EXPECT_EQ(page().lbDLGDevs->count(), 0);
    EXPECT_EQ(page().lDLGTotal->text(), QStringLiteral("0"));
}

TEST_F(NetworkViewTest, PopupMenuDependsOnTheSelectionAndRefreshes)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(QStringLiteral("small")));
    search();
    ASSERT_EQ(page().lbDevList->count(), 5);

    page().lbDevListContextPopup(QPoint(5, 5));
    EXPECT_TRUE(page().pumUpd->isVisible());
    EXPECT_FALSE(page().pumDevActions->isVisible());
    // Closed before the next request, so that the check for the other menu is not disturbed by
    // this one still being open.
    page().pumUpd->close();

    // This selection also matters at the end: the second search has to clear it, and without it
    // the final -1 would be left over from the first search.
    page().lbDevList->setCurrentRow(1);
    page().lbDevListContextPopup(QPoint(5, 5));
    EXPECT_TRUE(page().pumDevActions->isVisible());
    EXPECT_FALSE(page().pumUpd->isVisible());
    page().pumDevActions->close();

    // "Обновить список" runs the search again; it ends with the selection cleared.
    EXPECT_EQ(page().mDevUpd->text(), QStringLiteral("Обновить список"));
    page().mDevUpd->trigger();
    EXPECT_TRUE(page().deviceSearch().running());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page().deviceSearch().running(); }, 60000));
    EXPECT_EQ(page().lbDevList->count(), 5);
    EXPECT_EQ(page().lbDevList->currentRow(), -1);
}

TEST_F(NetworkViewTest, EmptyBusShowsZerosAndHidesTheDeviceTabs)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(QString()));
    search();
    EXPECT_EQ(counters(), QStringList({"0", "0", "0", "0"}));
    EXPECT_EQ(page().lbDevList->count(), 0);
    // Checked relative to the page, because this test does not bring the network tab to the front.
    EXPECT_FALSE(page().gbDevSettings->isVisibleTo(&page()));
    EXPECT_TRUE(page().pConstructor->isVisibleTo(&page()));
    // Without devices of their kind the sensor and luminaire tabs are hidden altogether, not just
    // left empty.
    EXPECT_FALSE(tabShown(main().korvisPage()));
    EXPECT_FALSE(tabShown(main().ledPage()));
}

// A bus in fault answers nothing, but its devices are still there: they stay listed, and the
// status line says which addresses the search could not ask.
TEST_F(NetworkViewTest, BusFaultKeepsTheNetworkSaysSoAndGatesControlsUntilTheBusRecovers)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(QStringLiteral("small")));
    search();
    ASSERT_EQ(page().lbDevList->count(), 5);
    ASSERT_TRUE(tabShown(main().ledPage()));

    // The search starts before the bus-fault watch has seen the fault.
    ASSERT_TRUE(sim_->control(QStringLiteral("fault on")).startsWith(QStringLiteral("OK")));
    const QStringList before = counters();
    page().bDevSearchClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page().deviceSearch().running(); }, 60000));
    EXPECT_EQ(page().lbDevList->count(), 5);
    EXPECT_EQ(counters(), before);
    EXPECT_TRUE(tabShown(main().ledPage()));
    EXPECT_TRUE(tabShown(main().korvisPage()));
    EXPECT_TRUE(statusLog_.contains(QStringLiteral("Поиск не завершён, не опрошены: A0-A63")))
        << statusLog_.join(" | ").toStdString();
    EXPECT_FALSE(state().dali.MainDaliFlags.busy);
    EXPECT_TRUE(state().dali.MainDaliFlags.busFault);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page().bDevSearch->isEnabled(); }, 20000));
    EXPECT_FALSE(page().lbDevList->isEnabled());
    EXPECT_FALSE(main().korvisPage()->bSnsSearch->isEnabled());
    // The watch keeps telling the user why.
    const QString warning = QStringLiteral("Внимание!!! Шина DALI неактивна или закорочена!");
    EXPECT_TRUE(QTest::qWaitFor([&] { return statusLog_.contains(warning); }, 20000));
    EXPECT_EQ(main().pStatusBar->background(), platform::kStatusError);

    // The bus recovers: the watch clears the fault and the controls come back.
    ASSERT_TRUE(sim_->control(QStringLiteral("fault off")).startsWith(QStringLiteral("OK")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page().bDevSearch->isEnabled(); }, 20000));
    EXPECT_FALSE(state().dali.MainDaliFlags.busFault);
    EXPECT_TRUE(page().lbDevList->isEnabled());
    EXPECT_TRUE(main().korvisPage()->bSnsSearch->isEnabled());
    search();
    EXPECT_EQ(page().lbDevList->count(), 5);
}

TEST_F(NetworkViewTest, SensorAndLuminaireTabsSearchLikeTheNetworkTab)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(QStringLiteral("small")));
    search();
    ASSERT_TRUE(tabShown(main().ledPage()));
    ASSERT_TRUE(tabShown(main().korvisPage()));
    const QStringList sensors = items(main().korvisPage()->lbSensorList);
    const QStringList leds = items(main().ledPage()->lbLEDList);
    // Empty lists would make the comparisons at the end meaningless, and size() - 1 would be
    // negative.
    ASSERT_FALSE(sensors.isEmpty());
    ASSERT_FALSE(leds.isEmpty());

    QWidget* pages[] = {main().korvisPage(), main().ledPage()};
    // Runs parallel to the array of pages: the same index gives a tab and its own search button.
    ui::PanelButton* buttons[] = {main().korvisPage()->bSnsSearch, main().ledPage()->bLEDSearch};
    for (int i = 0; i < 2; ++i) {
        tabs().setCurrentWidget(pages[i]);
        // In the second round this also waits out the gating left by the first search.
        ASSERT_TRUE(QTest::qWaitFor([&] { return buttons[i]->isEnabled(); }, 20000));
        // A luminaire removed since is gone after the tab's own "Обновить".
        if (i == 1)
            ASSERT_TRUE(sim_->control(QStringLiteral("remove 1")).startsWith(QStringLiteral("OK")));
        QTest::mouseClick(buttons[i], Qt::LeftButton);
        EXPECT_TRUE(page().deviceSearch().running()) << i;
        EXPECT_TRUE(state().dali.MainDaliFlags.busy) << i;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page().deviceSearch().running(); }, 60000));
        QApplication::processEvents();
        EXPECT_TRUE(buttons[i]->isVisibleTo(pages[i])) << i;
    }
    EXPECT_EQ(items(main().korvisPage()->lbSensorList), sensors);
    // One luminaire was removed on the bus between the two searches, so this list is one shorter,
    // while the sensor list has to come back unchanged.
    EXPECT_EQ(main().ledPage()->lbLEDList->count(), leds.size() - 1);
}

TEST_F(NetworkViewTest, EditorModeSearchIsAnsweredFromTheBackup)
{
    start();
    show();
    state().forms.Form3->EditorStart();
    ASSERT_EQ(state().link.LinkState, link::kEditor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main().PageControl1->isVisible(); }, 20000));

    // A stored network stands in for the bus.
    QFile f(state().backup.activePath());
    // Truncate discards the earlier content, so the two devices written below are the entire
    // network.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("\xEF\xBB\xBF{\"DALI Devices\":["
            "{\"Address\":\"3\",\"Type\":\"6\",\"Name\":\"a\",\"G0\":{\"Presence\":\"1\"}},"
            "{\"Address\":\"40\",\"Type\":\"127\",\"Name\":\"b\"}]}\r\n");
    f.close();

    search();
    // The stored names "a" and "b" do not appear: after a search the captions come from the kind
    // of device, here type 6 as a luminaire and type 127 as a light sensor.
    EXPECT_EQ(items(page().lbDevList),
              QStringList({"[A3] [LED] LED-светильник", "[A40] [SNS] Датчик освещенности"}));
    EXPECT_EQ(items(page().lbDLGDevs), QStringList({"[A3]  [LED]  LED-светильник"}));
    // Two devices in all, one luminaire, no motion channel and one light channel. The single light
    // channel is enough to bring up the sensor tab.
    EXPECT_EQ(counters(), QStringList({"2", "1", "0", "1"}));
    EXPECT_TRUE(tabShown(main().korvisPage()));
    // The compilation manager stays unavailable in editor mode.
    EXPECT_FALSE(page().bNetCompManager->isEnabled());
}

}  // namespace
