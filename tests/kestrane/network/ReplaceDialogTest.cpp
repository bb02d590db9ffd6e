// "Заменить устройство…" on the network tab against gateway-sim: the dialog lists the missing
// address and the new gear with the address proposed, replaces it and shows the report; the
// network list then shows the profile's name at the old address. Set KES_SCREENSHOT_DIR to keep
// pictures of the dialog before and after the replacement.
#include "tests/kestrane/network/NetworkFixture.h"
#include "kestrane/fDevReplace.h"
#include "model/ProfileJson.h"
#include "model/TDALIProfile.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace dalicfg;
namespace kt = dalicfg::testing;

namespace {

class ReplaceDialogTest : public kt::NetworkFixture {
protected:
    void keepPicture(QWidget* w, const char* name)
    {
        if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty())
            w->grab().save(QDir(dir).filePath(QString::fromLatin1(name)));
    }
    // The profile as the program saves it, read from the bus with the profile save's routine.
    QString saveProfile(const QString& dir)
    {
        std::array<int, model::kAddressCount> types{};
        std::array<QString, model::kAddressCount> names{};
        for (int a = 0; a < model::kAddressCount; ++a) {
            types[a] = state().network.net_devices.dev_type[a];
            names[a] = state().network.net_devices.name[a];
        }
        names[1] = QStringLiteral("У окна");
        const auto read = model::ReadProfileFromBus(state().dali, state().dali.KorvisDaliFlags, types, names, {});
        EXPECT_EQ(read.errors, 0);
        std::vector<model::ProfileRecord> records;
        for (const auto& r : read.records)
            if (r.addr >= 0)
                records.push_back(r);
        const QString path = QDir(dir).filePath(QStringLiteral("small.dnp"));
        EXPECT_TRUE(model::profile::WriteWhole(path, model::BuildProfileFile(records, {})));
        return path;
    }
};

TEST_F(ReplaceDialogTest, ProposesReplacesAndReports)
{
    REQUIRE_SIM();
    ASSERT_TRUE(connectTo(QStringLiteral("small")));
    search();
    QTemporaryDir dir;
    const QString profile = saveProfile(dir.path());

    ASSERT_TRUE(sim_->control(QStringLiteral("remove 1")).startsWith("OK"));
    ASSERT_TRUE(sim_->control(QStringLiteral(R"(add {"type": 6})")).startsWith("OK"));

    // The menu of the device list without a selected row offers the replacement.
    EXPECT_EQ(page().mDevReplace->text(), QStringLiteral("Заменить устройство…"));
    prompts_.expectOpenFile(profile);
    page().mDevReplace->trigger();
    ui::TForm20* dlg = page().replaceForm();
    ASSERT_TRUE(dlg);
    ASSERT_TRUE(dlg->isVisible());
    QTest::mouseClick(dlg->bProfile, Qt::LeftButton);

    // The gateway gave the new gear A1; it moved on to A63, outside the profile.
    ASSERT_EQ(dlg->lbMissing->count(), 1);
    EXPECT_TRUE(dlg->lbMissing->item(0)->text().startsWith(QStringLiteral("[A1] [LED] У окна")))
        << dlg->lbMissing->item(0)->text().toStdString();
    ASSERT_EQ(dlg->sgNew->rowCount(), 1);
    EXPECT_TRUE(dlg->sgNew->item(0, 0)->text().startsWith(QStringLiteral("[A63] [LED]")));
    QComboBox* target = dlg->targetBox(63);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->currentData().toInt(), 1);  // one missing, one new: proposed at once
    EXPECT_TRUE(dlg->bReplace->isEnabled());
    keepPicture(dlg, "kestrane-replace.png");

    QTest::mouseClick(dlg->bReplace, Qt::LeftButton);
    EXPECT_TRUE(dlg->mReport->toPlainText().contains(
        QStringLiteral("A63 → A1 (LED-светильник, тип 6, «У окна»): заменено, настройки записаны и проверены")))
        << dlg->mReport->toPlainText().toStdString();
    EXPECT_EQ(dlg->lState->text(), QStringLiteral("Замена выполнена: настройки записаны и проверены"));
    keepPicture(dlg, "kestrane-replace-done.png");
    EXPECT_TRUE(items(page().lbDevList).contains(QStringLiteral("[A1] [LED] У окна")));
    EXPECT_FALSE(items(page().lbDevList).join(' ').contains(QStringLiteral("[A63]")));
    // The gear holds the profile's groups (A1 of small.json: groups 0 and 1).
    for (const QJsonValue& g : sim_->busState().object().value("gear").toArray())
        if (g.toObject().value("address").toInt(-1) == 1)
            EXPECT_EQ(g.toObject().value("groups").toArray(), (QJsonArray{0, 1}));

    // A new gear of another type and two new gear for one address are refused by a box.
    ASSERT_TRUE(sim_->control(QStringLiteral("remove 2")).startsWith("OK"));
    ASSERT_TRUE(sim_->control(QStringLiteral(R"(add {"type": 6, "address": 20})")).startsWith("OK"));
    ASSERT_TRUE(sim_->control(QStringLiteral(R"(add {"type": 6, "address": 21})")).startsWith("OK"));
    QTest::mouseClick(dlg->bSurvey, Qt::LeftButton);
    ASSERT_EQ(dlg->sgNew->rowCount(), 2);
    EXPECT_EQ(dlg->targetBox(20)->currentData().toInt(), -1);  // the dimmer's address: not proposed
    dlg->targetBox(20)->setCurrentIndex(dlg->targetBox(20)->findData(2));
    dlg->targetBox(21)->setCurrentIndex(dlg->targetBox(21)->findData(2));
    prompts_.expectBox(QStringLiteral("Для адреса A2 выбрано несколько новых устройств"));
    QTest::mouseClick(dlg->bReplace, Qt::LeftButton);
    dlg->targetBox(21)->setCurrentIndex(0);
    prompts_.expectBox(QStringLiteral("Тип нового устройства отличается"), platform::Answer::No);
    QTest::mouseClick(dlg->bReplace, Qt::LeftButton);
    EXPECT_TRUE(prompts_.pending().isEmpty()) << prompts_.pending().join('\n').toStdString();
    EXPECT_EQ(dlg->sgNew->rowCount(), 2);  // nothing ran
    QTest::mouseClick(dlg->bClose, Qt::LeftButton);
    EXPECT_FALSE(dlg->isVisible());
}

}  // namespace
