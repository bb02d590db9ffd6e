// The analyser against gateway-sim: over a mixed run (commissioning, queries, group, broadcast
// and device-type commands, a collision, a bus fault) every frame the simulator says it sent is
// decoded to the same target, command and answer, in both monitor modes; a saved log read back
// decodes as the live lines did.
#include "MirovelFixture.h"

#include "mirovel/FlatGrid.h"
#include "mirovel/FormAnalyser.h"
#include "mirovel/FormStats.h"
#include "mirovel/FrameModel.h"
#include "mirovel/Panels.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTcpSocket>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace dalicfg::mirovel;
using dalicfg::testing::SimOptions;
using dalicfg::testing::SimProcess;
using dalicfg::testing::waitUntil;

namespace {
const auto* const qtApp = ::testing::AddGlobalTestEnvironment(new dalicfg::testing::QtApp);

// What the simulator logs for each frame (--verbose): "dali <source> <hex> <text> -> <reply>".
struct SimFrame {
    QString source, hex, target, command, reply;
};

// The simulator's own wording of target and command, put in the analyser's.
void splitDescription(const QString& d, QString* target, QString* command) {
    static const QRegularExpression addressed(QStringLiteral("^([AG])(\\d\\d) (.*)$"));
    static const QRegularExpression dtr(QStringLiteral("^(DTR[012]) (\\d+)$"));
    if (const auto m = addressed.match(d); m.hasMatch()) {
        *target = m.captured(1) + QString::number(m.captured(2).toInt());
        *command = m.captured(3);
    } else if (d.startsWith(QLatin1String("BCU "))) {
        *target = QStringLiteral("Без адреса");
        *command = d.mid(4);
    } else if (d.startsWith(QLatin1String("BC "))) {
        *target = QStringLiteral("Все");
        *command = d.mid(3);
    } else if (d.startsWith(QLatin1String("RESERVED"))) {
        *target = QStringLiteral("Резерв");
        *command = d;
    } else {
        *target = QStringLiteral("Спец.");
        const auto m = dtr.match(d);
        *command = m.hasMatch() ? m.captured(1) + QStringLiteral(" = ") + m.captured(2) : d;
    }
}

std::vector<SimFrame> simFrames(const QString& log) {
    static const QRegularExpression re(QStringLiteral("dali (\\S+) ([0-9A-F]{4}) (.*) -> (.*)$"));
    std::vector<SimFrame> out;
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        const auto m = re.match(line.trimmed());
        if (!m.hasMatch()) continue;
        SimFrame f{m.captured(1), m.captured(2), {}, {}, m.captured(4)};
        splitDescription(m.captured(3), &f.target, &f.command);
        out.push_back(f);
    }
    return out;
}

std::vector<std::size_t> forwardRows(const Capture& c) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < c.size(); ++i)
        if (c.type(i) == dalicfg::dali::LineType::Forward) rows.push_back(i);
    return rows;
}

// Writes one holding register over Modbus-TCP (function 6), as a configurator would.
bool writeRegister(quint16 port, int reg, int value) {
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!s.waitForConnected(10000)) return false;
    const char req[] = {0, 1, 0, 0, 0, 6, 1, 6, char(reg >> 8), char(reg & 0xFF), char(value >> 8), char(value & 0xFF)};
    s.write(req, sizeof req);
    QByteArray reply;
    while (reply.size() < 12 && s.waitForReadyRead(30000)) reply += s.readAll();
    return reply.size() == 12 && reply.mid(6) == QByteArray(req + 6, 6);
}

}  // namespace

class Analyser : public dalicfg::testing::MirovelTest {
protected:
    void startSim() {
        SimOptions o;
        o.scenario = QStringLiteral("small.json");
        o.extraArgs << QStringLiteral("--verbose");
        sim = std::make_unique<SimProcess>(std::move(o));
        QString error;
        ASSERT_TRUE(sim->start(&error)) << error.toStdString();
    }
    void connectMonitor() {
        const char* names[] = {"eIP3", "eIP2", "eIP1", "eIP0"};
        const char* octets[] = {"127", "0", "0", "1"};
        for (int i = 0; i < 4; ++i) find<QLineEdit>(names[i])->setText(QString::fromLatin1(octets[i]));
        find<QLineEdit>("ePort")->setText(QString::number(sim->monitorPort()));
        QTest::mouseClick(find<dalicfg::ui::ColorPanel>("bTCPCon"), Qt::LeftButton);
        ASSERT_EQ(form->link().MonLinkState, 1);
    }
    void control(const QString& cmd) {
        const QString r = sim->control(cmd);
        ASSERT_TRUE(r.startsWith(QStringLiteral("OK"))) << cmd.toStdString() << ": " << r.toStdString();
    }
    // Commissioning by the gateway, then frames of every kind; the last one a plain command.
    void mixedRun() {
        ASSERT_TRUE(writeRegister(sim->tcpPort(), 30, 1));
        ASSERT_TRUE(waitUntil([&] { return sim->control(QStringLiteral("register 30")) == QStringLiteral("OK 0"); }, 60000));
        for (const char* f : {"01A0", "0190", "7FA0", "0305", "0280", "8100", "FFA0", "A305", "C106", "01EE",
                              "C104", "05EE", "0161", "0161", "83C0", "FDA0"})
            control(QStringLiteral("send ") + QLatin1String(f));
        control(QStringLiteral("fault on"));
        control(QStringLiteral("send 0105"));  // lost to the fault: no line, no frame
        control(QStringLiteral("fault off"));
        control(QStringLiteral("send FF00"));
    }
    // Every frame the simulator logged since `from` is a decoded row with the same meaning.
    void expectDecodedAsSent(qsizetype from, bool full) {
        std::vector<SimFrame> sent;
        ASSERT_TRUE(waitUntil([&] {
            sent = simFrames(sim->logText().mid(from));
            return !sent.empty() && sent.back().hex == QLatin1String("FF00") &&
                   forwardRows(form->capture()).size() >= sent.size();
        }, 60000));
        const Capture& c = form->capture();
        const auto rows = forwardRows(c);
        ASSERT_EQ(rows.size(), sent.size());
        int queries = 0, collisions = 0, noAnswers = 0, typed = 0;
        for (std::size_t k = 0; k < sent.size(); ++k) {
            const std::size_t i = rows[k];
            const SimFrame& s = sent[k];
            SCOPED_TRACE(QStringLiteral("frame %1: %2 %3 %4 -> %5").arg(k).arg(s.hex, s.target, s.command, s.reply).toStdString());
            EXPECT_EQ(QStringLiteral("%1").arg(c.frame(i), 4, 16, QLatin1Char('0')).toUpper(), s.hex);
            EXPECT_EQ(c.sourceText(i), full ? s.source : QString());
            EXPECT_EQ(c.targetText(i), s.target);
            EXPECT_EQ(c.commandText(i), s.command);
            std::int16_t want = dalicfg::dali::kAnswerNone;
            if (s.reply.startsWith(QLatin1String("answer "))) want = std::int16_t(s.reply.mid(7).toInt());
            else if (s.reply == QLatin1String("framing error")) want = dalicfg::dali::kAnswerCollision;
            else if (c.expectsAnswer(i)) want = dalicfg::dali::kNoAnswer;
            EXPECT_EQ(c.answer(i), want);
            queries += c.expectsAnswer(i);
            collisions += want == dalicfg::dali::kAnswerCollision;
            noAnswers += want == dalicfg::dali::kNoAnswer;
            typed += c.deviceType(i) >= 0;
        }
        // The run held what it is meant to test.
        EXPECT_GT(queries, 20);
        EXPECT_GE(collisions, 1);
        EXPECT_GE(noAnswers, 2);
        EXPECT_GE(typed, 2);
    }
    void shot(QWidget* w, const char* name) {
        if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
            w->grab().save(dir + QLatin1Char('/') + QLatin1String(name));
    }

    std::unique_ptr<SimProcess> sim;
};

TEST_F(Analyser, DecodesWhatTheSimulatorSentInBothModes) {
    startSim();
    start();
    connectMonitor();
    TFormAnalyser* a = form->analyser();
    a->show();
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "full mode" : "simple mode");
        control(QStringLiteral("register 18 %1").arg(full ? 0 : 1));
        form->ClearMonitor();
        const qsizetype from = sim->logText().size();
        mixedRun();
        expectDecodedAsSent(from, full);
        a->model()->settle();
        EXPECT_EQ(a->model()->shownCount(), form->capture().size());
        shot(a, full ? "mirovel-analyser-full.png" : "mirovel-analyser-simple.png");
    }

    // The saved log, read back, decodes row by row as the live lines did.
    const QString path = tmp.filePath(QStringLiteral("bus.txt"));
    prompts.expectSaveFile(path);
    form->SaveLog();
    prompts.expectOpenFile(path);
    find<QAction>("mOpenLog")->trigger();
    TFormAnalyser* offline = nullptr;
    for (TFormAnalyser* w : form->findChildren<TFormAnalyser*>())
        if (w->windowTitle().endsWith(QStringLiteral("bus.txt"))) offline = w;
    ASSERT_NE(offline, nullptr);
    EXPECT_TRUE(offline->isVisible());
    const Capture& live = form->capture();
    const Capture& read = offline->capture();
    ASSERT_EQ(read.size(), live.size());
    for (std::size_t i = 0; i < live.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.text(i), live.text(i));
        EXPECT_EQ(read.targetText(i), live.targetText(i));
        EXPECT_EQ(read.commandText(i), live.commandText(i));
        EXPECT_EQ(read.answer(i), live.answer(i));
        EXPECT_EQ(read.kind(i), live.kind(i));
        EXPECT_EQ(read.msecs(i) / 1000, live.msecs(i) / 1000);
    }

    // The filter bar over the live rows: problems of one address.
    offline->close();
    auto* target = a->findChild<QComboBox*>(QStringLiteral("cbTarget"));
    target->setCurrentIndex(target->findText(QStringLiteral("A63")));
    a->findChild<QCheckBox*>(QStringLiteral("cbProblems"))->setChecked(true);
    a->model()->settle();
    ASSERT_GE(a->model()->shownCount(), 1u);
    for (std::size_t r = 0; r < a->model()->shownCount(); ++r) {
        const std::size_t i = a->model()->captureRow(int(r));
        EXPECT_EQ(live.targetText(i), QStringLiteral("A63"));
        EXPECT_EQ(live.answerText(i), QStringLiteral("нет ответа"));
    }
    shot(a, "mirovel-analyser-filtered.png");
    EXPECT_EQ(a->findChild<QLabel*>(QStringLiteral("lCount"))->text(),
              QStringLiteral("Показано %1 из %2").arg(a->model()->shownCount()).arg(live.size()));

    // What is shown goes to CSV, whole.
    const QString csv = tmp.filePath(QStringLiteral("shown.csv"));
    prompts.expectSaveFile(tmp.filePath(QStringLiteral("shown")));
    a->findChild<QPushButton*>(QStringLiteral("bExportCsv"))->click();
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray want = CsvHeader();
    for (std::size_t r = 0; r < a->model()->shownCount(); ++r) want += CsvRow(live, a->model()->captureRow(int(r)));
    EXPECT_EQ(f.readAll(), want);

    // A file that is no log is refused with a message; nothing else opens.
    const QString notes = tmp.filePath(QStringLiteral("notes.txt"));
    QFile n(notes);
    ASSERT_TRUE(n.open(QIODevice::WriteOnly));
    n.write("shopping list\r\n");
    n.close();
    const auto windows = form->findChildren<TFormAnalyser*>().size();
    prompts.expectOpenFile(notes);
    prompts.expectBox(QStringLiteral("Это не лог монитора"));
    find<QAction>("mOpenLog")->trigger();
    EXPECT_EQ(form->findChildren<TFormAnalyser*>().size(), windows);

    TFormStats* stats = a->statsWindow();
    stats->show();
    stats->refresh();
    EXPECT_EQ(stats->stats().target(63).noAnswers, 1u);
    EXPECT_GE(stats->stats().target(0).answers, 1u);
    shot(stats, "mirovel-stats.png");
}

// A long capture: a new filter is taken in slices on the event loop (the window stays live).
TEST_F(Analyser, FiltersLargeCapturesInSlices) {
    Capture c;
    std::int64_t ms = 1'800'000'000'000;
    std::size_t a7 = 0;
    for (int i = 0; c.size() < 300000; ++i, ms += 20) {
        const int a = i % 16;
        const QByteArray q = QStringLiteral("%1A0").arg(2 * a + 1, 2, 16, QLatin1Char('0')).toUpper().toLatin1();
        c.append(q.toStdString(), ms);
        if (a != 7) c.append("FE", ms + 10);
        else ++a7;
    }
    c.append("0FA0", ms);  // a last query of A7, still waiting
    ++a7;
    TFormAnalyser a(c, nullptr);
    a.show();
    ASSERT_TRUE(waitUntil([&] { return a.model()->settled(); }, 120000));
    EXPECT_EQ(a.model()->shownCount(), c.size());
    // The list follows the newest rows: the last one sits on the bottom edge.
    auto* frames = a.findChild<FlatGrid*>(QStringLiteral("gFrames"));
    const auto bottomRow = [&] { return frames->indexAt(QPoint(2, frames->viewport()->height() - 2)).row(); };
    ASSERT_TRUE(waitUntil([&] { return bottomRow() == int(a.model()->shownCount()) - 1; }));
    // A click takes the whole row.
    const QModelIndex picked = frames->indexAt(QPoint(2, frames->viewport()->height() / 2));
    QTest::mouseClick(frames->viewport(), Qt::LeftButton, {}, frames->visualRect(picked.siblingAtColumn(3)).center());
    EXPECT_EQ(frames->selectionModel()->selectedIndexes().size(), FrameModel::ColCount);
    EXPECT_TRUE(frames->selectionModel()->isRowSelected(picked.row(), {}));

    a.findChild<QCheckBox*>(QStringLiteral("cbProblems"))->setChecked(true);
    EXPECT_FALSE(a.model()->settled()) << "the filter runs on the event loop, not at once";
    ASSERT_TRUE(waitUntil([&] { return a.model()->settled(); }, 120000));
    // Every unanswered query of A7 but the last (which waits for the frame after it).
    EXPECT_EQ(a.model()->shownCount(), a7 - 1);
    EXPECT_EQ(a.findChild<QLabel*>(QStringLiteral("lCount"))->text(),
              QStringLiteral("Показано %1 из %2").arg(a7 - 1).arg(c.size()));
    ASSERT_TRUE(waitUntil([&] { return bottomRow() == int(a7) - 2; }));
    EXPECT_EQ(frames->model()->index(bottomRow(), FrameModel::ColTarget).data().toString(), QStringLiteral("A7"));
}

// A quarter of an hour of traffic that swells and ebbs, as the statistics window draws it.
TEST_F(Analyser, StatisticsWindowShowsTheLoadOverTime) {
    Capture c;
    const std::int64_t t0 = 1'800'000'000'000;
    std::uint64_t a3 = 0;
    for (std::int64_t ms = t0; ms < t0 + 15 * 60000;) {
        const int minute = int((ms - t0) / 60000);
        const int a = int((ms / 97) % 8);
        const QByteArray q = QStringLiteral("%1A0").arg(2 * a + 1, 2, 16, QLatin1Char('0')).toUpper().toLatin1();
        c.append(q.toStdString(), ms);
        if (a != 3) c.append("FE", ms + 12);
        else ++a3;
        ms += 45 + (minute % 5) * 40;  // about 22 down to 5 exchanges a second
    }
    c.append("0100", t0 + 15 * 60000);  // settles the last query
    TFormStats stats(c, nullptr);
    stats.findChild<QComboBox*>(QStringLiteral("cbRange"))->setCurrentIndex(2);  // the whole capture
    stats.show();
    stats.refresh();
    EXPECT_EQ(stats.findChild<QTableWidget*>(QStringLiteral("gTargets"))->rowCount(), 8);
    EXPECT_EQ(stats.stats().target(3).noAnswers, a3);
    EXPECT_GT(stats.stats().busLoad(), 10.0);
    EXPECT_LT(stats.stats().busLoad(), 100.0);
    EXPECT_EQ(stats.stats().busyPerSecond().size(), 901u);
    shot(&stats, "mirovel-stats-quarter-hour.png");
}
