// The decoded capture without windows: filters, statistics, CSV and reading saved files back.
#include "mirovel/Capture.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

// Feeds short hand-written monitor lines into a Capture and checks what is derived from them: row
// filters, per-target statistics, CSV text and files read back. Most checks rest on one shared
// traffic list whose row numbers are the expected results, so adding or moving a line there shifts
// them. Decoding depends on neighbouring rows, because an answer or a missing answer belongs to
// the query before it. PrintTo sits in Qt's namespace so that gtest finds it by argument-dependent
// lookup and prints readable strings on failure.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace dalicfg::mirovel;
using dalicfg::dali::FrameKind;

namespace {

constexpr std::int64_t kStart = 1'800'000'000'000;  // ms since the epoch

// One line every 100 ms from kStart.
void feed(Capture& c, const std::vector<std::string>& lines) {
    // The time comes from the capture's size before the append, so row 3 lands at kStart + 300. A
    // second feed into the same capture carries the clock on instead of starting again at kStart.
    for (const std::string& l : lines) c.append(l, kStart + std::int64_t(c.size()) * 100);
}

// The trailing numbers are row indexes that the filter and statistics tests name directly. Row 9
// also settles the COMPARE in row 8: without a later frame that query would still be waiting and
// not count as unanswered.
const std::vector<std::string> kTraffic = {
    "0BA0",  // 0 A5 QUERY ACTUAL LEVEL
    "FE",    // 1 its answer
    "0BA1",  // 2 A5 QUERY MAX LEVEL, no answer
    "0B05",  // 3 A5 RECALL MAX LEVEL
    "8100",  // 4 G0 OFF
    "FFA0",  // 5 broadcast query
    "ERR",   // 6 collision
    "A30C",  // 7 DTR0 = 12
    "A900",  // 8 COMPARE, no answer
    "FEFE",  // 9 broadcast DAPC 254
};

std::set<std::size_t> shown(const Capture& c, const FrameFilter& f) {
    std::set<std::size_t> rows;
    for (std::size_t i = 0; i < c.size(); ++i)
        if (f.matches(c, i)) rows.insert(i);
    return rows;
}

TEST(Capture, FiltersByTargetKindProblemsAndText) {
    Capture c;
    feed(c, kTraffic);
    // A target or kind of -1 and an empty text leave that condition out; the conditions that are
    // set must all hold.
    struct Case {
        const char* what;
        int target;
        int kind;
        bool problems;
        const char* text;
        std::set<std::size_t> rows;
    };
    // An answer row follows its query: row 1 is a bare FE, yet it passes both the A5 and the query
    // filter. The collision in row 6 passes the broadcast filter but not the query one, while the
    // problem filter takes both it and the query it spoiled, row 5. Text is matched without regard
    // to case, as "max" and "a30c" show.
    const Case cases[] = {
        {"an address, its answer included", 5, -1, false, "", {0, 1, 2, 3}},
        {"a group", 64 + 0, -1, false, "", {4}},
        {"broadcast", Capture::kTargetBroadcast, -1, false, "", {5, 6, 9}},
        {"queries", -1, int(FrameKind::Query), false, "", {0, 1, 2, 5}},
        {"configuration", -1, int(FrameKind::Configuration), false, "", {7}},
        {"commissioning", -1, int(FrameKind::Commissioning), false, "", {8}},
        {"errors and no answers", -1, -1, true, "", {2, 5, 6, 8}},
        {"problems of one address", 5, -1, true, "", {2}},
        {"text in the command", -1, -1, false, "max", {2, 3}},
        {"text in the line", -1, -1, false, "a30c", {7}},
        {"text in the answer", -1, -1, false, "нет ответа", {2, 8}},
        {"text in the target", -1, -1, false, "g0", {4}},
        {"nothing matches", 7, -1, false, "", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        FrameFilter f;
        f.target = k.target;
        f.kind = k.kind;
        f.onlyProblems = k.problems;
        f.text = QString::fromUtf8(k.text);
        EXPECT_EQ(shown(c, f), k.rows);
    }
}

TEST(Capture, CountsPerTargetAndBusLoad) {
    Capture c;
    feed(c, kTraffic);
    CaptureStats s;
    s.update(c);
    struct Want {
        int key;
        std::uint64_t commands, queries, answers, noAnswers, errors;
    };
    // Keys 0 to 63 are short addresses and 64 onwards groups, so 64 is G0. A5 has the queries in
    // rows 0 and 2, one answered and one not, and the command in row 3. A collision counts as an
    // error and not as a missing answer.
    for (const Want& w : {Want{5, 1, 2, 1, 1, 0}, Want{64, 1, 0, 0, 0, 0},
                          Want{Capture::kTargetBroadcast, 1, 1, 0, 0, 1},
                          Want{Capture::kTargetSpecial, 1, 1, 0, 1, 0}}) {
        SCOPED_TRACE(w.key);
        const CaptureStats::Target& t = s.target(w.key);
        EXPECT_EQ(t.commands, w.commands);
        EXPECT_EQ(t.queries, w.queries);
        EXPECT_EQ(t.answers, w.answers);
        EXPECT_EQ(t.noAnswers, w.noAnswers);
        EXPECT_EQ(t.errors, w.errors);
    }
    EXPECT_EQ(s.target(5).lastSeen, kStart + 300);
    // A target that never appeared reads as zero, not as the start of the capture.
    EXPECT_EQ(s.target(7).lastSeen, 0);
    // Eight forward frames (25 ms each) and two backward (12.1 ms) within one second.
    EXPECT_EQ(s.frames(), 10u);
    // The busy time is 200 + 24.2 = 224.2 ms; over one second of 1000 ms that is 22.42 percent.
    EXPECT_NEAR(s.busLoad(), (8 * 25.0 + 2 * 12.1) / 10.0, 0.01);

    // A query waits for what settles it before it is counted.
    c.append("0BA0", kStart + 5000);
    // Updating twice on the same growing capture must neither count old rows again nor lose the
    // pending query, which is added once its answer has arrived.
    s.update(c);
    EXPECT_EQ(s.target(5).queries, 2u);
    c.append("12", kStart + 5010);
    s.update(c);
    EXPECT_EQ(s.target(5).queries, 3u);
    EXPECT_EQ(s.target(5).answers, 2u);
    // The last frame is 5010 ms after the first, so it falls in bucket 5 and the empty seconds
    // between still have their buckets.
    EXPECT_EQ(s.busyPerSecond().size(), 6u) << "one bucket per second from the first frame";
}

TEST(Capture, CsvRowsQuoteWhatNeedsIt) {
    Capture c;
    c.append("0BA0", kStart);
    c.append("FE", kStart + 40);
    c.append("say \"hi\", \nthere", kStart + 80);
    const QString t0 = CsvTime(kStart);
    // The answer column of the query row is filled from the line after it, so FE shows here as
    // 254. The source is empty because a bare hex line names none.
    EXPECT_EQ(QString::fromUtf8(CsvRow(c, 0)),
              t0 + QStringLiteral(",,A5,QUERY ACTUAL LEVEL,254 (0xFE),0BA0\r\n"));
    // Inner quotes are doubled and the line break stays raw inside the quoted field, so one record
    // can span two lines of the file.
    EXPECT_EQ(QString::fromUtf8(CsvRow(c, 2)),
              CsvTime(kStart + 80) + QStringLiteral(",,,,,\"say \"\"hi\"\", \nthere\"\r\n"));
}

TEST(Capture, ReadsItsCsvBackAndRefusesOtherFiles) {
    QTemporaryDir dir;
    Capture c;
    feed(c, kTraffic);
    c.append("a, \"quoted\"\nline", kStart + 2000);
    const QString csv = dir.filePath(QStringLiteral("frames.csv"));
    {
        // The inner scope closes the file, and so flushes it, before it is read back.
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(CsvHeader());
        for (std::size_t i = 0; i < c.size(); ++i) f.write(CsvRow(c, i));
    }
    Capture read;
    QString error;
    ASSERT_TRUE(LoadCaptureFile(csv, read, &error)) << error.toStdString();
    ASSERT_EQ(read.size(), c.size());
    for (std::size_t i = 0; i < c.size(); ++i) {
        EXPECT_EQ(read.text(i), c.text(i));
        EXPECT_EQ(read.commandText(i), c.commandText(i));
        EXPECT_EQ(read.answer(i), c.answer(i));
        EXPECT_EQ(read.msecs(i), c.msecs(i));
    }

    struct Bad {
        const char* name;
        QByteArray bytes;
    };
    // One file has no known heading, one has the CSV heading but a row of three fields instead of
    // six, and one has a log title followed by a bare frame.
    for (const Bad& b : {Bad{"notes.txt", "just some notes\r\n"},
                         Bad{"short.csv", "time,source,target,command,answer,text\r\n1,2,3\r\n"},
                         Bad{"headless.txt", "******** ЛОГ МОНИТОРИНГА СЕТИ DALI ********\n\r\r\n0BA0\r\n"}}) {
        SCOPED_TRACE(b.name);
        const QString path = dir.filePath(QString::fromLatin1(b.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b.bytes);
        f.close();
        Capture kept;
        kept.append("0BA0", kStart);
        // The string is shared by all the cases; a message left from the previous one would
        // satisfy the check below.
        error.clear();
        EXPECT_FALSE(LoadCaptureFile(path, kept, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(kept.size(), 1u) << "a failed read leaves the capture as it was";
    }
}

TEST(Capture, StoresEachDistinctTextOnce) {
    Capture c;
    for (int i = 0; i < 400000; ++i) c.append(i % 2 ? "FE" : "0BA0", kStart + i);
    EXPECT_EQ(c.distinctTexts(), 2u);
    // Row 399998 is the last query, answered by the FE in row 399999.
    EXPECT_EQ(c.answer(399998), 254);
    EXPECT_LT(c.memoryUsed(), 400000u * 24u);
    // Past the index's size new texts are kept, not looked up: still every row its own text.
    Capture u;
    const int n = int(TextPool::kIndexed) + 1000;
    for (int i = 0; i < n; ++i) u.append("line " + std::to_string(i), kStart);
    u.append("line 7", kStart);
    u.append("line " + std::to_string(n - 1), kStart);
    EXPECT_EQ(u.distinctTexts(), std::size_t(n) + 1) << "only the indexed ones are found again";
    EXPECT_EQ(u.bytes(std::size_t(n)), "line 7");
    EXPECT_EQ(u.bytes(std::size_t(n) + 1), "line " + std::to_string(n - 1));
}

TEST(Capture, TextSeenAgainDecodesAsAFreshReading) {
    // Repeated texts in different surroundings: a device-type command with and without its
    // ENABLE DEVICE TYPE, answers to different queries, sources, collisions, plain text.
    const std::vector<std::string> lines = {
        "FWD GW C106 ENABLE DEVICE TYPE 6", "FWD GW 03EE A01 QUERY DIMMING CURVE", "BWD 00 (0)",
        "FWD GW 03EE A01 QUERY DIMMING CURVE", "BWD 00 (0)",
        "FWD NC 03A0 A01 QUERY ACTUAL LEVEL", "BWD 00 (0)", "FWD GW 03A0 A01 QUERY ACTUAL LEVEL",
        "FWD GW 03A0 A01 QUERY ACTUAL LEVEL", "BWD FRAMING ERROR", "BWD FRAMING ERROR",
        "hello", "FWD NC 03A0 A01 QUERY ACTUAL LEVEL", "hello", "0BA0", "FE", "0BA0", "ERR", "FE", "0BA0",
    };
    Capture c;
    feed(c, lines);
    feed(c, lines);  // the second time every text is known
    dalicfg::dali::FrameDecoder fresh;
    // An answer becomes known only when a later line is read, so the answers are gathered by row
    // over the whole run and compared afterwards.
    std::vector<std::int16_t> answers(c.size(), dalicfg::dali::kAnswerNone);
    std::vector<dalicfg::dali::DecodedLine> want;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const auto r = fresh.feed(lines[i % lines.size()], i);
        want.push_back(r.line);
        if (r.answeredRow) answers[*r.answeredRow] = r.answer;
    }
    for (std::size_t i = 0; i < c.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + ": " + lines[i % lines.size()]);
        const auto& w = want[i];
        EXPECT_EQ(c.type(i), w.type);
        EXPECT_EQ(c.kind(i), w.kind);
        EXPECT_EQ(c.expectsAnswer(i), w.expectsAnswer);
        EXPECT_EQ(c.sourceText(i).toStdString(), w.source);
        if (w.type == dalicfg::dali::LineType::Forward) {
            EXPECT_EQ(c.frame(i), w.frame);
            EXPECT_EQ(c.deviceType(i), w.deviceType);
            EXPECT_EQ(c.answer(i), answers[i]);
        } else if (w.type == dalicfg::dali::LineType::Backward) {
            // A backward row carries its own value as the answer, whereas a forward row carries
            // the one reported later for it.
            EXPECT_EQ(c.answer(i), std::int16_t(w.frame));
        }
    }
    EXPECT_EQ(c.deviceType(1), 6);
    EXPECT_EQ(c.deviceType(3), -1) << "the same text without its ENABLE DEVICE TYPE";
    EXPECT_EQ(c.distinctTexts(), std::set<std::string>(lines.begin(), lines.end()).size());
}

}  // namespace
