// The decoded capture on a week of a busy bus: simulated monitor traffic (full-mode lines of
// queries with their answers, commands, group and broadcast commands, device-type commands) is
// appended as the monitor stores it; reports bytes per row including the text, the process RSS,
// the append rate, and how long a filter and the statistics take over all rows (the analyser
// takes them in slices of a few ms, so this is the time until a new filter has gone through
// everything). Not a test.
//
//   mirovel_capture_bench [LINES]   (default 24000000, about a week at 40 lines/s)
#include "mirovel/Capture.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>
#include <random>
#include <unistd.h>

using namespace dalicfg::mirovel;

namespace {

long rssBytes() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

QByteArray hex(int v, int digits) { return QByteArray::number(v, 16).toUpper().rightJustified(digits, '0'); }

// The simulator's full-mode wording, enough of it for realistic texts.
class Traffic {
public:
    // Appends the lines of one exchange; returns how many.
    int next(Capture& c, std::int64_t& ms) {
        const int kind = int(rng_() % 100);
        const int a = int(rng_() % 64);
        auto fwd = [&](int frame, const QByteArray& text) {
            c.append(("FWD GW " + hex(frame, 4) + ' ' + text).toStdString(), ms);
            ms += 25;
        };
        auto target = [&] { return 'A' + QByteArray::number(a).rightJustified(2, '0'); };
        if (kind < 55) {  // a query and, mostly, its answer
            static const std::pair<int, const char*> queries[] = {{160, "QUERY ACTUAL LEVEL"}, {144, "QUERY STATUS"},
                                                                  {153, "QUERY DEVICE TYPE"}, {161, "QUERY MAX LEVEL"}};
            const auto& q = queries[rng_() % 4];
            fwd((2 * a + 1) << 8 | q.first, target() + ' ' + q.second);
            if (rng_() % 20) {
                const int v = int(rng_() % 255);
                c.append(("BWD " + hex(v, 2) + " (" + QByteArray::number(v) + ')').toStdString(), ms);
                ms += 15;
                return 2;
            }
            return 1;
        }
        if (kind < 80) {  // arc power
            const int level = int(rng_() % 255);
            fwd((2 * a) << 8 | level, target() + " DAPC " + QByteArray::number(level));
            return 1;
        }
        if (kind < 90) {  // a group
            const int g = int(rng_() % 16);
            fwd((0x81 + 2 * g) << 8 | 5, 'G' + QByteArray::number(g).rightJustified(2, '0') + " RECALL MAX LEVEL");
            return 1;
        }
        if (kind < 95) {  // broadcast off
            fwd(0xFF00, "BC OFF");
            return 1;
        }
        fwd(0xC106, "ENABLE DEVICE TYPE 6");  // a device-type query
        fwd((2 * a + 1) << 8 | 238, target() + " QUERY DIMMING CURVE");
        c.append("BWD 00 (0)", ms);
        ms += 15;
        return 3;
    }

private:
    std::mt19937 rng_{12345};
};

}  // namespace

int main(int argc, char** argv) {
    const long long lines = argc > 1 ? std::atoll(argv[1]) : 24000000LL;
    const long rssBefore = rssBytes();
    Capture c;
    Traffic t;
    std::int64_t ms = 1'800'000'000'000;
    QElapsedTimer timer;
    timer.start();
    long long n = 0;
    while (n < lines) n += t.next(c, ms);
    const double appendSeconds = timer.nsecsElapsed() / 1e9;
    const long rssAfter = rssBytes();

    FrameFilter byText;
    byText.text = QStringLiteral("dimming");
    FrameFilter byTarget;
    byTarget.target = 17;
    byTarget.onlyProblems = true;
    auto pass = [&](const FrameFilter& f, std::size_t* hits) {
        QElapsedTimer tm;
        tm.start();
        *hits = 0;
        for (std::size_t i = 0; i < c.size(); ++i) *hits += f.matches(c, i);
        return tm.nsecsElapsed() / 1e9;
    };
    std::size_t textHits = 0, targetHits = 0;
    const double textSeconds = pass(byText, &textHits);
    const double targetSeconds = pass(byTarget, &targetHits);
    CaptureStats stats;
    QElapsedTimer st;
    st.start();
    stats.update(c);
    const double statsSeconds = st.nsecsElapsed() / 1e9;

    const double rows = double(c.size());
    std::printf("rows                  %zu (%zu distinct texts), %.1f days of bus time\n", c.size(),
                c.distinctTexts(), double(ms - 1'800'000'000'000) / 86400000.0);
    std::printf("store                 %.1f bytes/row including the text (goal 24)\n", double(c.memoryUsed()) / rows);
    std::printf("process RSS           %.0f MB after the run (growth %.1f bytes/row; goal under 1024 MB)\n",
                rssAfter / 1048576.0, double(rssAfter - rssBefore) / rows);
    std::printf("append and decode     %.0f lines/s (%.1f s)\n", rows / appendSeconds, appendSeconds);
    std::printf("filter, text          %.0f rows/s (%zu hits, %.2f s)\n", rows / textSeconds, textHits, textSeconds);
    std::printf("filter, target+errors %.0f rows/s (%zu hits, %.2f s)\n", rows / targetSeconds, targetHits, targetSeconds);
    std::printf("statistics            %.0f rows/s (%.2f s); %s\n", rows / statsSeconds, statsSeconds,
                stats.summary().toLocal8Bit().constData());
    return 0;
}
