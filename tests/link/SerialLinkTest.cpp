// Register transactions over Modbus-RTU on a pty pair against the scripted RTU peer, and the
// serial port's opening, listing and closing.
#include "link/Lexic.h"
#include "link/SerialPort.h"
#include "tests/fixtures/Unprivileged.h"
#include "tests/fixtures/modbus/PtyPair.h"
#include "tests/fixtures/modbus/ScriptedModbusPeer.h"
#include "tests/link/LinkTestSupport.h"

#include <QTemporaryDir>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

using namespace dalicfg;
namespace kt = dalicfg::testing;
using namespace dalicfg::link;
using kt::ModbusRtuPeer;
using kt::PeerReply;
using kt::PtyPair;

namespace {

// Every open in these tests uses these settings. A pty does not pace its bytes by the baud rate,
// so the waits a test sees come from time-outs and pauses, not from line speed.
const platform::LineSettings kLine{115200, platform::Parity::None, 1};

// Each test gets its own pty pair, with the link on end a and the scripted peer on end b answering
// as slave 1. A test queues replies on the peer, runs register calls on the link, then compares
// three records: the requests the peer saw, the status line entries, and the waits the rig logged.
// LinkState is set by the tests themselves and decides whether a transaction counts as RTU or USB.
class SerialLinkTest : public ::testing::Test {
protected:
    // The order matters: the pty must exist before either end is opened, and the peer is started
    // before the link so that it is there for the first request. Where no pty can be had, the test
    // is skipped if PtyPair allows that and fails otherwise.
    void SetUp() override
    {
        QString why;
        if (!pty.start(&why)) {
            if (PtyPair::mayskip())
                GTEST_SKIP() << why.toStdString();
            FAIL() << why.toStdString();
        }
        ASSERT_TRUE(peer.start(pty.b()));
        // Each register holds a value that names it, so register 9 reads 0x0209 and an answer
        // meant for another register shows up as a wrong number.
        for (int r = 0; r < 64; ++r)
            peer.setRegister(r, static_cast<std::uint16_t>(0x0200 + r));
        ASSERT_TRUE(OpenSerialPort(link, pty.a(), kLine, false));
        link.LinkState = kRtu;
    }
    // GoogleTest calls this even after SetUp has failed or skipped, so it can run with no port
    // open and no peer started.
    void TearDown() override
    {
        // A box or message no test announced fails the test here, and the next line fails it for
        // an announced one that never came. Tests therefore script exactly the prompts they expect
        // and need no check of their own for silence.
        EXPECT_TRUE(rig.prompts.unexpected().isEmpty()) << rig.prompts.unexpected().join('\n').toStdString();
        EXPECT_TRUE(rig.prompts.pending().isEmpty()) << rig.prompts.pending().join('\n').toStdString();
        CloseSerialPort(link);
        peer.stop();
    }
    // The count is read under the receive lock because the port's read thread may be adding bytes
    // at the same moment.
    std::uint32_t received()
    {
        std::lock_guard lock(link.serial().SerialRxLock);
        return link.serial().rxCount;
    }

    // Declared first and so destroyed last: the peer and the link are gone before the pty pair
    // they talk over.
    PtyPair pty;
    ModbusRtuPeer peer{1};
    kt::LinkRig rig;
    // Shorthand for the rig's link. It must stay below rig, as members are initialized in the
    // order they are declared.
    Link& link = rig.link;
};

}  // namespace

TEST_F(SerialLinkTest, ReadAndWriteOnTheWire)
{
    EXPECT_EQ(link.ReadRegister(9), 0x0209);
    // The last argument asks for a verified write. Over TCP that adds a read of the same register;
    // here the request count below stays at two.
    link.WriteRegister(27, 1, true);
    EXPECT_EQ(peer.registerValue(27), 1);
    const auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 2);  // no read-back on the serial links
    // The arguments are slave, function, register, then the count for function 3 or the value for
    // function 6. Either frame is 8 bytes: six for these fields and two of CRC.
    const auto read = Link::BuildRtuRequest(1, 3, 9, 1);
    const auto write = Link::BuildRtuRequest(1, 6, 27, 1);
    EXPECT_EQ(reqs[0].raw, QByteArray(reinterpret_cast<const char*>(read.data()), 8));
    EXPECT_EQ(reqs[1].raw, QByteArray(reinterpret_cast<const char*>(write.data()), 8));
    EXPECT_TRUE(rig.status.entries().isEmpty());
    EXPECT_EQ(rig.blinks.load(), 1);  // the write echo; a good read does not blink
}

// One scripted exchange. A value of 0 marks a read that must fail; any other value only marks
// success, since the expected number is worked out from the register under test. The pauses leave
// out the 25 ms that register 24 adds.
struct ReplyCase {
    const char* name;
    QList<PeerReply> replies;  // for the attempts, in order
    int value;
    int requests;
    QList<int> pauses;
};

TEST_F(SerialLinkTest, ReadReplies)
{
    const QString noReply = QString::fromUtf8("Ошибка чтения RTU: шлюз не отвечает");
    // Pauses fall between attempts only, so three failed attempts sleep twice: {20, 20}. The TCP
    // link differs, sleeping after its last failed attempt too.
    const QList<ReplyCase> cases = {
        {"exact", {PeerReply::normal()}, 0x0209, 1, {}},
        {"in pieces", {PeerReply::split(3, 40)}, 0x0209, 1, {}},
        {"longer than expected", {PeerReply::longer(5)}, 0x0209, 1, {}},
        {"wrong CRC, then good", {PeerReply::wrongCrc(), PeerReply::normal()}, 0x0209, 2, {20}},
        // The first reply comes only after the time-out, when the retry's request is seen.
        {"late, then good", {PeerReply::held(), PeerReply::normal()}, 0x0209, 2, {20}},
        {"exception", {PeerReply::exception(), PeerReply::exception(), PeerReply::exception()}, 0, 3, {20, 20}},
        {"nothing", {PeerReply::silent(), PeerReply::silent(), PeerReply::silent()}, 0, 3, {20, 20}},
    };
    // Register 24 is read after its 25 ms pause, its first request sent by a writer readied
    // during that pause; retries send with writers of their own.
    for (const int reg : {9, 24}) {
        // The cases share one open port, so the bytes left over by "longer than expected" are
        // still there when the next case starts and must not spoil its reads.
        for (const ReplyCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", register " + std::to_string(reg));
            peer.clearRequests();
            rig.status.clear();
            rig.clearSleeps();
            for (const PeerReply& r : c.replies)
                peer.queueReply(r);
            // For register 24 a success is 0x0218, whatever number the table holds.
            EXPECT_EQ(link.ReadRegister(reg), c.value == 0 ? 0 : 0x0200 + reg);
            EXPECT_EQ(peer.requestCount(), c.requests);
            EXPECT_EQ(peer.count(3, reg), c.requests);
            // The 25 ms pause comes once, ahead of the first attempt and not before the retries:
            // three failed reads of register 24 log {25, 20, 20}.
            EXPECT_EQ(rig.pauses(), reg == 24 ? QList<int>{25} + c.pauses : c.pauses);
            if (c.value == 0)
                EXPECT_EQ(rig.status.errors(), QStringList{noReply});
            else
                EXPECT_TRUE(rig.status.entries().isEmpty());
            if (QByteArray(c.name) == "longer than expected") {
                // A reply with one register is 7 bytes: slave, function, byte count, two of data
                // and two of CRC. With 5 extra that makes 12.
                EXPECT_EQ(received(), 12u);  // the extra bytes stay in the buffer
            }
        }
    }
}

TEST_F(SerialLinkTest, AStatusReadWhoseLinkDropsInItsPauseSendsNothing)
{
    // The writer readied for the read is called off, not left waiting or let go later.
    const auto pause = rig.link.sleep;
    // The wrapper still calls the rig's own sleep, so the wait is recorded and really takes place.
    // The link is marked lost just after the 25 ms, between the readying of the request and its
    // sending.
    rig.link.sleep = [this, pause](int ms) {
        pause(ms);
        if (ms == 25)
            link.serial().markLost();
    };
    rig.prompts.expectBox(QString::fromUtf8("Соединение RTU разорвано"));
    EXPECT_EQ(link.ReadRegister(24), 0);
    EXPECT_EQ(link.LinkState.load(), kNotConnected);
    EXPECT_EQ(rig.status.errors(), QStringList{QString::fromUtf8("Ошибка чтения RTU: шлюз не отвечает")});

    // Without this the hook would stay in place and drop the reopened link at its next 25 ms
    // pause.
    rig.link.sleep = pause;
    ASSERT_TRUE(OpenSerialPort(link, pty.a(), kLine, false));
    link.LinkState = kRtu;
    EXPECT_EQ(link.ReadRegister(9), 0x0209);
    // A request let go late would show up here as a read of register 24. The peer has seen one
    // request in all, the read of register 9 after the reopening.
    EXPECT_EQ(peer.count(3, 24), 0);
    EXPECT_EQ(peer.requestCount(), 1);
}

TEST_F(SerialLinkTest, AReplyPastItsTimeOutIsNeverTakenForTheNextRequest)
{
    // RTU has no transaction id: a reply that comes after its time-out lands while the next
    // request waits. It must be dropped, not read as that request's answer.
    rig.timings.retryCount = 1;
    peer.setRegister(10, 0x0A0A);
    // Each first step checks its own failure, since its reply comes too late to count. The three
    // differ in the shape of what arrives afterwards: a short read reply, a write echo, and a long
    // reply with 64 registers.
    struct Case {
        const char* what;
        std::function<void()> first;
    };
    const Case cases[] = {
        {"a read of another register", [&] { EXPECT_EQ(link.ReadRegister(9), 0); }},
        {"a write (its echo)", [&] { EXPECT_FALSE(link.WriteRegister(27, 0x0203, false)); }},
        {"an image read", [&] { EXPECT_FALSE(link.ReadRegisterImage()); }},
    };
    // The reply time-out is 300 ms, the send time-out 400 ms: a reply between the two is late
    // too, and so is one later than twice the reply time-out.
    for (const int lateMs : {350, 450, 800})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(lateMs) + " ms late");
        rig.status.clear();
        peer.queueReply(PeerReply::late(lateMs));
        c.first();
        EXPECT_EQ(rig.status.errors().size(), 1);
        // This read may fail while the late bytes are being dropped, so no value passes and only a
        // wrong value fails. The read after it has to succeed outright.
        const std::optional<int> next = link.ReadRegisterChecked(10);
        EXPECT_EQ(next.value_or(0x0A0A), 0x0A0A);
        EXPECT_EQ(link.ReadRegister(10), 0x0A0A);
    }
}

TEST_F(SerialLinkTest, AReplyFromAnotherSlaveOrFunctionIsNotTaken)
{
    // Builds a 7-byte frame with a correct CRC, low byte first, so that only the slave, function
    // or count can be the ground for refusing it. With a count of 4 the frame still carries two
    // data bytes.
    const auto other = [](std::uint8_t slave, std::uint8_t fn, std::uint8_t count) {
        QByteArray f;
        f.append(char(slave)).append(char(fn)).append(char(count)).append(char(0x12)).append(char(0x34));
        const std::uint16_t crc = ModbusRtuPeer::crc16(f);
        f.append(char(crc & 0xFF)).append(char(crc >> 8));
        return PeerReply::rawBytes(f);
    };
    struct Case { const char* what; PeerReply reply; };
    const Case cases[] = {
        {"another slave", other(2, 3, 2)},
        {"another function", other(1, 4, 2)},
        {"another byte count", other(1, 3, 4)},
    };
    // Three copies, one for each attempt. With fewer, a later attempt would get the peer's normal
    // reply and the read would succeed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer.queueReply(c.reply);
        peer.queueReply(c.reply);
        peer.queueReply(c.reply);
        EXPECT_FALSE(link.ReadRegisterChecked(9).has_value());
    }
    EXPECT_EQ(link.ReadRegister(9), 0x0209);
}

TEST_F(SerialLinkTest, FloodNeverOverflowsTheBuffer)
{
    // Each of the three attempts draws 600 bytes, far more than the 231 that the receive count may
    // reach.
    peer.setDefaultReply(PeerReply::rawBytes(QByteArray(600, '\x5A')));
    EXPECT_EQ(link.ReadRegister(9), 0);
    EXPECT_LE(received(), 231u);
    EXPECT_EQ(rig.status.errors(), QStringList{QString::fromUtf8("Ошибка чтения RTU: шлюз не отвечает")});
    peer.setDefaultReply(PeerReply::normal());
    // Gives what is left of the last flood time to arrive before the next request goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(link.ReadRegister(9), 0x0209);
}

TEST_F(SerialLinkTest, WriteFailureNamesTheLink)
{
    struct Case { int state; int slaveOnWire; const char* message; };
    const Case cases[] = {
        {kRtu, 5, "Ошибка записи в регистр #25 [RTU]"},
        {kUsb, 1, "Ошибка записи в регистр #25 [USB]"},
    };
    // The peer sits at address 1, so 5 tells the two links apart on the wire: RTU requests carry
    // this number, USB requests carry 1.
    link.serialSlaveId = 5;
    peer.setDefaultReply(PeerReply::silent());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        link.LinkState = c.state;
        peer.clearRequests();
        rig.status.clear();
        EXPECT_FALSE(link.WriteRegister(25, 0x0102, false));
        EXPECT_EQ(rig.status.errors(), QStringList{QString::fromUtf8(c.message)});
        // The last request is on the wire; the peer's thread may not have logged it yet.
        peer.waitForRequests(3, 20000);
        const auto reqs = peer.requests();
        ASSERT_EQ(reqs.size(), 3);
        EXPECT_EQ(reqs[0].unit, c.slaveOnWire);
    }
    // Over USB slave 1 is used whatever the RTU address says, so the peer at 1 answers.
    peer.setDefaultReply(PeerReply::normal());
    // The link is still in the USB state the last case left, which is why the peer at 1 answers
    // although serialSlaveId is 5.
    rig.status.clear();
    rig.clearSleeps();
    EXPECT_TRUE(link.WriteRegister(25, 0x0103, true));
    EXPECT_TRUE(rig.status.entries().isEmpty());
    EXPECT_EQ(peer.registerValue(25), 0x0103);
    // Writing register 25 brings one 25 ms pause, and success on the first attempt adds no retry
    // pause.
    EXPECT_EQ(rig.pauses(), QList<int>{25});
}

TEST_F(SerialLinkTest, WrongEchoIsAFailedWrite)
{
    const auto other = Link::BuildRtuRequest(1, 6, 27, 9);  // valid CRC, other value
    peer.setDefaultReply(PeerReply::rawBytes(QByteArray(reinterpret_cast<const char*>(other.data()), 8)));
    link.WriteRegister(27, 1, false);
    EXPECT_EQ(rig.status.errors(), QStringList{QString::fromUtf8("Ошибка записи в регистр #27 [RTU]")});
    // The indicator blinks once the CRC is right, before the value is compared, so three rejected
    // echoes still blink three times.
    EXPECT_EQ(rig.blinks.load(), 3);  // each echo passed its CRC check
}

TEST_F(SerialLinkTest, SlaveIdAboveLimitSendsNothing)
{
    link.serialSlaveId = 64;
    // One message for two calls: the write reports the bad address, while the probe just returns
    // false. A second message would fail in TearDown.
    rig.prompts.expectMessage(QString::fromUtf8("Недопустимый SlaveID"));
    link.WriteRegister(27, 1, false);
    EXPECT_FALSE(link.ProbeDeviceType(64, true));
    EXPECT_EQ(peer.requestCount(), 0);
}

TEST_F(SerialLinkTest, Image)
{
    // The image reply is 133 bytes: three of header, 128 for the 64 registers and two of CRC. It
    // has to be put together from two pieces.
    peer.queueReply(PeerReply::split(60, 40));
    EXPECT_TRUE(link.ReadRegisterImage());
    for (int r = 0; r < 64; ++r)
        EXPECT_EQ(link.RegisterImage[r], 0x0200 + r) << r;
    EXPECT_EQ(peer.requests().first().value, 64);

    struct Case { int state; const char* message; };
    const Case cases[] = {
        {kRtu, "Ошибка RTU: Не удалось обновить сведения об устройстве"},
        {kUsb, "Ошибка USB: Не удалось обновить сведения об устройстве"},
    };
    peer.setDefaultReply(PeerReply::wrongCrc());
    const auto before = link.RegisterImage;
    // Makes the rejected replies differ from the stored image, so that copying one in before its
    // CRC check would show in the comparison below.
    peer.setRegister(3, 0xFFFF);
    for (const Case& c : cases) {
        link.LinkState = c.state;
        rig.status.clear();
        EXPECT_FALSE(link.ReadRegisterImage());
        EXPECT_EQ(rig.status.errors(), QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(link.RegisterImage, before);
    }
}

TEST_F(SerialLinkTest, ProbeTriesThreeTimes200msApart)
{
    // Neither setting may affect the probe: it still sends 3 requests with 200 ms between them,
    // not 7 with 50 ms.
    rig.timings.retryCount = 7;
    rig.timings.retryPause = 50;
    peer.setDefaultReply(PeerReply::silent());
    link.DeviceTypeCode = 0;
    EXPECT_FALSE(link.ProbeDeviceType(1, true));
    peer.waitForRequests(3, 20000);
    EXPECT_EQ(peer.requestCount(), 3);
    EXPECT_EQ(rig.pauses(), (QList<int>{200, 200}));
    EXPECT_EQ(link.DeviceTypeCode, 0);
    EXPECT_TRUE(rig.status.entries().isEmpty());

    peer.setDefaultReply(PeerReply::normal());
    // The probe takes the type code from register 0. The failed probe above left DeviceTypeCode as
    // it was.
    peer.setRegister(0, 0x0301);
    EXPECT_TRUE(link.ProbeDeviceType(1, true));
    EXPECT_EQ(link.DeviceTypeCode, 0x0301);
}

TEST_F(SerialLinkTest, UnansweredDaliQueryWithOneRetry)
{
    // One round is one read of the status in register 24, then a resend: the frame is read from
    // register 25 and written back there. Hence one request of each kind.
    rig.timings.retryCount = 1;
    peer.setRegister(24, 1);
    rig.prompts.expectMessage(QString::fromUtf8("Устройство DALI не ответило"));
    EXPECT_EQ(link.GetDaliAnswerWithResend(), -1);
    EXPECT_EQ(peer.count(3, 24), 1);
    EXPECT_EQ(peer.count(3, 25), 1);
    EXPECT_EQ(peer.count(6, 25), 1);
}

TEST_F(SerialLinkTest, PortsInUseAreNotListedAndOpenIsExclusive)
{
    // The variable takes several entries separated by colons. The port is named outright here, so
    // only its being in use can keep it off the list.
    qputenv("KES_SERIAL_LINKS", (pty.a() + ":" + pty.folder() + "/nothing").toLocal8Bit());
    EXPECT_FALSE(EnumerateComPorts().contains(pty.a()));  // this link has it open

    // A second rig stands for another user of the port. TearDown looks only at the fixture's rig,
    // so this one's prompts are checked by hand.
    kt::LinkRig other;
    other.prompts.expectBox(QString::fromUtf8("Не удалось открыть порт! \n\rПожалуйста, проверьте настройки соединения"),
                            platform::Answer::Ok, platform::Icon::Error, platform::Buttons::Ok);
    EXPECT_FALSE(OpenSerialPort(other.link, pty.a(), kLine, false));
    EXPECT_EQ(other.prompts.calls().value(0).caption, QString::fromUtf8("Ошибка соединения RTU"));
    EXPECT_TRUE(other.prompts.pending().isEmpty());

    CloseSerialPort(link);
    EXPECT_FALSE(link.serial().readThreadRunning());
    // An entry may also be a folder, whose ports are then listed.
    qputenv("KES_SERIAL_LINKS", pty.folder().toLocal8Bit());
    const QStringList listed = EnumerateComPorts();
    EXPECT_TRUE(listed.contains(pty.a())) << listed.join(' ').toStdString();

    // And it opens again.
    ASSERT_TRUE(OpenSerialPort(link, pty.a(), kLine, false));
    EXPECT_EQ(link.ReadRegister(9), 0x0209);
    // The environment belongs to the whole process, so a value left set would change the port list
    // in later tests.
    qunsetenv("KES_SERIAL_LINKS");
}

TEST_F(SerialLinkTest, OpenFailureCaptionNamesTheLink)
{
    struct Case { bool usb; const char* caption; };
    const Case cases[] = {{false, "Ошибка соединения RTU"}, {true, "Ошибка соединения USB"}};
    for (const Case& c : cases) {
        // A fresh rig for each case keeps the box of one link from satisfying the expectation of
        // the other.
        kt::LinkRig other;
        other.prompts.expectBox(QString::fromUtf8(c.caption));
        EXPECT_FALSE(OpenSerialPort(other.link, pty.folder() + "/missing", kLine, c.usb));
        EXPECT_FALSE(other.link.serial().isOpen());
        EXPECT_TRUE(other.prompts.unexpected().isEmpty());
        EXPECT_TRUE(other.prompts.pending().isEmpty());
    }
}

// A user outside the adapter's group finds it listed, and opening it names the group and the
// command that adds the user to it, in the box of either serial link.
TEST(SerialPermissions, UserOutsideTheGroupIsToldHowToJoinIt)
{
    if (!kt::canDropPrivileges()) {
        if (kt::mustDropPrivileges())
            FAIL() << "needs root to act as an unprivileged user";
        GTEST_SKIP() << "needs root to act as an unprivileged user";
    }
    QTemporaryDir dir;
    // QTemporaryDir makes its folder for the owner alone. Others need read and search rights on
    // it, or the port would be out of reach because of the folder and not because of its group.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755)));
    kt::RestrictedPty pty;
    ASSERT_TRUE(pty.start(dir.path(), kt::groupId("dialout")));
    qputenv("KES_SERIAL_LINKS", QFile::encodeName(pty.path()));
    {
        // The block ends this object's life before the variable is unset and the folder is
        // removed.
        kt::AsNobody nobody;
        ASSERT_TRUE(nobody.ok());
        EXPECT_TRUE(EnumerateComPorts().contains(pty.path()));
        struct Case { bool usb; const char* caption; };
        const Case cases[] = {{false, "Ошибка соединения RTU"}, {true, "Ошибка соединения USB"}};
        for (const Case& c : cases) {
            kt::LinkRig rig;
            // Only the command is matched here; the start of the text, which names the port, and
            // the caption are checked after the call.
            rig.prompts.expectBox(QStringLiteral("\n\rsudo usermod -aG dialout nobody\n\r"),
                                  platform::Answer::Ok, platform::Icon::Error, platform::Buttons::Ok);
            EXPECT_FALSE(OpenSerialPort(rig.link, pty.path(), kLine, c.usb));
            EXPECT_TRUE(rig.prompts.pending().isEmpty()) << kt::describe(rig.prompts.calls()).toStdString();
            const kt::PromptCall box = rig.prompts.calls().value(0);
            EXPECT_EQ(box.caption, QString::fromUtf8(c.caption));
            EXPECT_TRUE(box.text.startsWith(QStringLiteral("Нет прав доступа к порту ") + pty.path()));
        }
    }
    qunsetenv("KES_SERIAL_LINKS");
}
