/*
 * Builds the shared folder's path from the generic data location and creates the folder on demand,
 * but not its parent.
 */
#include "platform/DataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace dalicfg::platform {

static QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString dataFolderPath()
{
    QString home = dataHome();
    if (!home.endsWith('/'))
        home += '/';
    return home + QStringLiteral("Kestrane/");
}

bool EnsureDataFolder()
{
    const QString folder = dataFolderPath();
    if (QFileInfo(folder).isDir())
        return true;
    const QString home = dataHome();
    if (home.isEmpty() || !QFileInfo(home).isDir())
        return false;
    // mkdir() fails if another process made the folder just before; the second look counts that as
    // success.
    return QDir().mkdir(folder) || QFileInfo(folder).isDir();
}

}  // namespace dalicfg::platform
