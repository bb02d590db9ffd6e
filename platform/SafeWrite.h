#pragma once
// The one way the programs write a file: whole or not at all. The bytes go to a temporary file
// beside the target, straight to its descriptor with every write checked (no buffer is left for
// the rename to fail on unseen, as a full disk shows itself only when the bytes go out), and only
// then is it renamed over the target; on any failure the old file stays as it was and the result
// says why, in Russian.
#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

namespace dalicfg::platform {

enum class Durability {
    Plain,   // settings, exports, captures: the rename alone
    Synced,  // profiles and backups: the file is synced before the rename, the folder after it
};

struct WriteResult {
    bool ok = true;
    int error = 0;   // errno of the failure, 0 when unknown
    QString reason;  // the failure in Russian words, "" on success
    explicit operator bool() const { return ok; }
};

// The Russian words for an errno value ("нет места на диске"); the system's text for others.
QString WriteErrorText(int error);

WriteResult WriteFileWhole(const QString& path, const QByteArray& bytes,
                           Durability durability = Durability::Plain);
// The same for content too large to hold at once: `fill` writes it piece by piece to the device
// and returns false to give up (the old file is kept).
WriteResult WriteFileBy(const QString& path, const std::function<bool(QIODevice&)>& fill,
                        Durability durability = Durability::Plain);

// "" when files can be created in `dir`, otherwise why not ("папка не существует", ...).
QString FolderWriteProblem(const QString& dir);
// The same for the folder a file `path` would be written to.
QString FolderWriteProblemFor(const QString& path);

}  // namespace dalicfg::platform
