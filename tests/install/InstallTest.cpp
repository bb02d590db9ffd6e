// The programs as a user installs them: `cmake --install` into a temporary prefix, the desktop
// entries and AppStream metadata checked with the desktop's own validators, and the installed
// Kestrane starting the installed Mirovel from its menu.
#include "tests/fixtures/sim/SimProcess.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace {

// Checks the build's install step and its packages by running real programs and reading what they
// leave behind. All of them go through one helper, which turns a process into an exit code and its
// text. The fixture installs once into a temporary prefix that its tests share and only read,
// while the package test works from the build folder and needs no installed tree. Checks that
// depend on a tool from the machine skip when it is missing, or fail when CI is "true".
struct Result {
    // -1 also marks a program that did not start, ran out of time or crashed, so comparing with 0
    // covers them all.
    int code = -1;
    QString output;
};

// Runs a program to its end. With a log file its output goes there rather than into a pipe: a
// program it starts in turn keeps writing after the pipe's reader has gone.
Result run(const QString& program, const QStringList& args,
           const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
           const QString& workDir = QString(), const QString& logFile = QString())
{
    QProcess p;
    p.setProcessEnvironment(env);
    // Standard error joins standard output, so a check for empty output also catches warnings, and
    // a log file receives both.
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!logFile.isEmpty())
        p.setStandardOutputFile(logFile, QIODevice::Append);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return {-1, program + QStringLiteral(": ") + p.errorString()};
    // After 90 seconds the process is killed and waited for again, so that it has ended before the
    // QProcess is destroyed. What it printed up to then goes into the message.
    if (!p.waitForFinished(90000)) {
        p.kill();
        p.waitForFinished();
        return {-1, program + QStringLiteral(" did not finish: ") + QString::fromLocal8Bit(p.readAll())};
    }
    // The exit code means nothing after a crash, so a crash is reported as -1.
    const int code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // With a log file there is nothing to read here: the output comes back empty and the caller
    // must open the log.
    return {code, QString::fromLocal8Bit(p.readAll())};
}

// One installation serves every test of the suite, which saves repeating it but means that a test
// must not change the prefix. Its result is kept and judged in SetUp.
class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        prefix_ = std::make_unique<QTemporaryDir>();
        installed_ = run(QStringLiteral(KES_CMAKE_COMMAND),
                         {QStringLiteral("--install"), QStringLiteral(KES_BUILD_DIR),
                          QStringLiteral("--prefix"), prefix_->path()});
    }
    // Destroying the QTemporaryDir removes the installed tree, so no path from it may be used
    // after the suite.
    static void TearDownTestSuite() { prefix_.reset(); }
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so a broken install shows its own
        // output and not a string of missing files.
        ASSERT_EQ(installed_.code, 0) << installed_.output.toStdString();
    }
    static QString path(const QString& relative) { return prefix_->filePath(relative); }

    // A validator the machine lacks skips the check, except under CI.
    static QString tool(const char* name)
    {
        // The search follows PATH and gives an empty string when nothing is found, which the
        // callers test for.
        return QStandardPaths::findExecutable(QString::fromLatin1(name));
    }

    static const QStringList& apps()
    {
        // Each id is also the base name of the program's desktop entry, metadata and icons.
        static const QStringList ids{QStringLiteral("example.zavevu.Kestrane"),
                                     QStringLiteral("example.zavevu.Mirovel")};
        return ids;
    }

    static inline std::unique_ptr<QTemporaryDir> prefix_;
    static inline Result installed_;
};

}  // namespace

TEST_F(Installed, ProgramsDesktopEntriesIconsAndMetadata)
{
    for (const char* program : {"kestrane", "kestrane-cli", "mirovel", "gateway-sim"})
        EXPECT_TRUE(QFileInfo(path(QStringLiteral("bin/") + QLatin1String(program))).isExecutable())
            << program;
    for (const QString& id : apps()) {
        QStringList files{QStringLiteral("share/applications/%1.desktop"),
                          QStringLiteral("share/metainfo/%1.metainfo.xml"),
                          QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg")};
        // The size is filled in before the file name is appended; otherwise arg() would put it in
        // the name too. For 48 this gives "48x48/apps/%1.png", whose %1 waits for the id below.
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            files << QStringLiteral("share/icons/hicolor/%1x%1/apps/").arg(size) + QStringLiteral("%1.png");
        for (const QString& f : files)
            EXPECT_TRUE(QFileInfo::exists(path(f.arg(id)))) << f.arg(id).toStdString();
    }
    // The simulator is a tool for tests and demonstrations, not a menu entry.
    const QStringList entries = QDir(path(QStringLiteral("share/applications"))).entryList(QDir::Files);
    // Comparing the whole list makes an extra entry fail as well as a missing one. entryList sorts
    // by name by default, so the order is stable.
    EXPECT_EQ(entries, QStringList({QStringLiteral("example.zavevu.Kestrane.desktop"),
                                    QStringLiteral("example.zavevu.Mirovel.desktop")}));
}

TEST_F(Installed, DesktopEntriesAndMetadataPassTheValidators)
{
    const QString desktop = tool("desktop-file-validate"), appstream = tool("appstreamcli");
    if (desktop.isEmpty() || appstream.isEmpty()) {
        // FAIL returns from the test, so under CI the skip below is not reached.
        if (qgetenv("CI") == "true")
            FAIL() << "desktop-file-validate and appstreamcli are needed (scripts/deps)";
        GTEST_SKIP() << "desktop-file-validate or appstreamcli missing";
    }
    for (const QString& id : apps()) {
        const Result entry = run(desktop, {path(QStringLiteral("share/applications/%1.desktop").arg(id))});
        EXPECT_EQ(entry.code, 0) << entry.output.toStdString();
        // The validator can print warnings and still exit with 0, so silence is required too.
        // appstreamcli reports even on success, so for it only the code counts.
        EXPECT_TRUE(entry.output.trimmed().isEmpty()) << entry.output.toStdString();
        const Result meta = run(appstream, {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                            path(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(id))});
        EXPECT_EQ(meta.code, 0) << meta.output.toStdString();
    }
}

// A profile is known to the desktop by its name and by its content, shown with Kestrane's icon and
// opened by Kestrane, which takes the file from its desktop entry.
TEST_F(Installed, ProfilesHaveTheirOwnTypeThatKestraneOpens)
{
    const QString xml = path(QStringLiteral("share/mime/packages/example.zavevu.Kestrane.xml"));
    ASSERT_TRUE(QFileInfo::exists(xml));
    EXPECT_TRUE(QFileInfo::exists(
        path(QStringLiteral("share/icons/hicolor/scalable/mimetypes/application-x-kestrane-profile.svg"))));
    EXPECT_TRUE(QFileInfo::exists(
        path(QStringLiteral("share/icons/hicolor/48x48/mimetypes/application-x-kestrane-profile.png"))));
    QFile entry(path(QStringLiteral("share/applications/example.zavevu.Kestrane.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    EXPECT_TRUE(text.contains("\nExec=kestrane %f\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nMimeType=application/x-kestrane-profile;\n")) << text.toStdString();

    // What the file manager asks: the database built from the installed XML alone (no root, a
    // data folder of its own), queried through the desktop's generic tool.
    const QString update = tool("update-mime-database"), query = tool("xdg-mime");
    if (update.isEmpty() || query.isEmpty() || tool("mimetype").isEmpty()) {
        if (qgetenv("CI") == "true")
            FAIL() << "shared-mime-info, xdg-utils and libfile-mimeinfo-perl are needed (scripts/deps)";
        GTEST_SKIP() << "update-mime-database, xdg-mime or mimetype missing";
    }
    QTemporaryDir data;
    const QString packages = data.filePath(QStringLiteral("share/mime/packages"));
    ASSERT_TRUE(QDir().mkpath(packages));
    ASSERT_TRUE(QFile::copy(xml, packages + QStringLiteral("/example.zavevu.Kestrane.xml")));
    const Result built = run(update, {data.filePath(QStringLiteral("share/mime"))});
    ASSERT_EQ(built.code, 0) << built.output.toStdString();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    env.remove(QStringLiteral("KDE_FULL_SESSION"));
    env.remove(QStringLiteral("GNOME_DESKTOP_SESSION_ID"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), data.filePath(QStringLiteral("share")) + QStringLiteral(":/usr/share"));
    // One luminaire, every value present, as Kestrane saves it.
    QByteArray device = R"({"Address":"2","Type":"6","Name":"Зал","Fade_time":"0","Fade_rate":"7",)"
                        R"("Min":"1","Max":"254","Sys_failure":"254","Power_on":"254","Phys_min":"1")";
    for (int g = 0; g < 16; ++g)
        device += QStringLiteral(",\"G%1\":{\"Name\":\"Группа №%1\",\"Presence\":\"%2\"}")
                      .arg(g).arg(g == 0 ? 1 : 0).toUtf8();
    for (int sc = 0; sc < 16; ++sc)
        device += QStringLiteral(",\"Scene %1\":\"255\"").arg(sc).toUtf8();
    const QByteArray profile = "\xEF\xBB\xBF{\"DALI Devices\":[" + device + "}]}\r\n";
    const struct {
        const char* name;
        QByteArray bytes;
        const char* type;
    } cases[] = {
        {"network.dnp", profile, "application/x-kestrane-profile"},
        {"network-copy", profile, "application/x-kestrane-profile"},  // by its content
        {"other.json", QByteArray("{\"DALI\":[]}\n"), "application/json"},
    };
    for (const auto& c : cases) {
        const QString file = data.filePath(QString::fromLatin1(c.name));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(c.bytes) == c.bytes.size());
        f.close();
        const Result type = run(query, {QStringLiteral("query"), QStringLiteral("filetype"), file}, env);
        EXPECT_EQ(type.code, 0) << c.name << ": " << type.output.toStdString();
        EXPECT_EQ(type.output.trimmed(), QString::fromLatin1(c.type)) << c.name;
    }

    // The installed Kestrane given the profile by a name relative to where it is started, as a
    // file manager may: the devices listed, without a question (no gateway, so editor mode).
    QTemporaryDir home;
    const QString report = home.filePath(QStringLiteral("probe.txt"));
    QProcessEnvironment genv = QProcessEnvironment::systemEnvironment();
    genv.insert(QStringLiteral("HOME"), home.path());
    genv.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    genv.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    genv.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    genv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    genv.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(KES_PROBE_PLUGINS));
    genv.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("kesprobe"));
    genv.insert(QStringLiteral("KES_PROBE_REPORT"), report);
    genv.insert(QStringLiteral("KES_PROBE_LIST"), QStringLiteral("1"));
    QDir(home.path()).mkpath(QStringLiteral("data"));
    const Result opened = run(path(QStringLiteral("bin/kestrane")), {QStringLiteral("network.dnp")}, genv,
                              data.path());
    QFile lines(report);
    const QString said = lines.open(QIODevice::ReadOnly) ? QString::fromUtf8(lines.readAll()) : QString();
    EXPECT_EQ(opened.code, 0) << opened.output.toStdString() << said.toStdString();
    EXPECT_EQ(said.count(QStringLiteral("kestrane lists: ")), 1) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Зал"))) << said.toStdString();
}

// The bus-monitor menu item of the installed Kestrane starts the Mirovel installed beside it,
// wherever Kestrane is started from.
TEST_F(Installed, KestraneStartsTheInstalledMirovel)
{
    QTemporaryDir home, elsewhere;
    const QString reportFile = home.filePath(QStringLiteral("probe.txt"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(KES_PROBE_PLUGINS));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("kesprobe"));
    env.insert(QStringLiteral("KES_PROBE_REPORT"), reportFile);
    QDir(home.path()).mkpath(QStringLiteral("data"));

    // As from a shell without a session: neither program warns of the runtime folder.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), home.path());
    const QString log = home.filePath(QStringLiteral("output.txt"));

    const Result kestrane = run(path(QStringLiteral("bin/kestrane")), {}, env, elsewhere.path(), log);
    auto report = [&] {
        QFile f(reportFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    QDeadlineTimer deadline(60000);
    while (!report().contains(QStringLiteral("mirovel started")) && !deadline.hasExpired() &&
           kestrane.code == 0)
        QThread::msleep(50);
    const QString lines = report();
    QFile output(log);
    output.open(QIODevice::ReadOnly);
    const QString printed = QString::fromLocal8Bit(output.readAll());
    EXPECT_EQ(kestrane.code, 0) << printed.toStdString() << lines.toStdString();
    EXPECT_FALSE(printed.contains(QStringLiteral("XDG_RUNTIME_DIR"))) << printed.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("kestrane status: Монитор DALI запущен\n")))
        << lines.toStdString();
    const QString mirovel = QFileInfo(path(QStringLiteral("bin/mirovel"))).canonicalFilePath();
    EXPECT_TRUE(lines.contains(QStringLiteral("mirovel started: ") + mirovel + QLatin1Char('\n')))
        << lines.toStdString();
}

// The nightly backup's user units installed under /usr and under /usr/local (each into a DESTDIR,
// as a package build does): the service starts the CLI of its own prefix, and systemd reads both
// units, with that CLI in place, without a word.
TEST(BackupUnits, UnderUsrAndUsrLocalStartTheirOwnCliAndPassSystemdsCheck)
{
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    for (const QString prefix : {QStringLiteral("/usr"), QStringLiteral("/usr/local")}) {
        SCOPED_TRACE(prefix.toStdString());
        QTemporaryDir root;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DESTDIR"), root.path());
        const Result installed = run(QStringLiteral(KES_CMAKE_COMMAND),
                                     {QStringLiteral("--install"), QStringLiteral(KES_BUILD_DIR),
                                      QStringLiteral("--prefix"), prefix,
                                      QStringLiteral("--component"), QStringLiteral("kestrane")},
                                     env);
        ASSERT_EQ(installed.code, 0) << installed.output.toStdString();
        const QString units = root.path() + prefix + QStringLiteral("/lib/systemd/user/");
        QFile service(units + QStringLiteral("kestrane-backup.service"));
        ASSERT_TRUE(service.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(service.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("\nExecStart=%1/bin/kestrane-cli save --gateways ").arg(prefix)))
            << text.toStdString();
        EXPECT_TRUE(QFileInfo(root.path() + prefix + QStringLiteral("/bin/kestrane-cli")).isExecutable());
        EXPECT_FALSE(text.contains(QLatin1Char('@'))) << text.toStdString();
        EXPECT_TRUE(QFileInfo::exists(units + QStringLiteral("kestrane-backup.timer")));

        if (analyze.isEmpty()) {
            if (qgetenv("CI") == "true")
                FAIL() << "systemd-analyze is needed (scripts/deps)";
            GTEST_SKIP() << "systemd-analyze missing";
        }
        // A user manager cannot be pointed at another root: the units are checked from a folder
        // of their own, the service starting the CLI installed under the DESTDIR.
        QTemporaryDir check;
        for (const char* unit : {"kestrane-backup.service", "kestrane-backup.timer"}) {
            QFile in(units + QLatin1String(unit));
            ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << unit;
            QByteArray bytes = in.readAll();
            bytes.replace("ExecStart=" + prefix.toUtf8(), "ExecStart=" + (root.path() + prefix).toUtf8());
            QFile out(check.filePath(QLatin1String(unit)));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
        QProcessEnvironment quiet = QProcessEnvironment::systemEnvironment();
        quiet.insert(QStringLiteral("XDG_RUNTIME_DIR"), check.path());
        const Result r = run(analyze,
                             {QStringLiteral("--user"), QStringLiteral("verify"), QStringLiteral("--man=no"),
                              QStringLiteral("kestrane-backup.service"), QStringLiteral("kestrane-backup.timer")},
                             quiet, check.path());
        EXPECT_EQ(r.code, 0) << r.output.toStdString();
        EXPECT_TRUE(r.output.trimmed().isEmpty()) << r.output.toStdString();
    }
}

// The simulator's package on its own, installed into a DESTDIR as a package build does: its
// scenarios and manual page are there, and `--scenario demo` finds the shipped demo from the
// installed program and serves the demo gateway and bus.
TEST(SimulatorInstalled, ShipsItsScenariosAndManualPageAndServesTheDemoByName)
{
    QTemporaryDir root;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), root.path());
    const Result installed = run(QStringLiteral(KES_CMAKE_COMMAND),
                                 {QStringLiteral("--install"), QStringLiteral(KES_BUILD_DIR),
                                  QStringLiteral("--prefix"), QStringLiteral("/usr"),
                                  QStringLiteral("--component"), QStringLiteral("sim")},
                                 env);
    ASSERT_EQ(installed.code, 0) << installed.output.toStdString();
    const QString usr = root.path() + QStringLiteral("/usr/");
    for (const char* f : {"bin/gateway-sim", "share/man/man1/gateway-sim.1.gz",
                          "share/kestrane-sim/demo.json", "share/kestrane-sim/small.json",
                          "share/kestrane-sim/sixty-four.json", "share/kestrane-sim/shared-address.json"})
        EXPECT_TRUE(QFileInfo::exists(usr + QLatin1String(f))) << f;
    EXPECT_FALSE(QFileInfo::exists(usr + QStringLiteral("bin/kestrane-cli")));

    // Started from elsewhere, so that nothing but the installed folder can supply the name.
    QTemporaryDir elsewhere;
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    qputenv("GATEWAY_SIM", (usr + QStringLiteral("bin/gateway-sim")).toLocal8Bit());
    dalicfg::testing::SimOptions options;
    options.extraArgs = {QStringLiteral("--scenario"), QStringLiteral("demo")};
    dalicfg::testing::SimProcess sim(options);
    QString error;
    const bool started = sim.start(&error);
    QDir::setCurrent(cwd);
    ASSERT_TRUE(started) << error.toStdString();

    // The bus is the shipped demo's.
    QFile demo(usr + QStringLiteral("share/kestrane-sim/demo.json"));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    const QJsonValue gear = QJsonDocument::fromJson(demo.readAll())[QLatin1String("bus")][QLatin1String("gear")];
    ASSERT_TRUE(gear.isArray());
    EXPECT_EQ(sim.busState()[QLatin1String("gear")].toArray().size(), gear.toArray().size());

    // And a Modbus client reads the demo gateway's registers: its type and its address 10.0.6.1.
    // (A whole `kestrane-cli save` of the demo takes most of a minute; the package test does it.)
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    if (mbpoll.isEmpty()) {
        if (qgetenv("CI") == "true")
            FAIL() << "mbpoll is needed (scripts/deps)";
        GTEST_SKIP() << "mbpoll missing";
    }
    const Result read = run(mbpoll, {QStringLiteral("-m"), QStringLiteral("tcp"), QStringLiteral("-p"),
                                     QString::number(sim.tcpPort()), QStringLiteral("-a"), QStringLiteral("1"),
                                     QStringLiteral("-r"), QStringLiteral("0"), QStringLiteral("-c"),
                                     QStringLiteral("9"), QStringLiteral("-0"), QStringLiteral("-1"),
                                     QStringLiteral("-t"), QStringLiteral("4"), QStringLiteral("127.0.0.1")});
    EXPECT_EQ(read.code, 0) << read.output.toStdString();
    for (const char* reg : {"[0]: \t513", "[7]: \t2560", "[8]: \t1537"})
        EXPECT_TRUE(read.output.contains(QLatin1String(reg))) << reg << "\n" << read.output.toStdString();
}

// The Debian packages CPack makes from the same build: the configurator's package without the
// simulator (and without Qt SerialBus, which only the simulator uses), the simulator's package,
// the documentation Debian asks for, and the dependencies computed from the binaries plus those
// loaded at run time.
TEST(DebianPackage, TwoPackagesWithTheirLayoutDocumentationAndDependencies)
{
    const QString dpkgDeb = QStandardPaths::findExecutable(QStringLiteral("dpkg-deb"));
    const QString shlibdeps = QStandardPaths::findExecutable(QStringLiteral("dpkg-shlibdeps"));
    if (dpkgDeb.isEmpty() || shlibdeps.isEmpty()) {
        if (qgetenv("CI") == "true")
            FAIL() << "dpkg-deb and dpkg-shlibdeps are needed (scripts/deps)";
        GTEST_SKIP() << "dpkg-dev missing";
    }
    QTemporaryDir out;
    const Result made = run(QStringLiteral(KES_CPACK_COMMAND),
                            {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out.path(),
                             QStringLiteral("--config"), QStringLiteral(KES_BUILD_DIR "/CPackConfig.cmake"),
                             // The contents are what counts here; xz on a sanitizer build is slow.
                             QStringLiteral("-D"), QStringLiteral("CPACK_DEBIAN_COMPRESSION_TYPE=gzip")});
    ASSERT_EQ(made.code, 0) << made.output.toStdString();
    QStringList debs = QDir(out.path()).entryList({QStringLiteral("*.deb")}, QDir::Files, QDir::Name);
    ASSERT_EQ(debs, QStringList({QStringLiteral("kestrane-sim_3.09_amd64.deb"),
                                 QStringLiteral("kestrane_3.09_amd64.deb")}))
        << made.output.toStdString();
    const QString sim = out.filePath(debs[0]), main = out.filePath(debs[1]);

    auto field = [&](const QString& deb, const char* name) {
        return run(dpkgDeb, {QStringLiteral("-f"), deb, QString::fromLatin1(name)}).output.trimmed();
    };
    EXPECT_EQ(field(main, "Package"), QStringLiteral("kestrane"));
    EXPECT_EQ(field(sim, "Package"), QStringLiteral("kestrane-sim"));
    EXPECT_EQ(field(main, "Version"), QStringLiteral("3.09"));
    const QString depends = field(main, "Depends");
    for (const char* dep : {"libqt6widgets6", "libqt6gui6", "libqt6core6", "libc6",
                            "qt6-qpa-plugins", "fonts-paratype", "qt6-translations-l10n"})
        EXPECT_TRUE(depends.contains(QLatin1String(dep))) << dep << " in " << depends.toStdString();
    // The configurator, the monitor and the CLI speak to the link through the platform layer's own
    // serial ports; only the simulator needs Qt's serial modules.
    for (const char* dep : {"libqt6serialport6", "libqt6serialbus6"})
        EXPECT_FALSE(depends.contains(QLatin1String(dep))) << dep << " in " << depends.toStdString();
    EXPECT_TRUE(field(sim, "Depends").contains(QLatin1String("libqt6serialbus6")))
        << field(sim, "Depends").toStdString();

    const QString contents = run(dpkgDeb, {QStringLiteral("-c"), main}).output;
    QStringList expected{QStringLiteral("./usr/bin/kestrane"), QStringLiteral("./usr/bin/kestrane-cli"),
                         QStringLiteral("./usr/bin/mirovel"),
                         QStringLiteral("./usr/share/doc/kestrane/copyright"),
                         QStringLiteral("./usr/share/doc/kestrane/changelog.gz"),
                         QStringLiteral("./usr/share/doc/kestrane/examples/gateways.txt"),
                         QStringLiteral("./usr/lib/systemd/user/kestrane-backup.service"),
                         QStringLiteral("./usr/lib/systemd/user/kestrane-backup.timer"),
                         QStringLiteral("./usr/share/bash-completion/completions/kestrane-cli"),
                         QStringLiteral("./usr/share/zsh/vendor-completions/_kestrane-cli")};
    for (const char* page : {"kestrane", "mirovel", "kestrane-cli"})
        expected << QStringLiteral("./usr/share/man/man1/%1.1.gz").arg(QLatin1String(page));
    for (const char* id : {"example.zavevu.Kestrane", "example.zavevu.Mirovel"}) {
        const QString app = QString::fromLatin1(id);
        expected << QStringLiteral("./usr/share/applications/%1.desktop").arg(app)
                 << QStringLiteral("./usr/share/metainfo/%1.metainfo.xml").arg(app)
                 << QStringLiteral("./usr/share/icons/hicolor/scalable/apps/%1.svg").arg(app)
                 << QStringLiteral("./usr/share/icons/hicolor/48x48/apps/%1.png").arg(app);
    }
    expected << QStringLiteral("./usr/share/mime/packages/example.zavevu.Kestrane.xml")
             << QStringLiteral("./usr/share/icons/hicolor/48x48/mimetypes/application-x-kestrane-profile.png");
    for (const QString& f : expected)
        EXPECT_TRUE(contents.contains(QLatin1Char(' ') + f + QLatin1Char('\n'))) << f.toStdString();
    EXPECT_FALSE(contents.contains(QLatin1String("gateway-sim"))) << contents.toStdString();
    // Packaged under /usr, whatever prefix the build was configured with.
    QTemporaryDir unpacked;
    ASSERT_EQ(run(dpkgDeb, {QStringLiteral("-x"), main, unpacked.path()}).code, 0);
    QFile unit(unpacked.filePath(QStringLiteral("usr/lib/systemd/user/kestrane-backup.service")));
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
    EXPECT_TRUE(unit.readAll().contains("\nExecStart=/usr/bin/kestrane-cli save "));

    const QString simContents = run(dpkgDeb, {QStringLiteral("-c"), sim}).output;
    for (const char* f : {"./usr/bin/gateway-sim", "./usr/share/doc/kestrane-sim/copyright",
                          "./usr/share/doc/kestrane-sim/changelog.gz",
                          "./usr/share/man/man1/gateway-sim.1.gz", "./usr/share/kestrane-sim/demo.json"})
        EXPECT_TRUE(simContents.contains(QLatin1Char(' ') + QLatin1String(f) + QLatin1Char('\n')))
            << f << "\n" << simContents.toStdString();
    EXPECT_FALSE(simContents.contains(QLatin1String("./usr/bin/kestrane"))) << simContents.toStdString();
}
