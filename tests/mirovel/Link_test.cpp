// Mirovel against a data source: gateway-sim's monitor stream over TCP and over the
// programmer's serial line, and raw bytes on a serial line the test writes itself.
#include "MirovelFixture.h"

#include "mirovel/MonGrid.h"
#include "mirovel/Panels.h"
#include "tests/fixtures/Unprivileged.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace dalicfg::mirovel;
using dalicfg::testing::SimOptions;
using dalicfg::testing::SimProcess;
using dalicfg::testing::fill;
using dalicfg::testing::waitUntil;

namespace {
// Registered while the program's static objects are built, so the application object is in place
// before a test creates a widget. GoogleTest owns the environment and deletes it; the pointer here
// must not be deleted.
const auto* const qtApp = ::testing::AddGlobalTestEnvironment(new dalicfg::testing::QtApp);
// The status panels are filled green while a link is up and silver once it is down. The reconnect
// test expects a third colour, written out there.
const QColor kGreen(0xA2, 0xCE, 0x09);
const QColor kSilver(0xC0, 0xC0, 0xC0);
}  // namespace

// Fixture for a Mirovel window talking to a data source. A typical test starts the simulator, then
// the window with start(), fills in the address or picks the port, clicks the connect button and
// reads the result from the grid rows and MonLinkState. That state is 0 without a link, 1 over TCP
// and 3 over the serial line.
class MirovelLink : public dalicfg::testing::MirovelTest {
protected:
    static SimOptions smallScenario() {
        SimOptions o;
        o.scenario = QStringLiteral("small.json");
        return o;
    }
    // The variable belongs to the whole process, so a value left behind would reach the next test.
    // It is dropped after the base class has finished its own teardown.
    void TearDown() override {
        MirovelTest::TearDown();
        qunsetenv("KES_SERIAL_LINKS");
    }

    // Calling it again replaces the simulator: the assignment destroys the old one before the new
    // one is started. The ASSERT returns from this helper alone, so a caller carries on after a
    // failed start, with the failure recorded.
    void startSim(SimOptions o = smallScenario()) {
        sim = std::make_unique<SimProcess>(std::move(o));
        QString error;
        ASSERT_TRUE(sim->start(&error)) << error.toStdString();
    }
    // The fields are numbered from the high octet down: eIP3 takes 127 and eIP0 takes 1, in the
    // same order as IP3 to IP0 in the stored settings.
    void setAddress(quint16 port) {
        const char* names[] = {"eIP3", "eIP2", "eIP1", "eIP0"};
        const char* octets[] = {"127", "0", "0", "1"};
        for (int i = 0; i < 4; ++i) find<QLineEdit>(names[i])->setText(QString::fromLatin1(octets[i]));
        find<QLineEdit>("ePort")->setText(QString::number(port));
    }
    // The click is delivered directly and returns after its handler has run, which is why tests
    // can read MonLinkState on the next line. Buttons go through ColorPanel here as well;
    // PanelButton is needed where their caption is read.
    void click(const char* name) { QTest::mouseClick(find<ColorPanel>(name), Qt::LeftButton); }

    // Rows whose text contains part.
    int rowsWith(const QString& part) const {
        // Row 0 is present even in an empty grid, where rowCount() is 1, so counting starts at row
        // 1. contains() adds 1 or 0 per row.
        int n = 0;
        for (int r = 1; r < form->rowCount(); ++r) n += cell(r, 0).contains(part);
        return n;
    }
    // Counts over the whole grid, old rows included. To wait for a repeated frame, pass the
    // earlier count plus one, or the old row satisfies the wait at once.
    bool waitForRow(const QString& part, int count = 1) {
        return waitUntil([&] { return rowsWith(part) >= count; });
    }
    // A forward frame on the simulated bus; its monitor line follows.
    void sendFrame(const char* hex) {
        // The OK confirms that the simulator accepted the command, not that Mirovel has the line
        // yet. Follow it with waitForRow() before looking at the grid.
        const QString reply = sim->control(QStringLiteral("send %1").arg(QLatin1String(hex)));
        ASSERT_TRUE(reply.startsWith(QStringLiteral("OK"))) << reply.toStdString();
    }
    // Needs KES_SERIAL_LINKS to be set before start(), as the tests here do, so that the port is
    // in the list. Index 1 of the connection type brings up the USB controls, and the last check
    // makes sure that the button to be clicked is really showing.
    void useUsb(const QString& port) {
        auto* kind = find<QComboBox>("cbConnType");
        kind->setCurrentIndex(1);
        auto* list = find<QComboBox>("cbCOMNumUSB");
        // findText() compares the whole text by default and gives -1 for a port that is not
        // listed. Stopping there keeps the test from clicking on with no port selected.
        const int i = list->findText(port);
        ASSERT_GE(i, 0) << port.toStdString();
        list->setCurrentIndex(i);
        ASSERT_TRUE(find<PanelButton>("bUSBCon")->isVisible());
    }

    // Null until startSim(). Tests that supply their own bytes or need no gateway leave it that
    // way.
    std::unique_ptr<SimProcess> sim;
};

TEST_F(MirovelLink, TcpConnectReceiveAndDisconnect) {
    startSim();
    start();
    setAddress(sim->monitorPort());
    click("bTCPCon");

    // The dial happens inside the click, so the state is final here and needs no waiting.
    ASSERT_EQ(form->link().MonLinkState, 1);
    EXPECT_EQ(find<PanelButton>("bTCPCon")->text(), QStringLiteral("Отключиться"));
    EXPECT_EQ(find<ColorPanel>("pTCPConStatus")->text(), QStringLiteral("Подключен"));
    EXPECT_EQ(fill(find<ColorPanel>("pTCPConStatus")), kGreen);
    EXPECT_EQ(find<ColorPanel>("pConStatus")->text(), QStringLiteral("Подключен по TCP (127.0.0.1)"));
    EXPECT_EQ(fill(find<ColorPanel>("pConStatus")), kGreen);
    EXPECT_EQ(cell(1, 0), QStringLiteral("Монитор работает"));
    const MonSettingsRecord stored = readSettings();
    EXPECT_EQ(stored.TCPLastOk, 1);
    EXPECT_EQ(stored.Port, sim->monitorPort());
    EXPECT_EQ((std::array{stored.IP3, stored.IP2, stored.IP1, stored.IP0}), (std::array{127, 0, 0, 1}));
    // The connection window closes by itself a little after a successful connect, hence the wait.
    // Later steps that need its buttons first click pConStatus to bring it back.
    EXPECT_TRUE(waitUntil([&] { return !find<QWidget>("Form2")->isVisible(); })) << "tClose";

    sendFrame("FF00");
    sendFrame("FE80");
    ASSERT_TRUE(waitForRow(QStringLiteral("FF00")));
    ASSERT_TRUE(waitForRow(QStringLiteral("FE80")));
    // Row 0 and the status row are not received lines. With one row for each of the two frames,
    // rowCount() is 4 and the line count is 2.
    EXPECT_EQ(form->RxLineCount(), form->rowCount() - 2) << "every row but the status row came in";
    // Set KES_SCREENSHOT_DIR to keep a picture of the window with received lines.
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
        form->grab().save(dir + QStringLiteral("/mirovel-received.png"));

    click("pConStatus");  // reopens the connection window
    ASSERT_TRUE(find<QWidget>("Form2")->isVisible());
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
        find<QWidget>("Form2")->grab().save(dir + QStringLiteral("/mirovel-connection.png"));
    // The same button connects and disconnects, depending on the state of the link. This second
    // click therefore ends the connection.
    click("bTCPCon");
    EXPECT_EQ(form->link().MonLinkState, 0);
    EXPECT_EQ(cell(form->rowCount() - 1, 0), QStringLiteral("Монитор отключен"));
    EXPECT_EQ(find<ColorPanel>("pConStatus")->text(), QStringLiteral("Отключен"));
    EXPECT_EQ(fill(find<ColorPanel>("pConStatus")), kSilver);
    EXPECT_EQ(find<PanelButton>("bTCPCon")->text(), QStringLiteral("Подключиться"));
    // A scan timer still running after the disconnect would go on polling a link that is gone.
    EXPECT_FALSE(form->scanTimer()->isActive());
    EXPECT_EQ(readSettings().TCPLastOk, 1) << "a manual disconnect keeps the last attempt's result";
}

// A quiet link leaves the receive scan asleep; a line wakes it, and it sleeps again once the
// line is taken.
TEST_F(MirovelLink, QuietTcpLinkScansOnlyWhenBytesArrive) {
    startSim();
    start();
    setAddress(sim->monitorPort());
    click("bTCPCon");
    ASSERT_EQ(form->link().MonLinkState, 1);
    QTimer* scan = form->scanTimer();
    // The scan does not have to stop the moment the link is up, so the test waits for it. Only
    // from this sleeping state does the next frame show that arriving bytes wake it.
    EXPECT_TRUE(waitUntil([&] { return !scan->isActive(); }, 20000)) << "the scan sleeps on a quiet link";
    for (const char* frame : {"FF00", "FE80"}) {
        sendFrame(frame);
        EXPECT_TRUE(waitForRow(QString::fromLatin1(frame)));
        // Waiting for sleep again before the next pass makes the second frame test a fresh wake-up
        // and not the tail of the first one.
        EXPECT_TRUE(waitUntil([&] { return !scan->isActive(); }, 20000));
    }
}

namespace {
// A monitor port of the test's own: accepts one connection and resets it (SO_LINGER 0).
class ResettingPeer {
public:
    // Binding to port 0 lets the kernel pick a free port, and getsockname() then reads back which
    // one. The && chain stops at the first failure and leaves ok_ false, so callers check ok()
    // before using port().
    ResettingPeer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ok_ = listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              ::listen(listener_, 1) == 0 && ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) == 0;
        port_ = ntohs(a.sin_port);
    }
    ~ResettingPeer() {
        if (peer_ >= 0) ::close(peer_);
        if (listener_ >= 0) ::close(listener_);
    }
    bool ok() const { return ok_; }
    quint16 port() const { return port_; }
    // Accepts on first use. The kernel completes the client's connect from the listen queue, so
    // Mirovel can be connected before this runs; called without a client, accept() would block. A
    // short write counts as failure.
    bool send(const QByteArray& bytes) {
        if (peer_ < 0) peer_ = ::accept(listener_, nullptr, nullptr);
        return peer_ >= 0 && ::write(peer_, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
    }
    // Linger switched on with a time of 0 makes close() send a reset instead of the normal end of
    // stream, which is the difference between this case and a gateway that closes. Clearing peer_
    // afterwards keeps the destructor from closing the same descriptor number twice.
    void reset() {
        if (peer_ < 0) peer_ = ::accept(listener_, nullptr, nullptr);
        const linger hard{1, 0};
        ::setsockopt(peer_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(peer_);
        peer_ = -1;
    }

private:
    // For both descriptors -1 means not open; the destructor and the lazy accept rely on it.
    int listener_ = -1;
    int peer_ = -1;
    quint16 port_ = 0;
    bool ok_ = false;
};

// Whether something takes connections on the port again.
bool listens(quint16 port) {
    // Tests the port by really connecting and hanging up at once, so the listening side sees a
    // short-lived connection. On loopback a port without a listener refuses immediately, which
    // makes this cheap enough to poll.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}
}  // namespace

// The gateway restarting (as a settings save in the configurator makes it), its program ending
// or the connection reset: the link ends where the user sees it, a row says why, what arrived
// before is kept, and "Подключиться" works again.
TEST_F(MirovelLink, GatewayGoingAwayEndsTheConnection) {
    // One way of losing the gateway. goAway gets the peer, though the two simulator cases ignore
    // it and act on sim; row is the text expected in the last grid row afterwards.
    struct Case {
        const char* what;
        bool sim;  // else a peer that resets the connection
        std::function<void(ResettingPeer&)> goAway;
        const char* row;
    };
    const Case cases[] = {
        {"the gateway restarts", true,
         [this](ResettingPeer&) {
             // An ASSERT inside the lambda leaves the lambda, not the test. If the command fails,
             // the wait for the drop that follows fails too.
             ASSERT_TRUE(sim->control(QStringLiteral("restart")).startsWith(QStringLiteral("OK")));
         },
         "Монитор отключен: шлюз закрыл соединение"},
        {"the gateway's program ends", true, [this](ResettingPeer&) { sim->stop(); },
         "Монитор отключен: шлюз закрыл соединение"},
        {"the connection is reset", false, [](ResettingPeer& p) { p.reset(); },
         "Монитор отключен: шлюз сбросил соединение"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built in each pass, though just the reset case dials it. Being local, it closes its
        // sockets at the end of the pass.
        ResettingPeer peer;
        ASSERT_TRUE(peer.ok());
        if (c.sim) startSim();
        start();
        const quint16 port = c.sim ? sim->monitorPort() : peer.port();
        setAddress(port);
        click("bTCPCon");
        ASSERT_EQ(form->link().MonLinkState, 1);
        // The carriage return is what ends a line, so without it the text would stay in the line
        // being received and no row would appear.
        if (c.sim) sendFrame("FF00");
        else ASSERT_TRUE(peer.send("LAST LINE\r"));
        // The line has to be in the grid before the connection goes: a reset can discard bytes
        // that the receiver has not read yet.
        ASSERT_TRUE(waitForRow(c.sim ? QStringLiteral("FF00") : QStringLiteral("LAST LINE")));

        c.goAway(peer);
        // Nothing is clicked here. Mirovel finds out through its own event handling, so the state
        // changes some time after the gateway has gone.
        ASSERT_TRUE(waitUntil([&] { return form->link().MonLinkState == 0; }, 20000)) << "the drop is noticed";
        EXPECT_EQ(cell(form->rowCount() - 1, 0), QString::fromUtf8(c.row));
        EXPECT_EQ(find<ColorPanel>("pConStatus")->text(), QStringLiteral("Отключен"));
        EXPECT_EQ(fill(find<ColorPanel>("pConStatus")), kSilver);
        EXPECT_EQ(find<ColorPanel>("pTCPConStatus")->text(), QStringLiteral("Отключен"));
        EXPECT_EQ(find<PanelButton>("bTCPCon")->text(), QStringLiteral("Подключиться"));
        EXPECT_FALSE(form->scanTimer()->isActive());
        EXPECT_FALSE(form->connectionWindow()->reconnecting()) << "auto-connect is off";
        // TCPLastOk records how the last attempt to connect ended. Losing an established
        // connection leaves it at 1.
        EXPECT_EQ(readSettings().TCPLastOk, 1);

        if (c.sim) {
            // "Подключиться" dials again: the restarted gateway, or a new one on other ports.
            if (QByteArray(c.what) == "the gateway restarts") {
                // The restarted gateway uses the same port but needs a moment before it listens.
                // Dialling earlier would be refused and fail the check below.
                ASSERT_TRUE(waitUntil([&] { return listens(port); }, 20000));
            } else {
                // The old process has ended, so a new simulator is started and its port typed in
                // again, since it may differ.
                startSim();
                setAddress(sim->monitorPort());
            }
            click("pConStatus");
            click("bTCPCon");
            ASSERT_EQ(form->link().MonLinkState, 1);
            sendFrame("FE80");
            EXPECT_TRUE(waitForRow(QStringLiteral("FE80")));
        }
        // The form goes before the simulator, so that the gateway's end is not handled as one more
        // dropped connection. The next pass then starts with a new window.
        form.reset();
        sim.reset();
    }
}

// With "Подключаться при запуске" on, a dropped connection is tried again every few seconds,
// visibly, until the gateway is back; the user can stop that by disconnecting.
TEST_F(MirovelLink, DroppedConnectionIsRetriedUntilBackOrStopped) {
    startSim();
    start();
    setAddress(sim->monitorPort());
    find<QCheckBox>("cbTCPAutoConnect")->click();
    // The check box is saved as soon as it is clicked, before a connection is made.
    ASSERT_EQ(readSettings().TCPAutoConnect, 1);
    click("bTCPCon");
    ASSERT_EQ(form->link().MonLinkState, 1);
    const quint16 port = sim->monitorPort();

    ASSERT_TRUE(sim->control(QStringLiteral("restart")).startsWith(QStringLiteral("OK")));
    ASSERT_TRUE(waitUntil([&] { return form->connectionWindow()->reconnecting(); }, 20000));
    EXPECT_EQ(form->link().MonLinkState, 0);
    // Exactly one row reports the drop; the attempts that follow show in the status panel and must
    // not fill the grid.
    EXPECT_TRUE(rowsWith(QStringLiteral("Монитор отключен: шлюз закрыл соединение")) == 1);
    const ColorPanel* status = find<ColorPanel>("pConStatus");
    // The panel switches between a waiting text and a dialling text. The test can look at either
    // moment, so both beginnings are accepted.
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("Нет связи со шлюзом")) ||
                status->text().startsWith(QStringLiteral("Подключение к шлюзу")))
        << status->text().toStdString();
    EXPECT_EQ(fill(status), QColor(0xFF, 0xB6, 0x24));
    // While Mirovel is reconnecting the button already offers to disconnect, although the link
    // state is 0. That is how the user stops the attempts, as the end of this test does.
    EXPECT_EQ(find<PanelButton>("bTCPCon")->text(), QStringLiteral("Отключиться"));
    EXPECT_EQ(find<ColorPanel>("pTCPConStatus")->text(), QStringLiteral("Переподключение…"));
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
        form->grab().save(dir + QStringLiteral("/mirovel-gateway-restarting.png"));

    // Back by itself, on the same gateway, and receiving.
    ASSERT_TRUE(waitUntil([&] { return form->link().MonLinkState == 1; }, 30000));
    EXPECT_FALSE(form->connectionWindow()->reconnecting());
    EXPECT_EQ(status->text(), QStringLiteral("Подключен по TCP (127.0.0.1)"));
    EXPECT_EQ(fill(status), kGreen);
    // Coming back adds a new status row below the one about the drop, so the log of the session
    // shows both ends of the gap.
    EXPECT_EQ(cell(form->rowCount() - 1, 0), QStringLiteral("Монитор работает"));
    sendFrame("FE80");
    EXPECT_TRUE(waitForRow(QStringLiteral("FE80")));
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
        form->grab().save(dir + QStringLiteral("/mirovel-after-gateway-restart.png"));

    // Gone for good: attempts fail quietly (no box) until the user disconnects.
    sim->stop();
    // This wait sees the second drop: reconnecting() was checked to be false after the first
    // recovery.
    ASSERT_TRUE(waitUntil([&] { return form->connectionWindow()->reconnecting(); }, 20000));
    QTimer* retry = form->connectionWindow()->reconnectTimer();
    // Through at least one failed attempt: the count-down runs again after it.
    QSignalSpy ticks(retry, &QTimer::timeout);
    // kReconnectSeconds ticks bring one count-down to its attempt. A further tick can only come
    // from a count-down started after that attempt failed, so the count must exceed the constant,
    // not just reach it.
    ASSERT_TRUE(waitUntil([&] { return ticks.count() > TForm2::kReconnectSeconds; }, 30000));
    EXPECT_TRUE(form->connectionWindow()->reconnecting());
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("Нет связи со шлюзом"))) << status->text().toStdString();
    // Confirms that the attempts failed because the port is dead, not for some other reason.
    EXPECT_FALSE(listens(port));
    click("pConStatus");
    // No link is up, yet the click must act as a disconnect: it ends the reconnecting state and
    // stops the timer, so no later tick dials again.
    click("bTCPCon");
    EXPECT_FALSE(form->connectionWindow()->reconnecting());
    EXPECT_FALSE(retry->isActive());
    EXPECT_EQ(form->link().MonLinkState, 0);
    EXPECT_EQ(status->text(), QStringLiteral("Отключен"));
    EXPECT_EQ(find<PanelButton>("bTCPCon")->text(), QStringLiteral("Подключиться"));
    // Covers the whole test: neither the two drops nor the failed attempts may have raised a
    // message box.
    EXPECT_TRUE(prompts.calls().isEmpty());
}

// The gateway cutting the monitor connection (reset or closed) while Mirovel reconnects by itself:
// the capture goes on across the gap; what came before and after is kept and decoded in order.
TEST_F(MirovelLink, CaptureSurvivesTheGatewayCuttingTheConnection) {
    // how is both the argument of the simulator's monitor command and the name in the failure
    // trace; row is the text that tells a reset from a close.
    struct Case {
        const char* how;
        const char* row;
    };
    const Case cases[] = {
        {"reset", "Монитор отключен: шлюз сбросил соединение"},
        {"close", "Монитор отключен: шлюз закрыл соединение"},
    };
    startSim();
    start();
    setAddress(sim->monitorPort());
    find<QCheckBox>("cbTCPAutoConnect")->click();
    click("bTCPCon");
    ASSERT_EQ(form->link().MonLinkState, 1);
    // One reference serves the whole test, because the capture must stay the same object while the
    // link under it is replaced.
    const Capture& capture = form->capture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // The rows of the first pass are still there in the second. Then before is 1 and the wait
        // below asks for 2, so the old row cannot pass for the new one.
        const int before = rowsWith(QStringLiteral("0190"));
        sendFrame("0190");
        ASSERT_TRUE(waitForRow(QStringLiteral("0190"), before + 1));
        // Once the gateway has taken the connection it can cut it.
        bool cut = false;
        ASSERT_TRUE(waitUntil(
            [&] {
                // Repeats the command until the reply is "OK 1". After that cut stays true and the
                // || skips the command, so a further evaluation cannot cut the connection a second
                // time.
                return cut = cut ||
                             sim->control(QStringLiteral("monitor ") + QLatin1String(c.how)) == QStringLiteral("OK 1");
            },
            30000));
        // The two passes expect different texts, so a row left from the first cannot satisfy the
        // second, and no earlier count is needed.
        ASSERT_TRUE(waitForRow(QString::fromUtf8(c.row)));
        ASSERT_TRUE(waitUntil([&] { return form->link().MonLinkState == 1; }, 30000)) << "back by itself";
        const int after = rowsWith(QStringLiteral("FE80"));
        sendFrame("FE80");
        // A row after the reconnect shows that the new connection delivers lines, which the link
        // state alone would not.
        ASSERT_TRUE(waitForRow(QStringLiteral("FE80"), after + 1));
    }
    // Every frame is in the capture once, decoded, in the order sent, with the gaps between.
    QStringList frames;
    // Entries without a frame, and lines that are not forward frames, are skipped. The frame is
    // printed as four hex digits with leading zeros: 0x190 becomes "0190", the form in which it
    // was sent.
    for (std::size_t i = 0; i < capture.size(); ++i)
        if (capture.hasFrame(i) && capture.type(i) == dalicfg::dali::LineType::Forward)
            frames << QStringLiteral("%1").arg(capture.frame(i), 4, 16, QLatin1Char('0')).toUpper();
    EXPECT_EQ(frames, (QStringList{"0190", "FE80", "0190", "FE80"}));
    // The search text is the common start of both reasons, so one drop for each pass gives 2.
    EXPECT_EQ(rowsWith(QStringLiteral("Монитор отключен")), 2);
    EXPECT_TRUE(prompts.calls().isEmpty());
}

// Leading zeros are decimal: 127.00.000.010 is the gateway at 127.0.0.10, not 127.0.0.8.
TEST_F(MirovelLink, AddressFieldsAreDecimalNumbers) {
    SimOptions o = smallScenario();
    o.host = QStringLiteral("127.0.0.10");
    startSim(o);
    start();
    const char* names[] = {"eIP3", "eIP2", "eIP1", "eIP0"};
    const char* typed[] = {"127", "00", "000", "010"};
    for (int i = 0; i < 4; ++i) find<QLineEdit>(names[i])->setText(QString::fromLatin1(typed[i]));
    find<QLineEdit>("ePort")->setText(QString::number(sim->monitorPort()));
    click("bTCPCon");
    ASSERT_EQ(form->link().MonLinkState, 1);
    EXPECT_EQ(find<ColorPanel>("pConStatus")->text(), QStringLiteral("Подключен по TCP (127.0.0.10)"));
    const MonSettingsRecord stored = readSettings();
    // The settings hold numbers, so the zeros typed in front are gone: "010" is stored as 10 and
    // "000" as 0.
    EXPECT_EQ((std::array{stored.IP3, stored.IP2, stored.IP1, stored.IP0}), (std::array{127, 0, 0, 10}));
    sendFrame("FF00");
    EXPECT_TRUE(waitForRow(QStringLiteral("FF00")));
}

TEST_F(MirovelLink, RefusedTcpConnectIsSilentAndRemembered) {
    // Starts from a remembered success, so the 0 read afterwards must have been written by the
    // refused attempt.
    MonSettingsRecord s = MonSettingsRecord::defaults();
    s.TCPLastOk = 1;
    writeSettings(s);
    start();
    setAddress(dalicfg::testing::freeTcpPort());  // nobody listens there
    click("bTCPCon");
    EXPECT_EQ(form->link().MonLinkState, 0);
    EXPECT_EQ(readSettings().TCPLastOk, 0);
    EXPECT_EQ(find<ColorPanel>("pConStatus")->text(), QStringLiteral("Отключен"));
    EXPECT_EQ(find<PanelButton>("bTCPCon")->text(), QStringLiteral("Подключиться"));
    // A refused dial adds no row and opens no box, unlike the time-out tested below, which is
    // reported in a message.
    EXPECT_EQ(form->rowCount(), 1);
    EXPECT_TRUE(prompts.calls().isEmpty());
}

namespace {
// Counts the paint events a widget gets while counting is on.
class PaintCounter : public QObject {
public:
    // Switched on just around the step to be measured, so paints from showing the window or from
    // later events do not count.
    bool counting = false;
    int paints = 0;
    // Returning false passes the event on, so the watched widget still paints as usual.
    bool eventFilter(QObject*, QEvent* e) override {
        if (counting && e->type() == QEvent::Paint) ++paints;
        return false;
    }
};
}  // namespace

// A gateway that never answers the dial: the connection window keeps painting for the whole
// wait, and the time-out is reported.
TEST_F(MirovelLink, DiallingKeepsTheWindowPainting) {
    // A listener whose accept queue is full drops every further SYN, so a dial runs into its
    // time-out.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // With a backlog of 0, Linux still queues one finished connection. The filler below takes that
    // place and is never accepted, so the queue stays full for the whole test.
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

    start();
    setAddress(ntohs(a.sin_port));
    QWidget* form2 = find<QWidget>("Form2");
    PaintCounter counter;
    form2->installEventFilter(&counter);
    QTimer repaint;
    // update() merely asks for a paint. Both this timer and the paint event need a running event
    // loop, so paints counted during the click show that the dial does not block it.
    QObject::connect(&repaint, &QTimer::timeout, form2, [form2] { form2->update(); });
    repaint.start(50);
    // Announced before the click, because the box opens while the click is still being handled.
    prompts.expectMessage(QStringLiteral("Не удалось подключиться.\r\nПроверьте настройки подклчения к Монитору."));
    counter.counting = true;
    // Returns once the dial has run into its time-out, so the counter covers exactly the waiting
    // period.
    click("bTCPCon");
    counter.counting = false;
    repaint.stop();
    form2->removeEventFilter(&counter);
    ::close(filler);
    ::close(listener);

    EXPECT_GT(counter.paints, 0) << "the window painted while the gateway was dialled";
    EXPECT_TRUE(prompts.pending().isEmpty()) << "the time-out is reported";
    EXPECT_EQ(form->link().MonLinkState, 0);
    EXPECT_EQ(find<PanelButton>("bTCPCon")->text(), QStringLiteral("Подключиться"));
}

TEST_F(MirovelLink, TcpAutoConnectAfterASuccessfulLastAttempt) {
    startSim();
    MonSettingsRecord s = MonSettingsRecord::defaults();
    s.IP3 = 127;
    s.IP2 = 0;
    s.IP1 = 0;
    s.IP0 = 1;
    s.Port = sim->monitorPort();
    s.TCPAutoConnect = 1;
    s.TCPLastOk = 1;
    // The settings must be on disk before start(), where the window picks them up. Nothing is
    // clicked in this test; the connection comes from TCPAutoConnect together with a last attempt
    // that succeeded.
    writeSettings(s);
    start();
    ASSERT_TRUE(waitUntil([&] { return form->link().MonLinkState == 1; }));
    sendFrame("FF00");
    EXPECT_TRUE(waitForRow(QStringLiteral("FF00")));
}

TEST_F(MirovelLink, CountSurvivesClearingAndPausedLinesNeverAppear) {
    startSim();
    start();
    setAddress(sim->monitorPort());
    click("bTCPCon");
    ASSERT_EQ(form->link().MonLinkState, 1);

    sendFrame("FF00");
    ASSERT_TRUE(waitForRow(QStringLiteral("FF00")));
    const int linesBefore = form->RxLineCount();
    ASSERT_GE(linesBefore, 1);
    // Everything received so far belongs to this one frame. If its line is n bytes, the same frame
    // sent again brings the total to 2n, which is what the paused step waits for.
    const std::uint64_t lineBytes = form->ReceivedBytes();  // the same frame gives the same line

    // Paused: the same frame's line is taken from the socket and dropped.
    form->PauseToggle();
    sendFrame("FF00");
    // Received bytes are counted during a pause too, and no row will appear to wait for. Resuming
    // before the bytes are taken would let the line through after the pause and spoil the test.
    ASSERT_TRUE(waitUntil([&] { return form->ReceivedBytes() == 2 * lineBytes; }));
    form->PauseToggle();
    sendFrame("FE80");
    ASSERT_TRUE(waitForRow(QStringLiteral("FE80")));
    EXPECT_EQ(rowsWith(QStringLiteral("FF00")), 1);
    // The two pause toggles add status rows, and the paused line was dropped. FE80 is therefore
    // the one addition to the count.
    EXPECT_EQ(form->RxLineCount(), linesBefore + 1) << "neither paused lines nor pause rows count";

    // Clearing leaves row 0 alone but must not touch the line counter, which the saved log reports
    // below.
    find<QAction>("mClear")->trigger();
    EXPECT_EQ(form->rowCount(), 1);
    const QString path = tmp.filePath(QStringLiteral("log.txt"));
    prompts.expectSaveFile(path);
    form->SaveLog();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray log = f.readAll();
    // With the grid cleared, these line ends belong to the text the log contains besides received
    // rows.
    EXPECT_EQ(log.count("\r\n"), 6) << log.toStdString();
    // If the first frame gave one line, linesBefore is 1 and the log states 2, although no row is
    // left.
    EXPECT_TRUE(log.contains(QStringLiteral("Общее количество команд: %1\r\n").arg(linesBefore + 1).toUtf8()));
}

TEST_F(MirovelLink, UsbProgrammerStreamOverItsSerialLine) {
    // Without socat the test is skipped on a developer's machine. With CI set to "true" it runs
    // regardless, so a missing tool shows up as a failure and not as a silent skip.
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty() && qgetenv("CI") != "true")
        GTEST_SKIP() << "socat is not installed (scripts/deps installs it)";
    SimOptions o = smallScenario();
    o.model = QStringLiteral("DALI-OKTA");
    o.usb = true;
    o.extraArgs = {QStringLiteral("--usb-monitor")};  // the programmer streams monitor lines
    startSim(o);
    // Has to be set after the simulator has started, since the path comes from it, and before
    // start(), so that the window lists the port.
    qputenv("KES_SERIAL_LINKS", QFile::encodeName(sim->serialPath()));
    start();
    useUsb(sim->serialPath());
    click("bUSBCon");
    ASSERT_EQ(form->link().MonLinkState, 3);
    EXPECT_EQ(find<PanelButton>("bUSBCon")->text(), QStringLiteral("Отключиться"));
    EXPECT_EQ(fill(find<ColorPanel>("pUSBConStatus")), kGreen);
    // A long port path is elided in the panel; the tooltip then holds the whole text.
    const ColorPanel* status = find<ColorPanel>("pConStatus");
    EXPECT_EQ(status->toolTip().isEmpty() ? status->text() : status->toolTip(),
              QStringLiteral("Подключен по USB (Virtual %1)").arg(sim->serialPath()));
    EXPECT_EQ(readSettings().USBLastOk, 1);

    sendFrame("FF00");
    sendFrame("FE80");
    EXPECT_TRUE(waitForRow(QStringLiteral("FF00")));
    EXPECT_TRUE(waitForRow(QStringLiteral("FE80")));

    click("pConStatus");
    click("bUSBCon");
    EXPECT_EQ(form->link().MonLinkState, 0);
    // The state alone could be reset while the descriptor stays open; this checks that the port
    // itself was let go.
    EXPECT_FALSE(form->link().serial.isOpen());
    EXPECT_EQ(cell(form->rowCount() - 1, 0), QStringLiteral("Монитор отключен"));
    EXPECT_EQ(find<ColorPanel>("pConStatus")->text(), QStringLiteral("Отключен"));
    EXPECT_GE(find<QComboBox>("cbCOMNumUSB")->findText(sim->serialPath()), 0) << "free again, listed again";
}

// Automatic connection to the programmer opens only the port connected to last time, found by
// its name: the stored list position may hold another device after ports came or went.
TEST_F(MirovelLink, UsbAutoConnectOpensOnlyTheRememberedPort) {
    // A pseudo-terminal for the length of one pass. The test holds the slave side open as well, so
    // the master does not see a hang-up when Mirovel has the port closed. A pair that was not
    // opened keeps -1, for which close() just returns an error.
    struct Pty {
        int master = -1, slave = -1;
        QString link;
        ~Pty() {
            ::close(slave);
            ::close(master);
        }
    };
    struct Case {
        const char* what;
        const char* remembered;  // nullptr: no name file (a settings folder from before)
        bool connects;           // to "1-programmer"
    };
    const Case cases[] = {
        {"the remembered port, listed second", "1-programmer", true},
        {"the remembered port is gone", "2-unplugged", false},
        {"no name remembered, only the list position", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir ports;
        Pty other, programmer;
        // The pair holds pointers, so the loop fills the two objects above and not copies. The
        // digits in the names put "0-other" first in the list and "1-programmer" second.
        for (auto [pty, name] : {std::pair{&other, "0-other"}, std::pair{&programmer, "1-programmer"}}) {
            char dev[256] = {};
            ASSERT_EQ(openpty(&pty->master, &pty->slave, dev, nullptr, nullptr), 0);
            pty->link = ports.filePath(QString::fromLatin1(name));
            ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(dev), pty->link));
        }
        // Here the variable names a folder of links, while other tests give it the path of a
        // single link.
        qputenv("KES_SERIAL_LINKS", QFile::encodeName(ports.path()));
        MonSettingsRecord s = MonSettingsRecord::defaults();
        s.USBAutoConnect = 1;
        s.USBLastOk = 1;
        s.COMIndex = 0;  // "0-other" now
        writeSettings(s);
        QFile names(tmp.filePath(QStringLiteral("Kestrane/mconfig.ports")));
        // The data folder is shared by the passes, so a name written in the previous one must go
        // before the case without a name can mean anything.
        names.remove();
        if (c.remembered) {
            ASSERT_TRUE(names.open(QIODevice::WriteOnly));
            names.write("USB=" + QFile::encodeName(ports.filePath(QString::fromLatin1(c.remembered))) + "\n");
            names.close();
        }
        start();
        QTimer* autoCon = form->connectionWindow()->autoConnectTimer();
        // The automatic attempt hangs on this timer. Waiting until it has stopped, then handling
        // the remaining events, means that the two "no connection" cases are judged after the
        // attempt and not before it.
        ASSERT_TRUE(waitUntil([&] { return !autoCon->isActive(); }));
        QCoreApplication::processEvents();
        if (c.connects) {
            ASSERT_EQ(form->link().MonLinkState, 3);
            EXPECT_EQ(form->link().usbPortName, programmer.link);
            // Writing to the master side plays the device. The row shows that the right port is
            // open, not just one with the right name; 9 characters and the carriage return make 10
            // bytes.
            ASSERT_EQ(::write(programmer.master, "FROM OKTA\r", 10), 10);
            EXPECT_TRUE(waitForRow(QStringLiteral("FROM OKTA")));
        } else {
            EXPECT_EQ(form->link().MonLinkState, 0);
            EXPECT_EQ(find<QComboBox>("cbCOMNumUSB")->currentIndex(), -1) << "no port is offered in its place";
        }
        // Opening fails on a port that another holder has, as the test for a port held elsewhere
        // shows. A successful open here means that Mirovel does not hold this one.
        dalicfg::platform::SerialDevice probe;
        EXPECT_TRUE(probe.open(other.link)) << "the other port was left alone";
        probe.close();
        EXPECT_TRUE(prompts.calls().isEmpty());
        // Closes Mirovel's side before the pseudo-terminals and their folder are destroyed at the
        // end of the pass.
        form.reset();
    }
}

// Connecting remembers the port by name beside the settings file; the 40-byte file keeps its
// list position as before.
TEST_F(MirovelLink, UsbConnectRemembersThePortByName) {
    QTemporaryDir ports;
    int master = -1, slave = -1;
    char dev[256] = {};
    ASSERT_EQ(openpty(&master, &slave, dev, nullptr, nullptr), 0);
    const QString link = ports.filePath(QStringLiteral("okta"));
    ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(dev), link));
    qputenv("KES_SERIAL_LINKS", QFile::encodeName(ports.path()));
    start();
    useUsb(link);
    click("bUSBCon");
    ASSERT_EQ(form->link().MonLinkState, 3);
    QFile names(tmp.filePath(QStringLiteral("Kestrane/mconfig.ports")));
    ASSERT_TRUE(names.open(QIODevice::ReadOnly));
    // One line, the key and the full path of the link as it was listed, not the device the link
    // points to.
    EXPECT_EQ(names.readAll(), "USB=" + QFile::encodeName(link) + "\n");
    QFile settings(tmp.filePath(QStringLiteral("Kestrane/mconfig.dat")));
    EXPECT_EQ(settings.size(), 40);
    EXPECT_EQ(readSettings().COMIndex, find<QComboBox>("cbCOMNumUSB")->findText(link)) << "the list position still";
    // The window lets go of the port first, so that it does not meet a hang-up when the
    // descriptors are closed.
    form.reset();
    ::close(slave);
    ::close(master);
}

// The test plays the programmer on a pseudo-terminal and writes the bytes itself, so it decides
// where reads split.
class MirovelRawLine : public MirovelLink {
protected:
    // Leaves the window connected with "Монитор работает" in row 1, so a test body starts at
    // rowCount() 2. If an ASSERT fails here, GoogleTest does not run the body.
    void SetUp() override {
        MirovelLink::SetUp();
        char name[256] = {};
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        link = tmp.filePath(QStringLiteral("okta"));
        ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(name), link));
        qputenv("KES_SERIAL_LINKS", QFile::encodeName(link));
        start();
        useUsb(link);
        click("bUSBCon");
        ASSERT_EQ(form->link().MonLinkState, 3);
    }
    // Same order as in the tests above: the window first, then both ends of the line, and the base
    // class last.
    void TearDown() override {
        form.reset();
        ::close(slave);
        ::close(master);
        MirovelLink::TearDown();
    }
    // Writes bytes and waits until Mirovel has taken them. The line holds only a few kB, so a
    // long write blocks until Mirovel reads: it runs beside the event loop.
    void put(const QByteArray& bytes) {
        // The target is relative to what has been received so far, so put() can be called
        // repeatedly, and also during a pause, when bytes are counted but dropped.
        const std::uint64_t target = form->ReceivedBytes() + std::uint64_t(bytes.size());
        // -2 stands for a writer still at work. At the end the thread stores the number of bytes
        // written, which is 0 or more even after a failed write, so a short write ends the wait
        // and shows up as a wrong count.
        std::atomic<long> written{-2};
        std::thread writer([&] {
            long done = 0;
            while (done < bytes.size()) {
                // write() may take part of the data, so the loop goes on from where the last call
                // stopped.
                const ssize_t n = ::write(master, bytes.constData() + done, std::size_t(bytes.size() - done));
                if (n <= 0) break;
                done += n;
            }
            written = done;
        });
        const bool taken = waitUntil([&] { return form->ReceivedBytes() >= target && written >= 0; });
        // The thread uses bytes and written by reference, so it must end before this function
        // does. Joining ahead of the ASSERTs matters as well: they return early, and destroying a
        // thread that is still joinable ends the program.
        writer.join();
        ASSERT_EQ(written.load(), bytes.size());
        ASSERT_TRUE(taken);
    }
    // Includes status rows added after the start, such as those of a pause; the tests that toggle
    // it list them in what they expect.
    QStringList received() const {
        QStringList rows;
        for (int r = 2; r < form->rowCount(); ++r)  // row 1 is "Монитор работает"
            rows << cell(r, 0);
        return rows;
    }

    int master = -1, slave = -1;
    QString link;
};

TEST_F(MirovelRawLine, LineSplitAcrossTwoReadsIsOneRow) {
    put("FF 0");
    // Still the two rows from SetUp: a piece without a carriage return makes no row. put() has
    // returned, so the piece has been taken and not merely sent.
    EXPECT_EQ(form->rowCount(), 2);
    put("5 ON\r");
    EXPECT_EQ(received(), QStringList{QStringLiteral("FF 05 ON")});
    EXPECT_EQ(form->RxLineCount(), 1);
}

TEST_F(MirovelRawLine, QuietSerialLineScansOnlyWhenBytesArrive) {
    QTimer* scan = form->scanTimer();
    EXPECT_TRUE(waitUntil([&] { return !scan->isActive(); }, 20000)) << "the scan sleeps on a quiet line";
    for (const char* line : {"A", "B"}) {
        // put() returns once the bytes are counted as received. As the scan was asleep before,
        // that already proves the wake-up; the next line checks that it falls asleep again.
        put(QByteArray(line) + '\r');
        EXPECT_TRUE(waitUntil([&] { return !scan->isActive(); }, 20000));
    }
    EXPECT_EQ(received(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

TEST_F(MirovelRawLine, OnlyCarriageReturnEndsALine) {
    put("A\r\nB\r");
    // The line feed does not end a line and is not dropped either: it becomes the first character
    // of the next row.
    EXPECT_EQ(received(), (QStringList{QStringLiteral("A"), QStringLiteral("\nB")}));
    EXPECT_EQ(form->RxLineCount(), 2);
}

TEST_F(MirovelRawLine, PausedBytesVanishAndALineBegunBeforeThePauseCompletesAfterIt) {
    put("par");
    form->PauseToggle();
    // The carriage return in here is dropped with the rest. Had it been seen, it would have ended
    // "par" as a row; instead "tial" completes it to "partial", and YY leaves no trace.
    put("XX\rYY");
    form->PauseToggle();
    put("tial\r");
    EXPECT_EQ(received(), (QStringList{QStringLiteral("Монитор на паузе"), QStringLiteral("Монитор работает"),
                                       QStringLiteral("partial")}));
    EXPECT_EQ(form->RxLineCount(), 1);
}

TEST_F(MirovelRawLine, MoreThanRxBufHoldsArrivesWhole) {
    QByteArray burst;
    // Numbered lines make a lost, doubled or swapped piece visible at its place. The loop stops at
    // 20004 bytes, after "BWD 2345", which is 2346 lines.
    for (int i = 0; burst.size() < 20000; ++i) burst += "BWD " + QByteArray::number(i) + "\r";
    put(burst);
    const QStringList rows = received();
    // Must hold before the loop: it ends the test on a wrong number of rows, so the comparison
    // below has one row for each number.
    ASSERT_EQ(rows.size(), burst.count('\r'));
    for (int i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], QStringLiteral("BWD %1").arg(i));
}

// Long lines: the grid shows a bounded start of each, the tooltip the line broken into short
// lines (up to a few thousand characters of it), and the log the whole line.
TEST_F(MirovelRawLine, LongLinesAreShownCutWithTheTextInTooltipAndLog) {
    // Numbered words, "LONG0 LONG1 ...", so the text does not repeat and a wrong piece cannot pass
    // for the right one. The result may exceed size by part of a word, and it ends in a space.
    auto makeLine = [](int size) {
        QByteArray l;
        for (int i = 0; l.size() < size; ++i) l += "LONG" + QByteArray::number(i) + ' ';
        return l;
    };
    struct Case {
        const char* name;
        QByteArray line;
        bool tipWhole;  // the tooltip holds the whole line
    };
    const Case cases[] = {
        {"a line of 2 kB", makeLine(2000), true},
        {"a line of 100 kB", makeLine(100000), false},
    };
    QByteArray stream;
    for (const Case& c : cases) stream += c.line + '\r';
    put(stream + "SHORT\r");
    // Row 0, the status row, the two long lines and SHORT.
    ASSERT_EQ(form->rowCount(), 5);

    const QString path = tmp.filePath(QStringLiteral("log.txt"));
    prompts.expectSaveFile(path);
    form->SaveLog();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray log = f.readAll();

    const MonitorModel* m = form->model();
    int row = 2;  // row 1 is "Монитор работает"
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString line = QString::fromLatin1(c.line);
        // cell() gives the stored line in full, whereas the display role used next gives the
        // shortened text for the grid.
        ASSERT_EQ(cell(row, 0), line);
        const QString shown = m->index(row, 0).data(Qt::DisplayRole).toString();
        EXPECT_LE(shown.size(), 1000);
        EXPECT_GE(shown.size(), 100);
        EXPECT_TRUE(line.startsWith(shown));
        const QString tip = m->index(row, 0).data(Qt::ToolTipRole).toString();
        const QStringList tipLines = tip.split(QLatin1Char('\n'));
        // The split removes the line feeds, so the bound is on the visible characters of the
        // longest tooltip line. Joining the pieces without a separator must give back the original
        // text, so the breaks neither add nor lose a character.
        EXPECT_LE(std::ranges::max(tipLines, {}, &QString::size).size(), 101);
        QString joined = tipLines.join(QString());
        if (c.tipWhole) {
            EXPECT_EQ(joined, line);
        } else {
            // A shortened tooltip ends in an ellipsis. It is taken off before the comparison,
            // since the rest has to be an exact beginning of the line.
            EXPECT_TRUE(joined.endsWith(QChar(0x2026)));
            joined.chop(1);
            EXPECT_GE(joined.size(), 1000);
            EXPECT_LE(joined.size(), 10000);
            EXPECT_TRUE(line.startsWith(joined));
        }
        // In the log a row follows a line break and has a space after its text. Matching both ends
        // shows that the line is there in full, the 100 kB one included.
        EXPECT_TRUE(log.contains("\r\n" + c.line + ' '));
        ++row;
    }
    EXPECT_EQ(m->index(row, 0).data(Qt::DisplayRole).toString(), QStringLiteral("SHORT"));
    EXPECT_FALSE(m->index(row, 0).data(Qt::ToolTipRole).isValid()) << "a line shown whole needs no tooltip";

    // Set KES_SCREENSHOT_DIR to keep pictures of the window and of the long line's tooltip.
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty()) {
        form->grab().save(dir + QStringLiteral("/mirovel-long-lines.png"));
        auto* grid = find<MonGrid>("StringGrid1");
        // Row 3 is the 100 kB line.
        const QRect r = grid->visualRect(m->index(3, 0));
        QHelpEvent help(QEvent::ToolTip, r.center(), grid->viewport()->mapToGlobal(r.center()));
        // The help event goes straight to the viewport, where item views handle tooltips, so no
        // mouse has to rest there. Qt's tooltip window has a private class and is therefore found
        // by its class name.
        QCoreApplication::sendEvent(grid->viewport(), &help);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible()) w->grab().save(dir + QStringLiteral("/mirovel-long-line-tip.png"));
    }
}

// A stream without CR (a wrong baud rate): past 1 MiB the line is ended as a row of its own,
// marked as cut; reception goes on, the line being received stays bounded, and the log keeps
// every byte.
TEST_F(MirovelRawLine, ALineWithoutEndIsCutAt1MiBAndReceptionGoesOn) {
    const std::size_t limit = LineAssembler::kMaxLine;
    QByteArray stream;
    // A pattern of 20 characters, N0 to N9, without a carriage return. Cutting it to exactly limit
    // + 100 leaves 100 bytes in the line being received once the first piece has been ended.
    for (int i = 0; std::size_t(stream.size()) < limit + 100; ++i) stream += "N" + QByteArray::number(i % 10);
    stream.truncate(qsizetype(limit + 100));
    put(stream);
    EXPECT_LE(std::size_t(form->RxLine().size()), limit);
    // Row 0, the status row and the cut piece; the 100 bytes left over have no row yet.
    ASSERT_EQ(form->rowCount(), 3) << "the first MiB is a row of its own";
    put("TAIL\rNEXT\r");
    ASSERT_EQ(form->rowCount(), 5);
    EXPECT_EQ(cell(2, 0), QString::fromLatin1(stream.left(qsizetype(limit))));
    // The remainder is carried on as a normal line: its 100 bytes and TAIL make a row of 104
    // characters.
    EXPECT_EQ(cell(3, 0), QString::fromLatin1(stream.mid(qsizetype(limit)) + "TAIL"));
    EXPECT_EQ(cell(4, 0), QStringLiteral("NEXT"));
    // Two carriage returns came in, so two lines are counted, although the grid has three rows of
    // received text.
    EXPECT_EQ(form->RxLineCount(), 2) << "the cut piece is no line of its own";

    const MonitorModel* m = form->model();
    // The mark belongs to what is shown. The stored text compared above does not contain it, so a
    // reader of the raw line gets the received bytes unchanged.
    EXPECT_TRUE(m->index(2, 0).data(Qt::DisplayRole).toString().startsWith(QString::fromUtf8(MonitorModel::kCutMark)));
    EXPECT_TRUE(m->index(2, 0).data(Qt::ToolTipRole).toString().startsWith(QString::fromUtf8(MonitorModel::kCutTip)));
    EXPECT_NE(m->index(2, 0).data(Qt::BackgroundRole), m->index(4, 0).data(Qt::BackgroundRole));
    EXPECT_FALSE(m->index(3, 0).data(Qt::DisplayRole).toString().startsWith(QString::fromUtf8(MonitorModel::kCutMark)));

    const QString path = tmp.filePath(QStringLiteral("log.txt"));
    prompts.expectSaveFile(path);
    form->SaveLog();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray log = f.readAll();
    // In the log the mark stands in front of the piece. What follows it is the full first part, so
    // together with the next row nothing of the stream is missing.
    EXPECT_TRUE(log.contains("\r\n" + QByteArray(MonitorModel::kCutMark) + stream.left(qsizetype(limit)) + ' '));
    EXPECT_TRUE(log.contains("\r\n" + stream.mid(qsizetype(limit)) + "TAIL "));
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
        form->grab().save(dir + QStringLiteral("/mirovel-cut-line.png"));
}

TEST_F(MirovelRawLine, PortHeldElsewhereShowsTheOpenError) {
    click("bUSBCon");  // disconnect; the port is listed again
    ASSERT_EQ(form->link().MonLinkState, 0);
    // The port is picked while it is free and is taken by the other holder after that, so the
    // failure comes from opening it and not from an empty selection.
    useUsb(link);
    dalicfg::platform::SerialDevice other;  // another program takes it first
    ASSERT_TRUE(other.open(link));
    prompts.expectBox(QStringLiteral("Не удалось открыть порт! \n\rПожалуйста, проверьте настройки соединения"),
                      dalicfg::platform::Answer::Ok, dalicfg::platform::Icon::Error);
    click("bUSBCon");
    EXPECT_TRUE(prompts.pending().isEmpty());
    EXPECT_EQ(prompts.count(QStringLiteral("Ошибка соединения USB")), 1);
    EXPECT_EQ(form->link().MonLinkState, 0);
    // SetUp connected successfully; the failed attempt now replaces that result.
    EXPECT_EQ(readSettings().USBLastOk, 0);
}

// A user outside the programmer's group finds its port listed, and connecting names the group
// and the command that adds the user to it instead of the bare open error.
TEST_F(MirovelLink, PortWithoutRightsNamesTheGroupAndTheCommand) {
    namespace kt = dalicfg::testing;
    // Changing the acting user needs root. Where the environment insists on this test, a lack of
    // rights is a failure and not a skip.
    if (!kt::canDropPrivileges()) {
        if (kt::mustDropPrivileges()) FAIL() << "needs root to act as an unprivileged user";
        GTEST_SKIP() << "needs root to act as an unprivileged user";
    }
    // The data folder and the adapter's link must be reachable as nobody.
    const auto all = QFileDevice::Permissions(0x7777);
    // Done before the switch of user below, while the process still has the rights to change these
    // folders.
    ASSERT_TRUE(QFile::setPermissions(tmp.path(), all));
    ASSERT_TRUE(QFile::setPermissions(tmp.filePath(QStringLiteral("Kestrane")), all));
    kt::RestrictedPty pty;
    ASSERT_TRUE(pty.start(tmp.path(), kt::groupId("dialout")));
    qputenv("KES_SERIAL_LINKS", QFile::encodeName(pty.path()));

    // What follows acts as an unprivileged user, including the window's reading and writing of
    // settings. Declared after pty, so it is destroyed before it.
    kt::AsNobody nobody;
    ASSERT_TRUE(nobody.ok());
    start();
    useUsb(pty.path());
    // This is the beginning of the message. The rest, with the command, is looked for in the
    // recorded box further down.
    prompts.expectBox(QStringLiteral("Нет прав доступа к порту %1.\n\r").arg(pty.path()),
                      dalicfg::platform::Answer::Ok, dalicfg::platform::Icon::Error);
    click("bUSBCon");
    EXPECT_TRUE(prompts.pending().isEmpty());
    const auto boxes = prompts.calls();
    // Exactly one box: the message about rights takes the place of the general open error and does
    // not come in addition to it.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Ошибка соединения USB"));
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("\n\rsudo usermod -aG dialout nobody\n\r")))
        << boxes[0].text.toStdString();
    EXPECT_EQ(form->link().MonLinkState, 0);
    EXPECT_EQ(readSettings().USBLastOk, 0);
    // The window ends here, ahead of the locals, while its port still exists and the user is still
    // switched.
    form.reset();
}
