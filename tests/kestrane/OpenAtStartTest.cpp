// A profile named on Kestrane's command line: opened once the main window is up, as the menu item
// opens one, in editor mode when no gateway is connected; a file that cannot be opened gets the
// menu's own messages.
#include "tests/kestrane/ShellFixture.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/ProfileThreads.h"
#include "model/ProfileJson.h"
#include "model/TDALIProfile.h"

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

}  // namespace
