// The luminaire tab against gateway-sim: reading one luminaire (frames and display), saving it
// (what the gear holds afterwards), values that got no answer or are not known, rows that shift
// under a read luminaire, scene checks, and the device-type pages. Set KES_SCREENSHOT_DIR to keep
// pictures of every sub-page.
#include "tests/kestrane/led/LedFixture.h"
#include "dali/DaliCommands.h"
#include "kestrane/LedPage.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/fBrightCalc.h"
#include "kestrane/fCon.h"
#include "kestrane/fDevDiagnostics.h"
#include "platform/Colors.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QBasicTimer>
#include <QTimer>
#include <QTimerEvent>

#include <functional>

using namespace dalicfg;
namespace kt = dalicfg::testing;
using kt::LedPageTest;
using kt::readFrames;
using kt::kNoAnswer;

namespace {

// Five gear: the maker's LED driver, another maker's LED module, a dimmer, a converter and a
// switching unit (type 7).
QByteArray scenario(const QString& extraForA1 = {})
{
    return QStringLiteral(R"({"gateway": {"model": "ZI1"}, "bus": {"gear": [
      {"address": 0, "type": 6, "maker": true, "firmware": "2.15", "physicalMin": 85,
       "min": 100, "max": 200, "powerOn": 150, "systemFailure": 255, "fadeTime": 4,
       "fadeRate": 7, "groups": [0, 9], "scenes": {"0": 100, "15": 30}, "level": 120,
       "dimmingCurve": 1},
      {"address": 1, "type": 6, "firmware": "3.200", "groups": [1], "min": 20 %1},
      {"address": 2, "type": 4, "loadRating": 3, "rmsLoadCurrent": 120, "physicalMin": 40},
      {"address": 3, "type": 5},
      {"address": 4, "type": 7}]}})")
        .arg(extraForA1)
        .toUtf8();
}

TEST_F(LedPageTest, ReadingShowsTheGearWithTheQueriesInOrder)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(scenario()));
    ui::LedPage& p = page();
    EXPECT_TRUE(p.pLEDSImg->isVisible());
    EXPECT_FALSE(p.pcCGSettings->isVisible());
    clearFrames();
    p.lbLEDList->setCurrentRow(0);
    EXPECT_TRUE(p.pLEDUpdate->isVisible());
    EXPECT_TRUE(statusLog_.contains(
        QStringLiteral("Обновление сведений о светильнике. Пожалуйста, подождите...")));
    waitIdle();
    EXPECT_EQ(frames(), readFrames(0));

    EXPECT_TRUE(p.pcCGSettings->isVisible());
    EXPECT_FALSE(p.pLEDSImg->isVisible());
    EXPECT_EQ(p.lCGPhMin->text(), QStringLiteral("Ph.min: 85"));
    EXPECT_EQ(p.tbMinLevel->minimum(), 85);
    EXPECT_EQ(p.tbMaxLevel->minimum(), 85);
    EXPECT_EQ(p.tbMinLevel->value(), 100);
    EXPECT_EQ(p.lLEDMin->text(), QStringLiteral("100"));
    EXPECT_EQ(p.lLEDMax->text(), QStringLiteral("200"));
    EXPECT_EQ(p.lLEDPOn->text(), QStringLiteral("150"));
    EXPECT_EQ(p.lLEDFail->text(), QStringLiteral("MASK"));
    EXPECT_EQ(p.lCurBr->text(), QStringLiteral("120"));
    EXPECT_EQ(p.pbCurBr->value(), 120);
    EXPECT_EQ(p.cbLEDFadeTime->currentText(), QStringLiteral("2,0с"));
    EXPECT_EQ(p.cbLEDFadeRate->currentText(), QStringLiteral("45 steps/s"));
    for (int g = 0; g < 16; ++g)
        EXPECT_EQ(p.cbG[g]->isChecked(), g == 0 || g == 9) << "group " << g;
    EXPECT_EQ(p.eScene[0]->text(), QStringLiteral("100"));
    EXPECT_EQ(p.eScene[15]->text(), QStringLiteral("30"));
    EXPECT_EQ(p.eScene[3]->text(), QStringLiteral("255"));
    EXPECT_EQ(p.eScene[3]->palette().color(QPalette::Text), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(p.lCG_FWver->text(), QStringLiteral("Veltrix TARO4 v2.15"));
    EXPECT_EQ(p.lCG_dev_type1->text(), QStringLiteral("LED-светильник"));
    // Power failure since start and the lamp is on.
    EXPECT_EQ(p.lCGStat_stat->text(), QStringLiteral("Ok"));
    EXPECT_EQ(p.lCGStat_lamp_dap_on->text(), QStringLiteral("Вкл."));
    EXPECT_EQ(p.lCGStat_power_fail->text(), QStringLiteral("Да"));
    EXPECT_EQ(p.lCGStat_short_addr->text(), QStringLiteral("Нет"));
    const auto shown = [&](QWidget* w) { return p.pcCGSettings->isTabVisible(p.pcCGSettings->indexOf(w)); };
    EXPECT_TRUE(shown(p.tsCGInfo));
    EXPECT_TRUE(shown(p.tsCGLED));
    EXPECT_FALSE(shown(p.tsCGDim));
    EXPECT_FALSE(shown(p.tsCGDC));

    // A click on the row last read reads nothing; another maker's gear shows its version alone,
    // a control gear failure shows on the info page.
    clearFrames();
    QTest::mouseClick(p.lbLEDList->viewport(), Qt::LeftButton, {},
                      p.lbLEDList->visualItemRect(p.lbLEDList->item(0)).center());
    QApplication::processEvents();
    EXPECT_FALSE(p.tLEDUpdate->isActive());
    EXPECT_TRUE(frames().isEmpty());
    ASSERT_EQ(sim_->control("reading 1 gearFailure 1"), QStringLiteral("OK"));
    readRow(1);
    EXPECT_EQ(p.lCG_FWver->text(), QStringLiteral("3.200"));
    EXPECT_EQ(p.lCGStat_stat->text(), QStringLiteral("Ошибка"));
    // The sliders follow each luminaire's own physical minimum.
    EXPECT_EQ(p.lCGPhMin->text(), QStringLiteral("Ph.min: 1"));
    EXPECT_EQ(p.tbMinLevel->value(), 20);
    readRow(4);
    EXPECT_TRUE(shown(p.tsCGInfo));
    for (QWidget* w : {p.tsCGLED, p.tsCGDim, p.tsCGDC})
        EXPECT_FALSE(shown(w));

    // The actual level is read again by a click on its bar.
    readRow(0);
    ASSERT_EQ(sim_->control("reading 0 level 180"), QStringLiteral("OK"));
    p.pbCurBrMouseUp();
    EXPECT_EQ(p.lCurBr->text(), QStringLiteral("180"));
    EXPECT_EQ(p.pbCurBr->value(), 180);

    // Locate: every luminaire to its minimum, the selected one to its maximum.
    clearFrames();
    p.bLEDLocateClick();
    EXPECT_EQ(frames(), QStringList({"FF06", "0105"}));
}

TEST_F(LedPageTest, SavingReachesTheShownValuesAndShowsWhatTheGearHolds)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(scenario()));
    ui::LedPage& p = page();
    readRow(0);
    // Lower both limits below the gear's present minimum (100).
    p.tbMinLevel->setValue(86);
    p.tbMaxLevel->setValue(90);
    p.cbLEDFadeTime->setCurrentIndex(2);
    p.cbLEDFadeRate->setCurrentIndex(0);
    p.tbPowerOnLevel->setValue(255);
    p.cbG[9]->setChecked(false);
    p.cbG[3]->setChecked(true);
    p.eScene[5]->setText(QStringLiteral("77"));
    p.eScene[0]->setText(QStringLiteral("255"));
    clearFrames();
    p.bLEDSaveClick();
    EXPECT_TRUE(statusLog_.contains(
        QStringLiteral("Сохранение параметров светильника. Пожалуйста, подождите...")));
    waitIdle();

    const QStringList sent = frames();
    // Fade time, fade rate, then maximum, minimum, maximum.
    ASSERT_GE(sent.size(), 15);
    EXPECT_EQ(sent.mid(0, 15), QStringList({"A302", "012E", "012E", "A301", "012F", "012F", "A35A",
                                             "012A", "012A", "A356", "012B", "012B", "A35A", "012A",
                                             "012A"}));
    EXPECT_TRUE(sent.contains("0163") && sent.contains("0179") && sent.contains("A34D"));

    const QJsonObject g = gear(0);
    EXPECT_EQ(g["max"].toInt(), 90);
    EXPECT_EQ(g["min"].toInt(), 86);
    EXPECT_EQ(g["fadeTime"].toInt(), 2);
    EXPECT_EQ(g["fadeRate"].toInt(), 1);
    EXPECT_EQ(g["powerOn"].toInt(), 255);
    EXPECT_EQ(g["groups"].toArray(), QJsonArray({0, 3}));
    EXPECT_EQ(g["scenes"].toObject(), QJsonObject({{"5", 77}, {"15", 30}}));
    // The tab was read back.
    EXPECT_EQ(p.lLEDMax->text(), QStringLiteral("90"));
    EXPECT_EQ(p.lLEDMin->text(), QStringLiteral("86"));
    EXPECT_EQ(p.lLEDPOn->text(), QStringLiteral("MASK"));
    EXPECT_TRUE(sent.mid(sent.size() - readFrames(0).size()) == readFrames(0));
}

TEST_F(LedPageTest, UnansweredValuesAreShownAsMaskAndNotWrittenBack)
{
    REQUIRE_SIM();
    // A1 ignores QUERY MIN LEVEL, QUERY GROUPS 0-7, QUERY SCENE LEVEL 4 and the actual level.
    // The device search asks for the groups too.
    prompts_.allow(QString::fromUtf8(kNoAnswer));
    ASSERT_TRUE(connectTo(scenario(QStringLiteral(R"(, "ignore": [162, 192, 180, 160])"))));
    ui::LedPage& p = page();
    const int before = prompts_.count(QString::fromUtf8(kNoAnswer));
    readRow(1);
    // One box for the read, not one per unanswered value; the status line names the values.
    EXPECT_EQ(prompts_.count(QString::fromUtf8(kNoAnswer)) - before, 1);
    EXPECT_EQ(p.lLEDMin->text(), QStringLiteral("MASK"));
    for (int g = 0; g < 8; ++g)
        EXPECT_TRUE(p.cbG[g]->isChecked()) << "group " << g;
    EXPECT_FALSE(p.cbG[8]->isChecked());
    EXPECT_EQ(p.eScene[4]->text(), QStringLiteral("255"));
    EXPECT_EQ(p.lCurBr->text(), QStringLiteral("255"));
    EXPECT_TRUE(statusLog_.last().contains(QStringLiteral("мин. уровень")));
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
        main().grab().save(QDir(dir).filePath(QStringLiteral("led_unanswered.png")));

    // The actual-level bar of a luminaire that does not answer changes nothing.
    p.pbCurBrMouseUp();
    EXPECT_EQ(p.lCurBr->text(), QStringLiteral("255"));

    // The user changes one group of the unanswered eight; the rest of them stay untouched.
    p.cbG[1]->setChecked(false);
    clearFrames();
    save();
    const QStringList sent = frames();
    for (int g = 0; g < 8; ++g)
        EXPECT_FALSE(sent.contains(QStringLiteral("03%1").arg(0x60 + g, 2, 16).toUpper())) << g;
    EXPECT_TRUE(sent.contains(QStringLiteral("0371")));  // REMOVE FROM GROUP 1
    EXPECT_FALSE(sent.contains(QStringLiteral("032B"))) << "no STORE DTR AS MIN LEVEL";
    EXPECT_FALSE(sent.contains(QStringLiteral("0344"))) << "no STORE DTR AS SCENE 4";
    const QJsonObject g = gear(1);
    EXPECT_EQ(g["groups"].toArray(), QJsonArray());
    EXPECT_EQ(g["min"].toInt(), 20);
    EXPECT_TRUE(statusLog_.join('\n').contains(
        QStringLiteral("Не записано (не прочитано): мин. уровень, группы 0-7, сцена 4")));
}

// A read whose exchanges fail on the way knows nothing of the gear: every field shows so (no
// value, the pink of a value not in the gear), the user is told which values and why, and no
// box blames the gear. Nothing of it is written back by the save that follows.
TEST_F(LedPageTest, AFailedReadShowsUnknownFieldsAndSaysWhy)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(scenario()));
    ui::LedPage& p = page();
    const QColor pink = platform::fromTColor(platform::tcolor::EditedPink);
    readRow(1);
    ASSERT_EQ(sim_->control("fault on"), QStringLiteral("OK on"));
    const int boxes = int(prompts_.calls().size());
    statusLog_.clear();
    readRow(0);
    EXPECT_EQ(int(prompts_.calls().size()), boxes) << "no box: the gear is not to blame";
    ASSERT_FALSE(statusLog_.isEmpty());
    EXPECT_EQ(statusLog_.last(),
              QStringLiteral("A0 не считан: команда не отправлена (шина DALI неактивна или закорочена)"));
    for (QLabel* l : {p.lLEDMax, p.lLEDMin, p.lLEDFail, p.lLEDPOn, p.lCurBr, p.lCGStat_stat, p.lCGStat_power_fail})
        EXPECT_EQ(l->text(), QStringLiteral("--")) << l->objectName().toStdString();
    EXPECT_EQ(p.lCGPhMin->text(), QStringLiteral("Ph.min: --"));
    EXPECT_LT(p.pbCurBr->value(), p.pbCurBr->minimum()) << "an empty bar, not a full one";
    EXPECT_EQ(p.cbLEDFadeTime->currentIndex(), -1);
    EXPECT_EQ(p.cbLEDFadeRate->currentIndex(), -1);
    for (int g = 0; g < 16; ++g)
        EXPECT_EQ(p.cbG[g]->checkState(), Qt::PartiallyChecked) << "group " << g;
    for (int n = 0; n < 16; ++n)
        EXPECT_TRUE(p.eScene[n]->text().isEmpty()) << "scene " << n;
    for (QWidget* w : std::initializer_list<QWidget*>{p.tbMaxLevel, p.cbLEDFadeTime, p.cbG[3], p.eScene[5]})
        EXPECT_EQ(w->palette().color(QPalette::Base), pink) << w->objectName().toStdString();
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
        main().grab().save(QDir(dir).filePath(QStringLiteral("led_unknown.png")));
    // The device-type page likewise: no curve marked, and why.
    statusLog_.clear();
    p.pcCGSettings->setCurrentWidget(p.tsCGLED);
    EXPECT_FALSE(p.rbCGDimCrvLin_led->isChecked());
    EXPECT_FALSE(p.rbCGDimCrvLog_led->isChecked());
    EXPECT_EQ(statusLog_.join('|'),
              QStringLiteral("A0 не считан: команда не отправлена (шина DALI неактивна или закорочена)"));
    EXPECT_EQ(int(prompts_.calls().size()), boxes);
    p.pcCGSettings->setCurrentWidget(p.tsCGGeneral);

    // The user ticks one group of the unknown ones: that one is the user's and is written; the
    // rest of what the failed read left unknown is not.
    ASSERT_EQ(sim_->control("fault off"), QStringLiteral("OK off"));
    // The controls come back once the bus-fault watch sees the bus healthy again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.cbG[3]->isEnabled(); }, 30000));
    p.cbG[3]->click();
    EXPECT_EQ(p.cbG[3]->checkState(), Qt::Checked);
    clearFrames();
    statusLog_.clear();
    save();
    const QStringList sent = frames();
    EXPECT_EQ(sent.mid(0, sent.size() - readFrames(0).size()), QStringList({"0163", "0163"}))
        << "only the user's group is written";
    EXPECT_EQ(gear(0)["groups"].toArray(), QJsonArray({0, 3, 9}));
    EXPECT_EQ(gear(0)["max"].toInt(), 200);
    EXPECT_TRUE(statusLog_.join('\n').contains(QStringLiteral("Не записано (не прочитано): время затухания")));
    // Read back: the gear's values, nothing unknown any more.
    EXPECT_EQ(p.lLEDMax->text(), QStringLiteral("200"));
    EXPECT_EQ(p.cbG[9]->checkState(), Qt::Checked);
    EXPECT_NE(p.tbMaxLevel->palette().color(QPalette::Base), pink);
}

TEST_F(LedPageTest, ShiftedRowsNeverReceiveAnotherLuminairesValues)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(scenario()));
    ui::LedPage& p = page();

    // A save runs on the luminaire that was read, even when another row is picked before its
    // timer fires.
    readRow(0);
    p.eScene[3]->setText(QStringLiteral("50"));
    p.bLEDSaveClick();
    p.lbLEDList->setCurrentRow(1);
    waitIdle();
    EXPECT_EQ(gear(0)["scenes"].toObject()["3"].toInt(), 50);
    EXPECT_FALSE(gear(1)["scenes"].toObject().contains("3"));
    EXPECT_EQ(p.ReadLEDAddress(), 1);

    // A new search shifts the rows: A1 moves to row 0, the dimmer A2 to row 1.
    p.eScene[3]->setText(QStringLiteral("60"));
    ASSERT_TRUE(sim_->control("remove 0").startsWith("OK"));
    search();
    main().PageControl1->setCurrentWidget(&p);
    EXPECT_EQ(p.ReadLEDAddress(), -1);
    EXPECT_FALSE(p.pcCGSettings->isVisible());
    // Row 1 is selected without being read (a click while busy): save refuses.
    p.lbLEDList->blockSignals(true);
    p.lbLEDList->setCurrentRow(1);
    p.lbLEDList->blockSignals(false);
    clearFrames();
    prompts_.expectMessage(QStringLiteral("Светильник не выбран"));
    save();
    EXPECT_TRUE(frames().isEmpty());
    EXPECT_TRUE(prompts_.pending().isEmpty());
    // Clicking the row with the index read before now reads its new luminaire.
    p.lbLEDList->setCurrentRow(-1);
    readRow(1);
    EXPECT_EQ(p.ReadLEDAddress(), 2);
    EXPECT_EQ(p.lCGPhMin->text(), QStringLiteral("Ph.min: 40"));
    EXPECT_FALSE(gear(1)["scenes"].toObject().contains("3"));
}

TEST_F(LedPageTest, ScenesAreCheckedBeforeAnythingIsSent)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(scenario()));
    ui::LedPage& p = page();
    readRow(0);
    // Too many digits for a number: the message and 254, as for 300.
    for (const char* text : {"300", "99999999999999"}) {
        prompts_.expectBox(QStringLiteral("Введите значение яркости от 0 до 254. 255 - Маска"));
        p.eScene[2]->setText(QString::fromLatin1(text));
        EXPECT_EQ(p.eScene[2]->text(), QStringLiteral("254"));
    }
    p.tbMaxLevel->setValue(150);
    p.eScene[9]->setText(QString());
    clearFrames();
    prompts_.expectBox(QStringLiteral("Недопустимое значение"));
    p.bLEDSaveClick();
    waitIdle();
    EXPECT_TRUE(prompts_.pending().isEmpty());
    EXPECT_TRUE(frames().isEmpty());
    EXPECT_FALSE(busy());
    EXPECT_TRUE(p.pLEDUpdate->isHidden());
    EXPECT_EQ(gear(0)["max"].toInt(), 200);
}

TEST_F(LedPageTest, TypePagesQueryAndSetTheirFeatures)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(scenario()));
    ui::LedPage& p = page();
    QTabWidget& tabs = *p.pcCGSettings;
    const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR");
    auto picture = [&](const char* name) {
        if (!dir.isEmpty())
            main().grab().save(QDir(dir).filePath(QString::fromLatin1(name)));
    };

    picture("led_nothing_open.png");
    // LED module: the page queries the curve; marking it from the answer sends nothing.
    p.lbLEDList->setCurrentRow(0);
    picture("led_overlay.png");
    waitIdle();
    picture("led_general.png");
    state().settings.offerCalc = 1;
    p.eSceneClick(4);
    picture("led_offer_scene.png");
    p.tBrCalcTimer();
    clearFrames();
    tabs.setCurrentWidget(p.tsCGLED);
    EXPECT_EQ(frames(), QStringList({"C106", "01EE"}));
    EXPECT_TRUE(p.rbCGDimCrvLin_led->isChecked());
    picture("led_led.png");
    clearFrames();
    p.rbCGDimCrvLog_led->click();
    EXPECT_EQ(frames(), QStringList({"A300", "C106", "01E3", "01E3"}));
    EXPECT_EQ(gear(0)["dimmingCurve"].toInt(), 0);
    tabs.setCurrentWidget(p.tsCGInfo);
    picture("led_info.png");
    clearFrames();
    tabs.setCurrentWidget(p.tsCGLED);
    EXPECT_EQ(frames(), QStringList({"C106", "01EE"})) << "shown again, queried again";
    EXPECT_TRUE(p.rbCGDimCrvLog_led->isChecked());

    // Dimmer: curve and load data; a load query without answer shows "--", and every re-send of
    // it carries its own ENABLE DEVICE TYPE.
    ASSERT_EQ(sim_->control("reading 2 ignore 248"), QStringLiteral("OK"));
    readRow(2);
    clearFrames();
    prompts_.expectMessage(QString::fromUtf8(kNoAnswer));
    tabs.setCurrentWidget(p.tsCGDim);
    EXPECT_EQ(p.lCGDim_rms_cur->text(), QStringLiteral("60%"));
    EXPECT_EQ(p.lCGDim_load_cur->text(), QStringLiteral("--"));
    EXPECT_TRUE(p.rbCGDimCrvLog_dimmer->isChecked());
    const QStringList sent = frames();
    EXPECT_EQ(sent.count("C104"), sent.size() / 2);
    EXPECT_GT(sent.count("05F8"), 1);
    for (int i = 0; i < sent.size(); i += 2)
        EXPECT_EQ(sent[i], QStringLiteral("C104")) << "frame " << i;
    ASSERT_EQ(sim_->control("reading 2 answer 248"), QStringLiteral("OK"));
    tabs.setCurrentWidget(p.tsCGGeneral);
    tabs.setCurrentWidget(p.tsCGDim);
    EXPECT_EQ(p.lCGDim_load_cur->text(), QStringLiteral("450mA"));
    picture("led_dimmer.png");
    clearFrames();
    p.rbCGDimCrvLin_dimmer->click();
    EXPECT_EQ(frames(), QStringList({"A301", "C104", "05E1", "05E1"}));
    EXPECT_EQ(gear(2)["dimmingCurve"].toInt(), 1);

    // Converter: a curve query without answer marks neither curve.
    ASSERT_EQ(sim_->control("reading 3 ignore 238"), QStringLiteral("OK"));
    readRow(3);
    prompts_.expectMessage(QString::fromUtf8(kNoAnswer));
    tabs.setCurrentWidget(p.tsCGDC);
    EXPECT_FALSE(p.rbCGDimCrvLog_dcc->isChecked());
    EXPECT_FALSE(p.rbCGDimCrvLin_dcc->isChecked());
    ASSERT_EQ(sim_->control("reading 3 answer 238"), QStringLiteral("OK"));
    // The output range is never read back, a click sets it.
    readRow(3);
    tabs.setCurrentWidget(p.tsCGDC);
    EXPECT_FALSE(p.rbCG_OR010->isChecked());
    EXPECT_FALSE(p.rbCG_OR110->isChecked());
    clearFrames();
    p.rbCG_OR010->click();
    EXPECT_EQ(frames(), QStringList({"C105", "07E1", "07E1"}));
    EXPECT_EQ(gear(3)["outputRange"].toString(), QStringLiteral("0-10V"));
    clearFrames();
    p.rbCG_OR110->click();
    EXPECT_EQ(frames(), QStringList({"C105", "07E0", "07E0"}));
    EXPECT_EQ(gear(3)["outputRange"].toString(), QStringLiteral("1-10V"));
    p.rbCGDimCrvLin_dcc->click();
    EXPECT_EQ(gear(3)["dimmingCurve"].toInt(), 1);
    picture("led_dcc.png");

    // Nothing selected, or a bus process running: a page sends nothing.
    p.lbLEDList->setCurrentRow(-1);
    clearFrames();
    tabs.setCurrentWidget(p.tsCGGeneral);
    tabs.setCurrentWidget(p.tsCGDC);
    p.rbCG_OR010->click();
    EXPECT_TRUE(frames().isEmpty());
    p.lbLEDList->blockSignals(true);
    p.lbLEDList->setCurrentRow(3);
    p.lbLEDList->blockSignals(false);
    state().dali.MainDaliFlags.busy = true;
    p.ReadLEDTypeFeatures();
    p.rbCG_OR110->click();
    state().dali.MainDaliFlags.busy = false;
    EXPECT_TRUE(frames().isEmpty());
}

// Bus work elsewhere (here the command manager's road: a storing command to the luminaire the
// tab shows) makes the tab forget what it read: its values are not shown as current, a save
// does not write them back, and a click on the same row reads the luminaire again.
TEST_F(LedPageTest, OtherBusWorkMakesTheTabForgetWhatItRead)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(scenario()));
    ui::LedPage& p = page();
    readRow(0);
    ASSERT_EQ(p.lLEDMax->text(), QStringLiteral("200"));

    struct Case {
        const char* what;
        std::function<void()> otherWork;
    };
    dali::Dali& d = state().dali;
    const Case cases[] = {
        {"a storing command from elsewhere", [&] { d.DaliSendConfigWithValue(0, dali::StoreDtrAsMaxLevel, 190, d.KorvisDaliFlags); }},
        {"a hand-made frame", [&] {
             d.NoteDeviceChange();
             d.DaliExchange({0xA3B4, 0x012A, 0x012A}, dali::Listen::none(), d.KorvisDaliFlags);  // max 180
         }},
    };
    int expectedMax = 190;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.otherWork();
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.ReadLEDAddress() < 0; }, 20000)) << "the tab still holds the old read";
        EXPECT_FALSE(p.pcCGSettings->isVisible());
        // Nothing of the old read is written back.
        clearFrames();
        prompts_.expectMessage(QStringLiteral("Светильник не выбран"));
        p.bLEDSaveClick();
        waitIdle();
        EXPECT_TRUE(prompts_.pending().isEmpty());
        EXPECT_TRUE(frames().isEmpty()) << frames().join(' ').toStdString();
        // The same row clicked again reads the luminaire.
        p.lbLEDListClick();
        waitIdle();
        EXPECT_EQ(p.ReadLEDAddress(), 0);
        EXPECT_EQ(p.lLEDMax->text(), QString::number(expectedMax));
        expectedMax = 180;
    }
}

TEST_F(LedPageTest, SliderRulesAndTheCalculatorOffer)
{
    start();
    show();
    state().settings.offerCalc = 0;
    ui::LedPage& p = page();
    p.tbMaxLevel->setValue(100);
    p.tbMinLevel->setValue(150);
    EXPECT_EQ(p.tbMinLevel->value(), 255) << "a minimum above the maximum becomes the mask";
    EXPECT_EQ(p.lLEDMin->text(), QStringLiteral("MASK"));
    p.tbMinLevel->setValue(50);
    p.tbMaxLevel->setValue(30);
    EXPECT_EQ(p.tbMaxLevel->value(), 50) << "the maximum is pulled back to the minimum";
    EXPECT_EQ(p.lLEDMax->text(), QStringLiteral("50"));
    p.tbPowerOnLevel->setValue(255);
    EXPECT_EQ(p.lLEDPOn->text(), QStringLiteral("MASK"));
    EXPECT_TRUE(p.bBrCalcShow->isHidden()) << "not offered unless the setting asks for it";

    state().settings.offerCalc = 1;
    p.tbSysFailureLevel->setValue(10);
    // The offer covers no field, label or control of the tab, after a slider move and after a
    // scene click alike.
    auto covered = [&] {
        const QRect offer(p.bBrCalcShow->mapTo(&p, QPoint(0, 0)), p.bBrCalcShow->size());
        QStringList out;
        for (QWidget* w : p.findChildren<QWidget*>()) {
            if (w == p.bBrCalcShow || !w->isVisibleTo(&p)
                || !(qobject_cast<QLineEdit*>(w) || qobject_cast<QLabel*>(w) || qobject_cast<QSlider*>(w)
                     || qobject_cast<QComboBox*>(w) || qobject_cast<QCheckBox*>(w)))
                continue;
            if (QRect(w->mapTo(&p, QPoint(0, 0)), w->size()).intersects(offer))
                out << w->objectName();
        }
        return out.join(QStringLiteral(", ")).toStdString();
    };
    // As with a luminaire read: the settings shown instead of the picture.
    p.pcCGSettings->show();
    p.findChild<QWidget*>(QStringLiteral("pLEDSImg"))->hide();
    ASSERT_EQ(p.pcCGSettings->currentIndex(), 0);
    EXPECT_TRUE(p.bBrCalcShow->isVisibleTo(&p));
    EXPECT_EQ(covered(), "");
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
        p.grab().save(QDir(dir).filePath(QStringLiteral("led_calculator_offer.png")));
    p.eSceneClick(3);
    EXPECT_TRUE(p.bBrCalcShow->isVisibleTo(&p));
    EXPECT_EQ(covered(), "");
    EXPECT_TRUE(p.tBrCalc->isActive());
    p.bBrCalcShowClick();
    EXPECT_TRUE(state().forms.Form15->isVisible());
    state().forms.Form15->close();
    p.tBrCalcTimer();
    EXPECT_TRUE(p.bBrCalcShow->isHidden());

    QTest::keyClick(p.lbLEDList, Qt::Key_Plus, Qt::NoModifier);
    EXPECT_TRUE(state().forms.fDevDia->isVisible());
}

TEST_F(LedPageTest, EditorModeReadsAndWritesTheWorkingBackup)
{
    QDir().mkpath(dataHome_ + QStringLiteral("/Kestrane"));
    QFile f(dataHome_ + QStringLiteral("/Kestrane/bckp.tmp"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xEF\xBB\xBF{\"DALI Devices\":[{\"Address\":\"4\",\"Type\":\"6\",\"Name\":\"L\","
            "\"Fade_time\":\"2\",\"Fade_rate\":\"7\",\"Min\":\"85\",\"Max\":\"254\","
            "\"Sys_failure\":\"254\",\"Power_on\":\"254\",\"Phys_min\":\"85\","
            "\"G1\":{\"Name\":\"B\",\"Presence\":\"-1\"},\"Scene 0\":\"40\"}]}\r\n");
    f.close();
    start();
    show();
    state().link.LinkState = link::kEditor;
    search();
    ui::LedPage& p = page();
    main().PageControl1->setCurrentWidget(&p);
    ASSERT_EQ(p.lbLEDList->count(), 1);
    readRow(0);
    for (QWidget* w : {p.tsCGInfo, p.tsCGLED, p.tsCGDim, p.tsCGDC})
        EXPECT_FALSE(p.pcCGSettings->isTabVisible(p.pcCGSettings->indexOf(w)));
    EXPECT_EQ(p.lCGPhMin->text(), QStringLiteral("Ph.min: 85"));
    EXPECT_EQ(p.lLEDMin->text(), QStringLiteral("85"));
    EXPECT_EQ(p.lCurBr->text(), QStringLiteral("0"));
    EXPECT_EQ(p.eScene[0]->text(), QStringLiteral("40"));
    EXPECT_TRUE(p.cbG[1]->isChecked());
    EXPECT_EQ(p.cbLEDFadeTime->currentIndex(), 2);

    p.tbMaxLevel->setValue(200);
    p.eScene[0]->setText(QStringLiteral("41"));
    save();
    dali::Dali& dl = state().dali;
    EXPECT_EQ(dl.DaliQuery(4, 161, dl.MainDaliFlags), 200);
    EXPECT_EQ(dl.DaliQuery(4, 176, dl.MainDaliFlags), 41);
    EXPECT_EQ(p.lLEDMax->text(), QStringLiteral("200"));
    EXPECT_TRUE(prompts_.calls().isEmpty());

    prompts_.expectBox(QStringLiteral("В режиме редактора это действие недоступно"));
    p.bLEDLocateClick();
}

// A read or a save of the tab is mostly bus waits. Held back during a wait, a widget's own
// zero-interval timer (item-view layout) fires again at once and keeps the wait spinning.
TEST_F(LedPageTest, BusWaitServesTheWidgetsOwnTimers)
{
    start();
    struct Once : QObject {
        QBasicTimer timer;
        int fired = 0;
        void timerEvent(QTimerEvent*) override
        {
            ++fired;
            timer.stop();
        }
    } once;
    once.timer.start(0, &once);
    state().link.sleep(30);
    EXPECT_EQ(once.fired, 1);
}

}  // namespace
