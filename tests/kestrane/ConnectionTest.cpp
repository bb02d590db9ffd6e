// The connection manager against gateway-sim: TCP, RTU and USB connect and disconnect, the
// device-type checks, ending another link first, and the automatic connection at start.
#include "ShellFixture.h"
#include "kestrane/GatewayPage.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/fAboutDev.h"
#include "kestrane/fCon.h"
#include "platform/Colors.h"
#include "tests/fixtures/Unprivileged.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <cstdlib>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

using namespace dalicfg;
namespace tc = platform::tcolor;

// Readable QStrings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// An empty path from SimProcess means there is no simulator to run. REQUIRE_SIM turns that into a
// skip or a failure before a test starts anything.
bool simAvailable()
{
    return !dalicfg::testing::SimProcess::executable().isEmpty();
}

// Both FAIL and GTEST_SKIP return from the enclosing function, so this belongs directly in a test
// body, before anything is started; in a helper it would end only the helper. With CI set to
// "true" a missing simulator is a failure, so that a build run cannot pass by skipping these
// tests. The do/while makes the macro one statement that takes a semicolon.
#define REQUIRE_SIM()                                                                        \
    do {                                                                                     \
        if (!simAvailable()) {                                                               \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                         \
                FAIL() << "gateway-sim is missing";                                          \
            GTEST_SKIP() << "gateway-sim is missing";                                        \
        }                                                                                    \
    } while (0)

// Adds to the shell fixture what the tests on a real link need: a simulator process, the fields
// and port lists of the connection window, and a look at the settings file on disk. Tests that
// loop over cases call start() again for each one after dropping app_ and state_, so widget
// pointers must be fetched again inside the loop.
class ConnectionTest : public dalicfg::testing::ShellFixture {
protected:
    // Looked up through the state on each call, because the window belongs to the current start()
    // and goes with it.
    ui::TForm3& con() { return *state().forms.Form3; }

    // Returns null when the simulator does not start. An ASSERT cannot be used in a function that
    // returns a value, so the failure is recorded here with its text and the caller has to stop by
    // itself with ASSERT_TRUE(sim). The process lives as long as the returned pointer, so it must
    // outlast the link made to it.
    std::unique_ptr<dalicfg::testing::SimProcess> startSim(dalicfg::testing::SimOptions o)
    {
        auto sim = std::make_unique<dalicfg::testing::SimProcess>(o);
        QString error;
        if (!sim->start(&error)) {
            ADD_FAILURE() << "simulator: " << error.toStdString();
            return nullptr;
        }
        return sim;
    }

    // The default slave address 1 is the one a simulator without a scenario accepts. A test that
    // gives the gateway another unitId must pass the same number here, as with 17 below.
    void setTcpFields(quint16 port, int slaveId = 1)
    {
        dalicfg::testing::fillTcpFields(con(), port, slaveId);
    }

    // Makes the pty of the simulator one of the listed ports and selects it.
    void selectPort(QComboBox* list, const QString& path)
    {
        // The variable has to be set before the lists are refreshed, since the refresh is what
        // brings the path into them. Here it holds the path of one port; the test of the
        // remembered port sets it to a folder of links instead.
        qputenv("KES_SERIAL_LINKS", path.toUtf8());
        con().RefreshPortLists();
        const int i = list->findText(path);
        // This ASSERT leaves only the helper. The calling test goes on with whatever the list had
        // selected, so a later connect failure may have its cause here.
        ASSERT_GE(i, 0) << "port not listed: " << path.toStdString();
        list->setCurrentIndex(i);
    }

    // Whether the (restarted) gateway takes connections again.
    static bool gatewayListens(quint16 port)
    {
        // A throwaway connection that closes when the function returns. One call waits at most 200
        // ms, so callers repeat it in qWaitFor until the gateway is back.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        return probe.waitForConnected(200);
    }

    // Reads a field as it lies on disk, which shows that the value was saved and not just set in
    // memory. Fields are four-byte little-endian integers at fixed byte offsets, so the offset
    // must leave four bytes before the end: in the 112-byte file the last one is 108. A file that
    // cannot be opened gives -1, a value no test here expects.
    std::int32_t storedInt(int offset)
    {
        QFile f(configPath());
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        // The array from readAll() is a temporary that lives until the end of this full
        // expression, which is long enough for the conversion to read from its pointer. Keeping
        // that pointer in a variable would leave it dangling.
        return qFromLittleEndian<std::int32_t>(f.readAll().constData() + offset);
    }

    void TearDown() override
    {
        // The environment belongs to the whole test process, so a port path left in it would show
        // up in the lists of the next test.
        qunsetenv("KES_SERIAL_LINKS");
        ShellFixture::TearDown();
    }
};

// Every register of the information block differs from the others and from the factory values,
// so a label wired to the wrong register shows the wrong text.
const char* const kDistinctGateway = R"({
  "gateway": {
    "model": "ZI1", "hardwareVersion": 7, "firmware": "3.14", "mac": "02:4B:53:9A:BC:DE",
    "ip": "192.168.77.12", "mask": "255.255.240.0", "defaultGateway": "192.168.64.1",
    "unitId": 17, "monitorMode": 1, "rtuSlaveId": 33, "rtuBaud": 8, "rtuParity": 2,
    "rtuStopBits": 1, "rtuDelay": 45, "relay1": 1, "relay2": 0
  }
})";

// Follows one TCP session from the connect through the gateway page and the about window to the
// disconnect. The simulator takes its registers from the scenario, so each label can be checked
// against a value that can have come from one place only.
TEST_F(ConnectionTest, TcpConnectShowsTheGatewayAndStoresThePort)
{
    REQUIRE_SIM();
    const QString scenario = home_.filePath(QStringLiteral("gateway.json"));
    {
        // The inner block closes the file, and so flushes it, before the simulator is started and
        // reads it.
        QFile f(scenario);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(kDistinctGateway) > 0);
    }
    dalicfg::testing::SimOptions o;
    o.scenario = scenario;
    auto sim = startSim(o);
    ASSERT_TRUE(sim);
    start();
    show();
    main().bConnClick();
    // 17 is the unitId of the scenario. Another number would end in the wrong SlaveID box that the
    // next test provokes.
    setTcpFields(sim->tcpPort(), 17);
    QTest::keyClick(con().eSlaveID, Qt::Key_Return);  // Enter in a TCP field connects

    EXPECT_EQ(state().link.LinkState, link::kTcp);
    EXPECT_EQ(state().link.DeviceTypeCode, link::devtype::ZI1);
    EXPECT_EQ(con().bGWConn->text(), QStringLiteral("Отключиться"));
    EXPECT_EQ(con().pTCPConStatus->text(), QStringLiteral("Подключен"));
    EXPECT_EQ(con().pTCPConStatus->background(), tc::LinkGreen);
    EXPECT_EQ(main().pTCPConStatus->background(), tc::LinkGreen);
    // The report is what the status line shows once the connect has returned.
    EXPECT_EQ(main().pStatusBar->text(), QStringLiteral("Соединение со шлюзом установлено"));
    EXPECT_EQ(state().settings.tcpLastUsed, 1);
    // The same connect is checked on disk: offset 36 holds the TCP port, 24 the flag that TCP was
    // the last link used, and 12 the leading 127 of the local address.
    EXPECT_EQ(storedInt(36), int(sim->tcpPort()));
    EXPECT_EQ(storedInt(24), 1);
    EXPECT_EQ(state().settings.tcpSlaveId, 17);
    EXPECT_EQ(storedInt(12), 127);
    // After a successful connect the window closes without a click, some time after the link is
    // up, so this is waited for and not checked at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !con().isVisible(); }, 20000));

    // The connection watch turns the main window to its pages.
    ASSERT_TRUE(QTest::qWaitFor([&] { return main().PageControl1->isVisible(); }, 20000));
    EXPECT_FALSE(main().Image1->isVisible());
    EXPECT_TRUE(main().bReset->isVisible());
    EXPECT_EQ(main().mDevAbout->text(), QStringLiteral("О шлюзе"));
    EXPECT_EQ(main().PageControl1->currentIndex(), 0);
    EXPECT_EQ(main().PageControl1->tabText(0), QStringLiteral("Настройки ZI1"));
    ui::GatewayPage* gw = main().gatewayPage();
    // The five DVPort labels count up from the TCP port, and a number already taken by the monitor
    // port is shown as dashes. With TCP on 5000 and the monitor on 5003 they would read 5001,
    // 5002, --, 5004, 5005. The simulator's ports are known only at run time, so the expected text
    // is worked out here.
    const auto vexaPort = [&](int k) {
        const int port = sim->tcpPort() + k;
        return port == sim->monitorPort() ? QStringLiteral("--") : QString::number(port);
    };
    // Several registers hold codes and not the shown value: rtuBaud 8 reads 38400, rtuParity 2
    // reads "Нечетн.", rtuStopBits 1 reads 2 and monitorMode 1 reads "Простой". The others appear
    // as they are, some with a "v" in front. Both slave addresses are present, 17 for TCP and 33
    // for RTU, so a mix-up of the two is seen.
    const std::pair<QLabel*, QString> labels[] = {
        {gw->lSWver, QStringLiteral("v3.14")},
        {gw->lHWver, QStringLiteral("v7")},
        {gw->lMAC, QStringLiteral("02:4B:53:9A:BC:DE")},
        {gw->lIPcur, QStringLiteral("192.168.77.12")},
        {gw->lMaskCur, QStringLiteral("255.255.240.0")},
        {gw->lMainGWCur, QStringLiteral("192.168.64.1")},
        {gw->lGWPort, QString::number(sim->tcpPort())},
        {gw->lSlaveIDTCP, QStringLiteral("17")},
        {gw->lGWMonPort, QString::number(sim->monitorPort())},
        {gw->lMonMode, QStringLiteral("Простой")},
        {gw->lSlaveIDRTU, QStringLiteral("33")},
        {gw->lBaudrate, QStringLiteral("38400")},
        {gw->lParity, QStringLiteral("Нечетн.")},
        {gw->lStopBits, QStringLiteral("2")},
        {gw->lDelay, QStringLiteral("45")},
        {gw->lDVPort[0], vexaPort(1)},
        {gw->lDVPort[1], vexaPort(2)},
        {gw->lDVPort[2], vexaPort(3)},
        {gw->lDVPort[3], vexaPort(4)},
        {gw->lDVPort[4], vexaPort(5)},
    };
    // The object name is added to the message because a bare text mismatch would not tell which of
    // the twenty labels is wrong.
    for (const auto& [label, text] : labels)
        EXPECT_EQ(label->text(), text) << label->objectName().toStdString();
    // relay1 is 1 and relay2 is 0 in the scenario, so swapped relays would fail both checks.
    EXPECT_EQ(gw->bRelay1->text(), QStringLiteral("Замкнуто"));
    EXPECT_EQ(gw->bRelay2->text(), QStringLiteral("Разомкнуто"));

    main().mDevAboutClick();
    EXPECT_EQ(state().forms.Form16->lDevType->text(), QStringLiteral("Modbus-DALI шлюз"));
    EXPECT_EQ(state().forms.Form16->lDevName->text(), QStringLiteral("ZI1"));
    EXPECT_EQ(state().forms.Form16->lSWVer->text(), QStringLiteral("v3.14"));
    EXPECT_EQ(state().forms.Form16->lDevVer->text(), QStringLiteral("v7"));
    state().forms.Form16->close();

    // The port shows again the next time the window opens.
    main().mToolsConnectionClick();
    EXPECT_EQ(con().EPort_gw->text(), QString::number(sim->tcpPort()));
    // The button that connected now disconnects: its action follows the link state, as its caption
    // does.
    QTest::mouseClick(con().bGWConn, Qt::LeftButton);
    EXPECT_EQ(state().link.LinkState, link::kNotConnected);
    EXPECT_EQ(main().pStatusBar->text(), QStringLiteral("Шлюз отключен"));
    EXPECT_EQ(main().pTCPConStatus->background(), tc::clWindowFrame);
    // The link state changes within the click, but the main window goes back to its connect face
    // only when the connection watch next runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return main().Image1->isVisible(); }, 20000));
    con().close();
}

// Two ways to fail, a gateway that answers but not to this slave address and a port where the
// connection fails. Each has its own box and status line, and both must leave the link, the socket
// and the stored flag in the same disconnected state.
TEST_F(ConnectionTest, TcpFailuresLeaveTheLinkDown)
{
    REQUIRE_SIM();
    auto sim = startSim({});
    ASSERT_TRUE(sim);
    start();
    show();
    main().bConnClick();
    struct Case {
        quint16 port;
        int slaveId;
        const char* status;
        const char* box;
    };
    // The two sources of the ports matter: the first case reaches the running simulator with slave
    // address 9 in place of 1, while the second uses a port from freeTcpPort() and gets no
    // connection.
    const Case cases[] = {
        {sim->tcpPort(), 9, "Не удалось подключиться: неверный SlaveID (TCP)",
         "Введен неверный SlaveID. \n\rПожалуйста, проверьте настройки подключения Шлюза ZI1"},
        {dalicfg::testing::freeTcpPort(), 1, "Не удалось подключиться",
         "Не удалось подключиться. \r\nПожалуйста, проверьте настройки подключения и состояние Шлюза ZI1"},
    };
    for (const Case& c : cases) {
        // Set to 1 first, so that the 0 found afterwards, in memory and at offset 24 on disk,
        // shows that the failed attempt cleared it. Left at 0 it would prove nothing.
        state().settings.tcpLastUsed = 1;
        // The answer has to be queued before the click, because the box opens while the click is
        // being handled. An empty pending list afterwards means that the box did come.
        prompts_.expectBox(QString::fromUtf8(c.box), platform::Answer::Ok, platform::Icon::Error);
        setTcpFields(c.port, c.slaveId);
        QTest::mouseClick(con().bGWConn, Qt::LeftButton);
        EXPECT_TRUE(prompts_.pending().isEmpty()) << c.status;
        EXPECT_EQ(prompts_.calls().last().caption, QStringLiteral("Ошибка соединения TCP"));
        EXPECT_EQ(state().link.LinkState, link::kNotConnected);
        EXPECT_FALSE(state().link.tcp().connected());
        EXPECT_EQ(main().pStatusBar->text(), QString::fromUtf8(c.status));
        EXPECT_EQ(con().pTCPConStatus->text(), QStringLiteral("Отключен"));
        EXPECT_EQ(state().settings.tcpLastUsed, 0);
        EXPECT_EQ(storedInt(24), 0);
    }
    con().close();
}

TEST_F(ConnectionTest, ADroppedTcpLinkLooksDroppedEverywhere)
{
    REQUIRE_SIM();
    // A reset (RST) and an orderly close (FIN, as the gateway's restart does) end the link
    // alike; the bus-fault watch's next read is the request that finds out.
    struct Case {
        const char* name;
        const char* command;
    };
    // One start of the program serves both cases, so the second also shows that a link can be lost
    // again after a reconnect. Each round therefore has to end disconnected with the window
    // closed.
    const Case cases[] = {{"reset", "linkfault reset"}, {"orderly close", "restart"}};
    auto sim = startSim({});
    ASSERT_TRUE(sim);
    start();
    show();
    for (const Case& c : cases) {
        main().bConnClick();
        setTcpFields(sim->tcpPort());
        QTest::mouseClick(con().bGWConn, Qt::LeftButton);
        ASSERT_EQ(state().link.LinkState, link::kTcp) << c.name;
        // The pages must be showing before the link is cut. Otherwise the later wait for the
        // connect face could succeed at once, on the face that was there before the connection.
        ASSERT_TRUE(QTest::qWaitFor([&] { return main().PageControl1->isVisible(); }, 20000));
        statusLog_.clear();

        // Queued before the simulator is told to cut the link, since the watch may find the loss
        // as soon as events are processed.
        prompts_.expectBox(
            QStringLiteral("Соединение TCP разорвано. \r\nПожалуйста, восстановите соединение"),
            platform::Answer::Ok, platform::Icon::Error);
        ASSERT_TRUE(sim->control(QString::fromLatin1(c.command)).startsWith(QStringLiteral("OK")));
        // No request is made by the test itself. qWaitFor lets the timers run, and the periodic
        // read meets the dead socket and ends the link; five seconds leave room for several of
        // those reads.
        EXPECT_TRUE(QTest::qWaitFor([&] { return state().link.LinkState == link::kNotConnected; },
                                    5000))
            << c.name;
        EXPECT_TRUE(prompts_.pending().isEmpty()) << c.name;
        EXPECT_FALSE(state().link.tcp().connected()) << c.name;
        EXPECT_EQ(main().pTCPConStatus->background(), tc::clWindowFrame) << c.name;
        EXPECT_EQ(con().bGWConn->text(), QStringLiteral("Подключиться")) << c.name;
        EXPECT_EQ(con().pTCPConStatus->text(), QStringLiteral("Отключен")) << c.name;
        EXPECT_EQ(con().pTCPConStatus->background(), tc::clSilver) << c.name;
        EXPECT_TRUE(statusLog_.contains(QStringLiteral("Ошибка чтения TCP: шлюз не отвечает")))
            << c.name;
        EXPECT_TRUE(QTest::qWaitFor([&] { return main().Image1->isVisible(); }, 20000)) << c.name;
        EXPECT_FALSE(main().PageControl1->isVisible()) << c.name;
        EXPECT_FALSE(main().bReset->isVisible()) << c.name;

        // Nothing is sent on the ended link, and nothing more is said about it.
        statusLog_.clear();
        // With no link a read gives 0 at once and writes no status line. So 0 from ReadRegister
        // does not by itself say that a register was read.
        EXPECT_EQ(state().link.ReadRegister(link::reg::BusFault), 0);
        EXPECT_TRUE(statusLog_.isEmpty()) << statusLog_.join('|').toStdString();

        // The button reads "Подключиться" and does just that.
        EXPECT_TRUE(QTest::qWaitFor([&] { return gatewayListens(sim->tcpPort()); }, 20000));
        QTest::mouseClick(con().bGWConn, Qt::LeftButton);
        EXPECT_EQ(state().link.LinkState, link::kTcp) << c.name;
        EXPECT_EQ(main().pTCPConStatus->background(), tc::LinkGreen) << c.name;
        // The second click disconnects, so that the next case starts from the same state as the
        // first.
        QTest::mouseClick(con().bGWConn, Qt::LeftButton);
        ASSERT_EQ(state().link.LinkState, link::kNotConnected);
        con().close();
    }
}

// A serial port says nothing about what is plugged into it, so the program has to tell a device of
// the right type from one of the wrong type and from none answering. Each case starts its own
// simulator and its own program, sets up one such pairing and expects either a link or one
// particular box.
TEST_F(ConnectionTest, SerialConnectAcceptsOnlyTheRightDeviceAnswering)
{
    REQUIRE_SIM();
    const QString wrongType =
        QStringLiteral("Неправильный тип устройства! \n\rПожалуйста, проверьте подключение");
    // A gateway at slave address 1 answers where the programmer is looked for.
    const QString gatewayAt1 = home_.filePath(QStringLiteral("gateway-at-1.json"));
    {
        QFile f(gatewayAt1);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)
                    && f.write(R"({"gateway": {"model": "ZI1", "rtuSlaveId": 1}})") > 0);
    }
    struct Case {
        const char* what;
        const char* model;
        bool simUsb;       // the simulator serves the programmer's line, else a gateway's RTU
        QString scenario;
        bool usb;          // the user connects by USB, else by RTU
        int address;       // eRTUAddr
        bool silent;       // the device answered once before, then its replies are lost
        QString box;       // empty: accepted
        const char* caption;
    };
    // simUsb says what is on the line and usb says which button the user presses, and the
    // wrong-type cases are those where the two disagree. The programmer is reached by RTU with
    // address 1, the one it answers at. For the opposite mix-up the gateway is moved to slave
    // address 1 by its scenario; at another address it would be silent instead of wrong.
    const Case cases[] = {
        {"RTU to a gateway", "ZI1", false, {}, false, 21, false, {}, nullptr},
        {"RTU to the programmer, which answers at 1", "DALI-OKTA", true, {}, false, 1, false,
         wrongType, "Ошибка соединения RTU"},
        {"RTU to a silent gateway", "ZI1", false, {}, false, 21, true,
         QStringLiteral("Шлюз не отвечает! \n\rПожалуйста, проверьте SlaveID и номер COM-порта"),
         "Ошибка соединения RTU"},
        {"USB to a silent programmer", "DALI-OKTA", true, {}, true, 21, true,
         QStringLiteral("Программатор не отвечает! \n\rПожалуйста, проверьте номер COM-порта"),
         "Ошибка соединения USB"},
        {"USB to a gateway", "ZI1", false, gatewayAt1, true, 21, false, wrongType,
         "Ошибка соединения USB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dalicfg::testing::SimOptions o;
        o.model = QString::fromLatin1(c.model);
        o.rtu = !c.simUsb;
        o.usb = c.simUsb;
        o.scenario = c.scenario;
        auto sim = startSim(o);
        ASSERT_TRUE(sim);
        start();
        show();
        QComboBox* ports = c.usb ? con().cbCOMNumUSB : con().cbCOMNum;
        ui::PanelButton* button = c.usb ? con().bUSBConn : con().bRTUConn;
        const int connected = c.usb ? link::kUsb : link::kRtu;
        // Offsets of the last-used flags in the settings file: 80 for USB and 44 for RTU.
        const int lastUsedOffset = c.usb ? 80 : 44;
        c.usb ? main().pUSBConStatusClick() : main().pRTUConStatusClick();
        state().settings.rtuReplyTimeout = 300;  // a silent device costs three of these
        con().eRTUAddr->setText(QString::number(c.address));
        selectPort(ports, sim->serialPath());
        if (c.silent) {
            // The type of the last answer is what tells a silent device from a wrong one.
            QTest::mouseClick(button, Qt::LeftButton);
            ASSERT_EQ(state().link.LinkState, connected);
            QTest::mouseClick(button, Qt::LeftButton);
            ASSERT_EQ(state().link.LinkState, link::kNotConnected);
            // The faults start only after the good connect and disconnect, so the device type is
            // already known when the replies stop. The next attempt must then report silence and
            // not a wrong type.
            ASSERT_TRUE(sim->control(QStringLiteral("linkfault drop 10")).startsWith("OK"));
            selectPort(ports, sim->serialPath());
        }
        if (!c.box.isEmpty())
            prompts_.expectBox(c.box, platform::Answer::Ok, platform::Icon::Error);
        QTest::mouseClick(button, Qt::LeftButton);
        // The device's own type: from this answer, or remembered from the earlier one.
        EXPECT_EQ(state().link.DeviceTypeCode, QByteArray(c.model) == "ZI1" ? link::devtype::ZI1
                                                                            : link::devtype::DaliOkta);
        // Only the first case has no box, which is why this branch can name the RTU panels and the
        // gateway's status text directly.
        if (c.box.isEmpty()) {
            EXPECT_EQ(state().link.LinkState, connected);
            EXPECT_EQ(con().pRTUConStatus->text(), QStringLiteral("Подключен"));
            EXPECT_EQ(main().pRTUConStatus->background(), tc::LinkGreen);
            EXPECT_EQ(main().pStatusBar->text(), QStringLiteral("Соединение со шлюзом установлено"));
            EXPECT_EQ(storedInt(lastUsedOffset), 1);
            ASSERT_TRUE(QTest::qWaitFor([&] { return main().PageControl1->isVisible(); }, 20000));
            EXPECT_TRUE(main().bReset->isVisible());
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_EQ(state().link.LinkState, link::kNotConnected);
        } else {
            EXPECT_TRUE(prompts_.pending().isEmpty());
            const auto calls = prompts_.calls();
            // last() must not be called on an empty list, so a box that did not come is compared
            // as an empty caption and fails the check without stopping the whole test program.
            EXPECT_EQ(calls.isEmpty() ? QString() : calls.last().caption, QString::fromUtf8(c.caption));
            EXPECT_EQ(state().link.LinkState, link::kNotConnected);
            EXPECT_EQ(storedInt(lastUsedOffset), 0);
        }
        // Holds on both paths: a refused device must give its port back just as a disconnect does,
        // or the next attempt would find it in use.
        EXPECT_FALSE(state().link.serial().isOpen());
        EXPECT_TRUE(prompts_.unexpected().isEmpty()) << prompts_.unexpected().join('\n').toStdString();
        prompts_.clear();
        sim->control(QStringLiteral("linkfault clear"));
        con().close();
        // app_ is dropped before state_ here and in the other loops, and the next start() sets
        // both up afresh. The status lines are cleared as well, so nothing from this case can
        // satisfy a check in the next.
        app_.reset();
        state_.reset();
        statusLog_.clear();
    }
}

TEST_F(ConnectionTest, ASerialDeviceThatGoesAwayEndsTheLinkAndReconnectWorks)
{
    // The far side of the pty is killed mid-session, as a USB adapter is pulled out: the link
    // ends with its message, grey indicators and the connect face; once the device is back,
    // connecting works again.
    REQUIRE_SIM();
    struct Case {
        const char* what;
        bool usb;
        const char* box;
        const char* caption;
    };
    const Case cases[] = {
        {"RTU", false, "Соединение RTU разорвано: порт ", "Ошибка соединения RTU"},
        {"USB", true, "Соединение USB разорвано: порт ", "Ошибка соединения USB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dalicfg::testing::SimOptions o;
        o.rtu = !c.usb;
        o.usb = c.usb;
        if (c.usb)
            o.model = QStringLiteral("DALI-OKTA");
        auto sim = startSim(o);
        ASSERT_TRUE(sim);
        start();
        show();
        QComboBox* ports = c.usb ? con().cbCOMNumUSB : con().cbCOMNum;
        ui::PanelButton* button = c.usb ? con().bUSBConn : con().bRTUConn;
        ui::ColorPanel* windowPanel = c.usb ? con().pUSBConStatus : con().pRTUConStatus;
        ui::ColorPanel* mainPanel = c.usb ? main().pUSBConStatus : main().pRTUConStatus;
        const int connected = c.usb ? link::kUsb : link::kRtu;
        // Everything is captured by reference on purpose: after the simulator is replaced further
        // down, the same lambda reads the path of the new pty from the new process. It opens the
        // window from the main window's panel, as a user would, and closes it again so that the
        // loss is met with only the main window open.
        const auto connect = [&] {
            c.usb ? main().pUSBConStatusClick() : main().pRTUConStatusClick();
            con().eRTUAddr->setText(QStringLiteral("21"));
            selectPort(ports, sim->serialPath());
            QTest::mouseClick(button, Qt::LeftButton);
            con().close();
        };
        connect();
        ASSERT_EQ(state().link.LinkState, connected);
        ASSERT_TRUE(QTest::qWaitFor([&] { return main().PageControl1->isVisible(); }, 20000));
        EXPECT_EQ(mainPanel->background(), tc::LinkGreen);

        // The expected text stops before the port name, which differs from run to run. The name
        // itself is checked afterwards in the recorded box.
        prompts_.expectBox(QString::fromUtf8(c.box), platform::Answer::Ok, platform::Icon::Error);
        sim->stop();  // the simulator and socat: the pty's far side is gone
        // The one-second bus-fault watch is the next exchange; it finds the device gone.
        // (qWaitFor: a QTRY that times out inside a GoogleTest test would end it unreported.)
        ASSERT_TRUE(QTest::qWaitFor([&] { return state().link.LinkState == link::kNotConnected; }, 20000));
        // Waited for apart from the link state, which can already read as disconnected while the
        // box is still to be answered.
        ASSERT_TRUE(QTest::qWaitFor([&] { return prompts_.pending().isEmpty(); }, 20000));
        // value(0) gives an empty entry when no box was recorded, so the comparison fails and the
        // test goes on.
        EXPECT_EQ(prompts_.calls().value(0).caption, QString::fromUtf8(c.caption));
        EXPECT_TRUE(prompts_.calls().value(0).text.contains(sim->serialPath()));
        EXPECT_FALSE(state().link.serial().isOpen());
        EXPECT_EQ(mainPanel->background(), tc::clWindowFrame);
        EXPECT_EQ(windowPanel->text(), QStringLiteral("Отключен"));
        EXPECT_EQ(button->text(), QStringLiteral("Подключиться"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return main().Image1->isVisible() && main().bConn->isVisible(); }, 20000));
        EXPECT_FALSE(main().PageControl1->isVisible());
        if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
            main().grab().save(dir + QStringLiteral("/serial-link-lost-") + QLatin1String(c.what) + ".png");

        // The device is back (a new pty pair): connecting works again.
        prompts_.clear();
        // The old process object is destroyed by the assignment. The new pty may have another
        // path, so connect() selects the port again and does not rely on the earlier selection.
        sim = startSim(o);
        ASSERT_TRUE(sim);
        connect();
        EXPECT_EQ(state().link.LinkState, connected);
        EXPECT_EQ(mainPanel->background(), tc::LinkGreen);
        EXPECT_TRUE(QTest::qWaitFor([&] { return main().PageControl1->isVisible(); }, 20000));
        EXPECT_TRUE(prompts_.unexpected().isEmpty()) << prompts_.unexpected().join('\n').toStdString();
        // connect() closed the window, so it is opened again to reach its button for the
        // disconnect.
        c.usb ? main().pUSBConStatusClick() : main().pRTUConStatusClick();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(state().link.LinkState, link::kNotConnected);
        con().close();
        app_.reset();
        state_.reset();
        statusLog_.clear();
    }
}

// The programmer is not a gateway, and the main window shows it: other wording in the menu and the
// status line, no reset button, and the first tab, which holds the gateway's settings, hidden. A
// successful USB link is told from an RTU link by these as well as by its state.
TEST_F(ConnectionTest, UsbConnectsToTheProgrammer)
{
    REQUIRE_SIM();
    dalicfg::testing::SimOptions o;
    o.model = QStringLiteral("DALI-OKTA");
    o.usb = true;
    auto sim = startSim(o);
    ASSERT_TRUE(sim);
    start();
    show();
    main().pUSBConStatusClick();
    selectPort(con().cbCOMNumUSB, sim->serialPath());
    QTest::mouseClick(con().bUSBConn, Qt::LeftButton);
    EXPECT_EQ(state().link.LinkState, link::kUsb);
    EXPECT_EQ(state().link.DeviceTypeCode, link::devtype::DaliOkta);
    EXPECT_EQ(main().pUSBConStatus->background(), tc::LinkGreen);
    EXPECT_EQ(main().pStatusBar->text(), QStringLiteral("Соединение с программатором установлено"));
    EXPECT_EQ(storedInt(80), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main().PageControl1->isVisible(); }, 20000));
    EXPECT_EQ(main().mDevAbout->text(), QStringLiteral("О программаторе"));
    EXPECT_FALSE(main().bReset->isVisible());
    EXPECT_FALSE(main().PageControl1->isTabVisible(0));
    QTest::mouseClick(con().bUSBConn, Qt::LeftButton);
    EXPECT_EQ(state().link.LinkState, link::kNotConnected);
    EXPECT_FALSE(state().link.serial().isOpen());
    con().close();
}

// Only one link may be up at a time. With rtu set, the simulator serves TCP and a serial line
// together, so the second connect would succeed even if the first link had been left open.
TEST_F(ConnectionTest, RtuWhileTcpIsUpEndsTcpFirst)
{
    REQUIRE_SIM();
    dalicfg::testing::SimOptions o;
    o.rtu = true;
    auto sim = startSim(o);
    ASSERT_TRUE(sim);
    start();
    show();
    main().bConnClick();
    setTcpFields(sim->tcpPort());
    QTest::mouseClick(con().bGWConn, Qt::LeftButton);
    ASSERT_EQ(state().link.LinkState, link::kTcp);
    // Emptied here so that the first entry afterwards is the first thing the RTU connect reports,
    // which must be the end of the TCP link. This is how the order of the two steps is checked.
    statusLog_.clear();

    main().pRTUConStatusClick();
    selectPort(con().cbCOMNum, sim->serialPath());
    con().eRTUAddr->setText(QStringLiteral("21"));
    QTest::mouseClick(con().bRTUConn, Qt::LeftButton);
    ASSERT_EQ(state().link.LinkState, link::kRtu);
    EXPECT_EQ(statusLog_.value(0), QStringLiteral("Шлюз отключен"));
    EXPECT_EQ(main().pStatusBar->text(), QStringLiteral("Соединение со шлюзом установлено"));
    EXPECT_FALSE(state().link.tcp().connected());
    // The TCP side must look disconnected in both windows although the user did not press its
    // button.
    EXPECT_EQ(con().bGWConn->text(), QStringLiteral("Подключиться"));
    EXPECT_EQ(con().pTCPConStatus->text(), QStringLiteral("Отключен"));
    EXPECT_EQ(main().pTCPConStatus->background(), tc::clWindowFrame);
    EXPECT_EQ(main().pRTUConStatus->background(), tc::LinkGreen);
    QTest::mouseClick(con().bRTUConn, Qt::LeftButton);
    con().close();
}

TEST_F(ConnectionTest, AutomaticConnectionFollowsSwitchAndLastUsedFlag)
{
    REQUIRE_SIM();
    auto sim = startSim({});
    ASSERT_TRUE(sim);
    struct Case {
        int autoConnect;
        int lastUsed;
        bool connects;
    };
    // Both settings are needed: the switch alone (1, 0) and the flag alone (0, 1) must leave the
    // program without a link. The gateway is running and reachable in all three cases, so a wrong
    // attempt would succeed and be seen.
    const Case cases[] = {{1, 1, true}, {1, 0, false}, {0, 1, false}};
    for (const Case& c : cases) {
        ui::SettingsRecord s;
        s.applyDefaults();
        // The address is stored one octet to a field with ip3 first, so these four make 127.0.0.1.
        s.ip3 = 127;
        s.ip2 = 0;
        s.ip1 = 0;
        s.ip0 = 1;
        s.tcpPort = sim->tcpPort();
        s.tcpAutoConnect = c.autoConnect;
        s.tcpLastUsed = c.lastUsed;
        // The settings must be on disk before start(), which is where the program picks them up.
        // The folder is made first because the program that would use it has not run yet.
        QDir().mkpath(dataHome_ + QStringLiteral("/Kestrane"));
        ASSERT_EQ(ui::SaveSettings(s), 1);
        start();
        // The one-shot timer may already have fired when show() returns, so its shots are counted.
        QSignalSpy shots(main().Timer4_gwConnStat, &QTimer::timeout);
        show();
        EXPECT_TRUE(main().Image1->isVisible());  // the window opens on the connect face
        if (c.autoConnect == 1)
            EXPECT_TRUE(QTest::qWaitFor([&] { return shots.count() == 1; }, 20000));
        // The connection watch has run since: a shot due before it has come, and at most once.
        ASSERT_TRUE(ticks(main().tConCheck, 2));
        // The timer fires whenever the switch is on, even if the last-used flag then keeps it from
        // connecting. So (1, 0) gives one shot and no link, and (0, 1) gives no shot.
        EXPECT_EQ(shots.count(), c.autoConnect == 1 ? 1 : 0);
        EXPECT_EQ(state().link.LinkState, c.connects ? link::kTcp : link::kNotConnected)
            << "switch " << c.autoConnect << " flag " << c.lastUsed;
        if (c.connects)
            ASSERT_TRUE(QTest::qWaitFor([&] { return main().PageControl1->isVisible(); }, 20000));
        app_.reset();
        state_.reset();
    }
}

// Editor mode as the first link after start opens on the network tab, not on the hidden
// gateway page; and while a bus fault is flagged the panel buttons there look disabled.
TEST_F(ConnectionTest, EditorModeAsFirstLinkShowsTheNetworkTab)
{
    // No simulator is needed, as editor mode is entered by the button alone and has no device
    // behind it.
    start();
    show();
    main().pEditorConStatusClick();
    QTest::mouseClick(con().bEditorCon, Qt::LeftButton);
    ASSERT_EQ(state().link.LinkState, link::kEditor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main().PageControl1->isVisible(); }, 20000));
    QTabWidget* tabs = main().PageControl1;
    EXPECT_EQ(tabs->currentWidget(), main().networkPage());
    EXPECT_TRUE(tabs->isTabVisible(tabs->currentIndex()));
    con().close();

    ui::PanelButton* search = main().networkPage()->bDevSearch;
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->isEnabled(); }, 20000));
    // The colour of the enabled button is taken as the reference before the fault, to show that it
    // both changes and comes back.
    const QColor active = search->shownBackground();
    // The flag is set directly, as a bus-fault reading would leave it. The button follows when the
    // page next updates itself, so each change is waited for.
    state().dali.MainDaliFlags.busFault = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !search->isEnabled(); }, 20000));
    EXPECT_EQ(search->shownBackground(), platform::fromTColor(ui::PanelButton::kDisabledFill));
    EXPECT_NE(search->shownBackground(), active);
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
        main().grab().save(dir + QStringLiteral("/kestrane-disabled-buttons.png"));
    state().dali.MainDaliFlags.busFault = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->isEnabled(); }, 20000));
    EXPECT_EQ(search->shownBackground(), active);
}

// The automatic connection opens only the serial port connected to last time, found by its
// name; the stored list position may hold another device after ports came or went, and that
// device gets nothing.
TEST_F(ConnectionTest, AutomaticSerialConnectionOpensOnlyTheRememberedPort)
{
    REQUIRE_SIM();
    dalicfg::testing::SimOptions o;
    o.rtu = true;
    auto sim = startSim(o);
    ASSERT_TRUE(sim);
    struct Case {
        const char* what;
        const char* remembered;  // nullptr: no name file (a settings folder from before)
        bool connects;           // to "1-gateway"
    };
    // The stored list position is 0 in all cases and points at the other device. Only the first
    // case has a name that leads to the gateway, in second place; without a usable name the
    // program must not fall back on the position.
    const Case cases[] = {
        {"the remembered port, listed second", "1-gateway", true},
        {"the remembered port is gone", "2-unplugged", false},
        {"no name remembered, only the list position", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir ports;
        int master = -1, slave = -1;
        char dev[256] = {};
        // A second pty plays the device that must be left alone. The test holds its master side,
        // where any byte the program sent to that port would arrive.
        ASSERT_EQ(openpty(&master, &slave, dev, nullptr, nullptr), 0);
        // The digits in front of the link names fix their order in the list: "0-other" comes
        // first, so the old position 0 now means the wrong device.
        const QString other = ports.filePath(QStringLiteral("0-other"));
        ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(dev), other));
        ASSERT_TRUE(QFile::link(sim->serialPath(), ports.filePath(QStringLiteral("1-gateway"))));
        // Here the variable names a folder, and the links in it become the listed ports.
        qputenv("KES_SERIAL_LINKS", QFile::encodeName(ports.path()));

        ui::SettingsRecord s;
        s.applyDefaults();
        s.rtuAutoConnect = 1;
        s.rtuLastUsed = 1;
        s.rtuComPort = 0;  // "0-other" now
        s.rtuAddr = 21;
        QDir().mkpath(dataHome_ + QStringLiteral("/Kestrane"));
        ASSERT_EQ(ui::SaveSettings(s), 1);
        // The name file stays in the data folder from one case to the next, so it is removed
        // first; the last case depends on its absence. It has one line for each kind of link, with
        // nothing after the equals sign when no port is remembered.
        QFile names(dataHome_ + QStringLiteral("/Kestrane/config.ports"));
        names.remove();
        if (c.remembered) {
            ASSERT_TRUE(names.open(QIODevice::WriteOnly));
            names.write("RTU=" + QFile::encodeName(ports.filePath(QString::fromLatin1(c.remembered)))
                        + "\nUSB=\n");
            names.close();
        }
        start();
        QSignalSpy shots(main().Timer4_gwConnStat, &QTimer::timeout);
        show();
        // Switch and flag are both 1, so the timer fires in each case and the attempt has been
        // decided before anything is checked. Without this wait the negative cases could pass
        // simply by being early.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shots.count() == 1; }, 20000));
        if (c.connects) {
            EXPECT_EQ(state().link.LinkState, link::kRtu);
            ASSERT_TRUE(QTest::qWaitFor([&] { return main().PageControl1->isVisible(); }, 20000));
        } else {
            EXPECT_EQ(state().link.LinkState, link::kNotConnected);
            EXPECT_FALSE(state().link.serial().isOpen());
        }
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        // The master was made non-blocking just above, so a read with nothing waiting returns -1
        // at once where it would otherwise hang. The slave side is still open at this point; were
        // it closed, an error could also mean a missing far end and would not stand for silence.
        char b[64];
        EXPECT_LT(::read(master, b, sizeof b), 0) << "nothing was sent to the other device";
        EXPECT_TRUE(prompts_.unexpected().isEmpty()) << prompts_.unexpected().join('\n').toStdString();
        // The link is ended through the window before the program goes, while the simulator is
        // still there.
        if (state().link.LinkState == link::kRtu)
            con().RtuDisconnect();
        app_.reset();
        state_.reset();
        ::close(slave);
        ::close(master);
    }
}

// While a serial link runs, its port (held by this program, so busy to the enumeration) shows in
// the list; the port is remembered by name beside "config.dat", which keeps its 112 bytes and
// the list position.
TEST_F(ConnectionTest, RunningSerialLinkShowsItsPortAndRemembersItsName)
{
    REQUIRE_SIM();
    struct Case {
        const char* what;
        bool usb;
    };
    for (const Case& c : {Case{"RTU", false}, Case{"USB", true}}) {
        SCOPED_TRACE(c.what);
        dalicfg::testing::SimOptions o;
        o.model = QString::fromLatin1(c.usb ? "DALI-OKTA" : "ZI1");
        o.rtu = !c.usb;
        o.usb = c.usb;
        auto sim = startSim(o);
        ASSERT_TRUE(sim);
        start();
        show();
        c.usb ? main().pUSBConStatusClick() : main().pRTUConStatusClick();
        QComboBox* list = c.usb ? con().cbCOMNumUSB : con().cbCOMNum;
        // Set for both kinds. 21 is the address at which the simulated gateway answers on RTU.
        con().eRTUAddr->setText(QStringLiteral("21"));
        selectPort(list, sim->serialPath());
        QTest::mouseClick(c.usb ? con().bUSBConn : con().bRTUConn, Qt::LeftButton);
        ASSERT_EQ(state().link.LinkState, c.usb ? link::kUsb : link::kRtu);

        con().RefreshPortLists();  // as a click on the list of kinds does
        // The list was just rebuilt while the port was open in this very program. If the busy port
        // had been dropped from it, the list would show another port or none.
        EXPECT_EQ(list->currentText(), sim->serialPath());
        if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty() && !c.usb) {
            con().show();
            con().SelectGroup(1);
            con().grab().save(dir + QStringLiteral("/kestrane-rtu-port-in-use.png"));
        }
        QFile names(dataHome_ + QStringLiteral("/Kestrane/config.ports"));
        ASSERT_TRUE(names.open(QIODevice::ReadOnly));
        const QByteArray path = QFile::encodeName(sim->serialPath());
        // The whole file is compared, so the line of the other kind must be present and empty.
        // That holds only if no port of that kind was remembered earlier in the same folder.
        EXPECT_EQ(names.readAll(), c.usb ? "RTU=\nUSB=" + path + "\n" : "RTU=" + path + "\nUSB=\n");
        EXPECT_EQ(QFileInfo(configPath()).size(), 112);
        // Offsets of the stored list positions: 88 for USB and 52 for RTU. The name is kept in its
        // own file and these fields stay in use, which is why the size of "config.dat" is checked
        // too.
        EXPECT_EQ(storedInt(c.usb ? 88 : 52), list->findText(sim->serialPath())) << "the list position still";

        QTest::mouseClick(c.usb ? con().bUSBConn : con().bRTUConn, Qt::LeftButton);
        EXPECT_EQ(state().link.LinkState, link::kNotConnected);
        con().close();
        app_.reset();
        state_.reset();
        // Without this the USB case would find the RTU path of the first case in the file, where
        // it expects an empty RTU line.
        QFile::remove(dataHome_ + QStringLiteral("/Kestrane/config.ports"));
    }
}

}  // namespace

// A user outside the adapter's group finds it in the port lists, and connecting through it names
// the group and the command that adds the user to it, for the gateway's RTU link and the
// programmer alike.
TEST_F(ConnectionTest, PortWithoutRightsNamesTheGroupAndTheCommand)
{
    namespace kt = dalicfg::testing;
    // The test has to change to another user, which takes root. Where mustDropPrivileges() demands
    // it the lack is a failure, elsewhere a skip.
    if (!kt::canDropPrivileges()) {
        if (kt::mustDropPrivileges())
            FAIL() << "needs root to act as an unprivileged user";
        GTEST_SKIP() << "needs root to act as an unprivileged user";
    }
    // The data folder and the adapter's link must be reachable as nobody.
    for (const QString& dir : {home_.path(), dataHome_, cwd_})
        ASSERT_TRUE(QFile::setPermissions(dir, QFileDevice::Permissions(0x7777)));
    // Prepared before the change of user, because giving the device to the "dialout" group needs
    // the rights the test still has here.
    kt::RestrictedPty pty;
    ASSERT_TRUE(pty.start(home_.path(), kt::groupId("dialout")));

    // From here on the test acts as the user nobody, so start() has to come after it for the
    // program to meet the port without rights. Locals are destroyed in reverse order, so this one
    // goes before pty, and the device is taken down after it.
    kt::AsNobody nobody;
    ASSERT_TRUE(nobody.ok());
    start();
    show();
    struct Case { bool usb; const char* caption; };
    const Case cases[] = {{false, "Ошибка соединения RTU"}, {true, "Ошибка соединения USB"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        if (c.usb)
            main().pUSBConStatusClick();
        else
            main().pRTUConStatusClick();
        // Also checks the first half of the promise: selectPort fails the test if a port the user
        // may not open is left out of the list.
        selectPort(c.usb ? con().cbCOMNumUSB : con().cbCOMNum, pty.path());
        // The expected text covers the first sentence and the port name. The command is looked for
        // separately below, with the line breaks around it, so that it stands on a line of its own
        // and can be copied whole; it names the group of the device and the user running the
        // program.
        prompts_.expectBox(QStringLiteral("Нет прав доступа к порту %1.\n\r").arg(pty.path()),
                           platform::Answer::Ok, platform::Icon::Error);
        QTest::mouseClick(c.usb ? con().bUSBConn : con().bRTUConn, Qt::LeftButton);
        EXPECT_TRUE(prompts_.pending().isEmpty());
        const auto box = prompts_.calls().last();
        EXPECT_EQ(box.caption, QString::fromUtf8(c.caption));
        EXPECT_TRUE(box.text.contains(QStringLiteral("\n\rsudo usermod -aG dialout nobody\n\r")))
            << box.text.toStdString();
        EXPECT_EQ(state().link.LinkState, link::kNotConnected);
        con().close();
    }
    // Dropped here and not left to the fixture, so that the program also ends as the user it ran
    // as, before nobody goes out of scope.
    app_.reset();
    state_.reset();
}
