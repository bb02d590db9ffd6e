// A profile saved by kestrane-cli is the file Kestrane saves from the same installation: the
// demo network (luminaires of every type and the multi-sensors) through Kestrane's windows and
// its file menu, then through the command line, byte for byte.
#include "tests/kestrane/ShellFixture.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/ProfileThreads.h"
#include "kestrane/fCon.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTest>

using namespace dalicfg;
namespace kt = dalicfg::testing;

namespace {

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty array as an empty one, so two missing
    // files would compare equal; the test checks one side for content before it compares.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class CliSameAsKestrane : public kt::ShellFixture { };

TEST_F(CliSameAsKestrane, DemoProfileIsByteIdentical)
{
    // On CI a missing simulator is a failure, so the comparison cannot drop out of a run
    // unnoticed; on a developer's machine it is a skip.
    if (!QFileInfo(kt::SimProcess::executable()).isExecutable()) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            FAIL() << "gateway-sim is missing";
        GTEST_SKIP() << "gateway-sim is missing";
    }
    kt::SimOptions o;
    o.scenario = QStringLiteral("demo");
    kt::SimProcess sim(o);
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();

    // Kestrane: connect, search, "Сохранить профиль сети".
    start();
    show();
    ui::TForm3& con = *state().forms.Form3;
    kt::fillTcpFields(con, sim.tcpPort());
    QTest::mouseClick(con.bGWConn, Qt::LeftButton);
    // There is no wait between the click and this check, so the link has to be up by the time the
    // click handler returns.
    ASSERT_EQ(state().link.LinkState, link::kTcp);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main().PageControl1->isVisible(); }, 20000));
    ui::NetworkPage& page = *main().networkPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.bDevSearch->isEnabled(); }, 20000));
    QTest::mouseClick(page.bDevSearch, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.deviceSearch().running(); }, 60000));
    QApplication::processEvents();

    const QString kestraneFile = home_.filePath(QStringLiteral("kestrane"));
    prompts_.expectSaveFile(kestraneFile);
    ui::ProfileFiles& files = *main().profileFiles();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main().mFileSave->isEnabled(); }, 20000));
    main().mFileSave->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !files.running(); }, 300000));
    QApplication::processEvents();
    // The dialog was given the name without a suffix; the profile is looked for under that name
    // with .dnp added.
    const QByteArray kestrane = readBytes(kestraneFile + QStringLiteral(".dnp"));
    ASSERT_FALSE(kestrane.isEmpty());
    // The window's connection ends here, so the two programs use the gateway one after the other.
    con.TcpDisconnect();

    // kestrane-cli against the same simulator.
    const QString cliFile = home_.filePath(QStringLiteral("cli.dnp"));
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral(KESTRANE_CLI),
        {"save", "--tcp", QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()), "-o", cliFile});
    ASSERT_TRUE(p.waitForFinished(300000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Whole files are compared, so key order, number formatting and line ends count as well as the
    // values.
    EXPECT_EQ(readBytes(cliFile), kestrane);
}

}  // namespace
