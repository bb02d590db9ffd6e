// The luminaire tools against gateway-sim: the luminaire menu with copy, paste, factory values,
// ".bls" files and applying to all luminaires; the luminaire test window; the brightness
// calculator. Set KES_SCREENSHOT_DIR to keep pictures of the menu and both windows.
#include "tests/kestrane/led/LedFixture.h"
#include "dali/Brightness.h"
#include "kestrane/PanelButton.h"
#include "kestrane/fBrightCalc.h"
#include "kestrane/fLEDTest.h"
#include "platform/Colors.h"
#include "tests/fixtures/Unprivileged.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QSlider>
#include <QTemporaryDir>

#include <optional>

using namespace dalicfg;
namespace kt = dalicfg::testing;

namespace {

// A0 holds the settings of the example ".bls" file; A1 and A2 others of their own.
const char* const kScenario = R"({"gateway": {"model": "ZI1"}, "bus": {"gear": [
  {"address": 0, "type": 6, "maker": true, "physicalMin": 85, "groups": [0, 3],
   "scenes": {"2": 100}, "fadeTime": 0, "fadeRate": 7, "max": 254, "min": 85,
   "systemFailure": 254, "powerOn": 254, "level": 120},
  {"address": 1, "type": 6, "groups": [1], "min": 20, "max": 200, "fadeTime": 0, "fadeRate": 3,
   "scenes": {"0": 50}, "powerOn": 100, "systemFailure": 60, "level": 30},
  {"address": 2, "type": 6, "physicalMin": 85}]}})";

// Builds the expected file by hand, so the program's writer is checked against independent bytes.
// After the byte-order mark come 38 lines, each ended by CR LF: 16 group flags (0 and 3 set), 16
// scene levels (255 means not in the scene, scene 2 is 100), then fade time, fade rate, maximum,
// minimum and the two 254 levels for system failure and power on. The values must stay in step
// with A0 in kScenario.
QByteArray exampleFile()
{
    QByteArray b("\xEF\xBB\xBF");
    auto line = [&b](int v) { b += QByteArray::number(v) + "\r\n"; };
    for (int g : {1, 0, 0, 1})
        line(g);
    for (int i = 0; i < 12; ++i)
        line(0);
    line(255), line(255), line(100);
    for (int i = 0; i < 13; ++i)
        line(255);
    for (int v : {0, 7, 254, 85, 254, 254})
        line(v);
    return b;
}

// A file that cannot be opened gives an empty array, so comparing the result with a non-empty
// expectation fails instead of crashing.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A short write counts as a failure too, since the number of bytes written is compared with the
// size asked for.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Does nothing when the variable is unset or empty. The result of the save is ignored, so a
// picture that cannot be written does not fail a test.
void picture(QWidget* w, const char* name)
{
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
        w->grab().save(QDir(dir).filePath(QString::fromLatin1(name)));
}

const QColor kPink = platform::fromTColor(platform::tcolor::EditedPink);

// Adds to the page fixture a snapshot of the tab, a wait for the run over all luminaires and a
// search of the status messages.
class LedToolsTest : public kt::LedPageTest {
protected:
    // Everything the tab shows of the general page, to see that a refused action changed nothing.
    QStringList tabText()
    {
        ui::LedPage& p = page();
        // The list has 38 entries: two fade texts, four slider positions, then a group mark and a
        // scene text for each of the 16 numbers. Comparing two lists shows the first entry that
        // differs.
        QStringList t{p.cbLEDFadeTime->currentText(), p.cbLEDFadeRate->currentText()};
        for (QSlider* s : {p.tbMaxLevel, p.tbMinLevel, p.tbSysFailureLevel, p.tbPowerOnLevel})
            t << QString::number(s->value());
        for (int i = 0; i < 16; ++i)
            t << (p.cbG[i]->isChecked() ? "x" : "-") << p.eScene[i]->text();
        return t;
    }
    // All three signs must hold at the same moment: no bus process, the run's timer stopped and
    // the progress panel hidden. The limit is five minutes, as a run writes every luminaire in
    // turn. The assertion leaves only this helper, so after a timeout the calling test goes on to
    // its own checks.
    void waitApplied()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !busy() && !page().tLEDSaveOther->isActive() && page().pLEDUpdate->isHidden(); },
            300000));
    }
    // Searches every message logged so far, not just the newest. A check that a text was not shown
    // must therefore come before any step that rightly shows it; checks of the newest message use
    // statusLog_.last().
    bool statusShown(const QString& text) { return statusLog_.join('\n').contains(text); }
};

TEST_F(LedToolsTest, SettingsFileIsWrittenAsLaidDownAndADamagedFileChangesNothing)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(kScenario));
    ui::LedPage& p = page();
    const QString dir = home_.filePath(QStringLiteral("files"));
    QDir().mkpath(dir);

    readRow(0);
    // Drops the frames of the read just done, so that the empty list checked after the two saves
    // speaks for the saves alone.
    clearFrames();
    prompts_.expectSaveFile(dir + "/example");
    p.N8->trigger();
    EXPECT_TRUE(statusShown(QStringLiteral("Настройки светильника сохранены в файл")));
    EXPECT_EQ(readFile(dir + "/example.bls"), exampleFile());
    // The name given before had no ending and got ".bls". An upper-case ending is not taken for
    // the extension, so this one gets a second, while "again.bls" further down keeps its name as
    // it is.
    prompts_.expectSaveFile(dir + "/upper.BLS");
    p.N8->trigger();
    EXPECT_TRUE(QFileInfo::exists(dir + "/upper.BLS.bls"));
    EXPECT_TRUE(frames().isEmpty()) << "filing reads the tab, not the gear";
    // After a save to a file there is nothing to paste.
    p.lbLEDListContextPopup();
    ASSERT_TRUE(p.pumLEDActions->isVisible());
    picture(p.pumLEDActions, "led_menu.png");
    for (QAction* a : {p.mpuPasteLEDSettings, p.N16, p.N17, p.N18})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    p.pumLEDActions->close();

    // Damaged files: refused with a message, the tab and the buffer as they were.
    readRow(1);
    // A1 differs from the example file in groups, scenes and levels, so even a file loaded in part
    // before its bad line was found would change this snapshot.
    const QStringList before = tabText();
    QByteArray scene300 = exampleFile();
    // With its line ends in the pattern, the text matches only the line of scene 2, which becomes
    // 300, above the 255 that a level byte can hold.
    scene300.replace("\r\n100\r\n", "\r\n300\r\n");
    QByteArray lines37 = exampleFile();
    lines37.chop(5);  // the last "254\r\n"
    QByteArray fade20 = exampleFile();
    // Only the fade time is a 0 directly followed by a 7, so the group flags stay as they are. The
    // new fade time 20 lies outside the DALI codes 0 to 15.
    fade20.replace("\r\n0\r\n7\r\n", "\r\n20\r\n7\r\n");
    for (const QByteArray& bad : {scene300, lines37, fade20}) {
        ASSERT_TRUE(writeFile(dir + "/bad.bls", bad));
        prompts_.expectOpenFile(dir + "/bad.bls");
        prompts_.expectBox(QStringLiteral("Не удалось загрузить настройки светильника из файла"));
        p.N12->trigger();
        EXPECT_EQ(tabText(), before);
        // Saving to a file did not fill the copy buffer, and a refused load must not fill it
        // either.
        EXPECT_TRUE(p.LEDSettingsBuffer.empty);
        // An empty list shows that both the file dialog and the message box came up for this file.
        EXPECT_TRUE(prompts_.pending().isEmpty());
    }
    EXPECT_FALSE(statusShown(QStringLiteral("загружены из файла")));

    // LF line ends without a byte-order mark load like the file as written; saved back, the
    // file is the original byte for byte.
    QByteArray plain = exampleFile().mid(3);
    plain.replace("\r\n", "\n");
    ASSERT_TRUE(writeFile(dir + "/plain.bls", plain));
    prompts_.expectOpenFile(dir + "/plain.bls");
    p.N12->trigger();
    EXPECT_TRUE(statusShown(QStringLiteral("Настройки светильника загружены из файла")));
    EXPECT_TRUE(p.cbG[0]->isChecked());
    EXPECT_TRUE(p.cbG[3]->isChecked());
    // A1 is in group 1, so a cleared box shows that the file's groups replace those on the tab and
    // are not merged with them.
    EXPECT_FALSE(p.cbG[1]->isChecked());
    EXPECT_EQ(p.eScene[2]->text(), QStringLiteral("100"));
    EXPECT_EQ(p.lLEDMin->text(), QStringLiteral("85"));
    prompts_.expectSaveFile(dir + "/again.bls");
    p.N8->trigger();
    EXPECT_EQ(readFile(dir + "/again.bls"), exampleFile());
    // Loading only the scenes from a file leaves the rest.
    p.bLEDRefreshClick();
    waitIdle();
    prompts_.expectOpenFile(dir + "/example.bls");
    p.N22->trigger();
    EXPECT_EQ(p.eScene[0]->text(), QStringLiteral("255"));
    EXPECT_EQ(p.eScene[2]->text(), QStringLiteral("100"));
    EXPECT_TRUE(p.cbG[1]->isChecked());
    // A cancelled load is silent; a cancelled save is reported.
    prompts_.expectOpenFile(QString());
    p.N12->trigger();
    prompts_.expectSaveFile(QString());
    p.N8->trigger();
    EXPECT_EQ(statusLog_.last(), QStringLiteral("Не удалось сохранить настройки светильника"));
}

TEST_F(LedToolsTest, AFailedFileWriteIsReportedAsAFailure)
{
    REQUIRE_SIM();
    // Holds the change of user only for the span of the save. It stays empty when the test does
    // not run as root, and the later reset() then does nothing.
    std::optional<kt::AsNobody> nobody;
    // Permission bits do not stop root, so as root the write has to be tried as another user.
    // Where that cannot be done the test is skipped, unless the environment demands it, and then
    // it fails.
    if (geteuid() == 0 && !kt::canDropPrivileges()) {
        if (kt::mustDropPrivileges())
            FAIL() << "cannot act as nobody";
        GTEST_SKIP() << "root without the user nobody: a read-only folder stays writable";
    }
    ASSERT_TRUE(connectTo(kScenario));
    ui::LedPage& p = page();
    readRow(0);
    QTemporaryDir open(QDir::tempPath() + QStringLiteral("/kes-bls-XXXXXX"));
    ASSERT_TRUE(open.isValid());
    const auto rx = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                    QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // QTemporaryDir creates its folder for the owner alone. Read and enter rights for all let the
    // other user reach "ro" inside it, so that the write fails at "ro" itself. The owner keeps the
    // write right, needed to create "ro" and to remove it at the end.
    ASSERT_TRUE(QFile::setPermissions(open.path(), rx | QFileDevice::WriteOwner));
    const QString ro = open.filePath(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkdir(ro));
    // Set only after the folder exists: with 0555 nobody but root can create a file in it.
    ASSERT_TRUE(QFile::setPermissions(ro, rx));

    prompts_.expectSaveFile(ro + "/led.bls");
    prompts_.expectBox(QStringLiteral("Не удалось сохранить настройки светильника в файл"));
    // The switch comes last, after the folders are made and the prompts set, so that only the save
    // itself runs with the lesser rights.
    if (geteuid() == 0) {
        nobody.emplace();
        ASSERT_TRUE(nobody->ok());
    }
    p.N8->trigger();
    // Ends the other identity before the checks, which look into the folder as the user who made
    // it.
    nobody.reset();
    EXPECT_TRUE(prompts_.pending().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(ro + "/led.bls"));
    // The success text must not appear anywhere in the log, not only not last.
    EXPECT_FALSE(statusShown(QStringLiteral("сохранены в файл")));
    EXPECT_EQ(statusLog_.last(), QStringLiteral("Не удалось сохранить настройки светильника"));
}

TEST_F(LedToolsTest, PastingGroupsIntoAnotherLuminaireChangesOnlyItsGroups)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(kScenario));
    ui::LedPage& p = page();
    // No row: the list's other menu.
    p.lbLEDList->setCurrentRow(-1);
    p.lbLEDListContextPopup();
    EXPECT_TRUE(main().networkPage()->pumUpd->isVisible());
    main().networkPage()->pumUpd->close();

    readRow(0);
    // Fills the buffer with A0's settings. Both pastes in this test draw on this one copy, so the
    // buffer must outlast a change of row and a paste.
    p.MenuItem1->trigger();
    EXPECT_EQ(statusLog_.last(), QStringLiteral("Настройки светильника скопированы"));
    readRow(1);
    p.lbLEDListContextPopup();
    for (QAction* a : {p.mpuPasteLEDSettings, p.N16, p.N17, p.N18})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    p.pumLEDActions->close();

    // Taken from the simulator and not from the tab. After the save the groups are compared on
    // their own and then removed from both objects, so everything else the simulator reports for
    // A1 must be equal.
    QJsonObject before = gear(1);
    p.N17->trigger();
    EXPECT_EQ(statusLog_.last(), QStringLiteral("Настройки светильника загружены"));
    EXPECT_EQ(p.cbG[0]->palette().color(QPalette::Window), kPink);
    EXPECT_NE(p.cbLEDFadeTime->palette().color(QPalette::Button), kPink) << "levels not pasted";
    EXPECT_EQ(p.eScene[0]->text(), QStringLiteral("50"));
    clearFrames();
    save();
    QJsonObject after = gear(1);
    // A1 was in group 1 only. The result is exactly 0 and 3, so pasting also takes a luminaire out
    // of groups the source is not in.
    EXPECT_EQ(after["groups"].toArray(), QJsonArray({0, 3}));
    before.remove("groups");
    after.remove("groups");
    EXPECT_EQ(after, before);
    // The colour goes back once its timer has run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !p.tResetColorLEDSettings->isActive(); }, 20000));
    EXPECT_NE(p.cbG[0]->palette().color(QPalette::Window), kPink);

    // All settings: A2 ends as A0, whose minimum 85 is A2's physical minimum too.
    readRow(2);
    // No second copy is made: the buffer still holds A0.
    p.mpuPasteLEDSettings->trigger();
    save();
    QJsonObject a0 = gear(0), a2 = gear(2);
    for (const char* key : {"groups", "scenes", "fadeTime", "fadeRate", "max", "min", "powerOn",
                            "systemFailure"})
        EXPECT_EQ(a2[key], a0[key]) << key;
}

TEST_F(LedToolsTest, ValuesNeverReadAreNeitherPastedNorFiledNorAppliedToAll)
{
    REQUIRE_SIM();
    // A0 does not answer QUERY SCENE LEVEL 4 and QUERY GROUPS 8-15.
    prompts_.allow(QString::fromUtf8(kt::kNoAnswer));
    ASSERT_TRUE(connectTo(kScenario));
    // The numbers are DALI query codes: scene n is asked with 176 + n, so 180 is scene 4, and 193
    // asks for groups 8 to 15. This must be set before readRow(0), because the read decides which
    // values count as known.
    ASSERT_EQ(sim_->control("reading 0 ignore 180"), QStringLiteral("OK"));
    ASSERT_EQ(sim_->control("reading 0 ignore 193"), QStringLiteral("OK"));
    ui::LedPage& p = page();
    readRow(0);
    p.MenuItem1->trigger();
    readRow(1);
    p.eScene[4]->setText(QStringLiteral("44"));
    p.mpuPasteLEDSettings->trigger();
    EXPECT_EQ(p.eScene[4]->text(), QStringLiteral("44")) << "a value never read is not pasted";
    EXPECT_EQ(p.eScene[2]->text(), QStringLiteral("100"));
    EXPECT_TRUE(statusLog_.last().contains(QStringLiteral("сцена 4")));
    EXPECT_TRUE(statusLog_.last().contains(QStringLiteral("группы 8-15")));

    // Filing needs every value.
    readRow(0);
    const QString path = home_.filePath(QStringLiteral("partial.bls"));
    prompts_.expectSaveFile(path);
    prompts_.expectBox(QStringLiteral("Файл не сохранен"));
    p.N8->trigger();
    EXPECT_FALSE(QFileInfo::exists(path));

    // Applied to all: the scene and the groups 8-15 stay what each luminaire has.
    ASSERT_EQ(sim_->control("reading 0 answer 180"), QStringLiteral("OK"));
    prompts_.expectBox(QStringLiteral("Вы уверены"), platform::Answer::Ok);
    p.N14->trigger();
    waitApplied();
    EXPECT_EQ(gear(1)["scenes"].toObject()["2"].toInt(), 100);
    // The simulator lists only the scenes a luminaire is in, so a key not in the list yields the
    // default 44. The next line then rules out a stored value, even a stored 44.
    EXPECT_EQ(gear(1)["scenes"].toObject()["4"].toInt(44), 44) << "untouched";
    EXPECT_FALSE(gear(1)["scenes"].toObject().contains("4"));
    EXPECT_TRUE(statusLog_.last().contains(QStringLiteral("сцена 4")));
}

TEST_F(LedToolsTest, FactoryValuesFillTheTabAndSendNothing)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(kScenario));
    ui::LedPage& p = page();
    readRow(2);
    // A value unlike the factory one, to show that typed text is overwritten too.
    p.eScene[3]->setText(QStringLiteral("12"));
    clearFrames();
    p.N13->trigger();
    EXPECT_EQ(statusLog_.last(), QStringLiteral("Настройки светильника скопированы"));
    // The minimum is A2's physical minimum from the scenario, not a fixed number.
    EXPECT_EQ(p.lLEDMin->text(), QStringLiteral("85"));
    EXPECT_EQ(p.tbMinLevel->value(), 85);
    EXPECT_EQ(p.lLEDMax->text(), QStringLiteral("254"));
    EXPECT_EQ(p.cbLEDFadeTime->currentText(), QStringLiteral("2,0с"));
    EXPECT_EQ(p.cbLEDFadeRate->currentText(), QStringLiteral("45 steps/s"));
    for (int i = 0; i < 16; ++i) {
        EXPECT_FALSE(p.cbG[i]->isChecked()) << i;
        EXPECT_EQ(p.eScene[i]->text(), QStringLiteral("255")) << i;
        // Grey text marks a scene at 255. It belongs to the value and stays, while the pink
        // belongs to the change and goes when the timer ends; both are checked again below.
        EXPECT_EQ(p.eScene[i]->palette().color(QPalette::Text), QColor(0xC0, 0xC0, 0xC0)) << i;
        EXPECT_EQ(p.eScene[i]->palette().color(QPalette::Base), kPink) << i;
        EXPECT_EQ(p.cbG[i]->palette().color(QPalette::Window), kPink) << i;
    }
    EXPECT_EQ(p.cbLEDFadeTime->palette().color(QPalette::Button), kPink);
    EXPECT_TRUE(p.tResetColorLEDSettings->isActive());
    EXPECT_TRUE(frames().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !p.tResetColorLEDSettings->isActive(); }, 20000));
    EXPECT_NE(p.eScene[0]->palette().color(QPalette::Base), kPink);
    EXPECT_EQ(p.eScene[0]->palette().color(QPalette::Text), QColor(0xC0, 0xC0, 0xC0));
    // A pending save gets no menu.
    p.bLEDSaveClick();
    p.lbLEDListContextPopup();
    EXPECT_FALSE(p.pumLEDActions->isVisible());
    waitIdle();
    // Code 4 is the fade time of 2,0 s shown above. The values reach the gear only through this
    // save, not through filling the tab.
    EXPECT_EQ(gear(2)["fadeTime"].toInt(), 4);
}

// The frames one luminaire receives from the shared save routine.
QStringList applyFrames(int addr, int fadeTime, int fadeRate, int max, int min, int fail, int on,
                        const QList<int>& groups, const QMap<int, int>& scenes)
{
    const QString a = QStringLiteral("%1").arg(2 * addr + 1, 2, 16, QLatin1Char('0')).toUpper();
    auto hex = [](int v) { return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper(); };
    QStringList out;
    auto config = [&](int cmd, int value) { out << "A3" + hex(value) << a + hex(cmd) << a + hex(cmd); };
    config(46, fadeTime);
    config(47, fadeRate);
    config(42, max);
    config(43, min);
    // The maximum is sent again after the minimum because gear holds each limit against the other.
    // With an old minimum of 100, a new maximum of 90 is first held at 100; once the minimum is
    // down to 85, the second store brings it to 90. The first store is needed when the new minimum
    // lies above the old maximum.
    config(42, max);
    config(44, fail);
    config(45, on);
    for (int g = 0; g < 16; ++g)
        out << a + hex((groups.contains(g) ? 96 : 112) + g) << a + hex((groups.contains(g) ? 96 : 112) + g);
    for (int n = 0; n < 16; ++n)
        config(64 + n, scenes.value(n, 255));
    return out;
}

TEST_F(LedToolsTest, ApplyToAllWritesEveryLuminaireOfTheDemo)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(readFile(kt::SimProcess::scenarioPath(QStringLiteral("demo.json")))));
    ui::LedPage& p = page();
    const int count = p.lbLEDList->count();
    ASSERT_EQ(count, 26);  // twenty drivers, a dimmer, a converter, three emergency and three colour luminaires
    // The first row is the source. The four edits below are never saved, so finding them in every
    // luminaire shows that the run takes the tab's values. Fade rate 7, minimum 85, groups 0 and
    // 15 and scenes 0 to 2 come from this read.
    readRow(0);
    p.cbLEDFadeTime->setCurrentIndex(2);
    p.tbMaxLevel->setValue(240);
    p.cbG[6]->setChecked(true);
    p.eScene[5]->setText(QStringLiteral("77"));

    // Refused while another bus process runs.
    state().dali.MainDaliFlags.busy = true;
    p.N14->trigger();
    state().dali.MainDaliFlags.busy = false;
    EXPECT_FALSE(p.tLEDSaveOther->isActive());
    EXPECT_TRUE(statusLog_.last().contains(QStringLiteral("Шина занята")));
    // Cancelled: nothing.
    prompts_.expectBox(QStringLiteral("Вы уверены"), platform::Answer::Cancel);
    p.N14->trigger();
    EXPECT_FALSE(p.tLEDSaveOther->isActive());

    clearFrames();
    prompts_.expectBox(QStringLiteral("Вы уверены, что хотите установить всем светильникам "
                                      "аналогичные настройки?"),
                       platform::Answer::Ok, platform::Icon::Warning, platform::Buttons::OkCancel);
    p.N14->trigger();
    // Checked straight after the trigger, before events are processed again: no other process may
    // slip in between the confirmation and the first timer tick.
    EXPECT_TRUE(busy()) << "busy before the timer starts the run";
    EXPECT_TRUE(p.pLEDUpdate->isVisible());
    EXPECT_TRUE(statusShown(QStringLiteral("Сохранение параметров светильников. Пожалуйста, подождите...")));
    waitApplied();
    EXPECT_EQ(p.pbLEDUpdate->value(), 100);

    // Each luminaire's frames in turn. Colour gear first has its stored colours read, and gets
    // each level with its colour; its part ends with scene 15's store.
    const QStringList sent = frames();
    const auto& rows = state().network.led_devices;
    // Position in the list of sent frames. It moves on by the whole part of each row, so the
    // luminaires must be written in list order with no stray frame between them.
    qsizetype at = 0;
    int coloured = 0;
    for (int row = 0; row < count; ++row) {
        const int addr = rows.short_addr[std::size_t(row)];
        // Device type 8 is DALI colour gear. The length of its part depends on its colours, so the
        // end is searched for instead of counted.
        if (rows.dev_type[std::size_t(row)] == 8) {
            // The command byte 4F is 64 + 15, the store of scene 15. It is sent twice, so the end
            // is the first place where two such frames stand side by side.
            const QString last = QStringLiteral("%1").arg(2 * addr + 1, 2, 16, QLatin1Char('0')).toUpper() + "4F";
            qsizetype end = at;
            while (end + 1 < sent.size() && !(sent[end] == last && sent[end + 1] == last))
                ++end;
            // If the search ran off the list, stop here; the following rows would otherwise be
            // compared from a wrong position.
            ASSERT_LT(end + 1, sent.size()) << "A" << addr << ": no scene 15 store";
            at = end + 2;
            ++coloured;
            continue;
        }
        // 101 frames: seven levels and fades at 3 each make 21, sixteen groups at 2 make 32,
        // sixteen scenes at 3 make 48.
        EXPECT_EQ(sent.mid(at, 101), applyFrames(addr, 2, 7, 240, 85, 254, 254, {0, 6, 15},
                                                 {{0, 254}, {1, 128}, {2, 40}, {5, 77}}))
            << "A" << addr;
        at += 101;
    }
    // Nothing may follow the last luminaire's part.
    EXPECT_EQ(at, sent.size());
    EXPECT_EQ(coloured, 3) << "the demo's colour gear";
    // The second half looks at the result in the gear, colour gear included, whose frames were
    // only skipped over above.
    const QJsonArray all = sim_->busState().object()["gear"].toArray();
    int checked = 0;
    for (const QJsonValue& v : all) {
        const QJsonObject g = v.toObject();
        // Gear without a short address is not in the list and is not written, so it does not count
        // towards the total either.
        if (g["address"].isNull())
            continue;
        ++checked;
        const int addr = g["address"].toInt();
        EXPECT_EQ(g["fadeTime"].toInt(), 2) << addr;
        EXPECT_EQ(g["max"].toInt(), 240) << addr;
        EXPECT_EQ(g["min"].toInt(), 85) << addr;
        EXPECT_EQ(g["groups"].toArray(), QJsonArray({0, 6, 15})) << addr;
        EXPECT_EQ(g["scenes"].toObject(),
                  QJsonObject({{"0", 254}, {"1", 128}, {"2", 40}, {"5", 77}})) << addr;
        // Colour gear keeps the colours it had with the scenes it was in.
        if (addr == 27) {  // the demo's first tunable-white luminaire
            const QJsonObject sc = g["colour"].toObject()["sceneColours"].toObject();
            EXPECT_EQ(sc["0"].toObject()["tc"].toInt(), 167);
            EXPECT_EQ(sc["1"].toObject()["tc"].toInt(), 333);
            EXPECT_EQ(g["colour"].toObject()["powerOnColour"].toObject()["tc"].toInt(), 250);
        }
    }
    EXPECT_EQ(checked, count);
}

TEST_F(LedToolsTest, ApplyToAllStopsAtABusFaultAndSaysSo)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(kScenario));
    ui::LedPage& p = page();
    readRow(0);
    // Switched on only after the row has been read, so that the run starts with valid settings and
    // meets the fault at its first luminaire. The wait below also shows that a run broken off
    // clears the busy state and hides its panel.
    ASSERT_EQ(sim_->control("fault on"), QStringLiteral("OK on"));
    clearFrames();
    prompts_.expectBox(QStringLiteral("Вы уверены"), platform::Answer::Ok);
    p.N14->trigger();
    waitApplied();
    EXPECT_TRUE(frames().isEmpty());
    EXPECT_EQ(statusLog_.last(),
              QStringLiteral("Неисправность шины DALI: настройки записаны 0 из 3 светильников"));
}

TEST_F(LedToolsTest, TestWindowSendsOneFrameAButtonAndClosingReadsTheLuminaireAgain)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(kScenario));
    ui::LedPage& p = page();
    ui::TForm11& t = *state().forms.Form11;
    readRow(1);
    EXPECT_EQ(p.pbCurBr->value(), 30);
    QTest::mouseClick(p.bLEDTest, Qt::LeftButton);
    ASSERT_TRUE(t.isVisible());
    EXPECT_EQ(t.windowTitle(), QStringLiteral("Тест светильника DALI (A1)"));
    EXPECT_EQ(t.eBr->text(), QStringLiteral("30"));
    // The slider runs upside down, its position being 254 minus the level: 254 - 30 = 224.
    EXPECT_EQ(t.tbBr->value(), 224);
    EXPECT_EQ(t.lReal->text(), QString::number(dali::LevelToPercent(30)) + "%");
    picture(&t, "led_test_window.png");

    // UP and DOWN fade for 200 ms; OFF ends that at once.
    const struct { ui::PanelButton* b; const char* frame; int level; } buttons[] = {
        {t.bOff, "0300", 0},     {t.bOn, "0305", 200},       {t.bMin, "0306", 20},
        {t.bMax, "0305", 200},   {t.bStepDown, "0304", 199}, {t.bStepUp, "0303", 200},
        {t.bS[0], "0310", 50},   {t.bS[15], "031F", 50},     {t.bUp, "0301", -1},
        {t.bDown, "0302", -1},   {t.bOff, "0300", 0},
    };
    for (const auto& c : buttons) {
        clearFrames();
        QTest::mouseClick(c.b, Qt::LeftButton);
        // Exactly one frame for a click: these commands are not repeated as the storing ones are.
        EXPECT_EQ(frames(), QStringList{QString::fromLatin1(c.frame)}) << c.frame;
        if (c.level >= 0)
            EXPECT_EQ(gear(1)["level"].toInt(), c.level) << c.frame;
    }
    // The level edit and the slider.
    t.eBr->setText(QStringLiteral("77"));
    EXPECT_EQ(t.tbBr->value(), 177);
    EXPECT_EQ(t.lReal->text(), QString::number(dali::LevelToPercent(77)) + "%");
    clearFrames();
    QTest::mouseClick(t.bSetBr, Qt::LeftButton);
    // An even address byte, 2 * 1 = 02, sends a level directly instead of a command; 4D is 77.
    EXPECT_EQ(frames(), QStringList{"024D"});
    EXPECT_EQ(gear(1)["level"].toInt(), 77);
    t.tbBr->setValue(254);
    EXPECT_EQ(t.eBr->text(), QStringLiteral("0"));
    clearFrames();
    QTest::mouseClick(t.bSetBr, Qt::LeftButton);
    EXPECT_EQ(frames(), QStringList{"0200"});
    // Level 0 switches off and is not raised to A1's minimum of 20.
    EXPECT_EQ(gear(1)["level"].toInt(), 0);
    t.eBr->setText(QStringLiteral("300"));
    EXPECT_EQ(t.eBr->text(), QStringLiteral("254"));
    EXPECT_EQ(t.tbBr->value(), 0);

    // Nothing goes out from an empty or overflowing edit, during a bus process or a bus fault.
    clearFrames();
    t.eBr->clear();
    QTest::mouseClick(t.bSetBr, Qt::LeftButton);
    // Without its signals the edit cannot cut the text down to 254 as it did with 300. The click
    // itself then meets a number too large for a 32-bit integer and must refuse it.
    t.eBr->blockSignals(true);
    t.eBr->setText(QStringLiteral("99999999999"));
    t.eBr->blockSignals(false);
    QTest::mouseClick(t.bSetBr, Qt::LeftButton);
    EXPECT_TRUE(statusLog_.last().contains(QStringLiteral("от 0 до 254")));
    state().dali.MainDaliFlags.busy = true;
    QTest::mouseClick(t.bOn, Qt::LeftButton);
    // Cleared before the next step, so that the following refusals are due to the bus fault and
    // not to this flag.
    state().dali.MainDaliFlags.busy = false;
    EXPECT_TRUE(statusLog_.last().contains(QStringLiteral("шина занята")));
    ASSERT_EQ(sim_->control("fault on"), QStringLiteral("OK on"));
    QTest::mouseClick(t.bOn, Qt::LeftButton);
    QTest::mouseClick(t.bS[3], Qt::LeftButton);
    EXPECT_TRUE(statusLog_.last().contains(QStringLiteral("неисправность шины DALI")));
    ASSERT_EQ(sim_->control("fault off"), QStringLiteral("OK off"));
    EXPECT_TRUE(frames().isEmpty());

    // Closing reads the luminaire again.
    QTest::mouseClick(t.bMax, Qt::LeftButton);
    clearFrames();
    t.close();
    EXPECT_TRUE(p.tLEDUpdate->isActive());
    EXPECT_TRUE(p.pLEDUpdate->isVisible());
    waitIdle();
    EXPECT_EQ(p.lCurBr->text(), QStringLiteral("200"));
    // Just one full read of A1, with nothing added by the closing itself.
    EXPECT_EQ(frames(), kt::readFrames(1));

    // The tab's refresh closes the window (and reads once).
    QTest::mouseClick(p.bLEDTest, Qt::LeftButton);
    EXPECT_EQ(t.eBr->text(), QStringLiteral("200"));
    p.bLEDRefreshClick();
    EXPECT_FALSE(t.isVisible());
    waitIdle();
}

TEST_F(LedToolsTest, TestWindowInEditorModeOnlyWarns)
{
    // No simulator is connected here, so the luminaire that readRow(0) selects has to come from
    // this file. It is written and closed before start(), and the link state is set to editor
    // before search().
    QDir().mkpath(dataHome_ + QStringLiteral("/Kestrane"));
    QFile f(dataHome_ + QStringLiteral("/Kestrane/bckp.tmp"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xEF\xBB\xBF{\"DALI Devices\":[{\"Address\":\"4\",\"Type\":\"6\",\"Name\":\"L\","
            "\"Min\":\"85\",\"Max\":\"254\",\"Phys_min\":\"85\"}]}\r\n");
    f.close();
    start();
    show();
    state().link.LinkState = link::kEditor;
    search();
    main().PageControl1->setCurrentWidget(&page());
    readRow(0);
    prompts_.expectBox(QStringLiteral("В режиме редактора это действие недоступно"), platform::Answer::Ok,
                       platform::Icon::Information);
    // Calls the handler directly, so the warning is tested whatever state the button is in.
    page().bLEDTestClick();
    EXPECT_FALSE(state().forms.Form11->isVisible());
    EXPECT_TRUE(prompts_.pending().isEmpty());
}

TEST_F(LedToolsTest, CalculatorSlidersSettleOnAPairThatSatisfiesBothConversions)
{
    start();
    show();
    main().DALI2->trigger();
    ui::TForm15& c = *state().forms.Form15;
    ASSERT_TRUE(c.isVisible());
    EXPECT_EQ(c.lRel->text(), QStringLiteral("254"));
    EXPECT_EQ(c.lReal->text(), QStringLiteral("100"));
    // Each row says which slider is moved, to what value, and where the pair must come to rest.
    // The value moved to need not be kept: level 200 settles at 199 with 22 percent. Every move
    // starts from the resting place of the one before and must differ from it, since a slider set
    // to the position it already has signals nothing.
    const struct { bool level; int value; int restLevel; int restPercent; } moves[] = {
        {true, 200, 199, 22}, {false, 12, 173, 11}, {true, 1, 15, 0}, {true, 254, 254, 100},
        {false, 0, 15, 0}, {false, 50, 229, 50},
    };
    for (const auto& m : moves) {
        // Both sliders run upside down: level 200 is position 54, and 12 percent is position 88.
        if (m.level)
            c.tbRel->setValue(254 - m.value);
        else
            c.tbReal->setValue(100 - m.value);
        EXPECT_EQ(c.lRel->text(), QString::number(m.restLevel)) << m.value;
        EXPECT_EQ(c.lReal->text(), QString::number(m.restPercent)) << m.value;
        EXPECT_EQ(c.tbRel->value(), 254 - m.restLevel) << m.value;
        EXPECT_EQ(c.tbReal->value(), 100 - m.restPercent) << m.value;
    }
    picture(&c, "brightness_calculator.png");
    QTest::mouseClick(c.bOk, Qt::LeftButton);
    EXPECT_FALSE(c.isVisible());
    page().bBrCalcShowClick();
    EXPECT_TRUE(c.isVisible());
    // The window opens again with the pair left by the last move, 229 and 50 percent, not with the
    // 254 and 100 of its first showing.
    EXPECT_EQ(c.lRel->text(), QStringLiteral("229"));
    EXPECT_EQ(c.tbReal->value(), 50);
}

}  // namespace
