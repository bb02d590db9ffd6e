// Editor mode: the DALI primitives answer from and write to the working backup, never the link.
// The link stays connected to gateway-sim throughout, so anything sent would be seen.
#include "dali/Dali.h"
#include "model/Dali_backup.h"
#include "platform/testing/ScriptedPrompts.h"
#include "tests/fixtures/sim/SimProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace dalicfg;

namespace {

// Numbers are stored as strings, as in a saved profile. Fade time 2 and rate 7 differ so that
// swapped halves of the combined answer would show, and group 1 carries "-1" to cover an unknown
// membership.
const QByteArray kProfile =
    "\xEF\xBB\xBF{\"DALI Devices\":[{\"Address\":\"4\",\"Type\":\"6\",\"Name\":\"L\","
    "\"Fade_time\":\"2\",\"Fade_rate\":\"7\",\"Min\":\"85\",\"Max\":\"254\",\"Sys_failure\":\"254\","
    "\"Power_on\":\"254\",\"Phys_min\":\"85\",\"G0\":{\"Name\":\"A\",\"Presence\":\"0\"},"
    "\"G1\":{\"Name\":\"B\",\"Presence\":\"-1\"},\"Scene 0\":\"255\"}]}\r\n";

// dir comes before backup, whose paths lie inside it, and link before dali, which refers to it.
// flags is an alias into dali, so it must stay the last of the three.
class EditorMode : public ::testing::Test {
protected:
    void SetUp() override {
        // The backup object already exists at this point, since members are built before SetUp
        // runs. WriteOnly truncates, so the profile replaces whatever the file held.
        QFile f(dir.filePath("bckp.tmp"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kProfile);
        f.close();

        QString error;
        if (!dalicfg::testing::SimProcess::executable().isEmpty()) {
            sim = std::make_unique<dalicfg::testing::SimProcess>(dalicfg::testing::SimOptions{});
            if (!sim->start(&error))
                sim.reset();
        } else {
            error = "gateway-sim is not built";
        }
        if (!sim) {
            // A missing simulator is a failure on CI, where a skip could pass unnoticed, and a
            // skip elsewhere. Both macros return from SetUp.
            if (qEnvironmentVariable("CI") == "true")
                FAIL() << error.toStdString();
            GTEST_SKIP() << error.toStdString();
        }
        ASSERT_EQ(link.tcp().connectTo("127.0.0.1", sim->tcpPort()), platform::TcpError::None);
        sim->clearFrameLog();
        // The baseline is taken after connecting and before the switch to editor mode, so traffic
        // from the connection itself is not counted against the test.
        sentBefore = link.transactionCounter();
        link.LinkState = link::kEditor;
        dali.setEditorBackend(&backup);
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp; without a simulator there is no log or counter
        // to compare.
        if (!sim)
            return;
        // Every request over the open link takes a transaction id; DALI frames also reach the
        // simulated bus.
        EXPECT_EQ(link.transactionCounter(), sentBefore) << "requests went out in editor mode";
        EXPECT_TRUE(sim->frameLog().array().isEmpty()) << sim->frameLog().toJson().toStdString();
        EXPECT_TRUE(prompts.unexpected().isEmpty()) << prompts.unexpected().join("; ").toStdString();
    }
    QByteArray backupBytes() {
        QFile f(dir.filePath("bckp.tmp"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    std::unique_ptr<dalicfg::testing::SimProcess> sim;
    std::uint32_t sentBefore = 0;
    dalicfg::testing::ScriptedPrompts prompts;
    model::Backup backup{dir.filePath("bckp.tmp"), dir.filePath("ntinf.tmp")};
    link::Link link;
    dali::Dali dali{link};
    dali::DaliBusState& flags = dali.MainDaliFlags;
};

TEST_F(EditorMode, QueriesAnswerFromTheBackup) {
    EXPECT_EQ(dali.DaliQuery(4, 153, flags), 6);
    // Fade time sits in the high half of the answer and fade rate in the low half: 2 and 7 give
    // 0x27.
    EXPECT_EQ(dali.DaliQueryWithResend(4, 165, flags), 0x27);
    EXPECT_EQ(dali.DaliQuery(4, 192, flags), 0x02);  // "-1" reads as membership
    EXPECT_EQ(dali.DaliQuery(4, 144, flags), 0);
    EXPECT_EQ(dali.DaliQuery(5, 153, flags), -1);     // no such device
    EXPECT_EQ(dali.DaliQueryWithResend(5, 153, flags), -1);
    // Memory bank contents are not part of the backup, so even the existing device 4 gives -1
    // here.
    EXPECT_EQ(dali.DaliReadMemory(4, 0, 9, flags), -1);
    EXPECT_EQ(dali.DaliReadMemoryNext(4, flags), -1);
    EXPECT_TRUE(prompts.calls().isEmpty());  // no "device did not answer" box offline
}

TEST_F(EditorMode, StoringCommandsChangeTheBackupAndNothingElseDoes) {
    // Command 42 stores its value as the maximum level, which query 161 then reads back.
    dali.DaliSendConfigWithValue(4, 42, 200, flags);
    EXPECT_EQ(dali.DaliQuery(4, 161, flags), 200);
    dali.DaliSendCommandTwice(4, 96, flags);   // ADD TO GROUP 0
    dali.DaliSendCommandTwice(4, 113, flags);  // REMOVE FROM GROUP 1
    // Membership started as 0x02 (group 1). Adding group 0 gives 0x03 and removing group 1 leaves
    // 0x01.
    EXPECT_EQ(dali.DaliQuery(4, 192, flags), 0x01);

    // The snapshot follows the stores above, so what is compared is the effect of the calls below:
    // group addressing, direct levels, command 42 sent without a value, a raw frame whose address
    // byte 0x09 means device 4, and address 64, beyond the last short address 63.
    const QByteArray before = backupBytes();
    dali.DaliSendGroupConfigWithValue(0, 42, 10, flags);
    dali.DaliSetArcLevel(4, 10, flags);
    dali.DaliSetGroupArcLevel(0, 10, flags);
    dali.DaliSendCommand(4, 42, flags);
    dali.DaliSendFrame(0x09, 42, flags);
    dali.DaliSendConfigWithValue(64, 42, 10, flags);
    EXPECT_EQ(backupBytes(), before);
}

TEST_F(EditorMode, ProductCheckPassesAndFirmwareIsUnknown) {
    // Addresses 0 and 63 are not in the profile, so the check passes without looking for a stored
    // device.
    for (int addr : {0, 4, 63})
        EXPECT_TRUE(dali.DaliCheckProductCode(addr, 61)) << addr;
    EXPECT_EQ(dali.ReadFirmwareVersion(4), "--");
}

TEST_F(EditorMode, WithoutABackendThereIsNoAnswer) {
    // With no backend the editor state still keeps requests off the link: the query gives -1 and
    // the store leaves the file as SetUp wrote it.
    dali.setEditorBackend(nullptr);
    EXPECT_EQ(dali.DaliQuery(4, 153, flags), -1);
    dali.DaliSendConfigWithValue(4, 42, 200, flags);
    EXPECT_EQ(backupBytes(), kProfile);
}

}  // namespace
