// Start-up, the main window's frame and menus, shutdown, the additional-settings window and the
// connection window's field rules; everything that needs no device on the far side.
#include "ShellFixture.h"
#include "kestrane/GatewayPage.h"
#include "kestrane/LedPage.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/fAbout.h"
#include "kestrane/fAboutDev.h"
#include "kestrane/fAddSettings.h"
#include "kestrane/fCon.h"
#include "link/SerialPort.h"
#include "platform/Colors.h"
#include "platform/SerialDevice.h"
#include "tests/fixtures/modbus/PtyPair.h"

#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QGroupBox>
#include <QSignalSpy>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <stdexcept>

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace dalicfg;
namespace tc = platform::tcolor;

namespace {

// Saves a window for review when KES_SCREENSHOT_DIR names a folder.
void saveShot(QWidget& w, const char* file)
{
    // An unset or empty variable skips the grab. The result of save() is not checked, so a folder
    // that cannot be written costs the picture but does not fail the test.
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
        w.grab().save(dir + QLatin1Char('/') + QLatin1String(file));
}

// Adds short access to two windows and a menu reader to the shell fixture. The windows are reached
// through state(), which the tests use after start(). Tests that need several program runs drop
// app_ and state_ and call start() again, so a reference taken from con() or add() must not be
// kept across such a restart.
class MainWindowTest : public dalicfg::testing::ShellFixture {
protected:
    ui::TForm3& con() { return *state().forms.Form3; }
    ui::TForm2& add() { return *state().forms.Form2; }
    // Lists a menu's items in order, with "-" for a separator. Visibility is not looked at, so a
    // hidden item is listed too. A title that matches no menu gives an empty list, which makes the
    // comparison at the caller fail instead of crashing.
    QStringList menuTexts(const QString& title)
    {
        for (QAction* a : main().menuBar()->actions())
            if (a->text() == title) {
                QStringList out;
                for (QAction* item : a->menu()->actions())
                    out << (item->isSeparator() ? QStringLiteral("-") : item->text());
                return out;
            }
        return {};
    }
};

// Every window lives as long as the program: shown and closed, each is the same object after,
// with its caption, and no other window appears.
TEST_F(MainWindowTest, EveryWindowOutlivesItsClose)
{
    start();
    show();
    const std::vector<QWidget*> windows = app_->windows();
    ASSERT_EQ(windows.size(), 17u);
    // A QPointer turns null when its object is destroyed, so a deleted window can be noticed
    // without touching the raw pointer in windows.
    QList<QPointer<QWidget>> alive;
    QStringList captions;
    for (QWidget* w : windows) {
        alive << QPointer<QWidget>(w);
        captions << w->windowTitle();
    }
    // Starts at 1: the main window has to stay open, as is checked after the loop. Index 1 is the
    // additional settings window, which is also compared there.
    for (size_t i = 1; i < windows.size(); ++i) {
        QWidget* w = windows[i];
        const QString name = QString::fromLatin1(w->metaObject()->className());
        w->show();
        w->close();
        QApplication::processEvents();
        // processEvents() alone does not carry out deletions asked for with deleteLater(), which
        // is how a window that deletes itself on close goes away. Sending the DeferredDelete
        // events by hand makes such a deletion happen now, so that the next check can see it.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Has to be fatal: after a deletion the raw pointer w dangles, and the caption check below
        // would read through it.
        ASSERT_FALSE(alive[qsizetype(i)].isNull()) << name.toStdString() << " was deleted by its close";
        EXPECT_EQ(w->windowTitle(), captions[qsizetype(i)]) << name.toStdString();
    }
    // Compares the pointers and their order, so a window added, replaced or moved in the list
    // fails here even if the captions match.
    EXPECT_EQ(app_->windows(), windows);
    EXPECT_TRUE(main().isVisible());
    // The additional settings window opened again from its menu item is the one made at start.
    add().mToolsAddSettingsClick();
    EXPECT_EQ(static_cast<QWidget*>(state().forms.Form2), windows[1]);
    EXPECT_TRUE(windows[1]->isVisible());
    add().close();
}

TEST_F(MainWindowTest, MainWindowFrameMenusAndConnectFace)
{
    start();
    show();
    // Minimum, maximum and actual size are equal, which keeps the user from resizing the window.
    EXPECT_EQ(main().size(), QSize(846, 629));
    EXPECT_EQ(main().minimumSize(), QSize(846, 629));
    EXPECT_EQ(main().maximumSize(), QSize(846, 629));
    EXPECT_EQ(main().palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(main().lProgVer->text(), QStringLiteral("v3.09"));
    EXPECT_TRUE(main().Image1->isVisible());
    EXPECT_TRUE(main().bConn->isVisible());
    EXPECT_FALSE(main().PageControl1->isVisible());

    // The space at the end of the first item is part of the expected caption; trimming it here or
    // in the menu breaks the comparison.
    EXPECT_EQ(menuTexts(QStringLiteral("Файл")),
              (QStringList{"Открыть профиль сети ", "Сохранить профиль сети", "Отчёт о сети…", "-",
                           "Выход"}));
    EXPECT_EQ(menuTexts(QStringLiteral("Инструменты")),
              (QStringList{"Подключение к шлюзу", "-", "Менеджер сбора сети", "-",
                           "Менеджер команд DALI", "Монитор сети DALI", "Калькулятор яркости DALI",
                           "-", "Дополнительные настройки"}));
    EXPECT_EQ(menuTexts(QStringLiteral("?")), (QStringList{"О программаторе", "-", "О программе"}));
    // The item is hidden, yet its text still stands in the list compared above, because
    // menuTexts() does not filter by visibility.
    EXPECT_FALSE(main().mDevAbout->isVisible());

    QTabWidget* pages = main().PageControl1;
    const QStringList names{"pcGw", "TabSheet1", "pcKV", "pcLEDs", "pcDALIVexa"};
    const QStringList captions{"Шлюз ZI1", "Конструктор сети", "Датчики Korvis", "Светильники DALI",
                               "DALI VEXA"};
    // Fatal, because the loop below asks for pages 0 to 4 and widget(i) gives null for an index
    // that does not exist. The names and captions are matched by position, so the order of the
    // tabs is checked as well.
    ASSERT_EQ(pages->count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pages->widget(i)->objectName(), names[i]);
        EXPECT_EQ(pages->tabText(i), captions[i]);
    }
    // The luminaire settings show only "Общие".
    QTabWidget* cg = main().ledPage()->pcCGSettings;
    EXPECT_TRUE(cg->isTabVisible(0));
    for (int i = 1; i < cg->count(); ++i)
        EXPECT_FALSE(cg->isTabVisible(i));

    // The handler has to return while the box is still open, since the checks and the picture
    // follow in the same call sequence. A box that ran its own modal loop would hold the test
    // here.
    main().mHelpAboutClick();
    EXPECT_TRUE(state().forms.Form14->isVisible());
    EXPECT_EQ(state().forms.Form14->lVersion->text(), QStringLiteral("v3.09"));
    saveShot(*state().forms.Form14, "about_box.png");
    state().forms.Form14->close();
}

TEST_F(MainWindowTest, FirstStartWithoutSettingsFileUsesDefaultsAndDoesNotConnect)
{
    start();
    // The spy is attached between start() and show(), so that a timeout fired while the window is
    // being shown is counted too.
    QSignalSpy autoConnect(main().Timer4_gwConnStat, &QTimer::timeout);
    show();
    // The file can be opened, so the program has written it by now. Its length of 112 bytes is
    // fixed: other tests read 32-bit little-endian values at set offsets, such as 40 for the TCP
    // timeout, and a change of the layout has to be carried over to them.
    QFile f(configPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.size(), 112);
    EXPECT_EQ(state().settings.tcpPort, 502);
    // An idle timer alone does not prove that no connection was tried, as it could have fired and
    // stopped already. The spy count further down covers that case.
    EXPECT_FALSE(main().Timer4_gwConnStat->isActive());
    EXPECT_EQ(con().eIP3->text(), QStringLiteral("10"));
    EXPECT_EQ(con().eIP0->text(), QStringLiteral("1"));
    EXPECT_EQ(con().EPort_gw->text(), QStringLiteral("502"));
    // Hints are on by default.
    EXPECT_FALSE(main().networkPage()->bDevSearch->toolTip().isEmpty());
    EXPECT_TRUE(add().cbShowHints->isChecked());
    // No attempt either: the connection watch has run since, and the auto-connect never fired.
    ASSERT_TRUE(ticks(main().tConCheck, 2));
    EXPECT_EQ(autoConnect.count(), 0);
    EXPECT_EQ(state().link.LinkState, link::kNotConnected);
}

TEST_F(MainWindowTest, MonitorMissingNextToTheProgramIsReported)
{
    start();
    show();
    // A "mirovel" in the current folder must not be picked up: started, it would be reported as
    // started.
    QFile decoy(cwd_ + QStringLiteral("/mirovel"));
    ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
    decoy.write("#!/bin/sh\nexit 0\n");
    decoy.close();
    // Without the execute permission the decoy could not be started even if it were found, and the
    // test would pass for the wrong reason.
    decoy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Queued before the trigger, because the message comes up while the handler runs. An entry
    // that is still pending afterwards means that the message was not shown.
    prompts_.expectMessage(
        QStringLiteral("Не удалось запустить монитор шины DALI.\n\rПопробуйте запустить его вручную."));
    main().DALI1->trigger();
    // The status line carries the same text as the message, with the line break turned into a
    // single space.
    EXPECT_EQ(main().pStatusBar->text(),
              QStringLiteral("Не удалось запустить монитор шины DALI. Попробуйте запустить его вручную."));
    EXPECT_TRUE(prompts_.pending().isEmpty());
}

TEST_F(MainWindowTest, AnExceptionInAHandlerIsShownAndTheProgramGoesOn)
{
    start();
    show();
    // One from a click, one from a timer; each is reported on its own and the loop goes on.
    QObject::connect(main().bConn, &ui::PanelButton::clicked, &main(),
                     [] { throw std::runtime_error("Сбой обработчика нажатия"); });
    // The answer must be waiting before the click, since the handler throws inside mouseClick()
    // and the error box is answered there.
    prompts_.expectBox(QStringLiteral("Сбой обработчика нажатия"), platform::Answer::Ok,
                       platform::Icon::Error);
    QTest::mouseClick(main().bConn, Qt::LeftButton);
    EXPECT_TRUE(prompts_.pending().isEmpty());
    ASSERT_FALSE(prompts_.calls().isEmpty());
    EXPECT_EQ(prompts_.calls().last().caption, QStringLiteral("Kestrane"));
    EXPECT_TRUE(con().isVisible());  // the button's own handler ran before the failing one
    con().close();

    prompts_.expectBox(QStringLiteral("Сбой таймера"));
    // A single shot of 0 ms does not run here but on the next turn of the event loop, so the
    // exception arises inside the loop and not in this test's own call. That is why the next step
    // waits instead of checking at once.
    QTimer::singleShot(0, &main(), [] { throw std::logic_error("Сбой таймера"); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return prompts_.pending().isEmpty(); }, 20000));

    // Still running: handlers run and timers tick.
    QSignalSpy gated(main().tButtonBlockTimer, &QTimer::timeout);
    EXPECT_TRUE(gated.wait(20000));
    main().mHelpAboutClick();
    EXPECT_TRUE(state().forms.Form14->isVisible());
    state().forms.Form14->close();
}

TEST_F(MainWindowTest, EveryChangeOfTheLinkClearsTheBusFault)
{
    start();
    show();
    ui::NetworkPage* net = main().networkPage();
    // The fault is set by hand, so that the reset can be put down to the start of the editor
    // alone.
    state().dali.MainDaliFlags.busFault = true;
    state().forms.Form3->EditorStart();
    EXPECT_FALSE(state().dali.MainDaliFlags.busFault);
    // Runs the timer's handler directly rather than waiting for a tick. The handler brings the
    // buttons into line with the state, and the search button must be usable again once the fault
    // is gone.
    main().tButtonBlockTimerTimer();
    EXPECT_TRUE(net->bDevSearch->isEnabled());
    // Set a second time because EditorStart() has just cleared it; otherwise the check after
    // EditorStop() would pass without EditorStop() doing anything.
    state().dali.MainDaliFlags.busFault = true;
    state().forms.Form3->EditorStop();
    EXPECT_FALSE(state().dali.MainDaliFlags.busFault);
    state().forms.Form3->close();
}

// The serial ports offered here are the two ends of a pty pair made for the test, besides any
// free port of the machine itself.
class SerialPortChoiceTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        // The base goes first, then a value inherited from the surroundings is removed, so that
        // each test starts with no pty ports on offer until it calls offerPorts(true).
        MainWindowTest::SetUp();
        qunsetenv("KES_SERIAL_LINKS");
        QString why;
        // A machine that cannot make a pty pair either skips or fails the test, as mayskip()
        // decides. In both cases GoogleTest leaves out the test body but still runs TearDown(),
        // which therefore must not rely on a started pair.
        if (!pty_.start(&why)) {
            if (dalicfg::testing::PtyPair::mayskip())
                GTEST_SKIP() << why.toStdString();
            FAIL() << why.toStdString();
        }
    }
    void TearDown() override
    {
        // The environment belongs to the whole process. Left set, the variable would point later
        // tests in the same run at the folder of a pair that is gone.
        qunsetenv("KES_SERIAL_LINKS");
        MainWindowTest::TearDown();
    }
    // Changes just the environment, not an open window: port lists that are already filled follow
    // after RefreshPortLists().
    void offerPorts(bool on)
    {
        if (on)
            qputenv("KES_SERIAL_LINKS", pty_.folder().toLocal8Bit());
        else
            qunsetenv("KES_SERIAL_LINKS");
    }
    // What the user sees where the RTU connect button sits.
    QWidget* atRtuButton()
    {
        // childAt() passes over hidden widgets and returns what is visible at the point. The same
        // point is used whether the panel or the button is shown, so the result tells which of the
        // two the user would hit.
        return con().gbRTU->childAt(con().pCOMBusy->geometry().center());
    }

    // Takes every free port of the machine, as another program would.
    void holdMachinePorts()
    {
        // To be called after offerPorts(false). With the pty ports on offer, their ends would be
        // listed and taken as well, and the test could not bring them back as free ports later.
        for (const QString& port : link::EnumerateComPorts()) {
            held_.push_back(std::make_unique<platform::SerialDevice>());
            ASSERT_TRUE(held_.back()->open(port)) << port.toStdString();
        }
    }

    // The two ends are known by the names a() and b(), which are the texts looked up in the port
    // lists.
    dalicfg::testing::PtyPair pty_;
    // Keeps the opened devices, and with them the ports, held until the fixture object is
    // destroyed at the end of the test.
    std::vector<std::unique_ptr<platform::SerialDevice>> held_;
};

TEST_F(SerialPortChoiceTest, NoFreePortUncoversThePanelInsteadOfTheRtuButton)
{
    start();
    show();
    offerPorts(false);
    holdMachinePorts();
    main().pRTUConStatusClick();
    EXPECT_FALSE(con().bRTUConn->isVisible());
    // Checks the button's place and not just its hidden state: the panel has to be what lies
    // there, not merely exist.
    EXPECT_EQ(atRtuButton(), con().pCOMBusy);
    EXPECT_EQ(con().pCOMBusy->text(), QStringLiteral("COM-порты заняты"));
    EXPECT_EQ(con().cbCOMNum->currentIndex(), -1);
    saveShot(con(), "connection_rtu_no_port.png");
    // The groups are numbered 0 for TCP, 1 for RTU, 2 for USB and 3 for the editor, in the order
    // of the connection type box.
    con().SelectGroup(2);
    EXPECT_TRUE(con().bUSBConn->isVisible());  // the USB button stays

    // The machine's own ports are still held, so the pty ends are what makes a free port available
    // again. The lists are refreshed before the group is selected, so that the choice between
    // button and panel rests on the new list.
    offerPorts(true);
    con().RefreshPortLists();
    con().SelectGroup(1);
    EXPECT_TRUE(con().bRTUConn->isVisible());
    EXPECT_EQ(atRtuButton(), con().bRTUConn);
    con().close();
}

TEST_F(SerialPortChoiceTest, AChosenPortIsKeptByNameAndAGoneOneIsNotReplaced)
{
    start();
    show();
    offerPorts(true);
    main().pRTUConStatusClick();
    QComboBox* lists[] = {con().cbCOMNum, con().cbCOMNumUSB};
    for (QComboBox* list : lists) {
        // The second end must be on offer too. Without a neighbour in the list, the check that no
        // other port steps into the freed place would prove nothing.
        ASSERT_GE(list->findText(pty_.b()), 0);
        // Chosen by text, because the index depends on how many ports the machine itself has.
        list->setCurrentIndex(list->findText(pty_.a()));
        ASSERT_EQ(list->currentText(), pty_.a());
    }
    // Another program takes the chosen port: the next port does not step into its place.
    platform::SerialDevice other;
    // Opening the port through a second device is what makes it busy, so the next refresh leaves
    // it out of the lists. The pair itself stays up.
    ASSERT_TRUE(other.open(pty_.a()));
    con().RefreshPortLists();
    for (QComboBox* list : lists) {
        EXPECT_EQ(list->findText(pty_.a()), -1) << list->objectName().toStdString();
        // No selection, although b() is still listed. A list that kept the index instead of the
        // name would now show the next port, and the user would connect to the wrong one.
        EXPECT_EQ(list->currentIndex(), -1) << list->objectName().toStdString();
    }
    // It comes back: chosen again.
    other.close();
    // The choice has to survive the refresh that found the port missing: nothing in the test
    // selects it again, so the name must have been remembered while the list showed no selection.
    con().RefreshPortLists();
    for (QComboBox* list : lists)
        EXPECT_EQ(list->currentText(), pty_.a()) << list->objectName().toStdString();
    con().close();
}

TEST_F(SerialPortChoiceTest, AStoredPortThatIsGoneIsNotOpenedAtStart)
{
    // Automatic connection over RTU, then USB, to a stored list position beyond the ports.
    struct Case {
        // Each case names the same settings twice: as members, to write them into the record, and
        // as byte offsets, to read them back from the file. The two must be kept in step when the
        // record changes.
        const char* kind;
        int lastUsedOffset;
        int positionOffset;
        std::int32_t ui::SettingsRecord::*lastUsed;
        std::int32_t ui::SettingsRecord::*autoConnect;
        std::int32_t ui::SettingsRecord::*position;
    };
    const Case cases[] = {
        {"RTU", 44, 52, &ui::SettingsRecord::rtuLastUsed, &ui::SettingsRecord::rtuAutoConnect,
         &ui::SettingsRecord::rtuComPort},
        {"USB", 80, 88, &ui::SettingsRecord::usbLastUsed, &ui::SettingsRecord::usbAutoConnect,
         &ui::SettingsRecord::usbComPort},
    };
    offerPorts(true);
    // Three past the number of ports, so the position is outside the list whether it is counted
    // from 0 or from 1. With just the two pty ends present, beyond is 5.
    const int beyond = int(link::EnumerateComPorts().size()) + 3;
    for (const Case& c : cases) {
        ui::SettingsRecord s;
        s.applyDefaults();
        s.*(c.lastUsed) = 1;
        s.*(c.autoConnect) = 1;
        s.*(c.position) = beyond;
        // The settings are written before the program has started in this round, so the folder has
        // to be made here.
        QDir().mkpath(dataHome_ + QStringLiteral("/Kestrane"));
        // Must come before start(), which is when the program gets to see the stored choice.
        // SaveSettings() answers 1 when it has written the file.
        ASSERT_EQ(ui::SaveSettings(s), 1);
        start();
        QSignalSpy shots(main().Timer4_gwConnStat, &QTimer::timeout);
        show();
        // The timer may have fired already during show(), and wait() would then sit waiting for a
        // second shot. The count is looked at first for that reason.
        ASSERT_TRUE(shots.count() == 1 || shots.wait(20000)) << c.kind;
        // Lets whatever the shot has left in the event queue run, so that a port opened a little
        // later would still be seen by the checks.
        QApplication::processEvents();
        EXPECT_EQ(state().link.LinkState, link::kNotConnected) << c.kind;
        EXPECT_FALSE(state().link.serial().isOpen()) << c.kind;
        // 44 is the offset of the RTU case, which makes it the mark for the RTU list; the other
        // case uses the USB list.
        QComboBox* list = c.lastUsedOffset == 44 ? con().cbCOMNum : con().cbCOMNumUSB;
        EXPECT_EQ(list->currentIndex(), -1) << c.kind;
        // The stored choice stays for the day the port is back.
        QFile f(configPath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Finding no port must not write -1 or another position over the stored one, nor clear the
        // last-used flag checked next.
        EXPECT_EQ(qFromLittleEndian<std::int32_t>(bytes.constData() + c.positionOffset), beyond)
            << c.kind;
        EXPECT_EQ(qFromLittleEndian<std::int32_t>(bytes.constData() + c.lastUsedOffset), 1) << c.kind;
        // Ends this run of the program, windows before state. The next round writes its own
        // settings and calls start() again, so nothing of the RTU case carries over into the USB
        // case.
        app_.reset();
        state_.reset();
    }
}

TEST_F(MainWindowTest, CloseDoesNotOfferASaveThatDoesNotExist)
{
    start();
    show();
    // An empty SaveProfile together with a changed profile is the case under test: asking would
    // offer a save that nothing can carry out.
    state().SaveProfile = nullptr;  // a shell without profile files
    state().ProfileChanged = true;
    QSignalSpy closed(&main(), &ui::TForm1::closed);
    main().mFileExitClick();  // any box here is unexpected and fails the test
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(prompts_.calls().isEmpty());
}

TEST_F(MainWindowTest, CloseAsksAboutAnUnsavedProfile)
{
    start();
    show();
    int saves = 0;
    state().link.LinkState = link::kEditor;  // something to save the profile from
    state().SaveProfile = [&] { ++saves; return true; };
    state().ProfileChanged = true;
    prompts_.expectBox(QStringLiteral("Профиль сети изменен. Сохранить профиль сети перед выходом?"),
                       platform::Answer::Yes, platform::Icon::Warning, platform::Buttons::YesNo);
    QSignalSpy closed(&main(), &ui::TForm1::closed);
    main().mFileExitClick();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(prompts_.pending().isEmpty());
    ASSERT_EQ(prompts_.calls().size(), 1);
    EXPECT_EQ(prompts_.calls()[0].caption, QStringLiteral("Профиль сети не сохранен"));
}

// Without a link the profile cannot be read from the devices: "Yes" says so and lets the user
// stay (to connect and save) or leave without saving, instead of doing nothing.
TEST_F(MainWindowTest, CloseWithoutALinkSaysWhyTheProfileIsNotSaved)
{
    using platform::Answer;
    const QString question = QStringLiteral("Профиль сети изменен. Сохранить профиль сети перед выходом?");
    const QString cannot = QStringLiteral("Нет связи со шлюзом: профиль сети нельзя считать с устройств и "
                                          "сохранить.\n\rВыйти без сохранения профиля?");
    start();
    show();
    int saves = 0;
    state().SaveProfile = [&] { ++saves; return false; };
    state().ProfileChanged = true;
    QSignalSpy closed(&main(), &ui::TForm1::closed);
    // The order matters, as both rounds use the same running program. "No" keeps the window open,
    // so the close can be tried again; "Yes" then ends it. The spy is shared, so its count goes
    // from 0 to 1.
    for (const Answer leave : {Answer::No, Answer::Yes}) {
        prompts_.expectBox(question, Answer::Yes, platform::Icon::Warning, platform::Buttons::YesNo);
        prompts_.expectBox(cannot, leave, platform::Icon::Warning, platform::Buttons::YesNo);
        main().mFileExitClick();
        EXPECT_TRUE(prompts_.pending().isEmpty());
        EXPECT_EQ(closed.count(), leave == Answer::Yes ? 1 : 0);
        EXPECT_EQ(main().isVisible(), leave == Answer::No);
    }
    // The missing link is noticed before the save is tried: SaveProfile is not called, although
    // the user answered "Yes" to saving in both rounds.
    EXPECT_EQ(saves, 0);
    // The unsaved mark stays: nothing was written.
    EXPECT_TRUE(state().ProfileChanged);
}

TEST_F(MainWindowTest, CloseQuestionsAnsweredNoChangeNothing)
{
    using platform::Answer;
    const QString profileQuestion =
        QStringLiteral("Профиль сети изменен. Сохранить профиль сети перед выходом?");
    const QString sensorsQuestion =
        QStringLiteral("Датчики в режиме настройки. Активировать их перед выходом?");
    // One row per combination of open questions. sensorsAnswer has no effect where sensorsInSetup
    // is false, because that box is then not expected.
    struct Case {
        const char* what;
        bool profileChanged;
        bool sensorsInSetup;
        Answer sensorsAnswer;
        int activations;
    };
    // In the last row both boxes come up, the profile first. "No" to it leaves saves at 0, and
    // "Yes" to the sensors still gives one activation, so declining one question must not skip the
    // other.
    const Case cases[] = {
        {"profile changed, No", true, false, Answer::No, 0},
        {"sensors in setup mode, Yes", false, true, Answer::Yes, 1},
        {"sensors in setup mode, No", false, true, Answer::No, 0},
        {"profile No, then sensors Yes", true, true, Answer::Yes, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        show();
        int saves = 0;
        int activations = 0;
        state().SaveProfile = [&] { ++saves; return true; };
        state().ProfileChanged = c.profileChanged;
        state().SensorsInSetupMode = [&] { return c.sensorsInSetup; };
        // The list holds the sensors that could not be activated; an empty one means success, and
        // the close goes on without a further box.
        state().ActivateSensors = [&] { ++activations; return QList<int>(); };
        // Collects the captions in the order in which the boxes should appear. Comparing whole
        // lists at the end checks the order and also that no further box was shown.
        QStringList captions;
        if (c.profileChanged) {
            prompts_.expectBox(profileQuestion, Answer::No, platform::Icon::Warning,
                               platform::Buttons::YesNo);
            captions << QStringLiteral("Профиль сети не сохранен");
        }
        if (c.sensorsInSetup) {
            prompts_.expectBox(sensorsQuestion, c.sensorsAnswer, platform::Icon::Warning,
                               platform::Buttons::YesNo);
            captions << QStringLiteral("Датчики Korvis отключены");
        }
        QSignalSpy closed(&main(), &ui::TForm1::closed);
        main().mFileExitClick();
        EXPECT_EQ(closed.count(), 1);
        EXPECT_EQ(saves, 0);
        EXPECT_EQ(activations, c.activations);
        EXPECT_TRUE(prompts_.pending().isEmpty());
        QStringList shown;
        for (const auto& call : prompts_.calls())
            shown << call.caption;
        EXPECT_EQ(shown, captions);
        EXPECT_TRUE(prompts_.unexpected().isEmpty()) << prompts_.unexpected().join('\n').toStdString();
        // Forgets this round's calls, since the caption check of the next round reads them from
        // the beginning.
        prompts_.clear();
        app_.reset();
        state_.reset();
    }
}

// A close that would lose something the user asked to keep returns to the program instead: a
// profile save whose dialog was cancelled, or sensors that could not be re-activated and would
// stay disabled on site (unless the user chooses to leave anyway).
TEST_F(MainWindowTest, CloseStaysWhenTheSaveOrTheSensorsFail)
{
    using platform::Answer;
    const QString failedSensors = QStringLiteral(
        "Не удалось активировать датчики: A10, A11.\n\rОни останутся отключены и не будут управлять "
        "освещением.\n\rОстаться в программе, чтобы подключиться и повторить?");
    // The rows test either the profile or the sensors, not both, so a close that stays can be put
    // down to one cause.
    struct Case {
        const char* what;
        bool profileChanged;
        bool saveWritten;
        QList<int> sensorsFailed;
        // Here "Yes" means stay in the program, the reverse of the box about the missing link,
        // where "Yes" leaves. The first two rows do not reach this box, so their value is unused.
        Answer stay;  // the answer to the failed-sensors box
        bool closed;
    };
    // In the third row the activation reports 10 and 11, the box names A10 and A11, and "Yes"
    // gives no closed signal and a window that is still visible. The fourth row differs just in
    // the answer, "No", and closes.
    const Case cases[] = {
        {"save dialog cancelled", true, false, {}, Answer::No, false},
        {"save written", true, true, {}, Answer::No, true},
        {"sensors left disabled, stay", false, true, {10, 11}, Answer::Yes, false},
        {"sensors left disabled, leave anyway", false, true, {10, 11}, Answer::No, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        show();
        state().link.LinkState = link::kEditor;  // something to save the profile from
        state().ProfileChanged = c.profileChanged;
        // A written save clears the changed mark, while a cancelled dialog leaves it and answers
        // false. That false has to stop the close.
        state().SaveProfile = [&] {
            if (c.saveWritten)
                state().ProfileChanged = false;
            return c.saveWritten;
        };
        // The sensor question is switched on exactly in the rows without a changed profile.
        const bool sensors = !c.profileChanged;
        state().SensorsInSetupMode = [&] { return sensors; };
        state().ActivateSensors = [&] { return c.sensorsFailed; };
        if (c.profileChanged)
            prompts_.expectBox(QStringLiteral("Профиль сети изменен. Сохранить профиль сети перед выходом?"),
                               Answer::Yes, platform::Icon::Warning, platform::Buttons::YesNo);
        if (sensors) {
            // Two boxes in a row: the offer to activate, answered "Yes", and then the report of
            // the sensors that failed, with the answer from the table.
            prompts_.expectBox(QStringLiteral("Датчики в режиме настройки. Активировать их перед выходом?"),
                               Answer::Yes, platform::Icon::Warning, platform::Buttons::YesNo);
            prompts_.expectBox(failedSensors, c.stay, platform::Icon::Warning, platform::Buttons::YesNo);
        }
        QSignalSpy closed(&main(), &ui::TForm1::closed);
        main().mFileExitClick();
        EXPECT_EQ(closed.count(), c.closed ? 1 : 0);
        // Both are checked: the signal shows whether the close was carried through, the visibility
        // whether a refused close leaves the user with a usable window.
        EXPECT_EQ(main().isVisible(), !c.closed);
        EXPECT_TRUE(prompts_.pending().isEmpty());
        EXPECT_TRUE(prompts_.unexpected().isEmpty()) << prompts_.unexpected().join('\n').toStdString();
        if (!c.closed)
            EXPECT_TRUE(state().ProfileChanged || sensors);
        prompts_.clear();
        app_.reset();
        state_.reset();
    }
}

// With a serial port and a TCP link both open, the close releases the port first. A serial write
// still in progress holds the port's release; the TCP peer must not see its link end meanwhile.
TEST_F(MainWindowTest, CloseReleasesTheSerialPortBeforeTheTcpLink)
{
    dalicfg::testing::PtyPair pty;
    QString why;
    if (!pty.start(&why)) {
        if (dalicfg::testing::PtyPair::mayskip())
            GTEST_SKIP() << why.toStdString();
        FAIL() << why.toStdString();
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // The zeroed address leaves the port at 0, so the system picks a free one. getsockname() reads
    // it back below, which avoids a clash with a port in use on the machine.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);

    start();
    show();
    link::Link& link = state().link;
    ASSERT_TRUE(link::OpenSerialPort(link, pty.a(),
                                     platform::LineSettings{19200, platform::Parity::None, 1}, false));
    // This can run before accept4() in the same thread, because the system completes a connection
    // to a listening socket and keeps it in the backlog until it is accepted.
    ASSERT_EQ(link.tcp().connectTo(QStringLiteral("127.0.0.1"), ntohs(addr.sin_port)),
              platform::TcpError::None);
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    ASSERT_GE(peer, 0);

    // The sensors are re-activated over the bus, so both links must still be up for it.
    bool linksUpForActivation = false;
    state().SensorsInSetupMode = [] { return true; };
    state().ActivateSensors = [&] {
        // Recorded here and checked after the close, as the links exist just for the duration of
        // the callback from the test's point of view.
        linksUpForActivation = link.serial().isOpen() && link.tcp().connected();
        return QList<int>();
    };
    prompts_.expectBox(QStringLiteral("Датчики в режиме настройки. Активировать их перед выходом?"),
                       platform::Answer::Yes);

    // Tells the main thread that the lock is taken and the write thread started. Without it the
    // close could release the port before anything held it, and the order would not be tested.
    std::promise<void> writing;
    bool tcpEndedWhileSerialHeld = false;
    // Plays the write in progress. It holds SerialTxLock while it watches the peer socket for 500
    // ms, and leaving the function frees the lock, which lets the write thread end and the close
    // go on.
    std::thread holder([&] {
        link::SerialLink& serial = link.serial();
        std::lock_guard hold(serial.SerialTxLock);
        serial.startWriteThread();  // counts as running from here; it waits for the lock
        writing.set_value();
        pollfd p{peer, POLLIN, 0};
        char byte;
        // A recv() of 0 after a successful poll() means that the other side has ended the
        // connection. If nothing happens within 500 ms, poll() gives 0, recv() is not called and
        // the flag stays false, which is the wanted outcome.
        tcpEndedWhileSerialHeld = ::poll(&p, 1, 500) > 0 && ::recv(peer, &byte, 1, 0) == 0;
    });
    writing.get_future().wait();
    // Runs on the main thread while the holder keeps the lock. The steps before the port's release
    // have to fit into the 500 ms, or a TCP link that ended too early would not be noticed.
    main().close();
    // The join comes before the flag is read, because the other thread writes it without a lock of
    // its own.
    holder.join();

    EXPECT_TRUE(linksUpForActivation);
    EXPECT_FALSE(tcpEndedWhileSerialHeld) << "the TCP link went before the serial port";
    EXPECT_FALSE(link.serial().isOpen());
    EXPECT_FALSE(link.tcp().connected());
    pollfd p{peer, POLLIN, 0};
    char byte;
    // The counterpart to the check in the thread: once the port is released, the TCP link has to
    // end as well. The long limit is an upper bound, as poll() returns as soon as the end arrives.
    EXPECT_TRUE(::poll(&p, 1, 20000) > 0 && ::recv(peer, &byte, 1, 0) == 0) << "the TCP link stayed";
    ::close(peer);
}

TEST_F(MainWindowTest, EditorModeMenusAndAboutDevice)
{
    start();
    show();
    main().bConnClick();
    con().SelectGroup(3);
    // A real click, so that the button's wiring is tested along with its handler. The same button
    // starts the editor here and stops it at the end of the test.
    QTest::mouseClick(con().bEditorCon, Qt::LeftButton);
    EXPECT_EQ(state().link.LinkState, link::kEditor);
    EXPECT_EQ(state().link.DeviceTypeCode, 61);
    EXPECT_EQ(con().bEditorCon->text(), QStringLiteral("Закрыть"));
    EXPECT_EQ(con().pEditorConStatus->text(), QStringLiteral("Запущен"));
    // The connection window and the main window each have a label of this name; the window's text
    // and the main window's colour are checked separately.
    EXPECT_EQ(main().pEditorConStatus->background(), tc::LinkGreen);
    QFile backup(dataHome_ + QStringLiteral("/Kestrane/bckp.tmp"));
    // Starting the editor writes this file with an empty device list, so it must be there right
    // after the click.
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_TRUE(backup.readAll().contains("{\"DALI Devices\":[]}"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !con().isVisible(); }, 20000));  // closes itself after 500 ms

    // The main window may change over from the connect face later than the click, so this is
    // waited for, and the checks of the pages follow after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return main().PageControl1->isVisible(); }, 20000));
    EXPECT_FALSE(main().Image1->isVisible());
    EXPECT_EQ(main().mDevAbout->text(), QStringLiteral("О программаторе"));
    EXPECT_TRUE(main().mDevAbout->isVisible());
    EXPECT_FALSE(main().bReset->isVisible());
    EXPECT_FALSE(main().PageControl1->isTabVisible(0));  // no gateway tab

    // Brings the buttons and menu items into line with the editor state now, so that the checks
    // below do not depend on when the timer last ticked.
    main().tButtonBlockTimerTimer();
    ui::NetworkPage* net = main().networkPage();
    EXPECT_TRUE(net->bDevSearch->isEnabled());
    // What needs real devices is disabled or hidden in the editor, such as detecting, readdressing
    // and deleting, while renaming and opening a profile stay available.
    EXPECT_FALSE(net->bNetCompManager->isEnabled());
    EXPECT_FALSE(net->mDevDetect->isVisible());
    EXPECT_FALSE(net->mDevChangeAddr->isVisible());
    EXPECT_FALSE(net->mDevDelete->isVisible());
    EXPECT_TRUE(net->mDevRename->isVisible());
    EXPECT_FALSE(main().ledPage()->N24->isVisible());
    EXPECT_FALSE(main().ledPage()->N28->isVisible());
    EXPECT_TRUE(main().ledPage()->N25->isVisible());
    EXPECT_TRUE(main().mFileOpen->isEnabled());

    // The register image cannot be read offline: the failure shows on the status line only.
    main().mDevAboutClick();
    ui::TForm16* about = state().forms.Form16;
    // The two labels together read as one phrase, and the version fields are hidden because no
    // device can supply a version.
    EXPECT_EQ(about->lDevType->text(), QStringLiteral("Оффлайн"));
    EXPECT_EQ(about->lDevName->text(), QStringLiteral("редактор"));
    EXPECT_FALSE(about->lSWVer->isVisible());
    EXPECT_FALSE(about->lDevVerCaption->isVisible());
    saveShot(*about, "about_device_editor.png");
    about->close();

    // Stopping the editor returns to the connect face.
    main().pEditorConStatusClick();
    QTest::mouseClick(con().bEditorCon, Qt::LeftButton);
    EXPECT_EQ(state().link.LinkState, link::kNotConnected);
    EXPECT_EQ(con().pEditorConStatus->text(), QStringLiteral("Отключен"));
    EXPECT_EQ(main().pEditorConStatus->background(), tc::clWindowFrame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main().Image1->isVisible(); }, 20000));
    EXPECT_FALSE(main().mDevAbout->isVisible());
    main().tButtonBlockTimerTimer();
    EXPECT_FALSE(main().mFileOpen->isEnabled());
    // The item hidden in editor mode comes back, which shows that the mode's hiding is undone and
    // not left over for a later connection.
    EXPECT_TRUE(net->mDevDetect->isVisible());
    con().close();
}

TEST_F(MainWindowTest, AdditionalSettingsClampMarkAndSave)
{
    start();
    show();
    add().mToolsAddSettingsClick();
    QLineEdit* tcpTimeout = add().eTCPTO;
    EXPECT_EQ(tcpTimeout->text(), QStringLiteral("500"));
    saveShot(add(), "additional_settings.png");
    // Selecting first makes the typed digits replace the 500 instead of being added to it.
    tcpTimeout->selectAll();
    QTest::keyClicks(tcpTimeout, QStringLiteral("9999"));
    // An edited field turns pink while its value is not stored yet. The range is not applied
    // during typing: 9999 stays in the field until the save brings it down to 800.
    EXPECT_EQ(tcpTimeout->palette().color(QPalette::Base), platform::fromTColor(tc::EditedPink));
    QTest::mouseClick(add().bSave, Qt::LeftButton);
    EXPECT_EQ(tcpTimeout->text(), QStringLiteral("800"));
    EXPECT_EQ(tcpTimeout->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(state().settings.tcpTimeout, 800);
    QFile f(configPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The clamped value has to reach the file as well; the TCP timeout stands there at byte 40.
    EXPECT_EQ(qFromLittleEndian<std::int32_t>(f.readAll().constData() + 40), 800);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !add().isVisible(); }, 20000));  // closes 500 ms after saving

    // "По умолчанию" restores the defaults and keeps the window open.
    add().mToolsAddSettingsClick();
    QTest::mouseClick(add().bDefault, Qt::LeftButton);
    EXPECT_EQ(state().settings.tcpTimeout, 500);
    EXPECT_TRUE(add().isVisible());

    // An emptied field keeps what is stored; the others are saved.
    state().settings.tcpTimeout = 650;
    state().settings.retryCount = 5;
    ASSERT_EQ(ui::SaveSettings(state().settings), 1);
    add().mToolsAddSettingsClick();
    add().eTCPTO->clear();
    add().eRtryCnt->clear();
    // One field gets a real value in the same save, which shows that the two empty ones do not
    // hold up the rest.
    add().eRetryWait->selectAll();
    QTest::keyClicks(add().eRetryWait, QStringLiteral("40"));
    QTest::mouseClick(add().bSave, Qt::LeftButton);
    EXPECT_EQ(state().settings.tcpTimeout, 650);
    EXPECT_EQ(state().settings.retryCount, 5);
    EXPECT_EQ(state().settings.retryWait, 40);
    // The emptied field is filled again with the stored value, so the window does not go on
    // showing a blank for a setting that is in force.
    EXPECT_EQ(add().eTCPTO->text(), QStringLiteral("650"));
    add().mToolsAddSettingsClick();

    // A number too long for an integer is above the range too, not below it.
    add().eRTURplyTO->selectAll();
    // Eleven digits go beyond 2147483647, the largest 32-bit integer. A plain conversion fails and
    // yields 0, which clamping would turn into the lower bound; the expected result is the upper
    // one, 5000.
    QTest::keyClicks(add().eRTURplyTO, QStringLiteral("99999999999"));
    QTest::mouseClick(add().bSave, Qt::LeftButton);
    EXPECT_EQ(state().settings.rtuReplyTimeout, 5000);
    EXPECT_EQ(add().eRTURplyTO->text(), QStringLiteral("5000"));
    add().close();
}

TEST_F(MainWindowTest, HintsSwitchAtOnceButOnlySaveStoresTheBox)
{
    start();
    show();
    add().mToolsAddSettingsClick();
    add().cbShowHints->click();
    // Fatal, because the click toggles the box: had it been off at the start, the rest of the test
    // would check the opposite.
    ASSERT_FALSE(add().cbShowHints->isChecked());
    EXPECT_TRUE(main().networkPage()->bDevSearch->toolTip().isEmpty());
    EXPECT_TRUE(main().pStatusBar->toolTip().isEmpty());
    // Cancelling leaves the setting at 1, although the hints have already gone from the windows.
    add().bCancelClick();
    EXPECT_EQ(state().settings.showHints, 1);

    // Next start: hints are on again.
    app_.reset();
    start();
    show();
    EXPECT_EQ(main().networkPage()->bDevSearch->toolTip(),
              QStringLiteral("Обновить информацию об устройствах без внесения изменений"));
}

TEST_F(MainWindowTest, ConnectionFieldChecksAndLastUsedFlag)
{
    start();
    show();
    main().bConnClick();
    EXPECT_EQ(con().size(), QSize(256, 389));
    EXPECT_TRUE(con().gbTCP->isVisible());
    EXPECT_FALSE(con().gbRTU->isVisible());
    EXPECT_EQ(con().gbRTU->pos(), QPoint(0, 80));
    const char* shots[] = {"connection_tcp.png", "connection_rtu.png", "connection_usb.png",
                           "connection_editor.png"};
    // Counts down so that the loop ends on group 0. That leaves the TCP group showing for the
    // mouse click on the port field further on.
    for (int g = 3; g >= 0; --g) {
        con().cbConnType->setCurrentIndex(g);
        const QGroupBox* groups[] = {con().gbTCP, con().gbRTU, con().gbUSB, con().gbEditor};
        EXPECT_TRUE(groups[g]->isVisible()) << g;
        saveShot(con(), shots[g]);
    }
    // A null message means that no box is expected for the input. result is the text the field
    // must hold after typing.
    struct Case {
        QLineEdit* field;
        const char* typed;
        const char* message;
        const char* result;
    };
    // A value out of range does not always go to the limit: 300 becomes 255, but 65536 gives port
    // 502 and 64 gives slave 1. The last row types 255, the highest value allowed, and must pass
    // without a message.
    const Case cases[] = {
        {con().eIP2, "300", "Введите корректное значение: 0...255", "255"},
        {con().EPort_gw, "65536", "Введите корректное значение: 0...65535", "502"},
        {con().eSlaveID, "64", "Введите корректное значение: 0...63", "1"},
        {con().eIP1, "255", nullptr, "255"},
    };
    for (const Case& c : cases) {
        // Queued before the typing, because the check runs as the keys arrive: with 300 the digits
        // 3 and 30 are accepted and the third key brings up the message.
        if (c.message)
            prompts_.expectMessage(QString::fromUtf8(c.message));
        c.field->clear();
        QTest::keyClicks(c.field, QString::fromLatin1(c.typed));
        EXPECT_EQ(c.field->text(), QString::fromLatin1(c.result)) << c.typed;
        EXPECT_TRUE(prompts_.pending().isEmpty()) << c.typed;
    }

    // Clicking into the port field clears the TCP last-used flag, typed or not.
    state().settings.tcpLastUsed = 1;
    ui::SaveSettings(state().settings);
    QTest::mouseClick(con().EPort_gw, Qt::LeftButton);
    EXPECT_EQ(state().settings.tcpLastUsed, 0);
    QFile f(configPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The TCP last-used flag is stored at byte 24, and the auto-connect flag read below follows it
    // at 28.
    EXPECT_EQ(qFromLittleEndian<std::int32_t>(f.readAll().constData() + 24), 0);

    // An auto-connect box is stored the moment it is clicked.
    con().cbTCPAutoConnect->click();
    EXPECT_EQ(state().settings.tcpAutoConnect, 1);
    QFile again(configPath());  // the file is replaced whole on every save
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(qFromLittleEndian<std::int32_t>(again.readAll().constData() + 28), 1);

    // The status-bar indicators open the window on their group and set the connection type.
    main().pUSBConStatusClick();
    EXPECT_TRUE(con().gbUSB->isVisible());
    EXPECT_FALSE(con().gbTCP->isVisible());
    EXPECT_EQ(con().cbConnType->currentIndex(), 2);
    con().close();
}

}  // namespace
