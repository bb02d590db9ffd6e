// Register transactions over Modbus-TCP against the scripted peer.
#include "link/Lexic.h"
#include "tests/fixtures/modbus/ScriptedModbusPeer.h"
#include "tests/link/LinkTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace dalicfg;
namespace kt = dalicfg::testing;
using namespace dalicfg::link;
using kt::ModbusTcpPeer;
using kt::PeerReply;

namespace {

// Over TCP the write error has no link name after the register, unlike the [RTU] and [USB] of the
// serial links.
const QString kWriteError27 = QString::fromUtf8("Ошибка записи в регистр #27");
const QString kReadNoReply = QString::fromUtf8("Ошибка чтения TCP: шлюз не отвечает");

// Each test runs a link against its own scripted peer on loopback, connected directly at the
// socket and put into the TCP state by hand. Tests queue replies or set a default one, which
// answers once the queue is empty, then compare the peer's request log with the status line, the
// prompts and the recorded pauses.
class TcpLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The peer comes first because its port number is needed for the connection.
        ASSERT_TRUE(peer.start());
        ASSERT_EQ(rig.link.tcp().connectTo("127.0.0.1", peer.port()), platform::TcpError::None);
        rig.link.LinkState = kTcp;
        // Register 7 reads 0x0107 and so on, so a value taken from the wrong reply can be
        // recognized.
        for (int r = 0; r < 64; ++r)
            peer.setRegister(r, static_cast<std::uint16_t>(0x0100 + r));
    }
    void TearDown() override
    {
        // Prompts are checked in both directions: none that was not announced, and none announced
        // that failed to appear.
        EXPECT_TRUE(rig.prompts.unexpected().isEmpty()) << rig.prompts.unexpected().join('\n').toStdString();
        EXPECT_TRUE(rig.prompts.pending().isEmpty()) << rig.prompts.pending().join('\n').toStdString();
    }
    // Declared before the rig, so the link is destroyed while the peer it is connected to still
    // exists.
    ModbusTcpPeer peer;
    kt::LinkRig rig;
    Link& link = rig.link;
};

}  // namespace

TEST_F(TcpLink, ReadAndVerifiedWriteOnTheWire)
{
    EXPECT_EQ(link.ReadRegister(7), 0x0107);
    link.WriteRegister(27, 1, true);
    EXPECT_EQ(peer.registerValue(27), 1);
    const auto reqs = peer.requests();
    ASSERT_EQ(reqs.size(), 3);
    // The transaction id is a running number, so it is taken from the captured request; the other
    // bytes must match what the builder gives. The frame is 12 bytes: 7 of header, then function,
    // register and value.
    const auto sent = Link::BuildTcpRequest(reqs[1].transactionId, 1, 6, 27, 1);
    EXPECT_EQ(reqs[1].raw, QByteArray(reinterpret_cast<const char*>(sent.data()), 12));
    // The id goes up by one with each request, which is what lets a late reply be told from the
    // current one.
    EXPECT_EQ(reqs[0].transactionId + 1, reqs[1].transactionId);
    EXPECT_EQ(reqs[2].function, 3);  // the read-back
    EXPECT_EQ(reqs[2].address, 27);
    EXPECT_TRUE(rig.status.entries().isEmpty());
    EXPECT_GT(rig.blinks, 0);
}

// One way of answering a write. If confirmed, a single request is enough; if not, all three
// attempts are used up and the write is reported as failed.
struct EchoCase {
    const char* name;
    PeerReply reply;
    bool confirmed;
};

TEST_F(TcpLink, UnverifiedWriteNeedsAnExactEcho)
{
    const EchoCase cases[] = {
        {"exact", PeerReply::normal(), true},
        {"in two blocks", PeerReply::split(5, 40), true},
        {"followed by extra bytes", PeerReply::longer(3), false},
        {"never", PeerReply::silent(), false},
    };
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set as the default and not queued, so that each retry meets the same reply.
        peer.setDefaultReply(c.reply);
        peer.clearRequests();
        rig.status.clear();
        rig.clearSleeps();
        link.WriteRegister(27, 0x55, false);
        if (c.confirmed) {
            EXPECT_EQ(peer.requestCount(), 1);
            EXPECT_TRUE(rig.status.entries().isEmpty());
        } else {
            EXPECT_EQ(peer.requestCount(), 3);
            EXPECT_EQ(rig.status.errors(), QStringList{kWriteError27});
            // The pause follows each failed attempt, the last one included: three attempts, three
            // pauses.
            EXPECT_EQ(rig.pauses(), (QList<int>{20, 20, 20}));
        }
    }
}

TEST_F(TcpLink, VerifiedWriteNeedsItsReplyAndTheReadBack)
{
    // No reply, though the value is stored: not done until an attempt of its own is answered.
    peer.queueReply(PeerReply::silent());
    // The first attempt gets no echo, so it fails without a read-back. The second is echoed and
    // reads back 0x77: two writes, one read.
    EXPECT_TRUE(link.WriteRegister(27, 0x77, true));
    EXPECT_TRUE(rig.status.entries().isEmpty());
    EXPECT_EQ(peer.count(6, 27), 2);
    EXPECT_EQ(peer.count(3, 27), 1);  // no read-back for the unanswered attempt
    peer.clearRequests();

    // Echo every time, but the device keeps its old value: failed after N attempts.
    PeerReply ignored;
    // The echo looks right but the register keeps 0x77, so each read-back differs from 0x78. Only
    // the read-back can reveal this, and it costs three writes and three reads.
    ignored.applyWrite = false;
    peer.setDefaultReply(ignored);
    peer.clearRequests();
    EXPECT_FALSE(link.WriteRegister(27, 0x78, true));
    EXPECT_EQ(peer.count(6, 27), 3);
    EXPECT_EQ(peer.count(3, 27), 3);
    EXPECT_EQ(rig.status.errors(), QStringList{kWriteError27});
}

TEST_F(TcpLink, DaliMailboxPauses)
{
    link.WriteRegister(25, 0x03A1, true);
    // The pause belongs to the write: the read-back of register 25 adds none, and the list has a
    // single 25.
    EXPECT_EQ(rig.pauses(), QList<int>{25});
    rig.clearSleeps();
    link.ReadRegister(24);
    EXPECT_EQ(rig.pauses(), QList<int>{25});
    rig.clearSleeps();
    // Registers 26 and 27 have no such pause, and the polls of 1 and 5 ms are left out of the
    // list.
    link.ReadRegister(26);
    link.WriteRegister(27, 1, true);
    EXPECT_TRUE(rig.pauses().isEmpty());
}

TEST_F(TcpLink, ReadRetriesWithThePause)
{
    // Unlike the rig's usual 20 ms and the 25 ms of registers 24 and 25, so a 37 in the list can
    // only come from this setting.
    rig.timings.retryPause = 37;
    peer.queueReply(PeerReply::silent());
    peer.queueReply(PeerReply::silent());
    EXPECT_EQ(link.ReadRegister(9), 0x0109);
    EXPECT_EQ(peer.requestCount(), 3);
    EXPECT_EQ(rig.pauses(), (QList<int>{37, 37}));
    EXPECT_TRUE(rig.status.entries().isEmpty());

    peer.setDefaultReply(PeerReply::silent());
    rig.clearSleeps();
    EXPECT_EQ(link.ReadRegister(9), 0);
    // Here the third attempt fails too and is followed by a pause of its own; above, the third
    // attempt succeeded and only two were logged.
    EXPECT_EQ(rig.pauses(), (QList<int>{37, 37, 37}));
    EXPECT_EQ(rig.status.errors(), QStringList{kReadNoReply});
}

TEST_F(TcpLink, BadRepliesFailTheAttemptInsteadOfGivingAValue)
{
    // The first is a well-formed refusal, the second is 3 bytes long and so ends inside the 7-byte
    // header. Both must give 0 and an error, not a number made from the bytes that came.
    const PeerReply bad[] = {PeerReply::exception(2), PeerReply::rawBytes(QByteArray("\x01\x02\x03", 3))};
    for (const PeerReply& r : bad) {
        peer.setDefaultReply(r);
        rig.status.clear();
        EXPECT_EQ(link.ReadRegister(9), 0);
        EXPECT_EQ(rig.status.errors(), QStringList{kReadNoReply});
    }
    // A reply split inside its header is topped up to the value.
    peer.setDefaultReply(PeerReply::split(4, 40));
    rig.status.clear();
    EXPECT_EQ(link.ReadRegister(9), 0x0109);
    EXPECT_TRUE(rig.status.entries().isEmpty());
}

TEST_F(TcpLink, LateEchoIsNotTakenAsTheReadReply)
{
    // One attempt, so the held echo meets the next read and not a retry of the write.
    rig.timings = {1, 20, 300, 400, 300};
    // The echo of the write is held back past its 500 polls and arrives during the next read;
    // its transaction id is not the read's, so the read waits for its own reply.
    peer.queueReply(PeerReply::held());
    link.WriteRegister(25, 0x1234, false);
    EXPECT_EQ(rig.status.errors(), QStringList{QString::fromUtf8("Ошибка записи в регистр #25")});
    // If the echo were accepted, the value would come from the write's 0x1234 and not be 0x0103.
    EXPECT_EQ(link.ReadRegister(3), 0x0103);
}

TEST_F(TcpLink, AnEarlierAttemptsLateEchoIsPassedOverForTheOwnOne)
{
    // The first attempt's echo comes only when the second request is seen, just ahead of the
    // second attempt's own.
    peer.queueReply(PeerReply::held());
    // Both echoes carry the same register and value and differ only in transaction id. The older
    // frame is skipped whole and the second attempt succeeds, so no third request is sent. Stray
    // bytes after an echo are another matter and fail the attempt.
    EXPECT_TRUE(link.WriteRegister(27, 0x55, false));
    EXPECT_EQ(peer.count(6, 27), 2);
    EXPECT_TRUE(rig.status.entries().isEmpty());
}

TEST_F(TcpLink, ImageReplyMustBeExactly137Bytes)
{
    peer.setRegister(1, 7);
    // The whole reply is 137 bytes: 7 of header, function, byte count and 128 for 64 registers.
    // Arriving in two parts is fine as long as the total is right.
    peer.queueReply(PeerReply::split(70, 40));
    EXPECT_TRUE(link.ReadRegisterImage());
    for (int r = 2; r < 64; ++r)
        EXPECT_EQ(link.RegisterImage[r], 0x0100 + r) << r;
    EXPECT_EQ(link.RegisterImage[1], 7);
    EXPECT_TRUE(rig.status.entries().isEmpty());
    // The request ends with start register 0000 and count 0040, which is 64 in decimal.
    EXPECT_EQ(peer.requests().first().raw.right(4).toHex(), QByteArray("00000040"));

    const auto before = link.RegisterImage;
    // The rejected reply would bring 8 for register 1, so an image that still holds 7 proves
    // nothing was copied from it.
    peer.setRegister(1, 8);
    peer.setDefaultReply(PeerReply::longer(1));  // 138 bytes
    EXPECT_FALSE(link.ReadRegisterImage());
    EXPECT_EQ(link.RegisterImage, before);
    EXPECT_EQ(rig.status.errors(),
              QStringList{QString::fromUtf8("Ошибка TCP: Не удалось обновить сведения о шлюзе")});
}

TEST_F(TcpLink, ConnectionResetEndsTheLink)
{
    rig.prompts.expectBox(QString::fromUtf8("Соединение TCP разорвано. \r\nПожалуйста, восстановите соединение"),
                          platform::Answer::Ok, platform::Icon::Error, platform::Buttons::Ok);
    // A reset ends the read at once: the attempts that would follow a time-out are not made, and
    // one box is shown.
    peer.queueReply(PeerReply::reset());
    EXPECT_EQ(link.ReadRegister(5), 0);
    EXPECT_EQ(link.LinkState.load(), kNotConnected);
    EXPECT_FALSE(link.tcp().connected());
    const auto calls = rig.prompts.calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].caption, QString::fromUtf8("Ошибка соединения TCP"));
    EXPECT_EQ(rig.status.errors(), QStringList{kReadNoReply});
    // Nothing more goes out once the link is gone.
    EXPECT_EQ(link.ReadRegister(5), 0);
    // One request covers both reads. The second returns 0 without sending, as the state is already
    // kNotConnected.
    EXPECT_EQ(peer.requestCount(), 1);
}

TEST_F(TcpLink, ResetDuringVerifiedWriteIsAFailedWrite)
{
    rig.prompts.expectBox(QString::fromUtf8("Соединение TCP разорвано"));
    PeerReply echoThenReset = PeerReply::normal();
    // The write itself is answered properly, so the connection is lost only in the second half of
    // the verified write.
    peer.queueReply(echoThenReset);
    peer.queueReply(PeerReply::reset());  // the read-back
    link.WriteRegister(27, 0, true);
    EXPECT_EQ(link.LinkState.load(), kNotConnected);
    // The order shows the path: the failed read-back reports first, then the write that depended
    // on it. No further attempt is made once the link is gone.
    EXPECT_EQ(rig.status.errors(), (QStringList{kReadNoReply, kWriteError27}));
}

TEST_F(TcpLink, SlaveIdAboveLimit)
{
    link.tcpSlaveId = 64;
    // The write reports the bad address in a message and the read on the status line, so one
    // message is expected for the two calls.
    rig.prompts.expectMessage(QString::fromUtf8("Недопустимый SlaveID"));
    link.WriteRegister(27, 1, true);
    EXPECT_EQ(link.ReadRegister(27), 0);
    EXPECT_EQ(rig.status.errors(), QStringList{QString::fromUtf8("Ошибка соединения: проверьте SlaveID")});
    // The image read shows the message again, which needs a second expectation. The probe refuses
    // 64 with neither message nor status entry.
    rig.prompts.expectMessage(QString::fromUtf8("Недопустимый SlaveID"));
    link.ReadRegisterImage();
    EXPECT_FALSE(link.ProbeDeviceType(64, false));
    EXPECT_EQ(peer.requestCount(), 0);
}

TEST_F(TcpLink, NotConnected)
{
    // Only the socket is closed; LinkState still says TCP. The read therefore gets as far as the
    // TCP path and reports its own error, different from the one for a gateway that does not
    // answer.
    link.tcp().disconnect();
    EXPECT_EQ(link.ReadRegister(3), 0);
    EXPECT_EQ(rig.status.errors(), QStringList{QString::fromUtf8("Ошибка чтения TCP: шлюз не подключен")});
    EXPECT_FALSE(link.ReadRegisterImage());  // silently nothing
    EXPECT_FALSE(link.ProbeDeviceType(1, false));
    // Still the one entry from the read: the image read and the probe added none.
    EXPECT_EQ(rig.status.entries().size(), 1);
}

TEST_F(TcpLink, EditorAndNoLinkSendNothing)
{
    // The second number is what reading register 24 gives in that state: 4 in the editor, 0 with
    // no link. The socket stays connected throughout, so it is the state alone that keeps requests
    // from going out.
    const std::pair<int, int> states[] = {{kEditor, 4}, {kNotConnected, 0}};
    for (auto [state, result] : states) {
        link.LinkState = state;
        EXPECT_EQ(link.ReadRegister(24), result);
        EXPECT_FALSE(link.WriteRegister(25, 0x1234, true));
        EXPECT_FALSE(link.ReadRegisterImage());
        EXPECT_EQ(link.GetDaliAnswer(), -1);
    }
    EXPECT_EQ(peer.requestCount(), 0);
    EXPECT_TRUE(rig.status.entries().isEmpty());
}

TEST_F(TcpLink, Probe)
{
    peer.setRegister(0, 0x0202);
    link.DeviceTypeCode = 0;
    // The probe sends to the address it is given, here 7, and on success stores register 0 as the
    // type code.
    EXPECT_TRUE(link.ProbeDeviceType(7, false));
    EXPECT_EQ(link.DeviceTypeCode, 0x0202);
    EXPECT_EQ(peer.requests().last().unit, 7);

    peer.setDefaultReply(PeerReply::silent());
    peer.clearRequests();
    EXPECT_FALSE(link.ProbeDeviceType(1, false));
    // A failed probe leaves the code found earlier in place.
    EXPECT_EQ(link.DeviceTypeCode, 0x0202);
    EXPECT_EQ(peer.requestCount(), 3);
    EXPECT_TRUE(rig.status.entries().isEmpty());
    // Over TCP the three tries follow each other without a pause, where the serial links wait 200
    // ms between them.
    EXPECT_TRUE(rig.pauses().isEmpty());
}

TEST_F(TcpLink, DaliAnswer)
{
    // Statuses 0 and 1 keep the wait going and 3 ends it, after which the answer is the low byte
    // of register 26: 0x1142 gives 0x42. All three reads fall within the first round, so no resend
    // happens.
    peer.queueReadValues(24, {0, 1, 3});
    peer.setRegister(26, 0x1142);
    EXPECT_EQ(link.GetDaliAnswerWithResend(), 0x42);
    EXPECT_EQ(peer.count(3, 24), 3);
    EXPECT_EQ(peer.count(6, 25), 0);

    peer.clearRequests();
    peer.queueReadValues(24, {1});
    // The plain query treats the status in the same way but gives -1 for a 1 and the answer for a
    // 3.
    EXPECT_EQ(link.GetDaliAnswer(), -1);
    peer.queueReadValues(24, {3});
    EXPECT_EQ(link.GetDaliAnswer(), 0x42);
}

TEST_F(TcpLink, UnansweredDaliQueryCost)
{
    // With n retries there are n rounds of n status reads, each round followed by a resend: 3
    // gives 9 reads and 3 resends, 1 gives one of each.
    struct Case { int n; int statusReads; int resends; };
    const Case cases[] = {{3, 9, 3}, {1, 1, 1}};
    peer.setRegister(24, 0);
    peer.setRegister(25, 0x03A0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        rig.timings.retryCount = c.n;
        peer.clearRequests();
        rig.prompts.expectMessage(QString::fromUtf8("Устройство DALI не ответило"));
        EXPECT_EQ(link.GetDaliAnswerWithResend(), -1);
        EXPECT_EQ(peer.count(3, 24), c.statusReads);
        EXPECT_EQ(peer.count(6, 25), c.resends);
        EXPECT_EQ(peer.registerValue(25), 0x03A0);  // the same frame went out again
        // The count runs over the whole test: 1 after the first case, 2 after the second.
        EXPECT_EQ(rig.prompts.count(QString::fromUtf8("Устройство DALI не ответило")),
                  c.n == 3 ? 1 : 2);
    }
}

TEST_F(TcpLink, TransactionsFromTwoThreadsDoNotMix)
{
    std::atomic<int> wrong{0};
    // Both threads use one link. If replies were swapped, the reader of register 5 would see
    // 0x0106 and count it as wrong.
    auto reader = [&](int reg) {
        for (int i = 0; i < 40; ++i)
            wrong += link.ReadRegister(reg) != 0x0100 + reg;
    };
    std::thread a(reader, 5), b(reader, 6);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    // Two threads of 40 reads each, with no retries: an attempt spoiled by the other thread would
    // push the number above 80.
    EXPECT_EQ(peer.requestCount(), 80);
}

TEST_F(TcpLink, NoResendOfAFrameThatCouldNotBeReadBack)
{
    rig.timings.retryCount = 1;
    peer.setRegister(24, 0);
    // Reads of register 25 go unanswered, and a resend needs the frame held there.
    peer.silence(3, 25);
    rig.prompts.expectMessage(QString::fromUtf8("Устройство DALI не ответило"));
    EXPECT_EQ(link.GetDaliAnswerWithResend(), -1);
    EXPECT_EQ(peer.count(6, 25), 0);  // a failed read's 0 would switch off short address 0
    EXPECT_EQ(rig.status.errors(), QStringList{kReadNoReply});
}

namespace {

// A peer that answers nothing but streams garbage as fast as loopback takes it.
class FloodingPeer {
public:
    FloodingPeer()
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The address asks for port 0, so the system picks a free one and getsockname reports
        // which. If a step fails, port_ stays 0 and no thread is started, which the test checks
        // before it connects.
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 1) != 0
            || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            const int c = ::accept(listen_, nullptr, nullptr);
            if (c < 0)
                return;
            const std::string junk(16384, '\x5A');
            // Sending must not block, or a full socket buffer would keep the loop from seeing
            // stop_. A full buffer just means another try, while other errors, such as the link
            // closing its end, finish the loop. MSG_NOSIGNAL turns a broken connection into such
            // an error instead of a signal that would kill the test program.
            while (!stop_.load())
                if (::send(c, junk.data(), junk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0
                    && errno != EAGAIN && errno != EWOULDBLOCK)
                    break;
            ::close(c);
        });
    }
    ~FloodingPeer()
    {
        // The order counts: the flag ends the send loop, the shutdown wakes a thread still waiting
        // in accept, and the descriptor is closed only after the join, so the thread cannot use a
        // number already given to another file.
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        // No thread exists if the constructor gave up early.
        if (thread_.joinable())
            thread_.join();
        ::close(listen_);
    }
    std::uint16_t port() const { return port_; }

private:
    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

TEST(TcpLinkFlood, EndlessGarbageEndsEveryOperationWithinItsLimits)
{
    FloodingPeer peer;
    ASSERT_NE(peer.port(), 0);
    kt::LinkRig rig;
    // One attempt and a short wait, so the four operations below are over quickly.
    rig.timings = {1, 20, 50, 400, 300};
    ASSERT_EQ(rig.link.tcp().connectTo("127.0.0.1", peer.port()), platform::TcpError::None);
    rig.link.LinkState = kTcp;
    // No duration is measured: an operation that kept reading while bytes kept coming would never
    // return, and the test would hang here. All four run on the same endless stream, so each one
    // starts with garbage already waiting.
    rig.link.WriteRegister(27, 1, false);
    rig.link.ReadRegister(3);
    rig.link.ReadRegisterImage();
    rig.link.ProbeDeviceType(1, false);
    EXPECT_TRUE(rig.status.errors().contains(kWriteError27));
    EXPECT_TRUE(rig.status.errors().contains(
        QString::fromUtf8("Ошибка TCP: Не удалось обновить сведения о шлюзе")));
}
