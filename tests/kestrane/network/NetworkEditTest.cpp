// Groups, names and short addresses on the network tab against gateway-sim, and in editor mode
// against the working backup. Set KES_SCREENSHOT_DIR to keep pictures of the tab with a group
// selected and of the two dialogs.
#include "tests/kestrane/network/NetworkFixture.h"
#include "kestrane/KorvisPage.h"
#include "kestrane/fDevAddr.h"
#include "kestrane/fDevName.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMimeData>

using namespace dalicfg;
namespace kt = dalicfg::testing;

namespace {

// The tests compare up to three views of one edit: what the simulated devices hold, what the lists
// on the tab show and, in the editor, what the backup contains. The helpers below read these views
// separately, so a list that changed without its device is noticed.
class NetworkEditTest : public kt::NetworkFixture {
protected:
    QString control(const QString& line) { return sim_->control(line); }

    // Finds the row by the address in its text, since positions shift when devices move. The
    // closing bracket keeps A1 from matching A10. Gives -1 when the address is not listed, which
    // tests also use to show that a device is gone.
    int row(QListWidget* l, int addr)
    {
        const QString prefix = QStringLiteral("[A%1]").arg(addr);
        for (int i = 0; i < l->count(); ++i)
            if (l->item(i)->text().startsWith(prefix + ' '))
                return i;
        return -1;
    }
    // The assertion leaves this helper only, and the caller runs on with whatever row was current
    // before; the streamed address tells which device was not listed.
    void select(QListWidget* l, int addr)
    {
        const int r = row(l, addr);
        ASSERT_GE(r, 0) << addr;
        l->setCurrentRow(r);
    }
    // Drops the selected row of `from` onto `to` the way Qt delivers a drop from another list.
    void dragAndDrop(QListWidget* from, QListWidget* to)
    {
        // The start handler of the source list runs first, as it would in a real drag. Any source
        // other than the device list is taken to be the group list.
        if (from == page().lbDevList)
            page().lbDevListStartDrag();
        else
            page().lbDLGDevsStartDrag();
        // The model encodes the selected row, so a row has to be selected beforehand. The data is
        // owned here and must outlive both events, which hold a bare pointer to it.
        std::unique_ptr<QMimeData> mime(
            from->model()->mimeData(from->selectionModel()->selectedIndexes()));
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        // Item views take drag events on their viewport, and the enter event goes before the drop.
        // sendEvent delivers at once, so the effect of the drop can be checked when this helper
        // returns.
        QDragEnterEvent enter(QPoint(5, 5), actions, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(to->viewport(), &enter);
        QDropEvent drop(QPointF(5, 5), actions, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(to->viewport(), &drop);
    }
    // Addresses in group g according to the simulated devices (gear and sensor channels).
    QList<int> simGroup(int g)
    {
        // A gear has one address, but a sensor has a motion and a light channel, each with its own
        // address and groups, so one sensor can add two entries. The result is sorted to allow
        // direct comparison with a list.
        QList<int> out;
        const QJsonObject bus = sim_->busState().object();
        auto member = [g](const QJsonValue& groups) { return groups.toArray().contains(g); };
        for (const QJsonValue& v : bus.value("gear").toArray())
            if (member(v.toObject().value("groups")))
                out << v.toObject().value("address").toInt(-1);
        for (const QJsonValue& v : bus.value("sensors").toArray()) {
            const QJsonObject s = v.toObject();
            if (member(s.value("motionGroups")))
                out << s.value("motionAddress").toInt(-1);
            if (member(s.value("lightGroups")))
                out << s.value("lightAddress").toInt(-1);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Takes the number between "[A" and "]": in "[A10] ..." the bracket is at index 4, so two
    // characters from index 2 give 10. The result is left unsorted, so comparing it with ascending
    // members also checks the order of the rows.
    QList<int> listedGroup()
    {
        QList<int> out;
        for (const QString& t : items(page().lbDLGDevs))
            out << t.mid(2, t.indexOf(']') - 2).toInt();
        return out;
    }
    // Frames in the order logged since the last clearFrameLog, as hex strings.
    QStringList frames()
    {
        QStringList out;
        for (const QJsonValue& f : sim_->frameLog().array())
            out << f.toObject().value("hex").toString();
        return out;
    }
    // Reads the file and not the model, so a text found here has really been saved. Gives an empty
    // array if the file cannot be opened.
    QByteArray readBackup()
    {
        QFile f(state().backup.activePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void screenshot(QWidget* w, const char* name)
    {
        if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
            w->grab().save(QDir(dir).filePath(QString::fromLatin1(name)));
    }
};

// Walks one group through the ways of adding and removing a member. The steps build on each other,
// so their order matters: each list of members is the state left by that step and the start of the
// next.
TEST_F(NetworkEditTest, GroupMembershipByButtonMenuAndDrop)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(QStringLiteral("small")));
    tabs().setCurrentWidget(&page());
    // Fills the device list, from which the steps below select their rows.
    search();
    // The index in this box is the group number, so the simulator is asked for group 3 as well.
    page().cbDLGNum->setCurrentIndex(3);
    ASSERT_TRUE(listedGroup().isEmpty());

    const struct {
        const char* name;
        std::function<void()> act;
        QList<int> members;
    } steps[] = {
        {"button adds", [&] { select(page().lbDevList, 1); QTest::mouseClick(page().bAddToGroup, Qt::LeftButton); }, {1}},
        {"menu adds", [&] { select(page().lbDevList, 2); page().mDevAddToGroup->trigger(); }, {1, 2}},
        {"drop on the group list adds", [&] { select(page().lbDevList, 0); dragAndDrop(page().lbDevList, page().lbDLGDevs); }, {0, 1, 2}},
        {"re-adding a member changes nothing", [&] { select(page().lbDevList, 1); QTest::mouseClick(page().bAddToGroup, Qt::LeftButton); }, {0, 1, 2}},
        {"a device-list row dropped on its own list does nothing", [&] { select(page().lbDevList, 11); dragAndDrop(page().lbDevList, page().lbDevList); }, {0, 1, 2}},
        {"button removes", [&] { select(page().lbDLGDevs, 2); QTest::mouseClick(page().bRemoveFromGroup, Qt::LeftButton); }, {0, 1}},
        {"drop on the device list removes", [&] { select(page().lbDLGDevs, 0); dragAndDrop(page().lbDLGDevs, page().lbDevList); }, {1}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        sim_->clearFrameLog();
        s.act();
        // Read without waiting: the command must have reached the devices, and the list must have
        // followed, by the time the action returns.
        EXPECT_EQ(simGroup(3), s.members);
        EXPECT_EQ(listedGroup(), s.members);
        EXPECT_EQ(page().lDLGTotal->text(), QString::number(s.members.size()));
        // Rows are neither moved nor copied by a drop; the device list keeps its five entries
        // while the group changes.
        EXPECT_EQ(page().lbDevList->count(), 5);
    }
    // The command went out again for the member already in the group (ADD TO GROUP 3 to A1).
    select(page().lbDevList, 1);
    // Cleared so that the frame found below belongs to this press and not to the earlier step that
    // added A1.
    sim_->clearFrameLog();
    QTest::mouseClick(page().bAddToGroup, Qt::LeftButton);
    // The first byte is twice the address plus one, 2 * 1 + 1 = 03, and the second is 60 hex plus
    // the group number, 63 for group 3.
    EXPECT_TRUE(frames().contains(QStringLiteral("0363")));
    screenshot(&main(), "network_group_selected.png");
    EXPECT_FALSE(state().ProfileChanged);  // on the bus the devices hold the groups

    // A sensor channel moved into a group asks for a new search with a red "Обновить".
    select(page().lbDevList, 10);
    QTest::mouseClick(page().bAddToGroup, Qt::LeftButton);
    EXPECT_EQ(simGroup(3), QList<int>({1, 10}));
    EXPECT_TRUE(statusLog_.contains(
        QStringLiteral("Вы переместили датчик Korvis. Пожалуйста, нажмите 'Обновить'")));
    EXPECT_EQ(page().bDevSearch->background(), 6342);
    // The highlight has to go away by itself; nothing presses the button here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page().bDevSearch->background() != 6342; }, 20000));
}

// Follows an address change through both lists, the names and the group masks, then two changes
// that must fail, and last a delete. Later parts rely on the addresses left by the earlier ones.
TEST_F(NetworkEditTest, ShortAddressChanges)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(QStringLiteral("small")));
    tabs().setCurrentWidget(&page());
    search();
    ui::TForm13& dialog = *state().forms.Form13;
    // The handler is called directly and returns with the dialog open, so the test can go on to
    // work its controls.
    auto openFor = [&](int addr) {
        select(page().lbDevList, addr);
        page().mDevChangeAddrClick();
        EXPECT_TRUE(dialog.isVisible());
    };
    auto choose = [&](int addr) {
        // findText matches the whole text by default, so 1 does not pick 12. An address that is
        // not offered gives -1 and stops here.
        const int i = dialog.cbShortAddr->findText(QString::number(addr));
        ASSERT_GE(i, 0);
        dialog.cbShortAddr->setCurrentIndex(i);
        QTest::mouseClick(dialog.bOk, Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
    };

    // Each free address once, however often the dialog opens; the first one selected.
    openFor(1);
    // Cancelled and opened again, so that a list which grew with each opening would show in the
    // count below.
    QTest::mouseClick(dialog.bCancel, Qt::LeftButton);
    openFor(1);
    screenshot(&dialog, "address_dialog.png");
    // Of the addresses 0 to 63, the five listed ones (0, 1, 2, 10 and 11) are left out, the
    // device's own among them. That leaves 59, the first being 3.
    EXPECT_EQ(dialog.cbShortAddr->count(), 64 - 5);
    EXPECT_EQ(dialog.cbShortAddr->currentText(), QStringLiteral("3"));
    EXPECT_EQ(dialog.cbShortAddr->findText(QStringLiteral("10")), -1);

    // A1 (named by the user, in groups 0 and 1) moves to 12 with its name and groups.
    state().network.net_devices.name[1] = QStringLiteral("Кабинет");
    choose(12);
    EXPECT_EQ(page().lbDevList->item(row(page().lbDevList, 12))->text(),
              QStringLiteral("[A12] [LED] Кабинет"));
    EXPECT_EQ(row(page().lbDevList, 1), -1);
    EXPECT_EQ(state().network.saved_names[12], QStringLiteral("Кабинет"));
    // A1 was the sole member of group 1, so the group now holds 12 alone.
    EXPECT_EQ(simGroup(1), QList<int>({12}));
    // One bit per group: groups 0 and 1 give 1 + 2 = 3.
    EXPECT_EQ(state().network.net_devices.group_mask[12], 3);

    // A sensor channel keeps its place in the sensor list.
    openFor(10);
    choose(20);
    // The sensor page keeps a list of its own, which has to show the new address as well as the
    // network tab.
    EXPECT_EQ(items(main().korvisPage()->lbSensorList),
              QStringList({"[A11] Датчик освещенности", "[A20] Датчик движения"}));
    EXPECT_EQ(page().lbDevList->item(row(page().lbDevList, 20))->text(),
              QStringLiteral("[A20] [SNS] Датчик движения"));

    // Failures: the device does not take the address, or the address is not free after all
    // (a device the search did not list answers there). Either way the box, then a search.
    const struct {
        const char* name;
        QString setup;
        int target;
    } failures[] = {
        {"device ignores STORE DTR AS SHORT ADDRESS", QStringLiteral("ignore 2 128"), 30},
        {"new address already answers",
         QStringLiteral(R"(add {"name": "Hidden", "address": 40, "type": 6})"), 40},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        // The dialog is opened before the fault is set up, so its list of free addresses was built
        // without the hidden device and still offers 40.
        openFor(2);
        // Takes back the first case's setting; otherwise the second would fail because of the
        // ignored command and not because of the occupied address.
        control("ignore 2 none");
        ASSERT_TRUE(control(f.setup).startsWith("OK"));
        prompts_.expectBox(QStringLiteral("Не удалось изменить короткий адрес!"), platform::Answer::Ok,
                           platform::Icon::Error);
        choose(f.target);
        EXPECT_TRUE(prompts_.pending().isEmpty());
        // The search must already be running when the dialog closes. It is waited for, since the
        // list is read next and the following case selects from it.
        ASSERT_TRUE(page().deviceSearch().running());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page().deviceSearch().running(); }, 60000));
        EXPECT_GE(row(page().lbDevList, 2), 0);
        int atTarget = 0;
        for (const QJsonValue& g : sim_->busState().object().value("gear").toArray())
            atTarget += g.toObject().value("address").toInt(-1) == f.target;
        // At 40 the hidden device alone may answer, so one is right and two would mean that A2 had
        // moved there too. At 30 there must be none.
        EXPECT_EQ(atTarget, f.target == 40 ? 1 : 0);
    }
    // Both leftovers are removed, so that the delete below works on a device that obeys.
    control("ignore 2 none");
    control("remove 40");

    // Deleting takes the address away.
    select(page().lbDevList, 2);
    prompts_.expectBox(QStringLiteral("Вы уверены, что хотите удалить устройство из сети DALI?"),
                       platform::Answer::Ok);
    page().mDevDelete->trigger();
    EXPECT_EQ(row(page().lbDevList, 2), -1);
    // The device is looked up by name, as it has no address left to find it by. It stays on the
    // bus with a null address.
    bool unaddressed = false;
    for (const QJsonValue& g : sim_->busState().object().value("gear").toArray())
        unaddressed |= g.toObject().value("name").toString() == QStringLiteral("Dimmer A2")
                       && g.toObject().value("address").isNull();
    EXPECT_TRUE(unaddressed);
}

// A device leaves the lists only once its address is heard silent: a command that did not go
// out, or a device that ignored it, leaves it listed and says why.
TEST_F(NetworkEditTest, DeleteRemovesOnlyWhatLeftTheBus)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(QStringLiteral("small")));
    tabs().setCurrentWidget(&page());
    search();
    // All cases try to delete A2, so each failing one must leave it listed for the next. The
    // successful delete comes last because it removes the row.
    const struct {
        const char* name;
        QString setup;
        QString box;  // "" when the delete must succeed
    } cases[] = {
        {"bus fault", QStringLiteral("fault on"),
         QStringLiteral("Устройство не удалено: команда не отправлена (шина DALI неактивна или закорочена)")},
        {"frame lost on the link", QStringLiteral("regfault 25 30"),
         QStringLiteral("Устройство не удалено: команда не отправлена (ошибка связи со шлюзом)")},
        {"device ignores STORE DTR AS SHORT ADDRESS", QStringLiteral("ignore 2 128"),
         QStringLiteral("Устройство не удалено: оно по-прежнему отвечает по адресу 2")},
        {"answer lost on the link", QStringLiteral("regfault 24 30"),
         QStringLiteral("Удаление не подтверждено: ответ потерян на линии связи. Выполните поиск устройств")},
        {"deleted", QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(row(page().lbDevList, 2), 0);
        if (!c.setup.isEmpty())
            ASSERT_TRUE(control(c.setup).startsWith("OK"));
        select(page().lbDevList, 2);
        prompts_.expectBox(QStringLiteral("Вы уверены, что хотите удалить устройство из сети DALI?"),
                           platform::Answer::Ok);
        // The error box is expected in addition to the question, and only where the case has a
        // text for it.
        if (!c.box.isEmpty())
            prompts_.expectBox(c.box, platform::Answer::Ok, platform::Icon::Error);
        page().mDevDelete->trigger();
        EXPECT_TRUE(prompts_.pending().isEmpty());
        // All three faults are lifted whichever was set, so none carries over into the next case.
        control("fault off");
        control("regfault clear");
        control("ignore 2 none");
        bool addressed = false;
        for (const QJsonValue& g : sim_->busState().object().value("gear").toArray())
            addressed |= g.toObject().value("address").toInt(-1) == 2;
        // With the check's answer lost the device did leave the bus, but nothing said so: it
        // stays listed until a search shows otherwise.
        const bool failed = !c.box.isEmpty();
        EXPECT_EQ(row(page().lbDevList, 2) >= 0, failed);
        EXPECT_EQ(state().network.net_devices.present[2] != 0, failed);
        // After a bus fault the device still holds address 2. With the answer lost, the delete
        // counts as failed although the address is gone, so that case is singled out. The last
        // case then meets silence at address 2 and may drop the row.
        EXPECT_EQ(addressed, failed && c.setup != QStringLiteral("regfault 24 30"));
    }
}

// Compares the complete sequence of frames for each kind of device, so an extra frame or a changed
// order fails as well.
TEST_F(NetworkEditTest, LocateFlashesTheSelectedDevice)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(QStringLiteral("small")));
    search();
    // The first byte follows from the address, 2 * address + 1: A1 gives 03, A11 gives 23 or 17
    // hex, A10 gives 21 or 15 hex. A gear takes two frames and a sensor channel one. The light
    // channel comes before the motion channel, so a channel remembered from the previous case
    // would show.
    const struct { int addr; QStringList frames; } cases[] = {
        {1, {"FF06", "0305"}},  // all to minimum, A1 to maximum
        {11, {"17C8"}},         // the light channel selected, whatever sensor was last used
        {10, {"15C8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.addr);
        sim_->clearFrameLog();
        select(page().lbDevList, c.addr);
        page().mDevDetect->trigger();
        QStringList sent;
        // Entries logged as 0000 are left out of the comparison.
        for (const QString& f : frames())
            if (f != QStringLiteral("0000"))
                sent << f;
        EXPECT_EQ(sent, c.frames);
    }
}

// Runs without the simulator. The backup takes the place of the devices, so each edit has to show
// in it or on the tab, and has to mark the profile as changed.
TEST_F(NetworkEditTest, EditorEditsReachTheBackupAndMarkTheProfile)
{
    start();
    show();
    state().forms.Form3->EditorStart();
    ASSERT_EQ(state().link.LinkState, link::kEditor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main().PageControl1->isVisible(); }, 20000));
    // The file is replaced after the editor has started and before the search, which then lists
    // these two devices: A3 in group 0 and A40 in no group.
    QFile f(state().backup.activePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("\xEF\xBB\xBF{\"DALI Devices\":["
            "{\"Address\":\"3\",\"Type\":\"6\",\"Name\":\"a\",\"G0\":{\"Presence\":\"1\"}},"
            "{\"Address\":\"40\",\"Type\":\"127\",\"Name\":\"b\"}]}\r\n");
    f.close();
    tabs().setCurrentWidget(&page());
    search();
    model::Backup& backup = state().backup;
    ui::TForm12& dialog = *state().forms.Form12;

    const struct {
        const char* name;
        std::function<void()> act;
        // Tells whether the edit arrived. Query 192 gives the mask of groups 0 to 7, so adding A40
        // to group 2 makes it 1 << 2 = 4, and taking A3 out of group 0, its one group, makes it 0.
        std::function<bool()> reached;
    } edits[] = {
        {"group add",
         [&] { page().cbDLGNum->setCurrentIndex(2); select(page().lbDevList, 40);
               QTest::mouseClick(page().bAddToGroup, Qt::LeftButton); },
         [&] { return backup.BackupQuery(40, 192) == 4 && row(page().lbDLGDevs, 40) >= 0; }},
        {"group remove by drop",
         [&] { page().cbDLGNum->setCurrentIndex(0); select(page().lbDLGDevs, 3);
               dragAndDrop(page().lbDLGDevs, page().lbDevList); },
         [&] { return backup.BackupQuery(3, 192) == 0 && page().lbDLGDevs->count() == 0; }},
        {"device rename",
         [&] { select(page().lbDevList, 3); page().mDevRename->trigger();
               screenshot(&dialog, "name_dialog.png");
               // The dialog offers the default name for the type, not the "a" written in the file
               // above.
               EXPECT_EQ(dialog.eName->text(), QStringLiteral("LED-светильник"));
               // The whole name comes selected, so typing replaces it.
               EXPECT_EQ(dialog.eName->selectedText(), dialog.eName->text());
               dialog.eName->setText(QStringLiteral("Холл"));
               // Return has to accept the name and close the dialog without a press on its button.
               QTest::keyClick(dialog.eName, Qt::Key_Return); },
         [&] { return !dialog.isVisible() && items(page().lbDevList).contains("[A3] [LED] Холл")
                      && QString::fromUtf8(readBackup()).contains(QStringLiteral("Холл")); }},
        {"name reset",
         [&] { select(page().lbDevList, 3); page().mDevResetName->trigger(); },
         [&] { return items(page().lbDevList).contains("[A3] [LED] LED-светильник")
                      && !QString::fromUtf8(readBackup()).contains(QStringLiteral("Холл")); }},
        {"all names reset",
         [&] { state().network.net_devices.name[40] = QStringLiteral("x");
               prompts_.expectBox(QStringLiteral("Вы уверены, что хотите сбросить все имена устройств?"));
               // A3 is selected while the check looks at A40, so the reset has to reach beyond the
               // selected row.
               select(page().lbDevList, 3); page().mDevResetAllNames->trigger(); },
         [&] { return items(page().lbDevList).contains("[A40] [SNS] Датчик освещенности"); }},
        {"group rename",
         [&] { page().cbDLGNum->setCurrentIndex(2); QTest::mouseClick(page().bDLGRename, Qt::LeftButton);
               EXPECT_TRUE(page().eNewGName->isVisible());
               page().eNewGName->setText(QStringLiteral("Коридор"));
               screenshot(&main(), "group_rename.png");
               // Return ends the edit: the field hides, and the new name shows after the group
               // number in the box and is saved in the backup file.
               QTest::keyClick(page().eNewGName, Qt::Key_Return); },
         [&] { return page().cbDLGNum->itemText(2) == QStringLiteral("Группа №2 - Коридор")
                      && !page().eNewGName->isVisible()
                      && QString::fromUtf8(readBackup()).contains(QStringLiteral("Коридор")); }},
    };
    // The edits run in order on the same backup; the name reset, for example, takes back the
    // rename before it.
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        // Cleared for each edit, so that every one has to set the flag itself. With a bus
        // connected, a group change leaves it down.
        state().ProfileChanged = false;
        e.act();
        EXPECT_TRUE(e.reached());
        EXPECT_TRUE(state().ProfileChanged);
    }
}

}  // namespace
