// The simulator's Modbus faces: what an independent client (mbpoll, raw frames) sees.
#include "tests/sim/SimTestSupport.h"

#include <QRegularExpression>

#include <random>

using namespace dalicfg::testing;

namespace {

// Gives mbpoll 20 seconds to finish; after that it is killed and a text without any register line
// comes back. mbpollValues turns that text into an empty map, so a hang shows up as a failed size
// check in the caller.
QString runMbpoll(const QStringList& args) {
    QProcess p;
    p.start("mbpoll", args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return "(mbpoll hung)";
    }
    // Standard error goes after standard output, so one string holds both the values and any
    // complaint; the parser skips whatever is not a register line.
    return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
}

// "[12]: 	502" lines of mbpoll's output, by register.
std::map<int, long> mbpollValues(const QString& out) {
    std::map<int, long> v;
    // Captures the register number and the first number after the colon, so the sample line above
    // becomes v[12] = 502. Text after that number is ignored, and a register printed twice keeps
    // its last value.
    static const QRegularExpression line(R"(\[(\d+)\]:\s+(-?\d+))");
    auto it = line.globalMatch(out);
    while (it.hasNext()) {
        auto m = it.next();
        v[m.captured(1).toInt()] = m.captured(2).toLong();
    }
    return v;
}

}  // namespace

// Uses a client that shares no code with the simulator's own probes: one read of the whole
// 64-register table, then one write whose effect is checked in the frame log.
TEST(SimModbus, MbpollReadsTheRegisterImageAndWritesTheMailboxOverTcp) {
    KES_REQUIRE_TOOL("mbpoll");
    auto sim = startSim(simOptions("small.json"));
    ASSERT_TRUE(sim);
    const QString port = QString::number(sim->tcpPort());
    // With -0 the references count from 0, so -r matches the register numbers used here; -1 polls
    // once, without which mbpoll would go on until the timeout. Type 4 means 16-bit holding
    // registers.
    const auto regs = mbpollValues(runMbpoll({"-m", "tcp", "-p", port, "-a", "1", "-r", "0", "-c", "64", "-0",
                                              "-1", "-t", "4", "127.0.0.1"}));
    // Must stop the test on a short read: regs.at() throws for a register that is missing from the
    // map.
    ASSERT_EQ(regs.size(), 64u);
    EXPECT_EQ(regs.at(0), 0x0201);
    EXPECT_NE(regs.at(1), 0);
    EXPECT_EQ(regs.at(15), sim->tcpPort());
    EXPECT_EQ(regs.at(16), sim->monitorPort());

    // QUERY ACTUAL LEVEL to short address 0, written as mbpoll would write any register.
    sim->clearFrameLog();
    // The value after the host turns the call into a write. 416 is 0x01A0 (1 * 256 + 160). The
    // output is dropped because the log, emptied just before, has to show exactly this one frame.
    runMbpoll({"-m", "tcp", "-p", port, "-a", "1", "-r", "25", "-0", "-1", "-t", "4", "127.0.0.1", "416"});
    const QJsonArray log = sim->frameLog().array();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].toObject()["frame"].toInt(), 0x01A0);
}

TEST(SimModbus, MbpollTalksRtuOnAPty) {
    KES_REQUIRE_TOOL("mbpoll");
    KES_REQUIRE_TOOL("socat");
    auto sim = startSim(simOptions("small.json", [&](SimOptions& o) { o.rtu = true; }));
    ASSERT_TRUE(sim);
    // Factory RTU settings: slave 21, 19200 baud, no parity, one stop bit.
    const QStringList common{"-m", "rtu", "-a", "21", "-b", "19200", "-P", "none", "-s", "1", "-0", "-1", "-t", "4"};
    // For RTU the serial device takes the place of the host, so it follows the options; in the
    // write below, the value comes after it.
    const auto regs = mbpollValues(runMbpoll(common + QStringList{"-r", "0", "-c", "64", sim->serialPath()}));
    ASSERT_EQ(regs.size(), 64u);
    EXPECT_EQ(regs.at(0), 0x0201);
    EXPECT_EQ(regs.at(19), 21);
    EXPECT_EQ(regs.at(20), 6);

    sim->clearFrameLog();
    runMbpoll(common + QStringList{"-r", "25", sim->serialPath(), "416"});
    const QJsonArray log = sim->frameLog().array();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].toObject()["frame"].toInt(), 0x01A0);
}

// All cases share one connection, so each reply also proves that the exception before it did not
// end the session.
TEST(SimModbus, BadRequestsGetTheirExceptionAndTheServerKeepsAnswering) {
    auto sim = startSim(simOptions("small.json"));
    ASSERT_TRUE(sim);
    TcpProbe probe;
    ASSERT_TRUE(probe.connect(sim->tcpPort()));

    // a and b are the two 16-bit fields after the function code: start and count for a read,
    // register and value for a write. Exception 1 is an illegal function, 2 an illegal address, 3
    // an illegal value. Reading 10 registers from 60 would reach 69, but the table ends at 63,
    // hence 2.
    struct Case {
        const char* what;
        int function, a, b, exception;
    } cases[] = {
        {"read input registers", 4, 0, 1, 1},
        {"write single coil", 5, 0, 0xFF00, 1},
        {"read past the table", 3, 64, 1, 2},
        {"read across the end", 3, 60, 10, 2},
        {"read zero registers", 3, 0, 0, 3},
        {"write the device type", 6, 0, 5, 2},
        {"write an unused register", 6, 40, 1, 2},
        {"unknown commissioning code", 6, 30, 9, 3},
        {"restart with a wrong key", 6, 32, 1, 3},
        {"baud index out of range", 6, 20, 11, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(probe.send(probe.request(1, c.function, c.a, c.b)));
        auto r = probe.reply();
        ASSERT_TRUE(r);
        // An exception reply is the 7-byte header, the function code with its top bit set and the
        // exception code. A refused read (3) therefore has 0x83 at index 7; the quint8 casts keep
        // such bytes from turning negative where char is signed.
        ASSERT_EQ(r->size(), 9);
        EXPECT_EQ(quint8((*r)[7]), 0x80 | c.function);
        EXPECT_EQ(quint8((*r)[8]), c.exception);
    }

    // Garbage that is no Modbus-TCP header is dropped; the connection still serves.
    ASSERT_TRUE(probe.send(QByteArray("\xde\xad\xbe\xef\x00\x00\xff\x01\x02", 9)));
    EXPECT_TRUE(probe.readSome(300).isEmpty());
    auto type = probe.read(0, 1);
    ASSERT_TRUE(type);
    EXPECT_EQ((*type)[0], 0x0201);

    // Another unit id than register 14 gets no answer at all.
    ASSERT_TRUE(probe.send(probe.request(7, 3, 0, 1)));
    EXPECT_FALSE(probe.reply(300));
    EXPECT_TRUE(probe.read(0, 1));
}

// On a serial line only silence separates frames, so each wait for "no answer" also provides the
// pause that ends the previous frame. Sending the next request without it could join the two.
TEST(SimModbus, HalfAFrameOnTheSerialLineIsDropped) {
    KES_REQUIRE_TOOL("socat");
    auto sim = startSim(simOptions("small.json", [&](SimOptions& o) { o.model = "DALI-OKTA"; o.usb = true; }));
    ASSERT_TRUE(sim);
    RtuProbe rtu;
    ASSERT_TRUE(rtu.open(sim->serialPath(), 115200));
    // A read request is 8 bytes: slave, function, start, count and CRC. Four of them stop right
    // after the start register.
    ASSERT_TRUE(rtu.send(RtuProbe::frame(1, 3, 0, 1).left(4)));
    EXPECT_TRUE(rtu.readFor(1, 300).isEmpty());
    // After the pause a whole frame is served: the programmer answers slave id 1.
    auto type = rtu.read(1, 0, 1);
    ASSERT_TRUE(type);
    EXPECT_EQ((*type)[0], 0x0301);
    // A frame with a wrong CRC and a frame for another slave get no answer.
    QByteArray bad = RtuProbe::frame(1, 3, 0, 1);
    // Index 7 is the last CRC byte; flipping one bit leaves the length right, so only the checksum
    // can reject the frame.
    bad[7] = char(bad[7] ^ 0x01);
    ASSERT_TRUE(rtu.send(bad));
    EXPECT_TRUE(rtu.readFor(1, 300).isEmpty());
    ASSERT_TRUE(rtu.send(RtuProbe::frame(2, 3, 0, 1)));
    EXPECT_TRUE(rtu.readFor(1, 300).isEmpty());
    int exception = 0;
    // Register 70 lies beyond the table. The read fails, but with an exception rather than
    // silence, which tells a refused request from a dropped one.
    EXPECT_FALSE(rtu.read(1, 70, 1, &exception));
    EXPECT_EQ(exception, 2);
    EXPECT_TRUE(rtu.read(1, 0, 64));

    // A corrupted CRC reaches the master as such.
    EXPECT_TRUE(sim->control("linkfault crc 1").startsWith("OK"));
    ASSERT_TRUE(rtu.send(RtuProbe::frame(1, 3, 0, 1)));
    const QByteArray corrupted = rtu.readFor(7, 2000);
    ASSERT_EQ(corrupted.size(), 7);
    // A CRC taken over a message together with its own CRC gives 0 when intact, so any other
    // result means damage. The reply keeps its full 7 bytes: slave, function, byte count, one
    // register, CRC.
    EXPECT_NE(crc16Modbus(corrupted), 0);
    EXPECT_TRUE(rtu.read(1, 0, 1));
}

// The three connections stay open together and see one register table: what one client writes,
// another reads back.
TEST(SimModbus, SeveralClientsAreServedAtOnce) {
    auto sim = startSim(simOptions("small.json"));
    ASSERT_TRUE(sim);
    TcpProbe a, b, c;
    ASSERT_TRUE(a.connect(sim->tcpPort()));
    ASSERT_TRUE(b.connect(sim->tcpPort()));
    ASSERT_TRUE(c.connect(sim->tcpPort()));
    ASSERT_TRUE(a.write(27, 1));
    auto fromB = b.read(27, 2);
    ASSERT_TRUE(fromB);
    EXPECT_EQ((*fromB)[0], 1);
    EXPECT_EQ((*fromB)[1], 0);
    ASSERT_TRUE(c.write(28, 1));
    auto fromA = a.read(27, 2);
    ASSERT_TRUE(fromA);
    EXPECT_EQ((*fromA)[1], 1);
}

// The order of writes matters. Register 17 stores the values present at that moment, so 9 in
// register 23 survives and the later 7 does not. Ports and unit id change only at the restart,
// which register 32 triggers with the key 85.
TEST(SimModbus, StoredSettingsApplyAfterRestartOnTheNewPort) {
    auto sim = startSim(simOptions("small.json"));
    ASSERT_TRUE(sim);
    const quint16 newPort = freeTcpPort();
    const quint16 newMonitor = freeTcpPort();
    {
        TcpProbe probe;
        ASSERT_TRUE(probe.connect(sim->tcpPort()));
        ASSERT_TRUE(probe.write(23, 9));
        ASSERT_TRUE(probe.write(15, newPort));
        ASSERT_TRUE(probe.write(16, newMonitor));
        ASSERT_TRUE(probe.write(14, 5));
        ASSERT_TRUE(probe.write(18, 1));
        auto shown = probe.read(14, 2);
        ASSERT_TRUE(shown);
        EXPECT_EQ((*shown)[1], newPort);  // the register shows what was written
        ASSERT_TRUE(probe.write(17, 1));
        ASSERT_TRUE(probe.write(23, 7));  // written after the store: lost at the restart
        // The control channel tells the stored settings from those in force.
        const auto stored = QJsonDocument::fromJson(sim->control("settings stored").toUtf8()).object();
        const auto running = QJsonDocument::fromJson(sim->control("settings running").toUtf8()).object();
        EXPECT_EQ(stored["15"].toInt(), newPort);
        EXPECT_EQ(stored["23"].toInt(), 9);
        EXPECT_EQ(running["15"].toInt(), sim->tcpPort());
        EXPECT_EQ(running["14"].toInt(), 1);
        EXPECT_FALSE(stored.contains("17"));
        // Until the restart the old port and unit id serve.
        EXPECT_TRUE(probe.read(0, 1, 1));
        ASSERT_TRUE(probe.write(32, 85));
        // The connection is dropped.
        bool closed = false;
        for (int i = 0; i < 50 && !closed; ++i) probe.readSome(100, &closed);
        EXPECT_TRUE(closed);
    }
    TcpProbe probe;
    bool up = false;
    // The new port opens some time after the old connection drops, so refused attempts are
    // repeated, up to 200 times with a short sleep between them.
    for (int i = 0; i < 200 && !up; ++i) {
        up = probe.connect(newPort, 200);
        if (!up) QThread::msleep(20);
    }
    ASSERT_TRUE(up);
    EXPECT_FALSE(probe.read(0, 1, 1));  // unit 1 no longer answers
    auto regs = probe.read(0, 64, 5);
    ASSERT_TRUE(regs);
    EXPECT_EQ((*regs)[14], 5);
    EXPECT_EQ((*regs)[15], newPort);
    EXPECT_EQ((*regs)[16], newMonitor);
    EXPECT_EQ((*regs)[18], 1);
    EXPECT_EQ((*regs)[23], 9);
    TcpProbe old;
    // tcpPort() still returns the port from the first start, which must be closed by now.
    EXPECT_FALSE(old.connect(sim->tcpPort(), 500));
    TcpProbe monitor;
    EXPECT_TRUE(monitor.connect(newMonitor));
    const auto running = QJsonDocument::fromJson(sim->control("settings running").toUtf8()).object();
    EXPECT_EQ(running["15"].toInt(), newPort);
    EXPECT_EQ(running["18"].toInt(), 1);
}

// The fault is a counter: "regfault 9 2" swallows two requests for register 9. The write and the
// read that follow use it up, so the later read spanning registers 8 and 9 is answered.
TEST(SimModbus, RegisterFaultLosesOnlyRequestsToThatRegister) {
    auto sim = startSim(simOptions("small.json"));
    ASSERT_TRUE(sim);
    TcpProbe probe;
    ASSERT_TRUE(probe.connect(sim->tcpPort()));
    EXPECT_EQ(sim->control("regfault 9 2"), "OK");
    EXPECT_TRUE(probe.write(8, 0x0114));  // another register passes
    ASSERT_TRUE(probe.send(probe.request(1, 6, 9, 0x1234)));
    EXPECT_FALSE(probe.reply(400));
    ASSERT_TRUE(probe.send(probe.request(1, 3, 9, 1)));
    EXPECT_FALSE(probe.reply(400));
    auto regs = probe.read(8, 2);  // the lost write was never executed
    ASSERT_TRUE(regs);
    EXPECT_EQ((*regs)[0], 0x0114);
    EXPECT_NE((*regs)[1], 0x1234);
    EXPECT_TRUE(probe.write(9, 0x1234));  // two requests lost, the third passes
    // Registers run from 0 to 63, so 64 is the first number refused.
    EXPECT_TRUE(sim->control("regfault 64").startsWith("ERR"));
}

TEST(SimModbus, LinkFaultsShapeTheNextReplies) {
    auto sim = startSim(simOptions("small.json"));
    ASSERT_TRUE(sim);
    TcpProbe probe;
    ASSERT_TRUE(probe.connect(sim->tcpPort()));

    EXPECT_TRUE(sim->control("linkfault drop 1").startsWith("OK"));
    ASSERT_TRUE(probe.send(probe.request(1, 3, 0, 1)));
    EXPECT_FALSE(probe.reply(400));
    EXPECT_TRUE(probe.read(0, 1));

    EXPECT_TRUE(sim->control("linkfault split 1 100").startsWith("OK"));
    ASSERT_TRUE(probe.send(probe.request(1, 3, 0, 64)));
    const QByteArray first = probe.readSome(2000);
    EXPECT_GT(first.size(), 0);
    // The full reply is 137 bytes: 7 of header, function, byte count and 64 * 2 of data. A first
    // piece shorter than that shows the split; the loop then collects the rest and gives up once a
    // read brings nothing.
    EXPECT_LT(first.size(), 137);
    QByteArray whole = first;
    while (whole.size() < 137) {
        const QByteArray more = probe.readSome(2000);
        if (more.isEmpty()) break;
        whole += more;
    }
    EXPECT_EQ(whole.size(), 137);

    EXPECT_TRUE(sim->control("linkfault reset 1").startsWith("OK"));
    ASSERT_TRUE(probe.send(probe.request(1, 3, 0, 1)));
    bool closed = false;
    probe.readSome(2000, &closed);
    EXPECT_TRUE(closed);
    // The reset ended the old connection, so the probe has to connect anew before it can show that
    // the server still serves.
    ASSERT_TRUE(probe.connect(sim->tcpPort()));
    EXPECT_TRUE(probe.read(0, 1));

    EXPECT_TRUE(sim->control("linkfault bogus 1").startsWith("ERR"));
}

TEST(SimModbus, GarbageOnEveryPortNeverStopsTheSimulator) {
    KES_REQUIRE_TOOL("socat");
    auto sim = startSim(simOptions("demo.json", [&](SimOptions& o) { o.rtu = true; }));
    ASSERT_TRUE(sim);
    // A fixed seed makes the junk the same sequence in each run, so a failure can be repeated.
    std::mt19937 random(1234);
    auto junk = [&](int n) {
        QByteArray b;
        for (int i = 0; i < n; ++i) b.append(char(random() & 0xFF));
        return b;
    };
    for (quint16 port : {sim->tcpPort(), sim->monitorPort(), sim->controlPort()}) {
        for (int i = 0; i < 10; ++i) {
            TcpProbe p;
            ASSERT_TRUE(p.connect(port));
            // Send results are not checked here: what counts is that the simulator still answers
            // at the end.
            p.send(junk(1 + int(random() % 600)));
            // A header that promises more than ever comes, then the connection goes.
            p.send(QByteArray::fromHex("000100000000ff"));
        }
    }
    RtuProbe rtu;
    ASSERT_TRUE(rtu.open(sim->serialPath(), 19200));
    for (int i = 0; i < 20; ++i) rtu.send(junk(1 + int(random() % 40)));

    // Every kind of forward frame the mailbox can carry, a stride through all of them.
    TcpProbe probe;
    ASSERT_TRUE(probe.connect(sim->tcpPort()));
    // The counter is an int because a quint16 would wrap from 65534 to 5 and never end the loop. A
    // stride of 7 shares no factor with 256, so every low byte and every high byte occurs among
    // the 9363 frames.
    for (int frame = 0; frame <= 0xFFFF; frame += 7) ASSERT_TRUE(probe.write(25, quint16(frame))) << frame;

    EXPECT_EQ(sim->control("ping"), "OK ZI1");
    auto type = probe.read(0, 1);
    ASSERT_TRUE(type);
    EXPECT_EQ((*type)[0], 0x0201);
    // Once the junk is behind it, a frame that stands alone on the line is answered again.
    std::optional<std::vector<quint16>> overRtu;
    // Early reads may run into junk still on the serial line and fail, so they are repeated for up
    // to 20 seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!overRtu && std::chrono::steady_clock::now() < end) overRtu = rtu.read(21, 0, 1);
    ASSERT_TRUE(overRtu);
    EXPECT_EQ((*overRtu)[0], 0x0201);
}
