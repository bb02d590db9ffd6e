// A child for the killed-write tests: saves one file through the programs' own save code over
// and over, alternating between two contents, until it is killed. "ready" on stdout once the
// first save is on disk. Usage: kes_save_loop config|mconfig|log|profile|bls DIR
#include "kestrane/Settings.h"
#include "model/LedSettings.h"
#include "model/ProfileJson.h"
#include "tests/reliability/SavedContents.h"
#include "mirovel/MonSettings.h"
#include "mirovel/Unit1.h"
#include "platform/testing/ScriptedPrompts.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

using namespace dalicfg;

namespace {

void ready()
{
    std::printf("ready\n");
    // A pipe makes stdout fully buffered, and the save loops never return, so without the flush
    // the line would sit in the buffer and be lost at the kill.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    // Exit code 2 means a wrong argument count or an unknown mode, 1 a first save that reported
    // failure.
    if (argc != 3)
        return 2;
    const QByteArray mode = argv[1];
    // Both variables must be set before QApplication is constructed, since Qt picks its platform
    // plugin there.
    qputenv("XDG_DATA_HOME", argv[2]);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // DIR has to be absolute: after this change of directory a relative "out" in the paths built
    // below would resolve to out/out.
    QDir::setCurrent(QString::fromLocal8Bit(argv[2]));
    testing::ScriptedPrompts prompts;

    if (mode == "config") {
        ui::SettingsRecord a, b;
        a.applyDefaults();
        b.applyDefaults();
        b.ip0 = 77;
        b.tcpPort = 1502;
        b.retryCount = 7;
        if (ui::SaveSettings(a) != 1)
            return 1;
        ready();
        // The first save left a on disk, so pass 0 writes b, pass 1 writes a, and each pass
        // changes the contents. Results are ignored from here on.
        for (unsigned i = 0;; ++i)
            ui::SaveSettings(i % 2 ? a : b);
    }
    if (mode == "mconfig") {
        mirovel::MonSettingsRecord a = mirovel::MonSettingsRecord::defaults(), b = a;
        b.IP0 = 77;
        b.Port = 5001;
        b.COMIndex = 3;
        if (!mirovel::SaveMonSettings(a))
            return 1;
        ready();
        for (unsigned i = 0;; ++i)
            mirovel::SaveMonSettings(i % 2 ? a : b);
    }
    if (mode == "log") {
        // Several megabytes of rows, so that a kill lands inside the write.
        mirovel::TForm1 form;
        // 35 characters repeated 6 times give 210 per row, so 20000 rows come to about 4.2 million
        // characters.
        const QString line = QStringLiteral("FWD GW 0BA0 A05 QUERY ACTUAL LEVEL ").repeated(6);
        form.AddMonRow(QStringLiteral("FIRST ROW"));
        for (int i = 0; i < 20000; ++i)
            form.AddMonRow(line + QString::number(i));
        form.AddMonRow(QStringLiteral("LAST ROW"));
        const QString path = QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("dali_log.txt"));
        // Unlike the other modes, this one saves the same rows on every pass.
        for (unsigned i = 0;; ++i) {
            // One answer is queued per pass, because each SaveLog call asks for the file name.
            prompts.expectSaveFile(path);
            form.SaveLog();
            if (i == 0)
                ready();
        }
    }
    if (mode == "profile") {
        const QString path = QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("network.dnp"));
        // Both contents are built once, outside the loop, which leaves the loop almost nothing but
        // writing.
        const QByteArray a = reliability::profileBytes(false), b = reliability::profileBytes(true);
        if (!model::profile::WriteWhole(path, a))
            return 1;
        ready();
        for (unsigned i = 0;; ++i)
            model::profile::WriteWhole(path, i % 2 ? a : b);
    }
    if (mode == "bls") {
        const QString path = QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("led.bls"));
        const model::LEDSettings a = reliability::ledSettings(false), b = reliability::ledSettings(true);
        if (!model::SaveLEDSettingsFile(path, a))
            return 1;
        ready();
        for (unsigned i = 0;; ++i)
            model::SaveLEDSettingsFile(path, i % 2 ? a : b);
    }
    return 2;
}
