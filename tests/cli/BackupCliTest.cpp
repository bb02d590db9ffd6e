// Nightly backups of a fleet: kestrane-cli save --gateways ... --dated [--keep N] [--json] against
// four simulated gateways, run after run, as the backup timer would run it.
#include "model/ProfileJson.h"
#include "model/TDALIProfile.h"
#include "tests/cli/CliFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace dalicfg;
namespace kt = dalicfg::testing;

namespace {

// The tests rely on both devices by address: A1 starts with minimum 150, which one test raises to
// 160, and A4 is the one removed and added again. Having two of them is also what the "устройств:
// 2" check counts.
const char* const kScenario = R"({
  "gateway": { "model": "ZI1" },
  "bus": { "gear": [
    { "address": 1, "type": 6, "min": 150, "max": 200, "groups": [1, 9] },
    { "address": 4, "type": 6, "groups": [0], "scenes": {"1": 77} }
  ] }
})";

// Tests pick gateways by index, and startFleet() fills sims_ in this order, so kNames[1] (hall-2)
// runs on sims_[1] and kNames[2] on sims_[2]. Each name also becomes a file name inside a run
// folder, hence the Cyrillic letters and the dot.
const QStringList kNames = {"hall-1", "hall-2", "щит.3", "roof_4"};

// Gives each test its own temporary folder for the scenario, the gateway list and the backups, so
// runs pile up only within one test. backup() adds a run, while runs(), holds() and changes() read
// back what is on disk.
class BackupCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // Only the path is set and no folder is made, which lets a test check that a refused
        // command created nothing.
        backups_ = dir_.filePath(QStringLiteral("backups"));
    }

    static kt::CliRun cli(const QStringList& args) { return kt::RunKestraneCli(args); }

    // Four gateways, each its own simulator; the list names them as a service company would.
    void startFleet()
    {
        const QString scenario = dir_.filePath(QStringLiteral("scenario.json"));
        QFile f(scenario);
        // A failed ASSERT here returns from this helper only, not from the test, so callers follow
        // startFleet() with a HasFatalFailure() check.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kScenario);
        f.close();
        QByteArray list = "# nightly\n";
        for (const QString& name : kNames) {
            kt::SimOptions o;
            o.scenario = scenario;
            sims_.push_back(std::make_unique<kt::SimProcess>(o));
            QString error;
            ASSERT_TRUE(sims_.back()->start(&error)) << error.toStdString();
            list += QStringLiteral("%1 --tcp 127.0.0.1:%2\n")
                        .arg(name)
                        .arg(sims_.back()->tcpPort())
                        .toUtf8();
        }
        list_ = dir_.filePath(QStringLiteral("gateways.txt"));
        QFile l(list_);
        ASSERT_TRUE(l.open(QIODevice::WriteOnly));
        // The file is closed when the function returns, so the list is complete on disk before a
        // command reads it.
        l.write(list);
    }

    kt::CliRun backup(const QStringList& extra = {})
    {
        // The tests expect exit code 0 when nothing changed or the copies are the first ones, 1
        // when a device changed or is missing, and 2 when a gateway failed.
        return cli(QStringList {"save", "--gateways", list_, "-o", backups_, "--dated"} + extra);
    }

    QStringList runs() const
    {
        // Run folders are named year first with fixed-width fields, so order by name is order by
        // time: first() is the oldest run and last() the newest. Other folders are listed too, and
        // a backups folder that does not exist gives an empty list.
        return QDir(backups_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    bool holds(const QString& run, const QString& name) const
    {
        // Existence is not enough: the file has to be read and parsed into a profile. A copy that
        // yields no bytes or no profile counts as not held.
        const auto bytes = model::profile::ReadWhole(
            QDir(backups_).filePath(run + QLatin1Char('/') + name + QStringLiteral(".dnp")));
        return bytes && model::ParseProfileFile(*bytes).profile.has_value();
    }

    QJsonObject changes(const QString& run) const
    {
        // No bytes, or text that is not a JSON object, gives an empty object, whose values read as
        // empty strings, 0 and false.
        const auto bytes = model::profile::ReadWhole(
            QDir(backups_).filePath(run + QStringLiteral("/changes.json")));
        return bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
    }

    static QJsonObject gateway(const QJsonObject& changes, const QString& name)
    {
        // A gateway that is not listed gives an empty object, so its state reads as an empty
        // string and fails a comparison with a named state.
        for (const QJsonValue& v : changes.value("gateways").toArray())
            if (v.toObject().value("name").toString() == name)
                return v.toObject();
        return {};
    }

    // Declared before sims_ and so destroyed after it: the simulators are gone before the folder
    // with their scenario is removed.
    QTemporaryDir dir_;
    QString backups_;
    QString list_;
    std::vector<std::unique_ptr<kt::SimProcess>> sims_;
};

TEST_F(BackupCliTest, TwoRunsKeepBothAndNameTheChangeThenKeepOneLeavesOne)
{
    REQUIRE_SIM();
    startFleet();
    ASSERT_FALSE(HasFatalFailure());

    const kt::CliRun first = backup({"--json"});
    ASSERT_EQ(first.exitCode, 0) << first.out.toStdString() << first.err.toStdString();
    ASSERT_EQ(runs().size(), 1);
    const QString run1 = runs().first();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d$)"))
                    .match(run1)
                    .hasMatch())
        << run1.toStdString();
    for (const QString& name : kNames) {
        EXPECT_TRUE(holds(run1, name)) << name.toStdString();
        EXPECT_TRUE(first.out.contains(name + QStringLiteral(": первая копия")))
            << first.out.toStdString();
        EXPECT_EQ(gateway(changes(run1), name).value("state").toString(), "first");
    }

    // hall-2's A1: minimum 150 -> 160 from a second controller on its bus.
    for (const char* frame : {"A3A0", "032B", "032B"})
        ASSERT_TRUE(sims_[1]->control(QStringLiteral("send ") + frame).startsWith("OK"));

    // Exit code 1 reports a difference, not a failure: the run is still written, hence the second
    // folder.
    const kt::CliRun second = backup({"--json"});
    ASSERT_EQ(second.exitCode, 1) << second.out.toStdString() << second.err.toStdString();
    ASSERT_EQ(runs().size(), 2);
    const QString run2 = runs().last();
    EXPECT_NE(run1, run2);
    // The text names the run compared with, and the last number is the count of changes, here just
    // A1's minimum.
    EXPECT_TRUE(second.out.contains(QStringLiteral("hall-2: изменений с %1: 1").arg(run1)))
        << second.out.toStdString();
    EXPECT_TRUE(second.out.contains(QStringLiteral("Min"))) << second.out.toStdString();
    for (const QString& name : {kNames[0], kNames[2], kNames[3]})
        EXPECT_TRUE(second.out.contains(QStringLiteral("%1: без изменений с %2").arg(name, run1)))
            << second.out.toStdString();
    const QJsonObject j = changes(run2);
    EXPECT_TRUE(j.value("changed").toBool());
    const QJsonObject hall2 = gateway(j, "hall-2");
    EXPECT_EQ(hall2.value("state").toString(), "changed");
    EXPECT_EQ(hall2.value("previous").toString(), run1);
    // Side a is the older copy and side b the new one, so the single entry reads 150 to 160 at
    // address 1.
    const QJsonArray d = hall2.value("differences").toArray();
    ASSERT_EQ(d.size(), 1);
    EXPECT_EQ(d[0].toObject().value("address").toInt(), 1);
    EXPECT_EQ(d[0].toObject().value("a").toString(), "150");
    EXPECT_EQ(d[0].toObject().value("b").toString(), "160");
    EXPECT_EQ(gateway(j, "roof_4").value("state").toString(), "unchanged");

    // Nothing changed since: exit 0; --keep 1 leaves the newest run only.
    const kt::CliRun third = backup({"--keep", "1"});
    EXPECT_EQ(third.exitCode, 0) << third.out.toStdString() << third.err.toStdString();
    // Three runs were made. The newest holds a good copy of every gateway, so nothing keeps the
    // two older ones.
    ASSERT_EQ(runs().size(), 1) << runs().join(' ').toStdString();
    for (const QString& name : kNames)
        EXPECT_TRUE(holds(runs().first(), name));
    EXPECT_FALSE(QFileInfo::exists(QDir(backups_).filePath(QStringLiteral("changes.json"))));
}

TEST_F(BackupCliTest, AFailedGatewayKeepsItsLastGoodCopyAndTheOthersAreSaved)
{
    REQUIRE_SIM();
    startFleet();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(backup().exitCode, 0);
    const QString good = runs().first();

    // Something in the folder that is not a run is never touched by the clean-up.
    ASSERT_TRUE(QDir(backups_).mkdir(QStringLiteral("notes")));
    // The gateway list is left as it was, so the next backup still tries щит.3 and finds its
    // simulator gone.
    sims_[2]->stop();

    const kt::CliRun r = backup({"--keep", "1", "--json"});
    // A single failed gateway decides the exit code, even though the other three are saved in the
    // same run.
    EXPECT_EQ(r.exitCode, 2) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("щит.3: ОШИБКА"))) << r.out.toStdString();
    QStringList left = runs();
    // "notes" sorts after the names that begin with digits, so left in the list it would be
    // returned by last() in place of the newest run.
    left.removeAll(QStringLiteral("notes"));
    ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();  // the old run holds щит.3
    EXPECT_EQ(left.first(), good);
    EXPECT_TRUE(holds(good, kNames[2]));
    const QString latest = left.last();
    for (const QString& name : {kNames[0], kNames[1], kNames[3]})
        EXPECT_TRUE(holds(latest, name)) << name.toStdString();
    EXPECT_FALSE(holds(latest, kNames[2]));
    EXPECT_EQ(gateway(changes(latest), kNames[2]).value("state").toString(), "failed");
    EXPECT_TRUE(QFileInfo(QDir(backups_).filePath(QStringLiteral("notes"))).isDir());
}

// hall-2's A4 dies after the first night: every later night names it and keeps the copy that
// holds it, past --keep, until a device is back at its address.
TEST_F(BackupCliTest, AMissingDeviceIsNamedEveryRunAndItsLastCopyKeptUntilItIsBack)
{
    REQUIRE_SIM();
    startFleet();
    ASSERT_FALSE(HasFatalFailure());
    const QStringList keep2 = {"--keep", "2", "--json"};
    ASSERT_EQ(backup(keep2).exitCode, 0);
    const QString run1 = runs().last();
    ASSERT_TRUE(sims_[1]->control(QStringLiteral("remove 4")).startsWith("OK"));

    // Set by the first run after the removal and then held: later runs must go on naming that run,
    // not their own.
    QString since;
    for (int night = 2; night <= 4; ++night) {
        SCOPED_TRACE(night);
        const kt::CliRun r = backup(keep2);
        const QString run = runs().last();
        if (since.isEmpty())
            since = run;
        // On nights 3 and 4 the copy equals the previous one, yet the exit code stays 1: a missing
        // device is enough by itself.
        EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("hall-2: A4 отсутствует с %1").arg(since)))
            << r.out.toStdString();
        // One device is missing at one gateway, so a second mention would mean a repeat or a false
        // report for another gateway.
        EXPECT_EQ(r.out.count(QStringLiteral("отсутствует с")), 1) << r.out.toStdString();
        const QJsonObject j = changes(run);
        EXPECT_TRUE(j.value("changed").toBool());
        EXPECT_EQ(j.value("missing").toInt(), 1);
        const QJsonObject hall2 = gateway(j, "hall-2");
        // The night it went the comparison with the previous copy names it too.
        EXPECT_EQ(hall2.value("state").toString(), night == 2 ? "changed" : "unchanged");
        const QJsonArray missing = hall2.value("missing").toArray();
        ASSERT_EQ(missing.size(), 1);
        EXPECT_EQ(missing[0].toObject().value("address").toInt(), 4);
        EXPECT_EQ(missing[0].toObject().value("since").toString(), since);
        // The path is relative to the backups folder. It leads to the first run, the last to hold
        // A4, while "since" names the first run without it.
        EXPECT_EQ(missing[0].toObject().value("copy").toString(), run1 + "/hall-2.dnp");
        EXPECT_TRUE(gateway(j, "hall-1").value("missing").toArray().isEmpty());

        // The first run stays beside the newest two: its copy is the last one with A4.
        const QStringList left = runs();
        // Night 2 has runs 1 and 2, which --keep 2 allows anyway. Night 3 keeps runs 2 and 3 plus
        // run 1, making 3. On night 4 run 2 goes, and runs 3 and 4 stay beside run 1, again 3.
        ASSERT_EQ(left.size(), night == 2 ? 2 : 3) << left.join(' ').toStdString();
        EXPECT_EQ(left.first(), run1);
        const auto bytes = model::profile::ReadWhole(QDir(backups_).filePath(run1 + "/hall-2.dnp"));
        ASSERT_TRUE(bytes);
        const auto profile = model::ParseProfileFile(*bytes).profile;
        ASSERT_TRUE(profile);
        EXPECT_TRUE(std::any_of(profile->records.begin(), profile->records.end(),
                                [](const model::ProfileRecord& rec) { return rec.addr == 4; }));
        // On night 2 the first run is still among the newest two. From night 3 it stays only
        // because of A4, and the output has to say so.
        if (night > 2) {
            EXPECT_TRUE(r.out.contains(QStringLiteral("Оставлен запуск %1: последняя копия шлюза "
                                                      "hall-2 с A4")
                                           .arg(run1)))
                << r.out.toStdString();
        }
    }

    // A device at A4 again (the replacement): no longer missing; the run after it lets the first go.
    ASSERT_TRUE(sims_[1]
                    ->control(QStringLiteral(R"(add {"address": 4, "type": 6, "groups": [0]})"))
                    .startsWith("OK"));
    const kt::CliRun back = backup(keep2);
    EXPECT_EQ(back.exitCode, 1) << back.out.toStdString();  // new since the previous copy
    EXPECT_FALSE(back.out.contains(QStringLiteral("отсутствует с"))) << back.out.toStdString();
    EXPECT_EQ(changes(runs().last()).value("missing").toInt(), 0);
    // Nothing differs from the previous copy, so the exit code is 0. A4 is now in both of the
    // newest runs, the first run is no longer needed for it, and the count falls back to two.
    const kt::CliRun after = backup(keep2);
    EXPECT_EQ(after.exitCode, 0) << after.out.toStdString();
    EXPECT_FALSE(after.out.contains(QStringLiteral("отсутствует с"))) << after.out.toStdString();
    EXPECT_FALSE(runs().contains(run1)) << runs().join(' ').toStdString();
    EXPECT_EQ(runs().size(), 2);
}

// A nightly run started before the network is up: the first connection is retried until the
// gateway answers, within --connect-wait; past it the gateway fails and says how long it tried.
TEST_F(BackupCliTest, TheFirstConnectionWaitsForTheNetworkWithinItsBound)
{
    REQUIRE_SIM();
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (socat.isEmpty()) {
        // In CI a missing socat fails the test, so it cannot drop out unnoticed; elsewhere the
        // test is skipped.
        if (qgetenv("CI") == "true")
            FAIL() << "socat is missing";
        GTEST_SKIP() << "socat is missing";
    }
    startFleet();
    ASSERT_FALSE(HasFatalFailure());
    // Nothing is started on this port yet, so connections to it fail until the relay below listens
    // there.
    const quint16 late = kt::freeTcpPort();
    list_ = dir_.filePath(QStringLiteral("late.txt"));
    {
        // The inner scope closes the file, so its line is on disk before the command starts.
        QFile l(list_);
        ASSERT_TRUE(l.open(QIODevice::WriteOnly));
        l.write(QStringLiteral("late --tcp 127.0.0.1:%1\n").arg(late).toUtf8());
    }
    // Started directly, not through cli(), which returns only after the program has ended: the
    // relay has to come up while this run is still retrying.
    QProcess night;
    night.setProgram(QStringLiteral(KESTRANE_CLI));
    night.setArguments({"save", "--gateways", list_, "-o", backups_, "--dated", "--connect-wait", "300"});
    night.setStandardInputFile(QProcess::nullDevice());
    night.start();
    ASSERT_TRUE(night.waitForStarted(10000));
    QByteArray err;
    QDeadlineTimer told(120000);
    // Waits in steps of up to 200 ms until stderr reports no connection, which proves an attempt
    // failed before the port opened. Output is accumulated, so a message split between two reads
    // is still found. The loop also ends if the program exits or 120 seconds pass, and the
    // assertion after it then fails.
    while (!err.contains("нет связи") && !told.hasExpired()
           && night.state() == QProcess::Running) {
        night.waitForReadyRead(200);
        err += night.readAllStandardError();
    }
    ASSERT_TRUE(err.contains("нет связи")) << err.toStdString();

    // The network comes up: the gateway's port now leads to a simulator.
    QProcess relay;
    // With fork, socat goes on listening after the first connection, so the command may connect
    // more than once.
    relay.start(socat, {QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(late),
                        QStringLiteral("TCP:127.0.0.1:%1").arg(sims_[0]->tcpPort())});
    ASSERT_TRUE(relay.waitForStarted(10000));
    const bool finished = night.waitForFinished(240000);
    // Stopped before the result is asserted, so the relay ends even when the run did not finish.
    // The last part of the test also needs the port without a listener again.
    relay.kill();
    relay.waitForFinished();
    ASSERT_TRUE(finished);
    const QString out = QString::fromUtf8(night.readAllStandardOutput());
    EXPECT_EQ(night.exitCode(), 0) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("late: сохранено, устройств: 2"))) << out.toStdString();
    EXPECT_TRUE(holds(runs().last(), QStringLiteral("late")));

    // The same list with the relay gone: the two-second bound runs out, and the error must state
    // that bound.
    const kt::CliRun down = cli({"save", "--gateways", list_, "-o", backups_, "--dated",
                                 "--connect-wait", "2"});
    EXPECT_EQ(down.exitCode, 2) << down.out.toStdString();
    EXPECT_TRUE(down.out.contains(QStringLiteral("late: ОШИБКА: не удалось подключиться")))
        << down.out.toStdString();
    EXPECT_TRUE(down.out.contains(QStringLiteral("(попытки в течение 2 с)")))
        << down.out.toStdString();
}

TEST_F(BackupCliTest, MisusedOptionsAreRefusedBeforeAnythingIsWritten)
{
    // No simulator is started: the refusal has to come from the options alone, so the addresses
    // only need to be well formed.
    const QString list = dir_.filePath(QStringLiteral("one.txt"));
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("a --tcp 127.0.0.1:1\n");
    f.close();
    // In order: --dated without a gateway list, --keep and --json without --dated, --keep with 0
    // and with a non-number, --connect-wait without a list, and --connect-wait below and above its
    // range.
    const QList<QStringList> cases = {
        {"save", "--tcp", "127.0.0.1:1", "-o", backups_, "--dated"},
        {"save", "--gateways", list, "-o", backups_, "--keep", "2"},
        {"save", "--gateways", list, "-o", backups_, "--json"},
        {"save", "--gateways", list, "-o", backups_, "--dated", "--keep", "0"},
        {"save", "--gateways", list, "-o", backups_, "--dated", "--keep", "x"},
        {"save", "--tcp", "127.0.0.1:1", "-o", backups_, "--connect-wait", "5"},
        {"save", "--gateways", list, "-o", backups_, "--connect-wait", "-1"},
        {"save", "--gateways", list, "-o", backups_, "--connect-wait", "3601"},
    };
    for (const QStringList& args : cases) {
        const kt::CliRun r = cli(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        // Exit code 2 also stands for a failed gateway, which is reported on standard output. The
        // message on stderr is what shows that the options were refused.
        EXPECT_TRUE(r.err.contains(QStringLiteral("Ошибка:"))) << r.err.toStdString();
        // The cases share one backups path, so a folder created by one of them would fail this
        // check for the later ones too.
        EXPECT_FALSE(QFileInfo::exists(backups_)) << args.join(' ').toStdString();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Created before the tests run and destroyed after them, so the application object exists
    // whenever they use QProcess.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
