// Register transactions against gateway-sim with link faults armed at a chosen request of an
// exchange, the truth taken from the simulator (its registers, frame log and request log): each
// exchange ends right or with a named failure, never with a wrong value or a lost write confirmed.
#include "link/Lexic.h"
#include "link/SerialPort.h"
#include "tests/fixtures/sim/SimProcess.h"
#include "tests/link/LinkTestSupport.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace dalicfg;
namespace kt = dalicfg::testing;
using namespace dalicfg::link;

namespace {

enum class Via { Tcp, Rtu, Usb };

const char* viaName(Via via)
{
    return via == Via::Tcp ? "TCP" : via == Via::Rtu ? "RTU" : "USB";
}

bool haveSim()
{
    return !kt::SimProcess::executable().isEmpty();
}

#define REQUIRE_SIM()                                                         \
    do {                                                                      \
        if (!haveSim()) {                                                     \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))          \
                FAIL() << "gateway-sim is missing";                           \
            GTEST_SKIP() << "gateway-sim is missing";                         \
        }                                                                     \
    } while (0)

// A simulator and a link to it of the given kind.
struct SimLink {
    explicit SimLink(Via via) : via(via), sim(options(via)) {}

    static kt::SimOptions options(Via via)
    {
        kt::SimOptions o;
        o.rtu = via == Via::Rtu;
        o.usb = via == Via::Usb;
        if (via == Via::Usb)
            o.model = QStringLiteral("DALI-OKTA");
        o.extraArgs << QStringLiteral("--verbose");  // one line per Modbus request
        return o;
    }

    ::testing::AssertionResult start()
    {
        QString error;
        if (!sim.start(&error))
            return ::testing::AssertionFailure() << error.toStdString();
        Link& l = rig.link;
        l.LinkLost = [this](int state) { lostState = state; };
        if (via == Via::Tcp) {
            if (l.tcp().connectTo("127.0.0.1", sim.tcpPort()) != platform::TcpError::None)
                return ::testing::AssertionFailure() << "no TCP connection";
            l.LinkState = kTcp;
            return ::testing::AssertionSuccess();
        }
        const bool usb = via == Via::Usb;
        const platform::LineSettings line{usb ? 115200 : 19200, platform::Parity::None, 1};
        if (!OpenSerialPort(l, sim.serialPath(), line, usb))
            return ::testing::AssertionFailure() << "serial port not opened";
        l.LinkState = usb ? kUsb : kRtu;
        l.serialSlaveId = 21;  // the simulated gateway's RTU address; USB frames carry 1
        return ::testing::AssertionSuccess();
    }

    ~SimLink()
    {
        if (via != Via::Tcp)
            CloseSerialPort(rig.link);
    }

    bool control(const QString& line) { return sim.control(line).startsWith(QLatin1String("OK")); }

    // Requests the simulator received (with --verbose it logs each one, answered or not).
    int requestsSeen(const QString& what) const
    {
        return static_cast<int>(sim.logText().count(QStringLiteral(" ") + what));
    }

    // Forward frames of this hex value the gateway put on the bus.
    int framesOnTheBus(const QString& hex)
    {
        int n = 0;
        for (const QJsonValue& e : sim.frameLog().array()) {
            const QJsonObject o = e.toObject();
            n += o.value("source").toString() == QLatin1String("gateway")
                 && o.value("hex").toString().compare(hex, Qt::CaseInsensitive) == 0;
        }
        return n;
    }

    Via via;
    kt::SimProcess sim;
    kt::LinkRig rig;
    std::optional<int> lostState;
};

const QString kWriteError25 = QString::fromUtf8("Ошибка записи в регистр #25");

}  // namespace

// Register 25 holds the last frame written: a second write of the same frame that never reached
// the gateway must not pass for done because the register reads back the value.
TEST(LinkFaults, EqualFramesAreEachConfirmedByTheirOwnReply)
{
    REQUIRE_SIM();
    struct Case {
        const char* what;
        const char* fault;  // armed after the first write, before the second
        bool done;          // the second write's result
        int frames;         // the frame on the bus, both writes together
        QStringList errors;
    };
    const Case cases[] = {
        {"its request lost once", "regfault 25", true, 2, {}},
        {"its request lost on every attempt", "regfault 25 3", false, 1, {kWriteError25}},
        // The gateway did send it; without the reply the link cannot know, and sends it again.
        {"its reply lost once", "linkfault drop 1", true, 3, {}},
    };
    constexpr std::uint16_t kFrame = 0x0105;  // A0 RECALL MAX LEVEL
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimLink s(Via::Tcp);
        ASSERT_TRUE(s.start());
        s.sim.clearFrameLog();
        ASSERT_TRUE(s.rig.link.WriteRegister(25, kFrame, true));
        ASSERT_TRUE(s.control(QString::fromLatin1(c.fault)));
        EXPECT_EQ(s.rig.link.WriteRegister(25, kFrame, true), c.done);
        EXPECT_EQ(s.framesOnTheBus(QStringLiteral("0105")), c.frames);
        EXPECT_EQ(s.rig.status.errors(), c.errors);
        EXPECT_EQ(s.sim.control(QStringLiteral("register 25")), QStringLiteral("OK %1").arg(kFrame));
        EXPECT_EQ(s.rig.link.LinkState.load(), kTcp);
    }
}

// RTU has no transaction id and a single-register read reply no register number: a reply that
// comes after its time-out must never be taken for a later request's, however late it is.
TEST(LinkFaults, LateSerialRepliesGiveFailuresNeverAWrongValue)
{
    REQUIRE_SIM();
    struct Case {
        Via via;
        int firstDelayMs;  // the replies of every third read are held back by this, plus up to 150 ms
        int attempts;      // each of them late
    };
    // The reply time-out is 250 ms: replies later than it, and later than twice it.
    const Case cases[] = {
        {Via::Rtu, 300, 1}, {Via::Usb, 300, 1}, {Via::Rtu, 550, 1}, {Via::Usb, 550, 1},
        {Via::Rtu, 550, 2}, {Via::Usb, 550, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(viaName(c.via)) + ", from " + std::to_string(c.firstDelayMs) + " ms, "
                     + std::to_string(c.attempts) + " attempts");
        SimLink s(c.via);
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.control(QStringLiteral("register 40 1111")));
        ASSERT_TRUE(s.control(QStringLiteral("register 41 2222")));
        s.rig.timings = {c.attempts, 20, 300, 400, 250};  // late replies fail their read
        ASSERT_EQ(s.rig.link.ReadRegister(40), 1111);

        int failures = 0;
        for (int i = 0; i < 12; ++i) {
            const int reg = 40 + i % 2;
            if (i % 3 == 0) {
                ASSERT_TRUE(s.control(QStringLiteral("linkfault delay %1 %2")
                                          .arg(c.attempts)
                                          .arg(c.firstDelayMs + 25 * (i % 7))));
            }
            const std::optional<int> v = s.rig.link.ReadRegisterChecked(reg);
            if (v) {
                EXPECT_EQ(*v, reg == 40 ? 1111 : 2222) << "read " << i;
            } else {
                ++failures;
            }
        }
        EXPECT_GE(failures, 1);  // the delays took effect
        s.control(QStringLiteral("linkfault clear"));
        EXPECT_EQ(s.rig.link.ReadRegister(41), 2222);
        EXPECT_TRUE(s.lostState == std::nullopt);
    }
}

// A gateway that keeps its connection (or its port) but answers nothing: after a few failed
// transactions in a row the link is lost, told as a reset is, and nothing more is sent.
TEST(LinkFaults, ASilentGatewayEndsTheLinkAfterAFewFailedTransactions)
{
    REQUIRE_SIM();
    struct Case {
        Via via;
        const char* reads;  // the request as the simulator logs it
        const char* box;
        const char* caption;
        int state;
    };
    const Case cases[] = {
        {Via::Tcp, "tcp read 29 x1", "Соединение TCP разорвано. \r\nПожалуйста, восстановите соединение",
         "Ошибка соединения TCP", kTcp},
        {Via::Rtu, "rtu read 29 x1", "Шлюз не отвечает! \n\rПожалуйста, проверьте SlaveID и номер COM-порта",
         "Ошибка соединения RTU", kRtu},
        {Via::Usb, "rtu read 29 x1", "Программатор не отвечает! \n\rПожалуйста, проверьте номер COM-порта",
         "Ошибка соединения USB", kUsb},
    };
    constexpr int kRetries = 2;
    constexpr int kLostAfter = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(viaName(c.via));
        SimLink s(c.via);
        ASSERT_TRUE(s.start());
        s.rig.timings = {kRetries, 20, 150, 400, 250};
        s.rig.prompts.expectBox(QString::fromUtf8(c.box), platform::Answer::Ok, platform::Icon::Error,
                                platform::Buttons::Ok);
        ASSERT_TRUE(s.control(QStringLiteral("linkfault drop 1000")));
        int transactions = 0;
        while (s.rig.link.LinkState.load() == c.state && transactions < 10) {
            EXPECT_FALSE(s.rig.link.ReadRegisterChecked(29).has_value());
            ++transactions;
        }
        EXPECT_EQ(transactions, kLostAfter);
        EXPECT_EQ(s.lostState, std::optional<int>(c.state));
        EXPECT_TRUE(s.rig.prompts.pending().isEmpty());
        EXPECT_TRUE(s.rig.prompts.unexpected().isEmpty()) << s.rig.prompts.unexpected().join('\n').toStdString();
        EXPECT_EQ(s.rig.prompts.calls().value(0).caption, QString::fromUtf8(c.caption));
        // Each transaction made all its attempts; once lost, nothing more goes out.
        EXPECT_FALSE(s.rig.link.WriteRegister(25, 0x0105, true));
        EXPECT_EQ(s.rig.link.ReadRegister(29), 0);
        EXPECT_EQ(s.requestsSeen(QString::fromLatin1(c.reads)), kLostAfter * kRetries);
        EXPECT_EQ(s.requestsSeen(QStringLiteral("write 25")), 0);
    }
}

// What is not a silent gateway: probes of slave ids nobody answers, exchanges the gateway
// answers with "no answer" from the bus, and failures with an answered transaction between them.
TEST(LinkFaults, OnlyUnbrokenRunsOfSilentTransactionsEndTheLink)
{
    REQUIRE_SIM();
    struct Case {
        const char* what;
        std::function<void(SimLink&)> run;
    };
    const Case cases[] = {
        {"probes at an unused slave id",
         [](SimLink& s) {
             for (int i = 0; i < 4; ++i)
                 EXPECT_FALSE(s.rig.link.ProbeDeviceType(9, s.via != Via::Tcp));
             EXPECT_TRUE(s.rig.link.ReadRegisterChecked(29).has_value());
         }},
        {"a query nobody on the bus answers",
         [](SimLink& s) {
             s.rig.prompts.allow(QString::fromUtf8("Устройство DALI не ответило"));
             for (int i = 0; i < 2; ++i) {
                 EXPECT_TRUE(s.rig.link.WriteRegister(25, 0x7F90, true));  // A63 QUERY STATUS, no gear there
                 EXPECT_EQ(s.rig.link.GetDaliAnswerWithResend(), -1);
             }
         }},
        {"two silent transactions, an answered one, two silent ones",
         [](SimLink& s) {
             for (int round = 0; round < 2; ++round) {
                 ASSERT_TRUE(s.control(QStringLiteral("linkfault drop 4")));  // two reads of two attempts
                 EXPECT_FALSE(s.rig.link.ReadRegisterChecked(29).has_value());
                 EXPECT_FALSE(s.rig.link.ReadRegisterChecked(29).has_value());
                 EXPECT_TRUE(s.rig.link.ReadRegisterChecked(29).has_value());
             }
         }},
    };
    for (const Via via : {Via::Tcp, Via::Rtu, Via::Usb}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(viaName(via)) + ": " + c.what);
            SimLink s(via);
            ASSERT_TRUE(s.start());
            s.rig.timings = {2, 20, 150, 400, 250};
            const int state = s.rig.link.LinkState.load();
            c.run(s);
            EXPECT_EQ(s.rig.link.LinkState.load(), state);
            EXPECT_TRUE(s.lostState == std::nullopt);
            EXPECT_TRUE(s.rig.prompts.unexpected().isEmpty()) << s.rig.prompts.unexpected().join('\n').toStdString();
        }
    }
}
