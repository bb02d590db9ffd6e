#include "kestrane/AppState.h"

#include "platform/DataFolder.h"

#include <QDir>
#include <QSaveFile>

namespace dalicfg::ui {

AppState::AppState()
{
    dali.MainDaliFlags.busFault = false;
    // The link reads N, P, T, S, R from the settings record at every transaction.
    link.timings = [this] {
        link::LinkTimings t;
        t.retryCount = settings.retryCount;
        t.retryPause = settings.retryWait;
        t.tcpTimeout = settings.tcpTimeout;
        t.serialSendTimeout = settings.rtuSendTimeout;
        t.serialReplyTimeout = settings.rtuReplyTimeout;
        return t;
    };
    ResetWorkingBackup = [] { return writeEmptyWorkingBackup(); };
}

AppState::~AppState()
{
    link.timings = [] { return link::LinkTimings{}; };
}

void AppState::SetProcessState(bool busy, const QString& name, bool showIndicator)
{
    proc.showIndicator = showIndicator;
    if (busy) {
        proc.setName(name);
        proc.cancelRequested = false;
        proc.progress = 0;
        dali.MainDaliFlags.busy = true;
    } else {
        proc.setName(QString());
        dali.MainDaliFlags.busy = false;
    }
}

QString workingBackupPath()
{
    return platform::dataFolderPath() + QStringLiteral("bckp.tmp");
}

bool writeEmptyWorkingBackup()
{
    static const QByteArray kEmpty = QByteArray("\xEF\xBB\xBF") + "{\"DALI Devices\":[]}\r\n";
    for (const QString& path :
         {platform::EnsureDataFolder() ? workingBackupPath() : QString(),
          QDir::current().absoluteFilePath(QStringLiteral("ntinf.tmp"))}) {
        if (path.isEmpty())
            continue;
        QSaveFile f(path);
        if (f.open(QIODevice::WriteOnly) && f.write(kEmpty) == kEmpty.size() && f.commit())
            return true;
    }
    return false;
}

}  // namespace dalicfg::ui
