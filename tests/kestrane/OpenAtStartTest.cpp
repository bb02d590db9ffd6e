// A profile named on Kestrane's command line: opened once the main window is up, as the menu item
// opens one, in editor mode when no gateway is connected; a file that cannot be opened gets the
// menu's own messages.
#include "tests/kestrane/ShellFixture.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/ProfileThreads.h"
#include "kestrane/PanelButton.h"
#include "kestrane/fCon.h"
#include "model/ProfileJson.h"
#include "model/TDALIProfile.h"
#include "tests/fixtures/sim/RequireSim.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QListWidget>
#include <QTest>

using namespace dalicfg;
namespace kt = dalicfg::testing;

namespace {

QByteArray profileOfThree()
{
    std::vector<model::ProfileRecord> recs;
    for (int a : {3, 8, 40}) {
        model::ProfileRecord r;
        r.addr = a;
        r.type = 6;
        r.name = QStringLiteral("Светильник %1").arg(a);
        r.fadeTime = 2; r.fadeRate = 7; r.min = 5; r.max = 254; r.sysFailure = 254;
        r.powerOn = 200; r.physMin = 1; r.groupsLo = 1; r.groupsHi = 0;
        r.scenes.fill(255);
        recs.push_back(r);
    }
    return model::BuildProfileFile(recs, std::array<QString, 16>{});
}

class OpenAtStartTest : public kt::ShellFixture {
protected:
    ui::ProfileFiles& files() { return *main().profileFiles(); }

    // As main() does with a file argument: the main window shown, then the file.
    void openAtStart(const QString& path)
    {
        start();
        show();
        open(path);
    }
    void open(const QString& path)
    {
        files().OpenProfileAtStart(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !files().running(); }, 60000));
        QApplication::processEvents();
    }

    QStringList listed()
    {
        QStringList items;
        const QListWidget* list = main().networkPage()->lbDevList;
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        return items;
    }

    // Outlives the windows, which close their link to it in TearDown.
    std::unique_ptr<kt::SimProcess> sim_;
};

TEST_F(OpenAtStartTest, WithoutAGatewayTheProfileOpensInEditorMode)
{
    const QString file = home_.filePath(QStringLiteral("Цех 2.dnp"));
    ASSERT_TRUE(model::profile::WriteWhole(file, profileOfThree()));
    openAtStart(file);
    EXPECT_EQ(state().link.LinkState, link::kEditor);
    const QStringList items = listed();
    ASSERT_EQ(items.size(), 3) << items.join('\n').toStdString();
    for (int a : {3, 8, 40})
        EXPECT_TRUE(items.filter(QStringLiteral("Светильник %1").arg(a)).size() == 1)
            << a << ": " << items.join('\n').toStdString();
    EXPECT_EQ(state().network.net_devices.name[8], QStringLiteral("Светильник 8"));
    // The editor's working copy holds what was opened, as after the menu item.
    QFile backup(state().backup.activePath());
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), profileOfThree());
}

TEST_F(OpenAtStartTest, AFileThatIsNoProfileGetsTheMenusMessagesAndChangesNothing)
{
    const QString notJson = home_.filePath(QStringLiteral("notes.dnp"));
    QFile f(notJson);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("не профиль\n") > 0);
    f.close();
    const struct {
        QString path;
        QString message;
    } cases[] = {
        {home_.filePath(QStringLiteral("no-such.dnp")), QStringLiteral("Не удалось открыть файл профиля")},
        {home_.path(), QStringLiteral("Не удалось открыть файл профиля")},  // a folder
        {notJson, QStringLiteral("Профиль не загружен, сеть не изменена.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        prompts_.expectBox(c.message);
        openAtStart(c.path);
        EXPECT_TRUE(prompts_.pending().isEmpty()) << prompts_.pending().join('\n').toStdString();
        EXPECT_TRUE(listed().isEmpty()) << listed().join('\n').toStdString();
        app_.reset();
        state_.reset();
    }
}

// A gateway already connected stays the link: the profile is opened for it, with the menu's
// question whether to write it into the devices.
TEST_F(OpenAtStartTest, WithAGatewayConnectedThatLinkStaysAndTheMenusQuestionIsAsked)
{
    REQUIRE_SIM();
    sim_ = std::make_unique<kt::SimProcess>(kt::SimOptions{});
    QString error;
    ASSERT_TRUE(sim_->start(&error)) << error.toStdString();
    start();
    show();
    kt::fillTcpFields(*state().forms.Form3, sim_->tcpPort());
    QTest::mouseClick(state().forms.Form3->bGWConn, Qt::LeftButton);
    ASSERT_EQ(state().link.LinkState, link::kTcp);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main().PageControl1->isVisible(); }, 20000));

    const QString file = home_.filePath(QStringLiteral("network.dnp"));
    ASSERT_TRUE(model::profile::WriteWhole(file, profileOfThree()));
    prompts_.expectBox(QStringLiteral("Загрузить параметры из файла в устройства?"), platform::Answer::No);
    open(file);
    EXPECT_TRUE(prompts_.pending().isEmpty()) << prompts_.pending().join('\n').toStdString();
    EXPECT_EQ(state().link.LinkState, link::kTcp);
    EXPECT_EQ(state().network.net_devices.name[40], QStringLiteral("Светильник 40"));
}

}  // namespace
