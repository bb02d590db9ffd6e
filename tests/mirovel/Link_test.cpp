// Mirovel against a data source: gateway-sim's monitor stream over TCP and over the
// programmer's serial line, and raw bytes on a serial line the test writes itself.
#include "MirovelFixture.h"

#include "mirovel/PanelButton.h"
#include "tests/fixtures/Unprivileged.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>
#include <thread>

#include <pty.h>
#include <unistd.h>

using namespace dalicfg::mirovel;
using dalicfg::testing::SimOptions;
using dalicfg::testing::SimProcess;
using dalicfg::testing::waitUntil;

namespace {
const auto* const qtApp = ::testing::AddGlobalTestEnvironment(new dalicfg::testing::QtApp);
const QColor kGreen(0xA2, 0xCE, 0x09);
const QColor kSilver(0xC0, 0xC0, 0xC0);
}  // namespace

class MirovelLink : public dalicfg::testing::MirovelTest {
protected:
    static SimOptions smallScenario() {
        SimOptions o;
        o.scenario = QStringLiteral("small.json");
        return o;
    }
    void TearDown() override {
        MirovelTest::TearDown();
        qunsetenv("KES_SERIAL_LINKS");
    }

    void startSim(SimOptions o = smallScenario()) {
        sim = std::make_unique<SimProcess>(std::move(o));
        QString error;
        ASSERT_TRUE(sim->start(&error)) << error.toStdString();
    }
    void setAddress(quint16 port) {
        const char* names[] = {"eIP3", "eIP2", "eIP1", "eIP0"};
        const char* octets[] = {"127", "0", "0", "1"};
        for (int i = 0; i < 4; ++i) find<QLineEdit>(names[i])->setText(QString::fromLatin1(octets[i]));
        find<QLineEdit>("ePort")->setText(QString::number(port));
    }
    void click(const char* name) { QTest::mouseClick(find<PanelButton>(name), Qt::LeftButton); }

    // Rows whose text contains part.
    int rowsWith(const QString& part) const {
        int n = 0;
        for (int r = 1; r < form->rowCount(); ++r) n += cell(r, 0).contains(part);
        return n;
    }
    bool waitForRow(const QString& part, int count = 1) {
        return waitUntil([&] { return rowsWith(part) >= count; });
    }
    // A forward frame on the simulated bus; its monitor line follows.
    void sendFrame(const char* hex) {
        const QString reply = sim->control(QStringLiteral("send %1").arg(QLatin1String(hex)));
        ASSERT_TRUE(reply.startsWith(QStringLiteral("OK"))) << reply.toStdString();
    }
    void useUsb(const QString& port) {
        auto* kind = find<QComboBox>("cbConnType");
        kind->setCurrentIndex(1);
        auto* list = find<QComboBox>("cbCOMNumUSB");
        const int i = list->findText(port);
        ASSERT_GE(i, 0) << port.toStdString();
        list->setCurrentIndex(i);
        ASSERT_TRUE(find<PanelButton>("bUSBCon")->isVisible());
    }

    std::unique_ptr<SimProcess> sim;
};

TEST_F(MirovelLink, TcpConnectReceiveAndDisconnect) {
    startSim();
    start();
    setAddress(sim->monitorPort());
    click("bTCPCon");

    ASSERT_EQ(form->link().MonLinkState, 1);
    EXPECT_EQ(find<PanelButton>("bTCPCon")->text(), QStringLiteral("Отключиться"));
    EXPECT_EQ(find<PanelButton>("pTCPConStatus")->text(), QStringLiteral("Подключен"));
    EXPECT_EQ(find<PanelButton>("pTCPConStatus")->color(), kGreen);
    EXPECT_EQ(find<PanelButton>("pConStatus")->text(), QStringLiteral("Подключен по TCP (127.0.0.1)"));
    EXPECT_EQ(find<PanelButton>("pConStatus")->color(), kGreen);
    EXPECT_EQ(cell(1, 0), QStringLiteral("Монитор работает"));
    const MonSettingsRecord stored = readSettings();
    EXPECT_EQ(stored.TCPLastOk, 1);
    EXPECT_EQ(stored.Port, sim->monitorPort());
    EXPECT_EQ((std::array{stored.IP3, stored.IP2, stored.IP1, stored.IP0}), (std::array{127, 0, 0, 1}));
    EXPECT_TRUE(waitUntil([&] { return !find<QWidget>("Form2")->isVisible(); })) << "tClose";

    sendFrame("FF00");
    sendFrame("FE80");
    ASSERT_TRUE(waitForRow(QStringLiteral("FF00")));
    ASSERT_TRUE(waitForRow(QStringLiteral("FE80")));
    EXPECT_EQ(form->RxLineCount(), form->rowCount() - 2) << "every row but the status row came in";
    // Set KES_SCREENSHOT_DIR to keep a picture of the window with received lines.
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
        form->grab().save(dir + QStringLiteral("/mirovel-received.png"));

    click("pConStatus");  // reopens the connection window
    ASSERT_TRUE(find<QWidget>("Form2")->isVisible());
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
        find<QWidget>("Form2")->grab().save(dir + QStringLiteral("/mirovel-connection.png"));
    click("bTCPCon");
    EXPECT_EQ(form->link().MonLinkState, 0);
    EXPECT_EQ(cell(form->rowCount() - 1, 0), QStringLiteral("Монитор отключен"));
    EXPECT_EQ(find<PanelButton>("pConStatus")->text(), QStringLiteral("Отключен"));
    EXPECT_EQ(find<PanelButton>("pConStatus")->color(), kSilver);
    EXPECT_EQ(find<PanelButton>("bTCPCon")->text(), QStringLiteral("Подключиться"));
    EXPECT_FALSE(form->scanTimer()->isActive());
    EXPECT_EQ(readSettings().TCPLastOk, 1) << "a manual disconnect keeps the last attempt's result";
}

// The gateway going away is not noticed; the next click on "Отключиться" disconnects instead of
// dialling again.
TEST_F(MirovelLink, DroppedTcpLinkStillDisconnectsOnClick) {
    startSim();
    start();
    setAddress(sim->monitorPort());
    click("bTCPCon");
    ASSERT_EQ(form->link().MonLinkState, 1);
    sim->stop();
    QTest::qWait(50);
    EXPECT_EQ(form->link().MonLinkState, 1);
    click("pConStatus");
    click("bTCPCon");
    EXPECT_EQ(form->link().MonLinkState, 0);
    EXPECT_EQ(cell(form->rowCount() - 1, 0), QStringLiteral("Монитор отключен"));
    EXPECT_EQ(readSettings().TCPLastOk, 1) << "no new attempt was made";
}

TEST_F(MirovelLink, RefusedTcpConnectIsSilentAndRemembered) {
    MonSettingsRecord s = MonSettingsRecord::defaults();
    s.TCPLastOk = 1;
    writeSettings(s);
    start();
    setAddress(dalicfg::testing::freeTcpPort());  // nobody listens there
    click("bTCPCon");
    EXPECT_EQ(form->link().MonLinkState, 0);
    EXPECT_EQ(readSettings().TCPLastOk, 0);
    EXPECT_EQ(find<PanelButton>("pConStatus")->text(), QStringLiteral("Отключен"));
    EXPECT_EQ(find<PanelButton>("bTCPCon")->text(), QStringLiteral("Подключиться"));
    EXPECT_EQ(form->rowCount(), 1);
    EXPECT_TRUE(prompts.calls().isEmpty());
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
    const std::uint64_t lineBytes = form->ReceivedBytes();  // the same frame gives the same line

    // Paused: the same frame's line is taken from the socket and dropped.
    form->PauseToggle();
    sendFrame("FF00");
    ASSERT_TRUE(waitUntil([&] { return form->ReceivedBytes() == 2 * lineBytes; }));
    form->PauseToggle();
    sendFrame("FE80");
    ASSERT_TRUE(waitForRow(QStringLiteral("FE80")));
    EXPECT_EQ(rowsWith(QStringLiteral("FF00")), 1);
    EXPECT_EQ(form->RxLineCount(), linesBefore + 1) << "neither paused lines nor pause rows count";

    find<QAction>("mClear")->trigger();
    EXPECT_EQ(form->rowCount(), 1);
    const QString path = tmp.filePath(QStringLiteral("log.txt"));
    prompts.expectSaveFile(path);
    form->SaveLog();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray log = f.readAll();
    EXPECT_EQ(log.count("\r\n"), 6) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Общее количество команд: %1\r\n").arg(linesBefore + 1).toUtf8()));
}

TEST_F(MirovelLink, UsbProgrammerStreamOverItsSerialLine) {
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty() && qgetenv("CI") != "true")
        GTEST_SKIP() << "socat is not installed (scripts/deps installs it)";
    SimOptions o = smallScenario();
    o.model = QStringLiteral("DALI-OKTA");
    o.usb = true;
    o.extraArgs = {QStringLiteral("--usb-monitor")};  // the programmer streams monitor lines
    startSim(o);
    qputenv("KES_SERIAL_LINKS", QFile::encodeName(sim->serialPath()));
    start();
    useUsb(sim->serialPath());
    click("bUSBCon");
    ASSERT_EQ(form->link().MonLinkState, 3);
    EXPECT_EQ(find<PanelButton>("bUSBCon")->text(), QStringLiteral("Отключиться"));
    EXPECT_EQ(find<PanelButton>("pUSBConStatus")->color(), kGreen);
    EXPECT_EQ(find<PanelButton>("pConStatus")->text(),
              QStringLiteral("Подключен по USB (Virtual %1)").arg(sim->serialPath()));
    EXPECT_EQ(readSettings().USBLastOk, 1);

    sendFrame("FF00");
    sendFrame("FE80");
    EXPECT_TRUE(waitForRow(QStringLiteral("FF00")));
    EXPECT_TRUE(waitForRow(QStringLiteral("FE80")));

    click("pConStatus");
    click("bUSBCon");
    EXPECT_EQ(form->link().MonLinkState, 0);
    EXPECT_FALSE(form->link().serial.isOpen());
    EXPECT_EQ(cell(form->rowCount() - 1, 0), QStringLiteral("Монитор отключен"));
    EXPECT_EQ(find<PanelButton>("pConStatus")->text(), QStringLiteral("Отключен"));
    EXPECT_GE(find<QComboBox>("cbCOMNumUSB")->findText(sim->serialPath()), 0) << "free again, listed again";
}

// The test plays the programmer on a pseudo-terminal and writes the bytes itself, so it decides
// where reads split.
class MirovelRawLine : public MirovelLink {
protected:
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
    void TearDown() override {
        form.reset();
        ::close(slave);
        ::close(master);
        MirovelLink::TearDown();
    }
    // Writes bytes and waits until Mirovel has taken them. The line holds only a few kB, so a
    // long write blocks until Mirovel reads: it runs beside the event loop.
    void put(const QByteArray& bytes) {
        const std::uint64_t target = form->ReceivedBytes() + std::uint64_t(bytes.size());
        std::atomic<long> written{-2};
        std::thread writer([&] {
            long done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::write(master, bytes.constData() + done, std::size_t(bytes.size() - done));
                if (n <= 0) break;
                done += n;
            }
            written = done;
        });
        const bool taken = waitUntil([&] { return form->ReceivedBytes() >= target && written >= 0; });
        writer.join();
        ASSERT_EQ(written.load(), bytes.size());
        ASSERT_TRUE(taken);
    }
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
    EXPECT_EQ(form->rowCount(), 2);
    put("5 ON\r");
    EXPECT_EQ(received(), QStringList{QStringLiteral("FF 05 ON")});
    EXPECT_EQ(form->RxLineCount(), 1);
}

TEST_F(MirovelRawLine, OnlyCarriageReturnEndsALine) {
    put("A\r\nB\r");
    EXPECT_EQ(received(), (QStringList{QStringLiteral("A"), QStringLiteral("\nB")}));
    EXPECT_EQ(form->RxLineCount(), 2);
}

TEST_F(MirovelRawLine, PausedBytesVanishAndALineBegunBeforeThePauseCompletesAfterIt) {
    put("par");
    form->PauseToggle();
    put("XX\rYY");
    form->PauseToggle();
    put("tial\r");
    EXPECT_EQ(received(), (QStringList{QStringLiteral("Монитор на паузе"), QStringLiteral("Монитор работает"),
                                       QStringLiteral("partial")}));
    EXPECT_EQ(form->RxLineCount(), 1);
}

TEST_F(MirovelRawLine, MoreThanRxBufHoldsArrivesWhole) {
    QByteArray burst;
    for (int i = 0; burst.size() < 20000; ++i) burst += "BWD " + QByteArray::number(i) + "\r";
    put(burst);
    const QStringList rows = received();
    ASSERT_EQ(rows.size(), burst.count('\r'));
    for (int i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], QStringLiteral("BWD %1").arg(i));
}

TEST_F(MirovelRawLine, PortHeldElsewhereShowsTheOpenError) {
    click("bUSBCon");  // disconnect; the port is listed again
    ASSERT_EQ(form->link().MonLinkState, 0);
    useUsb(link);
    dalicfg::platform::SerialDevice other;  // another program takes it first
    ASSERT_TRUE(other.open(link));
    prompts.expectBox(QStringLiteral("Не удалось открыть порт! \n\rПожалуйста, проверьте настройки соединения"),
                      dalicfg::platform::Answer::Ok, dalicfg::platform::Icon::Error);
    click("bUSBCon");
    EXPECT_TRUE(prompts.pending().isEmpty());
    EXPECT_EQ(prompts.count(QStringLiteral("Ошибка соединения USB")), 1);
    EXPECT_EQ(form->link().MonLinkState, 0);
    EXPECT_EQ(readSettings().USBLastOk, 0);
}

// A user outside the programmer's group finds its port listed, and connecting names the group
// and the command that adds the user to it instead of the bare open error.
TEST_F(MirovelLink, PortWithoutRightsNamesTheGroupAndTheCommand) {
    namespace kt = dalicfg::testing;
    if (!kt::canDropPrivileges()) {
        if (kt::mustDropPrivileges()) FAIL() << "needs root to act as an unprivileged user";
        GTEST_SKIP() << "needs root to act as an unprivileged user";
    }
    // The data folder and the adapter's link must be reachable as nobody.
    const auto all = QFileDevice::Permissions(0x7777);
    ASSERT_TRUE(QFile::setPermissions(tmp.path(), all));
    ASSERT_TRUE(QFile::setPermissions(tmp.filePath(QStringLiteral("Kestrane")), all));
    kt::RestrictedPty pty;
    ASSERT_TRUE(pty.start(tmp.path(), kt::groupId("dialout")));
    qputenv("KES_SERIAL_LINKS", QFile::encodeName(pty.path()));

    kt::AsNobody nobody;
    ASSERT_TRUE(nobody.ok());
    start();
    useUsb(pty.path());
    prompts.expectBox(QStringLiteral("Нет прав доступа к порту %1.\n\r").arg(pty.path()),
                      dalicfg::platform::Answer::Ok, dalicfg::platform::Icon::Error);
    click("bUSBCon");
    EXPECT_TRUE(prompts.pending().isEmpty());
    const auto boxes = prompts.calls();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Ошибка соединения USB"));
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("\n\rsudo usermod -aG dialout nobody\n\r")))
        << boxes[0].text.toStdString();
    EXPECT_EQ(form->link().MonLinkState, 0);
    EXPECT_EQ(readSettings().USBLastOk, 0);
    form.reset();
}
