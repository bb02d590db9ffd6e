// A child for the full-disk tests: writes one file kind once, through the programs' own save
// code, with files limited to a few bytes (RLIMIT_FSIZE, SIGXFSZ ignored: writes fail with
// EFBIG as on a full disk). Prints what the user was told, one line each, then "result: ok" or
// "result: failed". Usage: kes_full_disk config|mconfig|log|profile|bls|backup|report DIR LIMIT
#include "kestrane/Settings.h"
#include "model/Dali_backup.h"
#include "model/LedSettings.h"
#include "model/ProfileJson.h"
#include "mirovel/MonSettings.h"
#include "mirovel/Unit1.h"
#include "platform/testing/ScriptedPrompts.h"
#include "report/Report.h"
#include "tests/reliability/SavedContents.h"

#include <QApplication>
#include <QDir>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

using namespace dalicfg;

namespace {

// Each branch calls this after its data is built and just before its save, because the limit holds
// for every regular file the process writes from then on. It sets both the soft and the hard
// value, so a process without privileges cannot raise it again.
void limitFiles(rlim_t bytes)
{
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write return an error
    // that the save code can report, and the result line is still printed.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit l {bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &l);
}

void told(const QString& text)
{
    // simplified() folds line breaks and runs of spaces into single spaces, so a box text of
    // several lines stays one "told:" line.
    std::printf("told: %s\n", text.simplified().toUtf8().constData());
}

}  // namespace

int main(int argc, char** argv)
{
    // Exit code 2 means wrong usage only. A save that fails still exits with 0 and is reported by
    // the result line.
    if (argc != 4)
        return 2;
    const QByteArray kind = argv[1];
    const QString dir = QString::fromLocal8Bit(argv[2]);
    const rlim_t limit = std::strtoul(argv[3], nullptr, 10);
    // Set before the application object and any path lookup, so that the settings files land under
    // DIR, where the test has put the old ones.
    qputenv("XDG_DATA_HOME", argv[2]);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QDir::setCurrent(dir);
    testing::ScriptedPrompts prompts;
    prompts.allow(QString());
    bool ok = false;
    QString why;

    if (kind == "config") {
        ui::SettingsRecord s;
        s.applyDefaults();
        s.tcpPort = 1502;
        limitFiles(limit);
        ok = ui::SaveSettings(s) == 1;
    } else if (kind == "mconfig") {
        mirovel::MonSettingsRecord s = mirovel::MonSettingsRecord::defaults();
        s.Port = 5001;
        limitFiles(limit);
        ok = mirovel::SaveMonSettings(s);
    } else if (kind == "log") {
        // The rows are added before the limit is set. Two hundred of them make a log far longer
        // than the 24 bytes the test allows.
        mirovel::TForm1 form;
        for (int i = 0; i < 200; ++i)
            form.AddMonRow(QStringLiteral("FWD GW 0BA0 A05 QUERY ACTUAL LEVEL %1").arg(i));
        prompts.expectSaveFile(QDir(dir).filePath(QStringLiteral("dali_log.txt")));
        limitFiles(limit);
        form.SaveLog();
        // SaveLog's outcome is judged by what the user saw: the save counts as good when no prompt
        // holds the failure text.
        ok = prompts.count(QStringLiteral("Не удалось")) == 0;
    } else if (kind == "profile") {
        limitFiles(limit);
        ok = model::profile::WriteWhole(QDir(dir).filePath(QStringLiteral("network.dnp")),
                                        reliability::profileBytes(false), &why);
    } else if (kind == "bls") {
        limitFiles(limit);
        ok = model::SaveLEDSettingsFile(QDir(dir).filePath(QStringLiteral("led.bls")),
                                        reliability::ledSettings(true), &why);
    } else if (kind == "backup") {
        model::Backup b(QDir(dir).filePath(QStringLiteral("bckp.tmp")), QString());
        limitFiles(limit);
        ok = b.BackupSetName(0, QStringLiteral("Светильник у входа, длинное имя")) == 0;
        why = b.lastWriteError();
    } else if (kind == "report") {
        report::Network n = report::FromProfile(*model::ParseProfileFile(reliability::profileBytes(false)).profile);
        limitFiles(limit);
        ok = report::WriteReport(QDir(dir).filePath(QStringLiteral("report.csv")), n, &why);
    } else {
        return 2;
    }
    // Some kinds hand their reason back in why, others show it in a box. Both come out in the same
    // form, so the test need not know which way a kind uses.
    if (!why.isEmpty())
        told(why);
    for (const testing::PromptCall& c : prompts.calls())
        if (c.kind == testing::PromptCall::Box || c.kind == testing::PromptCall::Message)
            told(c.text);
    // RLIMIT_FSIZE covers regular files, not pipes, so these lines reach a test that reads them
    // through a pipe even with the limit in force.
    std::printf("result: %s\n", ok ? "ok" : "failed");
    return 0;
}
