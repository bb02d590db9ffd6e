// The DALI primitives, product check and firmware reader against gateway-sim over Modbus-TCP:
// frames are checked by what reached the simulated bus, effects by asking the simulated gear.
#include "dali/Dali.h"
#include "link/SerialPort.h"
#include "platform/testing/RecordingStatusSink.h"
#include "platform/testing/ScriptedPrompts.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace dalicfg;
using dali::DaliBusState;

namespace {

// 2: the maker's LED driver, firmware 200.5; 8: the maker's driver, firmware 1.12;
// 5: foreign gear in group 3; 6: foreign gear whose bank 0 ends at location 9;
// 10/11: a multi-sensor (product code 61).
const char* const kScenario = R"({
  "gateway": { "model": "ZI1" },
  "bus": {
    "gear": [
      { "name": "LED", "address": 2, "type": 6, "maker": true, "firmware": "200.5" },
      { "name": "Plain", "address": 5, "type": 6, "groups": [3] },
      { "name": "Short bank", "address": 6, "type": 6, "firmware": "4.2", "bank0": { "0": 9 } },
      { "name": "LED 2", "address": 8, "type": 6, "maker": true, "firmware": "1.12" }
    ],
    "sensors": [ { "name": "Sensor", "motionAddress": 10, "lightAddress": 11 } ]
  }
})";

class DaliOnSim : public ::testing::Test {
protected:
    // A fresh simulator per test: every test starts from the scenario's bus.
    void SetUp() override {
        QString error;
        if (dalicfg::testing::SimProcess::executable().isEmpty()) {
            error = "gateway-sim is not built";
        } else {
            const QString path = dir.filePath("scenario.json");
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(kScenario) > 0);
            f.close();
            dalicfg::testing::SimOptions o;
            o.scenario = path;
            if (usb()) {
                o.model = "DALI-OKTA";
                o.usb = true;
            }
            sim = std::make_unique<dalicfg::testing::SimProcess>(o);
            if (!sim->start(&error))
                sim.reset();
        }
        if (!sim) {
            // Only a machine without the simulator or socat may skip, and never in CI.
            if (qEnvironmentVariable("CI") == "true")
                FAIL() << error.toStdString();
            GTEST_SKIP() << error.toStdString();
        }
        link.timings = [] { return link::LinkTimings{3, 20, 500, 400, 500}; };
        if (usb()) {
            ASSERT_TRUE(link::OpenSerialPort(link, sim->serialPath(),
                                             platform::LineSettings{115200, platform::Parity::None, 1},
                                             true));
            link.LinkState = link::kUsb;
        } else {
            ASSERT_EQ(link.tcp().connectTo("127.0.0.1", sim->tcpPort()), platform::TcpError::None);
            link.LinkState = link::kTcp;
        }
        sim->clearFrameLog();
    }

    void TearDown() override {
        EXPECT_TRUE(prompts.unexpected().isEmpty()) << prompts.unexpected().join("; ").toStdString();
        link::CloseSerialPort(link);
    }

    virtual bool usb() const { return false; }

    // Forward frames the gateway put on the bus since the last clear.
    std::vector<int> frames() {
        std::vector<int> out;
        for (const QJsonValue& e : sim->frameLog().array())
            if (e.toObject().value("source").toString() == "gateway")
                out.push_back(e.toObject().value("frame").toInt());
        return out;
    }

    static std::string hex(const std::vector<int>& v) {
        std::string s;
        for (int f : v)
            s += QString::asprintf("0x%04X ", f).toStdString();
        return s;
    }

    QTemporaryDir dir;
    std::unique_ptr<dalicfg::testing::SimProcess> sim;
    dalicfg::testing::ScriptedPrompts prompts;
    dalicfg::testing::RecordingStatusSink status;
    link::Link link;
    dali::Dali dali{link};
    DaliBusState& flags = dali.MainDaliFlags;
};

// The same checks over Modbus-TCP and over the USB programmer's serial line.
class DaliOnEachLink : public DaliOnSim, public ::testing::WithParamInterface<bool> {
protected:
    bool usb() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Links, DaliOnEachLink, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Usb" : "Tcp"; });

struct FrameCase {
    const char* what;
    std::function<void(dali::Dali&, DaliBusState&)> call;
    std::vector<int> frames;
};

TEST_P(DaliOnEachLink, EachPrimitiveWritesItsFramesInOrder) {
    const std::vector<FrameCase> cases = {
        {"DaliSendConfigWithValue(5, 42, 200)",
         [](auto& d, auto& f) { d.DaliSendConfigWithValue(5, 42, 200, f); },
         {0xA3C8, 0x0B2A, 0x0B2A}},
        {"DaliSendGroupConfigWithValue(3, 64, 10)",
         [](auto& d, auto& f) { d.DaliSendGroupConfigWithValue(3, 64, 10, f); },
         {0xA30A, 0x8740, 0x8740}},
        {"DaliSetArcLevel(0, 254)", [](auto& d, auto& f) { d.DaliSetArcLevel(0, 254, f); },
         {0x00FE}},
        {"DaliSetGroupArcLevel(15, 0)", [](auto& d, auto& f) { d.DaliSetGroupArcLevel(15, 0, f); },
         {0x9E00}},
        {"DaliReadMemory(2, 0, 128)", [](auto& d, auto& f) { d.DaliReadMemory(2, 0, 128, f); },
         {0xC300, 0xA380, 0x05C5}},
        {"DaliReadMemoryNext(2)", [](auto& d, auto& f) { d.DaliReadMemoryNext(2, f); }, {0x05C5}},
        {"DaliQuery(5, 161)", [](auto& d, auto& f) { d.DaliQuery(5, 161, f); }, {0x0BA1}},
        {"DaliQueryWithResend(5, 153)", [](auto& d, auto& f) { d.DaliQueryWithResend(5, 153, f); },
         {0x0B99}},
        {"DaliSendCommand(5, 5)", [](auto& d, auto& f) { d.DaliSendCommand(5, 5, f); }, {0x0B05}},
        {"DaliSendCommandTwice(63, 103)",
         [](auto& d, auto& f) { d.DaliSendCommandTwice(63, 103, f); }, {0x7F67, 0x7F67}},
        {"DaliSendFrame(0xFF, 0x05)", [](auto& d, auto& f) { d.DaliSendFrame(0xFF, 0x05, f); },
         {0xFF05}},
        {"DaliCheckProductCode(2, 61)", [](auto& d, auto&) { d.DaliCheckProductCode(2, 61); },
         {0xC300, 0xA3FF, 0x05C5}},
        {"ReadFirmwareVersion(2)", [](auto& d, auto&) { d.ReadFirmwareVersion(2); },
         {0xC300, 0xA309, 0x05C5, 0x05C5}},
    };
    for (const FrameCase& c : cases) {
        sim->clearFrameLog();
        c.call(dali, flags);
        EXPECT_EQ(hex(frames()), hex(c.frames)) << c.what;
        EXPECT_FALSE(flags.busFault) << c.what;
    }
}

TEST_P(DaliOnEachLink, ConfigurationTakesEffectOnlyWhenSentTwice) {
    // Once: DTR0 and a single STORE DTR AS MAX LEVEL, which the gear must ignore.
    EXPECT_TRUE(dali.DaliSendFrame(0xA3, 100, flags));
    dali.DaliSendCommand(5, 42, flags);
    EXPECT_EQ(dali.DaliQuery(5, 161, flags), 254);

    dali.DaliSendConfigWithValue(5, 42, 200, flags);
    EXPECT_EQ(dali.DaliQueryWithResend(5, 161, flags), 200);

    dali.DaliSendGroupConfigWithValue(3, 64, 10, flags);  // scene 0 of group 3
    EXPECT_EQ(dali.DaliQuery(5, 176, flags), 10);
    EXPECT_EQ(dali.DaliQuery(2, 176, flags), 255);

    dali.DaliSendCommandTwice(2, 96 + 7, flags);  // ADD TO GROUP 7
    EXPECT_EQ(dali.DaliQuery(2, 192, flags), 0x80);

    dali.DaliSetArcLevel(5, 200, flags);
    dali.DaliSetGroupArcLevel(3, 180, flags);
    EXPECT_EQ(dali.DaliQuery(5, 160, flags), 180);

    EXPECT_EQ(dali.DaliReadMemory(2, 0, 9, flags), 200);
    EXPECT_EQ(dali.DaliReadMemoryNext(2, flags), 5);
    EXPECT_EQ(dali.DaliReadMemory(2, 0, 255, flags), 60);
    EXPECT_EQ(dali.DaliQuery(40, 153, flags), -1);  // nobody there, no message
    EXPECT_EQ(prompts.calls().size(), 0);
}

TEST_F(DaliOnSim, OnlyTheQueryWithResendReportsASilentDevice) {
    prompts.expectMessage(QStringLiteral("Устройство DALI не ответило"));
    sim->clearFrameLog();
    EXPECT_EQ(dali.DaliQueryWithResend(40, 153, flags), -1);
    EXPECT_EQ(prompts.calls().size(), 1);
    EXPECT_TRUE(prompts.pending().isEmpty());
    // The frame went out again on every pass.
    EXPECT_EQ(hex(frames()), hex({0x5199, 0x5199, 0x5199, 0x5199}));
}

TEST_F(DaliOnSim, BusFaultMeansOneReadNoWriteAndNoAnswer) {
    ASSERT_EQ(sim->control("fault on"), "OK on");
    const std::vector<std::pair<const char*, std::function<int()>>> cases = {
        {"DaliQueryWithResend", [&] { return dali.DaliQueryWithResend(5, 161, flags); }},
        {"DaliQuery", [&] { return dali.DaliQuery(5, 161, flags); }},
        {"DaliReadMemory", [&] { return dali.DaliReadMemory(2, 0, 9, flags); }},
        {"DaliReadMemoryNext", [&] { return dali.DaliReadMemoryNext(2, flags); }},
        {"DaliSendCommand", [&] { dali.DaliSendCommand(5, 5, flags); return -1; }},
        {"DaliSendCommandTwice", [&] { dali.DaliSendCommandTwice(5, 96, flags); return -1; }},
        {"DaliSendConfigWithValue",
         [&] { dali.DaliSendConfigWithValue(5, 42, 9, flags); return -1; }},
        {"DaliSendGroupConfigWithValue",
         [&] { dali.DaliSendGroupConfigWithValue(3, 42, 9, flags); return -1; }},
        {"DaliSetArcLevel", [&] { dali.DaliSetArcLevel(5, 9, flags); return -1; }},
        {"DaliSetGroupArcLevel", [&] { dali.DaliSetGroupArcLevel(3, 9, flags); return -1; }},
        {"DaliSendFrame", [&] { return dali.DaliSendFrame(0xFF, 5, flags) ? 0 : -1; }},
    };
    for (const auto& [what, call] : cases) {
        flags.busFault = false;
        const auto before = link.transactionCounter();
        EXPECT_EQ(call(), -1) << what;
        EXPECT_EQ(link.transactionCounter() - before, 1u) << what << ": one register read";
        EXPECT_TRUE(flags.busFault) << what;
    }
    EXPECT_TRUE(frames().empty()) << hex(frames());
    EXPECT_EQ(prompts.calls().size(), 0);

    // The next primitive on a healthy bus clears the flag again.
    ASSERT_EQ(sim->control("fault off"), "OK off");
    EXPECT_EQ(dali.DaliQuery(5, 161, flags), 254);
    EXPECT_FALSE(flags.busFault);
}

TEST_F(DaliOnSim, OutOfRangeArgumentsTouchNoRegister) {
    const std::vector<std::pair<const char*, std::function<int()>>> cases = {
        {"DaliQueryWithResend(64)", [&] { return dali.DaliQueryWithResend(64, 161, flags); }},
        {"DaliQuery(64)", [&] { return dali.DaliQuery(64, 161, flags); }},
        {"DaliQuery(-1)", [&] { return dali.DaliQuery(-1, 161, flags); }},
        {"DaliReadMemory(64)", [&] { return dali.DaliReadMemory(64, 0, 9, flags); }},
        {"DaliReadMemoryNext(64)", [&] { return dali.DaliReadMemoryNext(64, flags); }},
        {"DaliSendCommand(64)", [&] { dali.DaliSendCommand(64, 5, flags); return -1; }},
        {"DaliSendCommandTwice(64)", [&] { dali.DaliSendCommandTwice(64, 96, flags); return -1; }},
        {"DaliSendConfigWithValue(64)",
         [&] { dali.DaliSendConfigWithValue(64, 42, 9, flags); return -1; }},
        {"DaliSendConfigWithValue(value 256)",
         [&] { dali.DaliSendConfigWithValue(5, 42, 256, flags); return -1; }},
        {"DaliSendGroupConfigWithValue(16)",
         [&] { dali.DaliSendGroupConfigWithValue(16, 42, 9, flags); return -1; }},
        {"DaliSetArcLevel(64)", [&] { dali.DaliSetArcLevel(64, 9, flags); return -1; }},
        {"DaliSetGroupArcLevel(16)", [&] { dali.DaliSetGroupArcLevel(16, 9, flags); return -1; }},
        {"DaliSendFrame(0x100)", [&] { dali.DaliSendFrame(0x100, 5, flags); return -1; }},
    };
    for (const auto& [what, call] : cases) {
        const auto before = link.transactionCounter();
        EXPECT_EQ(call(), -1) << what;
        EXPECT_EQ(link.transactionCounter(), before) << what;
    }
    EXPECT_TRUE(frames().empty()) << hex(frames());
}

TEST_F(DaliOnSim, WithoutLinkQueriesGiveNoAnswerAndNothingIsSent) {
    link.LinkState = link::kNotConnected;
    const auto before = link.transactionCounter();
    // A 0 here would read as the device's answer (MAX LEVEL 0).
    EXPECT_EQ(dali.DaliQuery(5, 161, flags), -1);
    EXPECT_EQ(dali.DaliQueryWithResend(5, 161, flags), -1);
    EXPECT_EQ(dali.DaliReadMemory(2, 0, 9, flags), -1);
    EXPECT_EQ(dali.DaliReadMemoryNext(2, flags), -1);
    dali.DaliSendCommand(5, 5, flags);
    dali.DaliSendCommandTwice(5, 96, flags);
    dali.DaliSendConfigWithValue(5, 42, 9, flags);
    dali.DaliSendGroupConfigWithValue(3, 42, 9, flags);
    dali.DaliSetArcLevel(5, 9, flags);
    dali.DaliSetGroupArcLevel(3, 9, flags);
    EXPECT_FALSE(dali.DaliSendFrame(0xFF, 5, flags));
    EXPECT_EQ(link.transactionCounter(), before);
    EXPECT_TRUE(frames().empty()) << hex(frames());
    EXPECT_EQ(prompts.calls().size(), 0);
}

TEST_P(DaliOnEachLink, ProductCheckTellsTheMakersDevicesApart) {
    struct Case { int addr, code; bool result; std::size_t frames; };
    const Case cases[] = {
        {2, 60, true, 3},    // the maker's LED driver
        {2, 61, false, 3},
        {10, 61, true, 3},   // a sensor channel
        {11, 61, true, 3},
        {10, 60, false, 3},
        {5, 60, false, 3},   // foreign gear: location 255 gives no answer, status 1 ends it
        {40, 60, false, 3},  // nobody there: status 1 after one attempt, whatever N is
        {64, 60, false, 0},
    };
    for (const Case& c : cases) {
        sim->clearFrameLog();
        EXPECT_EQ(dali.DaliCheckProductCode(c.addr, c.code), c.result) << c.addr << "/" << c.code;
        EXPECT_EQ(frames().size(), c.frames) << c.addr << "/" << c.code << ": " << hex(frames());
    }
}

TEST_P(DaliOnEachLink, FirmwareVersionIsUnsignedMajorDotMinor) {
    EXPECT_EQ(dali.ReadFirmwareVersion(2), "200.5");
    EXPECT_EQ(dali.ReadFirmwareVersion(8), "1.12");
    EXPECT_EQ(dali.ReadFirmwareVersion(40), "--");
    // Location 9 answers, location 10 does not (status 1): "--" after that one attempt.
    sim->clearFrameLog();
    EXPECT_EQ(dali.ReadFirmwareVersion(6), "--");
    EXPECT_EQ(hex(frames()), hex({0xC300, 0xA309, 0x0DC5, 0x0DC5}));
}

TEST_F(DaliOnSim, AnAnswerOrFrameLostOnTheLinkIsAskedAgainNotMadeUp) {
    // Register 26 (the answer) or 25 (the frame) lost for every attempt of one read or write:
    // the 0 of the failed read, or the answer still in the mailbox, must never be taken.
    for (const char* fault : {"regfault 26 3", "regfault 25 3"}) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(sim->control(fault).startsWith("OK"));
        EXPECT_EQ(dali.ReadFirmwareVersion(2), "200.5");
        ASSERT_TRUE(sim->control(fault).startsWith("OK"));
        EXPECT_TRUE(dali.DaliCheckProductCode(2, 60));
        ASSERT_TRUE(sim->control(fault).startsWith("OK"));
        // Extended version number. A frame whose every write attempt was lost did not go out:
        // the exchange is not sent, never answered from the mailbox.
        const dali::DaliResult r = dali.DaliTypeQueryResult(2, 6, 255);
        if (QByteArray(fault) == "regfault 25 3") {
            EXPECT_FALSE(r.sent());
            EXPECT_EQ(r.why, dali::NotSentWhy::FrameLost);
        } else {
            EXPECT_EQ(r.answer(), std::optional<int>(1));
        }
    }
}

TEST_F(DaliOnSim, CollidingAnswersAreRetriedNTimes) {
    // Two devices on one address answer together; the gateway reports neither 3 nor 1.
    ASSERT_EQ(sim->control(R"(add {"address": 2, "type": 6, "maker": true})").left(2), "OK");
    EXPECT_FALSE(dali.DaliCheckProductCode(2, 60));
    EXPECT_EQ(frames().size(), 9u) << hex(frames());  // three attempts of three frames
    sim->clearFrameLog();
    EXPECT_EQ(dali.ReadFirmwareVersion(2), "--");
    EXPECT_EQ(frames().size(), 9u) << hex(frames());
}

}  // namespace

// A worker thread and the UI thread share the link: each query must get the answer to its own
// frame, never the other thread's, and a stored value must be its own DTR0.
TEST_F(DaliOnSim, ExchangesOfTwoThreadsDoNotInterleave) {
    dali.DaliSendConfigWithValue(2, 42, 200, flags);  // STORE DTR AS MAX LEVEL
    dali.DaliSendConfigWithValue(5, 42, 100, flags);
    ASSERT_EQ(dali.DaliQuery(2, 161, flags), 200);
    ASSERT_EQ(dali.DaliQuery(5, 161, flags), 100);

    constexpr int kRounds = 60;
    std::vector<int> workerAnswers;
    std::thread worker([&] {
        for (int i = 0; i < kRounds; ++i) {
            dali.DaliSendConfigWithValue(2, 44, 150, dali.KorvisDaliFlags);  // system failure
            workerAnswers.push_back(dali.DaliQuery(2, 161, dali.KorvisDaliFlags));
        }
    });
    std::vector<int> mainAnswers;
    for (int i = 0; i < kRounds; ++i) {
        dali.DaliSendConfigWithValue(5, 44, 50, flags);
        mainAnswers.push_back(dali.DaliQuery(5, 161, flags));
    }
    worker.join();
    EXPECT_EQ(workerAnswers, std::vector<int>(kRounds, 200));
    EXPECT_EQ(mainAnswers, std::vector<int>(kRounds, 100));
    EXPECT_EQ(dali.DaliQuery(2, 164, flags), 150);
    EXPECT_EQ(dali.DaliQuery(5, 164, flags), 50);
}

namespace {

// One exchange's outcome for every way it can end: a value comes only with an answer, and a
// failure says whether the frame reached the bus.
TEST_F(DaliOnSim, AnExchangeIsAnAnswerNoAnswerOrNotSentNeverAMadeUpValue) {
    using dali::DaliOutcome;
    using dali::NotSentWhy;
    struct Case {
        const char* what;
        const char* control;  // simulator command before the exchange, "" for none
        int addr;
        DaliOutcome outcome;
        NotSentWhy why;
        int value;
        bool frameOnBus;
    };
    const std::vector<Case> cases = {
        {"answer", "", 5, DaliOutcome::Answer, NotSentWhy::None, 254, true},
        {"nobody at the address", "", 40, DaliOutcome::NoAnswer, NotSentWhy::None, -1, true},
        {"bus fault", "fault on", 5, DaliOutcome::NotSent, NotSentWhy::BusFault, -1, false},
        {"frame lost on the link", "regfault 25 30", 5, DaliOutcome::NotSent, NotSentWhy::FrameLost,
         -1, false},
        {"status lost on the link", "regfault 24 30", 5, DaliOutcome::Lost, NotSentWhy::None, -1,
         true},
        {"answer lost on the link", "regfault 26 30", 5, DaliOutcome::Lost, NotSentWhy::None, -1,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim->clearFrameLog();
        if (*c.control)
            ASSERT_TRUE(sim->control(c.control).startsWith("OK"));
        const auto r = dali.DaliAsk(c.addr, 161, dali::Listen::poll(3), flags);  // QUERY MAX LEVEL
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.answer().has_value(), c.outcome == DaliOutcome::Answer);
        if (c.outcome == DaliOutcome::NotSent)
            EXPECT_EQ(r.why, c.why);
        EXPECT_EQ(!frames().empty(), c.frameOnBus) << hex(frames());
        EXPECT_EQ(r.answered(), dali::DaliFailureText(r).isEmpty());
        ASSERT_TRUE(sim->control("fault off").startsWith("OK"));
        ASSERT_TRUE(sim->control("regfault clear").startsWith("OK"));
    }

    // Two gear on one address answer together: a garbled answer is not a value either.
    ASSERT_EQ(sim->control(R"(add {"address": 5, "type": 6})").left(2), "OK");
    const auto both = dali.DaliAsk(5, 161, dali::Listen::poll(3), flags);
    EXPECT_EQ(both.outcome, DaliOutcome::Garbled);
    EXPECT_FALSE(both.answer());
}

TEST_F(DaliOnSim, ExchangesWithoutTheBusSendNothing) {
    const auto before = link.transactionCounter();
    link.LinkState = link::kEditor;
    EXPECT_EQ(dali.DaliExchange({0xFF05}, dali::Listen::once(), flags).why,
              dali::NotSentWhy::EditorMode);
    link.LinkState = link::kNotConnected;
    EXPECT_EQ(dali.DaliExchange({0xFF05}, dali::Listen::once(), flags).why,
              dali::NotSentWhy::NoLink);
    EXPECT_EQ(link.transactionCounter(), before);
    EXPECT_TRUE(frames().empty()) << hex(frames());
}

// While a worker owns the bus, another thread's exchange is refused at once: it neither waits
// for the worker's exchange to end nor puts a transaction on the link.
TEST_F(DaliOnSim, WhileAWorkerOwnsTheBusOtherThreadsAreRefused) {
    std::promise<void> release;
    std::promise<std::thread::id> started;
    std::thread worker([&] {
        link.SetBusOwner(std::this_thread::get_id());
        started.set_value(std::this_thread::get_id());
        release.get_future().wait();
        EXPECT_EQ(dali.DaliQuery(5, 161, flags), 254);  // the owner itself still reaches the bus
        link.SetBusOwner({});
    });
    started.get_future().wait();
    const auto before = link.transactionCounter();
    EXPECT_EQ(dali.DaliAsk(5, 161, dali::Listen::once(), flags).outcome, dali::DaliOutcome::NotSent);
    EXPECT_EQ(dali.DaliQuery(5, 161, flags), -1);
    EXPECT_FALSE(dali.DaliSendCommandTwice(5, 5, flags));
    EXPECT_FALSE(link.WriteRegister(link::reg::DaliFrame, 0xFF05, true));
    EXPECT_FALSE(link.ReadRegisterChecked(link::reg::DaliStatus));
    EXPECT_EQ(link.transactionCounter(), before);
    release.set_value();
    worker.join();
    EXPECT_GT(link.transactionCounter(), before);
    EXPECT_TRUE(dali.DaliAsk(5, 161, dali::Listen::once(), flags).answered());
}

}  // namespace
