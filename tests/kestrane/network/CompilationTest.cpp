// Network compilation and extension from the compilation manager against gateway-sim: the
// found count, cancel, two gear on one address, a link lost during the poll and the refusal of
// a second start. The simulator holds its commissioning after a number of devices so each
// state can be looked at. Set KES_SCREENSHOT_DIR to keep pictures of the manager and the tab
// during a run.
#include "tests/kestrane/network/NetworkFixture.h"
#include "kestrane/fNetCompilation.h"

#include <QAction>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

using namespace dalicfg;
namespace kt = dalicfg::testing;

namespace {

const QString kStart = QStringLiteral("Вы уверены, что хотите запустить сбор сети DALI?");
const QString kStartExt = QStringLiteral("Вы уверены, что хотите запустить расширение сети DALI?");
// A run that completes must leave this text in the status log. The cancel and lost-link tests look
// for its absence, so they tell a real end from an aborted one.
const QString kFinished = QStringLiteral("Cбор сети DALI завершен. Опрос устройств...");
const QString kLost = QStringLiteral("Сбор сети DALI прерван: нет связи с устройством");

class CompilationTest : public kt::NetworkFixture {
protected:
    // Connects to the named scenario and from then on notes the colour of each status line. Texts
    // shown while connecting come before the hook and are not in colors_. A failed ASSERT here
    // returns from this helper alone; the calling test goes on with the failure recorded.
    void connectAndWatch(const QString& scenario)
    {
        ASSERT_TRUE(connectTo(scenario));
        QObject::connect(&main(), &ui::TForm1::statusShown, &main(),
                         [this](const QString& text, int color) { colors_[text] = color; });
        tabs().setCurrentWidget(&page());
    }
    ui::TForm8& manager() { return *state().forms.Form8; }
    QString control(const QString& line) { return sim_->control(line); }

    // Opens the manager as the user does and presses one of its start buttons.
    void startFromManager(bool full)
    {
        QTest::mouseClick(page().bNetCompManager, Qt::LeftButton);
        ASSERT_TRUE(manager().isVisible());
        // The answer is registered before the click, because the following lines expect the
        // manager closed and the compilation running as soon as mouseClick returns.
        prompts_.expectBox(full ? kStart : kStartExt, platform::Answer::Ok);
        QTest::mouseClick(full ? manager().bNetComp : manager().bNetExt, Qt::LeftButton);
        EXPECT_FALSE(manager().isVisible());
        ASSERT_TRUE(page().compilationRunning());
    }
    // Waits for the exact caption of the count panel. Tests set "commission hold N" first, so the
    // caption stays at N; without a hold the count could move past the wanted value between two
    // polls.
    bool waitForCount(const QString& caption)
    {
        return QTest::qWaitFor([&] { return page().pDevCnt->text() == caption; }, 30000);
    }
    // The compilation has ended and the search that may follow it as well.
    bool waitForIdle(int ms = 60000)
    {
        // Both have to be idle in the same check. Looking at the compilation alone would let a
        // test read the device list while the search that follows is still filling it.
        return QTest::qWaitFor(
            [&] { return !page().compilationRunning() && !page().deviceSearch().running(); }, ms);
    }
    // Reads the addresses from the simulated devices, not from the tab. Duplicates are kept and a
    // gear without an address counts as -1, so a shared or missing address changes the sorted list
    // instead of vanishing from it.
    QList<int> gearAddresses()
    {
        QList<int> out;
        for (const QJsonValue& g : sim_->busState().object().value("gear").toArray())
            out << g.toObject().value("address").toInt(-1);
        std::sort(out.begin(), out.end());
        return out;
    }
    void screenshot(QWidget* w, const char* name)
    {
        // Does nothing unless the variable is set. grab() renders the widget itself, so the
        // manager can be pictured before it has been opened. The result of save() is not checked,
        // so a directory that cannot be written does not fail a test.
        if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
            w->grab().save(QDir(dir).filePath(QString::fromLatin1(name)));
    }

    // Status text mapped to the colour it was last shown with; filled by the hook in
    // connectAndWatch and empty in tests that do not call it.
    QMap<QString, int> colors_;
};

// Starts from a bus where two gear share an address and follows one full compilation through three
// states: just started, held after the first device, and finished with the search done.
TEST_F(CompilationTest, FullCompilationCountsUpAndAddressesEveryGear)
{
    REQUIRE_SIM();
    connectAndWatch(QStringLiteral("shared-address"));
    // Set before the start, so that commissioning stops after one device and the running state
    // lasts until the release below.
    ASSERT_TRUE(control("commission hold 1").startsWith("OK"));
    screenshot(&manager(), "compilation_manager.png");
    startFromManager(true);
    EXPECT_TRUE(statusLog_.contains(QStringLiteral("Запущен сбор сети DALI")));
    EXPECT_TRUE(state().dali.MainDaliFlags.busy);
    EXPECT_TRUE(page().lNetComp->isVisible());
    EXPECT_TRUE(page().lCompTimeElapsed->isVisible());
    // A full compilation empties the device list at the start; the rows checked at the end can
    // therefore come only from the search that follows it.
    EXPECT_EQ(page().lbDevList->count(), 0);

    ASSERT_TRUE(waitForCount(QStringLiteral("1")));
    EXPECT_TRUE(statusLog_.contains(QStringLiteral("Найдено устройство DALI")));
    screenshot(&main(), "compilation_running.png");
    // While it runs neither the button nor the menu item offers a second start, whatever the
    // gating timer sets.
    ASSERT_TRUE(ticks(main().tButtonBlockTimer, 3));
    EXPECT_FALSE(page().bNetCompManager->isEnabled());
    EXPECT_FALSE(main().mToolsNetComp->isEnabled());

    ASSERT_TRUE(control("commission release").startsWith("OK"));
    ASSERT_TRUE(waitForIdle());
    EXPECT_TRUE(statusLog_.contains(kFinished));
    // Four different addresses from 0 up show that the two gear which shared one were separated.
    EXPECT_EQ(gearAddresses(), QList<int>({0, 1, 2, 3}));
    EXPECT_EQ(items(page().lbDevList),
              QStringList({"[A0] [LED] LED-светильник", "[A1] [LED] LED-светильник",
                           "[A2] [LED] LED-светильник", "[A3] [LED] LED-светильник"}));
    EXPECT_EQ(page().pDevCnt->text(), QStringLiteral("4"));
    EXPECT_FALSE(state().dali.MainDaliFlags.busy);
    EXPECT_FALSE(page().lNetComp->isVisible());
    // The button is enabled again some time after the end, hence the wait. The menu item is read
    // directly afterwards, so it has to be back no later than the button.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page().bNetCompManager->isEnabled(); }, 20000));
    EXPECT_TRUE(main().mToolsNetComp->isEnabled());
}

// Cancels by clicking the count panel while two gear are addressed. A cancel still ends in a
// search, unlike a lost link or a duplicate address, so the devices addressed so far get listed.
TEST_F(CompilationTest, CancelStopsTheGatewayAndSearches)
{
    REQUIRE_SIM();
    connectAndWatch(QStringLiteral("small"));
    ASSERT_TRUE(control("commission hold 2").startsWith("OK"));
    startFromManager(true);
    ASSERT_TRUE(waitForCount(QStringLiteral("2")));
    // Emptied just before the cancel, so a TERMINATE found below was sent after this point and not
    // by the earlier part of the run.
    sim_->clearFrameLog();

    prompts_.expectBox(QStringLiteral("Остановить сбор сети?"), platform::Answer::Yes,
                       platform::Icon::Warning, platform::Buttons::YesNo);
    QTest::mouseClick(page().pDevCnt, Qt::LeftButton);
    ASSERT_TRUE(waitForIdle());
    const QString cancelled = QStringLiteral("Сбор сети отменен пользователем");
    // Checked before the lookup, because operator[] on a QMap would insert a missing text with
    // colour 0.
    ASSERT_TRUE(colors_.contains(cancelled));
    EXPECT_EQ(colors_[cancelled], 6342);
    EXPECT_FALSE(statusLog_.contains(kFinished));
    // TERMINATE went out, then the search polled the two gear addressed so far.
    bool terminate = false;
    for (const QJsonValue& f : sim_->frameLog().array())
        terminate |= f.toObject().value("hex").toString() == QStringLiteral("A100");
    EXPECT_TRUE(terminate);
    // The hold let two gear through, and the search lists just those two.
    EXPECT_EQ(page().lbDevList->count(), 2);
    EXPECT_FALSE(state().dali.MainDaliFlags.busy);
}

TEST_F(CompilationTest, ExtensionWithTwoGearOnOneAddressStopsWithoutSearch)
{
    REQUIRE_SIM();
    connectAndWatch(QStringLiteral("shared-address"));
    // Registered before the start, so the error box is expected whenever the duplicate is found.
    prompts_.expectBox(QStringLiteral("Два или более устройств имеют одинаковые короткие адреса. "
                                      "\n\rНеобходим полный сбор сети"),
                       platform::Answer::Ok, platform::Icon::Error);
    startFromManager(false);
    ASSERT_TRUE(waitForIdle(10000));
    EXPECT_TRUE(prompts_.pending().isEmpty());
    EXPECT_TRUE(statusLog_.contains(QStringLiteral("Ошибка расширения сети")));
    // The status text catches a search that had already started and ended; the running flag on the
    // next line tells only about this moment.
    EXPECT_FALSE(statusLog_.contains(QStringLiteral("Идет поиск устройств. Пожалуйста, подождите...")));
    EXPECT_FALSE(page().deviceSearch().running());
}

// An extension, unlike a full compilation, leaves the busy flag down and the device list usable,
// while the ways to start another one stay blocked.
TEST_F(CompilationTest, ExtensionLeavesTheBusFreeButRefusesASecondStart)
{
    REQUIRE_SIM();
    connectAndWatch(QStringLiteral("small"));
    // One gear without an address joins the three gear and the sensor.
    ASSERT_TRUE(control(R"(add {"name": "New", "address": null, "type": 6})").startsWith("OK"));
    ASSERT_TRUE(control("commission hold 1").startsWith("OK"));
    startFromManager(false);
    // Waits until the simulator itself reports a started and held commissioning, so the checks
    // below look at the middle of the run and not at the moment before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return control("commission state") == "OK running held"; },
                                10000));
    ASSERT_TRUE(ticks(main().tButtonBlockTimer, 3));
    EXPECT_FALSE(state().dali.MainDaliFlags.busy);
    EXPECT_FALSE(page().lCompTimeElapsed->isVisible());
    EXPECT_TRUE(page().lbDLGDevs->isEnabled());
    EXPECT_FALSE(page().bNetCompManager->isEnabled());
    EXPECT_FALSE(main().mToolsNetComp->isEnabled());
    // The manager reached some other way still refuses: no question, no write.
    manager().show();
    // No box is registered for this click; the refusal shows in the status log, and the simulator
    // state must read the same as before.
    QTest::mouseClick(manager().bNetComp, Qt::LeftButton);
    EXPECT_TRUE(statusLog_.contains(QStringLiteral("Сбор сети уже запущен")));
    EXPECT_EQ(control("commission state"), QStringLiteral("OK running held"));

    ASSERT_TRUE(control("commission release").startsWith("OK"));
    ASSERT_TRUE(waitForIdle());
    EXPECT_TRUE(statusLog_.contains(kFinished));
    // The scenario lists A0, A1, A2, A10 and A11. The new gear takes the lowest free address, 3,
    // which makes six rows and puts it at index 3, ahead of the sensor channels.
    EXPECT_EQ(page().lbDevList->count(), 6);
    EXPECT_EQ(page().lbDevList->item(3)->text(), QStringLiteral("[A3] [LED] LED-светильник"));
}

// Runs one held compilation per way of losing the link. Both must end as a failure with no search,
// and with the tab usable again.
TEST_F(CompilationTest, LinkLostDuringThePollIsAFailure)
{
    REQUIRE_SIM();
    const struct {
        const char* name;
        std::function<void()> lose;
        bool linkEnded;  // the link itself tells the user first
    } cases[] = {
        {"the gateway stops answering", [this] { control("linkfault drop 100000"); }, true},
        {"the editor replaces the link", [this] { state().forms.Form3->EditorStart(); }, false},
    };
    connectAndWatch(QStringLiteral("small"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case uses the connection made above. The second finds the link down after the
        // first and has to connect again through the form.
        if (state().link.LinkState != link::kTcp) {
            main().bConnClick();
            ui::TForm3& con = *state().forms.Form3;
            kt::fillTcpFields(con, sim_->tcpPort());
            QTest::mouseClick(con.bGWConn, Qt::LeftButton);
            ASSERT_EQ(state().link.LinkState, link::kTcp);
            // The link state is already TCP after the click, but the tabs may appear later, and
            // the start button sits on one of them.
            ASSERT_TRUE(QTest::qWaitFor([&] { return main().PageControl1->isVisible(); }, 20000));
        }
        ASSERT_TRUE(control("commission hold 1").startsWith("OK"));
        startFromManager(true);
        ASSERT_TRUE(waitForCount(QStringLiteral("1")));
        // A gateway that goes silent gives two boxes, the broken connection and then the lost
        // compilation; replacing the link gives just the second.
        if (c.linkEnded)
            prompts_.expectBox(QStringLiteral("Соединение TCP разорвано"));
        prompts_.expectBox(kLost, platform::Answer::Ok, platform::Icon::Error);
        c.lose();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page().compilationRunning(); }, 120000));
        EXPECT_TRUE(prompts_.pending().isEmpty());
        EXPECT_EQ(colors_.value(kLost), 6342);
        EXPECT_FALSE(statusLog_.contains(kFinished));
        EXPECT_FALSE(page().deviceSearch().running());
        EXPECT_FALSE(state().dali.MainDaliFlags.busy);
        EXPECT_FALSE(page().lNetComp->isVisible());
        EXPECT_TRUE(page().bDevSearch->isVisible());
        EXPECT_TRUE(QTest::qWaitFor([&] { return page().lbDevList->isEnabled(); }, 20000));
        // Lifts the fault so that the next case can connect.
        control("linkfault clear");
    }
}

// Needs no simulator: in the editor a press on either start button must give its explanation and
// leave both the compilation and the busy flag untouched.
TEST_F(CompilationTest, EditorModeOnlyExplains)
{
    start();
    show();
    state().forms.Form3->EditorStart();
    ASSERT_EQ(state().link.LinkState, link::kEditor);
    // The button stays off in the editor; the menu still opens the manager, whose buttons
    // explain and do nothing else.
    ASSERT_TRUE(ticks(main().tButtonBlockTimer, 3));
    EXPECT_FALSE(page().bNetCompManager->isEnabled());
    main().mToolsNetComp->trigger();
    ASSERT_TRUE(manager().isVisible());
    prompts_.expectBox(QStringLiteral("В режиме редактора сбор сети недоступен. Загрузите профиль"),
                       platform::Answer::Ok, platform::Icon::Information);
    QTest::mouseClick(manager().bNetComp, Qt::LeftButton);
    // Makes sure the manager is open for the second button, whether or not the first press closed
    // it.
    manager().show();
    prompts_.expectBox(QStringLiteral("В режиме редактора расширение сети недоступно. Загрузите профиль"),
                       platform::Answer::Ok, platform::Icon::Information);
    QTest::mouseClick(manager().bNetExt, Qt::LeftButton);
    EXPECT_TRUE(prompts_.pending().isEmpty());
    EXPECT_FALSE(page().compilationRunning());
    EXPECT_FALSE(state().dali.MainDaliFlags.busy);
}

// Calls the timer handler directly, so no real time passes. The handler adds a second before it
// formats: 64 becomes 65 and reads 1:05, and 3599 becomes 3600 and reads 60:00, as minutes do not
// roll over into hours.
TEST_F(CompilationTest, ElapsedTimeReadsMinutesAndSeconds)
{
    start();
    const struct { int before; const char* text; } cases[] = {
        {0, "0:01"}, {64, "1:05"}, {599, "10:00"}, {3599, "60:00"}};
    for (const auto& c : cases) {
        page().ElapsedSeconds = c.before;
        page().tCompTotalTimer();
        EXPECT_EQ(page().lCompTimeElapsed->text(), QString::fromLatin1(c.text));
    }
}

}  // namespace
