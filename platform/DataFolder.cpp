/*
 * Derives the data folder's path and tests its usability by creating it if missing and then
 * probing for write access; the yes/no answer and the user message both come from that one reason
 * string, recomputed on every call.
 */
#include "platform/DataFolder.h"

#include "platform/SafeWrite.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace dalicfg::platform {

QString dataFolderPath()
{
    QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!home.endsWith('/'))
        home += '/';
    return home + QStringLiteral("Kestrane/");
}

QString DataFolderProblem()
{
    const QString folder = dataFolderPath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        // The first missing or unwritable step on the way says why.
        QString existing = QFileInfo(folder).absolutePath();
        // The trailing slash makes the climb start at the folder itself, so a plain file of that
        // name is reported as not a folder.
        while (!QFileInfo::exists(existing) && existing != QDir::rootPath())
            existing = QFileInfo(existing).absolutePath();
        const QString why = FolderWriteProblem(existing);
        return why.isEmpty() ? QStringLiteral("папку не удалось создать") : why;
    }
    return FolderWriteProblem(folder);
}

bool EnsureDataFolder()
{
    return DataFolderProblem().isEmpty();
}

QString DataFolderMessage()
{
    // Probes again, so the reason is blank if the folder has become usable meanwhile.
    return QStringLiteral("Папка данных %1 недоступна для записи: %2.\n\rНастройки и рабочие "
                          "файлы не будут сохранены.")
        .arg(QDir::toNativeSeparators(dataFolderPath()), DataFolderProblem());
}

}  // namespace dalicfg::platform
