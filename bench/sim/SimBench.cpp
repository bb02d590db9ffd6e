// gateway-sim benchmark: median register-read round trip over TCP loopback (own client and
// mbpoll), DALI query exchange and commissioning with realistic timing, memory with 64 gear.
// Usage: sim_bench [reads]   (GATEWAY_SIM overrides the simulator path)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Binding to port 0 lets the system choose a free port. The server closes on return, which
// releases the number for the simulator to bind.
quint16 freePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Owns one simulator process and the ports chosen for it. The destructor ends the process, so the
// scope of a Sim is the lifetime of its simulator.
struct Sim {
    QProcess p;
    quint16 tcp = 0, control = 0;
    // Returns true once the TCP port accepts a connection, not merely once the process exists, so
    // a Client can connect straight after it.
    bool start(const QString& scenario, bool fast) {
        tcp = freePort();
        control = freePort();
        QString exe = qEnvironmentVariable("GATEWAY_SIM", GATEWAY_SIM_PATH);
        p.setProgram(exe);
        p.setArguments({"--scenario", QString(SCENARIO_DIR) + "/" + scenario, "--bus", fast ? "fast" : "realistic",
                        "--tcp", QString("127.0.0.1:%1").arg(tcp), "--monitor-port", QString::number(freePort()),
                        "--control", QString("127.0.0.1:%1").arg(control)});
        // The simulator writes straight to this program's own output, so no pipe has to be drained
        // while the benchmark runs.
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start();
        if (!p.waitForStarted()) return false;
        // Up to 500 tries with 10 ms between them, about 5 s of waiting before the start counts as
        // failed.
        for (int i = 0; i < 500; ++i) {
            if (probe()) return true;
            QThread::msleep(10);
        }
        return false;
    }
    // Makes a throwaway connection and closes it at once; a refused connection just means the
    // simulator is not listening yet.
    bool probe() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(tcp);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    }
    ~Sim() {
        p.terminate();
        // Asks politely first and kills after 2 s. The last wait collects the process, so it is
        // gone before the next simulator starts.
        if (!p.waitForFinished(2000)) p.kill();
        p.waitForFinished();
    }
    // Reads the resident size from the Linux proc file system, in kB. A line such as "VmRSS: 5120
    // kB" loses its six-character label and gives 5120; -1 means the file or the line was not
    // there.
    long rssKb() {
        QFile f(QString("/proc/%1/status").arg(p.processId()));
        if (!f.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
        return -1;
    }
};

// A blocking Modbus TCP client with one request in flight at a time, kept small so that the
// measured time is mostly the simulator's and the loopback's.
class Client {
public:
    explicit Client(quint16 port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        // Turns off the delay that TCP may add to small packets, which would otherwise distort
        // round trips of a fraction of a millisecond.
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Client() { ::close(fd_); }
    bool ok() const { return ok_; }
    // One request, the whole reply; -1 on failure, else the first register.
    int transact(int fn, int a, int b) {
        ++tid_;
        // Transaction id, protocol 0, length 6, unit 1, then function, register address and the
        // last word: a count for function 3, a value for function 6. The first call as transact(3,
        // 0, 64) would send 00 01 00 00 00 06 01 03 00 00 00 40.
        unsigned char q[12] = {quint8(tid_ >> 8), quint8(tid_), 0, 0, 0, 6, 1, quint8(fn),
                               quint8(a >> 8), quint8(a), quint8(b >> 8), quint8(b)};
        if (::send(fd_, q, sizeof q, 0) != 12) return -1;
        unsigned char r[300];
        int got = 0;
        // TCP may deliver the reply in pieces. The first test guards the second, because the
        // length field is valid only after 6 bytes. For 64 registers the length is 3 + 128 = 131,
        // so the loop ends at 137 bytes.
        while (got < 6 || got < 6 + ((r[4] << 8) | r[5])) {
            const ssize_t n = ::recv(fd_, r + got, sizeof r - size_t(got), 0);
            if (n <= 0) return -1;
            got += int(n);
        }
        // A Modbus exception reply sets the top bit of the function code.
        if (r[7] & 0x80) return -1;
        // A read reply has a byte count before its data, so the first register is at 9; a write
        // reply echoes the address first, so its value is at 10.
        return fn == 3 ? (r[9] << 8 | r[10]) : (r[10] << 8 | r[11]);
    }

private:
    int fd_;
    bool ok_ = false;
    quint16 tid_ = 0;
};

// Takes a copy, so the caller's samples keep their order. An even count gives the upper of the two
// middle values, and no samples give 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // With at least 10 reads the p99 index below stays inside the list: 10 samples give index 9,
    // 5000 give 4950.
    const int reads = argc > 1 ? std::max(10, atoi(argv[1])) : 5000;

    {
        Sim sim;
        if (!sim.start("sixty-four.json", true)) {
            std::fprintf(stderr, "gateway-sim did not start\n");
            return 1;
        }
        std::printf("gateway-sim benchmark\n");
        std::printf("memory at start, 64 gear: %.1f MB RSS\n", double(sim.rssKb()) / 1024);
        Client c(sim.tcp);
        if (!c.ok()) return 1;
        for (int i = 0; i < 200; ++i) c.transact(3, 0, 1);  // warm-up
        std::vector<double> one, image;
        // The middle timestamp ends the first read and starts the second, so both sizes are
        // measured side by side under the same conditions.
        for (int i = 0; i < reads; ++i) {
            auto t0 = Clock::now();
            c.transact(3, 0, 1);
            auto t1 = Clock::now();
            c.transact(3, 0, 64);
            auto t2 = Clock::now();
            one.push_back(ms(t0, t1));
            image.push_back(ms(t1, t2));
        }
        std::printf("small client, %d reads: median %.3f ms for one register, %.3f ms for 64 registers "
                    "(p99 %.3f ms)\n", reads, median(one), median(image),
                    [&] { auto v = one; std::sort(v.begin(), v.end()); return v[v.size() * 99 / 100]; }());

        // Commission the 64 gear and keep the bus busy, then look at the memory again.
        c.transact(6, 30, 1);
        // Register 30 reads 0 when commissioning has finished. The wait is capped at 2000 polls,
        // about 10 s of sleeps.
        for (int i = 0; i < 2000 && c.transact(3, 30, 1) != 0; ++i) QThread::msleep(5);
        std::printf("after commissioning: register 31 = %d\n", c.transact(3, 31, 1));
        for (int i = 0; i < 2000; ++i) {
            // The upper byte is twice the gear number plus one, so the frames run from 0x01A0 for
            // i = 0 to 0x7FA0 for i = 63 and then start again.
            c.transact(6, 25, quint16(((2 * (i % 64) + 1) << 8) | 0xA0));
            c.transact(3, 24, 1);
        }
        std::printf("memory with 64 gear after commissioning and 2000 DALI queries: %.1f MB RSS\n",
                    double(sim.rssKb()) / 1024);

        const QString mbpoll = QStandardPaths::findExecutable("mbpoll");
        // The tool is optional; without it this part is left out and the benchmark goes on.
        if (!mbpoll.isEmpty()) {
            std::vector<double> runs;
            for (int i = 0; i < 50; ++i) {
                QProcess p;
                auto t0 = Clock::now();
                p.start(mbpoll, {"-m", "tcp", "-p", QString::number(sim.tcp), "-a", "1", "-r", "0", "-c", "1", "-0",
                                 "-1", "-q", "127.0.0.1"});
                p.waitForFinished();
                runs.push_back(ms(t0, Clock::now()));
            }
            // mbpoll reads once per run: process start, connect, one read, exit.
            std::printf("mbpoll, 50 runs of one read: median %.2f ms per run (process start, connect, read, exit)\n",
                        median(runs));
            std::vector<double> loop;
            QProcess p;
            p.start(mbpoll, {"-m", "tcp", "-p", QString::number(sim.tcp), "-a", "1", "-r", "0", "-c", "1", "-0",
                             "-l", "10", "127.0.0.1"});
            p.waitForStarted();
            QThread::msleep(3000);
            p.terminate();
            p.waitForFinished();
            // Each "Polling slave" line counts as one poll in the 3 s window; 250 of them would
            // print 12 ms per cycle. Zero is kept away from the division.
            const int polls = int(p.readAllStandardOutput().count("Polling slave"));
            std::printf("mbpoll polling every 10 ms for 3 s: %d reads answered (%.2f ms per poll cycle)\n", polls,
                        polls ? 3000.0 / polls : 0.0);
        }
    }
    {
        Sim sim;
        if (!sim.start("small.json", false)) return 1;
        Client c(sim.tcp);
        std::vector<double> query, command;
        for (int i = 0; i < 40; ++i) {
            // Both frames are sent in every round, so slow drift in the machine's load affects
            // both medians alike.
            for (auto [frame, out] : {std::pair<int, std::vector<double>*>{0x01A0, &query}, {0x0105, &command}}) {
                auto t0 = Clock::now();
                c.transact(6, 25, frame);
                int s;
                // Polls without a sleep, so the measured time ends within about one register round
                // trip of the status becoming 1 or 3.
                while ((s = c.transact(3, 24, 1)) != 1 && s != 3) {}
                out->push_back(ms(t0, Clock::now()));
            }
        }
        std::printf("realistic bus: query with answer %.1f ms, command %.1f ms (median of 40, write to status)\n",
                    median(query), median(command));
        auto t0 = Clock::now();
        c.transact(6, 30, 1);
        while (c.transact(3, 30, 1) != 0) QThread::msleep(20);
        const int found = c.transact(3, 31, 1);
        // The divisor is at least 1, so a run that found no units still prints a number.
        std::printf("realistic full commissioning of %d units: %.1f s (%.2f s per unit)\n", found,
                    ms(t0, Clock::now()) / 1000, ms(t0, Clock::now()) / 1000 / std::max(1, found));
    }
    return 0;
}
