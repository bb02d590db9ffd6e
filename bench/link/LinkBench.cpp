// Median time of single-register transactions against a fast scripted peer, over Modbus-TCP on
// loopback and Modbus-RTU at 115200 baud, both on a socat-linked pty pair (RTU) and on one pty
// whose master the peer holds (PTY), and the overhead above the fixed 25 ms DALI pauses (after a
// register-25 write, before a register-24 read). Then what one lost reply costs: the read whose
// first attempt got none (its time-out, the pause, the retry), and the next read of another
// register, which on the serial links first waits out the reply owed to the failed attempt.
//   link_bench [repetitions]     (default 200)
#include "link/Lexic.h"
#include "link/SerialPort.h"
#include "platform/testing/RecordingStatusSink.h"
#include "platform/testing/ScriptedPrompts.h"
#include "tests/fixtures/modbus/PtyPair.h"
#include "tests/fixtures/modbus/ScriptedModbusPeer.h"

#include <algorithm>
#include <fcntl.h>
#include <stdlib.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace dalicfg;
using Clock = std::chrono::steady_clock;

namespace {

double medianMs(int reps, const std::function<void()>& op)
{
    op();  // warm-up
    std::vector<double> t;
    t.reserve(static_cast<std::size_t>(reps));
    for (int i = 0; i < reps; ++i) {
        const auto start = Clock::now();
        op();
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::nth_element(t.begin(), t.begin() + reps / 2, t.end());
    return t[static_cast<std::size_t>(reps / 2)];
}

void report(const char* link, const char* op, double ms, double mandatedMs)
{
    std::printf("%-4s %-34s %8.3f ms/transaction   overhead %7.3f ms\n", link, op, ms, ms - mandatedMs);
}

void run(const char* name, link::Link& l, int reps)
{
    std::uint16_t v = 0x0300;
    report(name, "ReadRegister(7)", medianMs(reps, [&] { l.ReadRegister(7); }), 0);
    report(name, "ReadRegister(24)", medianMs(reps / 4, [&] { l.ReadRegister(24); }), 25);
    report(name, "WriteRegister(25, v, verify)",
           medianMs(reps / 4, [&] { l.WriteRegister(25, ++v, true); }), 25);
}

template <typename Peer>
void runLostReply(const char* name, link::Link& l, Peer& peer, int reps)
{
    const link::LinkTimings t = l.timings();
    std::vector<double> failed, next;
    for (int i = 0; i < reps; ++i) {
        peer.queueReply(testing::PeerReply::silent());
        auto start = Clock::now();
        l.ReadRegister(7);
        failed.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        start = Clock::now();
        l.ReadRegister(8);
        next.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const int replyTimeout = name[0] == 'T' ? t.tcpTimeout : t.serialReplyTimeout;
    std::printf("%-4s %-34s %8.3f ms/transaction   (reply time-out %d ms, pause %d ms)\n", name,
                "ReadRegister(7), first reply lost", median(failed), replyTimeout, t.retryPause);
    std::printf("%-4s %-34s %8.3f ms/transaction\n", name, "ReadRegister(8) right after it", median(next));
}

// A link whose time-outs are short enough to lose replies on purpose.
void lossTimings(link::Link& l)
{
    l.timings = [] { return link::LinkTimings{3, 20, 250, 400, 250}; };
}

}  // namespace

int main(int argc, char** argv)
{
    const int reps = argc > 1 ? std::max(8, std::atoi(argv[1])) : 200;
    testing::ScriptedPrompts prompts;
    testing::RecordingStatusSink status;

    {
        testing::ModbusTcpPeer peer;
        if (!peer.start()) {
            std::fprintf(stderr, "TCP peer did not start\n");
            return 1;
        }
        link::Link l;
        if (l.tcp().connectTo("127.0.0.1", peer.port()) != platform::TcpError::None) {
            std::fprintf(stderr, "cannot connect to the TCP peer\n");
            return 1;
        }
        l.LinkState = link::kTcp;
        run("TCP", l, reps);
        lossTimings(l);
        runLostReply("TCP", l, peer, std::max(3, reps / 40));
    }
    {
        testing::PtyPair pty;
        QString why;
        if (!pty.start(&why)) {
            std::fprintf(stderr, "no pty pair: %s\n", qPrintable(why));
            return 1;
        }
        testing::ModbusRtuPeer peer(1);
        if (!peer.start(pty.b())) {
            std::fprintf(stderr, "RTU peer did not start\n");
            return 1;
        }
        link::Link l;
        if (!link::OpenSerialPort(l, pty.a(), {115200, platform::Parity::None, 1}, false)) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(pty.a()));
            return 1;
        }
        l.LinkState = link::kRtu;
        run("RTU", l, reps);
        lossTimings(l);
        runLostReply("RTU", l, peer, std::max(3, reps / 40));
        link::CloseSerialPort(l);
    }
    {
        // The same over one pty pair, the peer on its master: no relay process between the two
        // ends, as between a port and a gateway. The pair above passes every byte through socat,
        // two more processes to wake per exchange.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        const char* slave = master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0
            ? ::ptsname(master) : nullptr;
        if (!slave) {
            std::fprintf(stderr, "no pty\n");
            return 1;
        }
        const QString slavePath = QString::fromLocal8Bit(slave);
        testing::ModbusRtuPeer peer(1);
        if (!peer.startOnFd(master)) {
            std::fprintf(stderr, "RTU peer did not start on the pty\n");
            return 1;
        }
        link::Link l;
        if (!link::OpenSerialPort(l, slavePath, {115200, platform::Parity::None, 1}, false)) {
            std::fprintf(stderr, "cannot open %s\n", slave);
            return 1;
        }
        l.LinkState = link::kRtu;
        run("PTY", l, reps);
        lossTimings(l);
        runLostReply("PTY", l, peer, std::max(3, reps / 40));
        link::CloseSerialPort(l);
    }
    const QStringList errors = status.errors();
    if (!errors.isEmpty() || !prompts.calls().isEmpty()) {
        std::fprintf(stderr, "link reported failures: %s\n", qPrintable(errors.join("; ")));
        return 1;
    }
    return 0;
}
