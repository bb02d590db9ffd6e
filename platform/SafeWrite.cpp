#include "platform/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace dalicfg::platform {

namespace {

WriteResult failed(int error, const QString& fallback)
{
    WriteResult r;
    r.ok = false;
    r.error = error;
    r.reason = error != 0 ? WriteErrorText(error) : fallback;
    return r;
}

// Why a file in `dir` could not be created, when the open itself gave no errno.
int folderError(const QString& dir)
{
    const QByteArray d = QFile::encodeName(dir);
    if (::access(d.constData(), W_OK | X_OK) == 0)
        return 0;
    return errno;
}

bool writeAll(int fd, const QByteArray& bytes, int* error)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = n < 0 ? errno : ENOSPC;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Hands every write straight to the descriptor: each write's own errno, and nothing left in a
// buffer for the commit to fail on after the fact.
class FdWriter final : public QIODevice {
public:
    explicit FdWriter(int fd) : fd_(fd) { QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    int error() const { return error_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (error_ != 0)
            return -1;
        if (!writeAll(fd_, QByteArray::fromRawData(data, static_cast<qsizetype>(size)), &error_))
            return -1;
        return size;
    }

private:
    int fd_;
    int error_ = 0;
};

// The rename is only durable once the folder's entry is on disk; a folder that cannot be synced
// (some file systems refuse) is no failure, an I/O error is.
int syncFolder(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int error = 0;
    if (::fsync(fd) != 0 && errno == EIO)
        error = EIO;
    ::close(fd);
    return error;
}

}  // namespace

QString WriteErrorText(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("нет места на диске");
    case EFBIG:
        return QStringLiteral("файл слишком велик");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав на запись");
    case EROFS:
        return QStringLiteral("файловая система только для чтения");
    case ENOENT:
        return QStringLiteral("папка не существует");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

WriteResult WriteFileWhole(const QString& path, const QByteArray& bytes, Durability durability)
{
    return WriteFileBy(
        path, [&bytes](QIODevice& out) { return out.write(bytes) == bytes.size(); }, durability);
}

WriteResult WriteFileBy(const QString& path, const std::function<bool(QIODevice&)>& fill,
                        Durability durability)
{
    const QString dir = QFileInfo(path).absolutePath();
    if (!QFileInfo(dir).isDir())
        return failed(ENOENT, {});
    // A device or a pipe (/dev/null, /dev/stdout, a FIFO) is written as it is: a new file
    // renamed over it would replace the device node itself.
    if (const QFileInfo target(path); target.exists() && !target.isFile() && !target.isDir()) {
        QFile direct(path);
        errno = 0;
        if (!direct.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return failed(errno, direct.errorString());
        FdWriter out(direct.handle());
        const bool filled = fill(out);
        if (out.error() != 0 || !filled)
            return failed(out.error(), QStringLiteral("запись прервана"));
        return {};
    }
    QSaveFile f(path);
    errno = 0;
    if (!f.open(QIODevice::WriteOnly)) {
        int error = errno;
        if (error == 0)
            error = folderError(dir);
        // An existing target that may not be written is refused by the open itself.
        if (error == 0 && QFileInfo::exists(path) && !QFileInfo(path).isWritable())
            error = EACCES;
        return failed(error, f.errorString());
    }
    FdWriter out(f.handle());
    const bool filled = fill(out);
    if (out.error() != 0 || !filled) {
        f.cancelWriting();
        return failed(out.error(), QStringLiteral("запись прервана"));
    }
    if (durability == Durability::Synced && ::fsync(f.handle()) != 0) {
        const int error = errno;
        f.cancelWriting();
        return failed(error, f.errorString());
    }
    errno = 0;
    if (!f.commit())
        return failed(errno, f.errorString());
    if (durability == Durability::Synced) {
        if (const int e = syncFolder(dir))
            return failed(e, {});
    }
    return {};
}

QString FolderWriteProblem(const QString& dir)
{
    const QFileInfo info(dir.isEmpty() ? QStringLiteral(".") : dir);
    if (!info.exists())
        return WriteErrorText(ENOENT);
    if (!info.isDir())
        return QStringLiteral("это не папка");
    // The rights alone do not tell (root, read-only mounts, special file systems): a file is
    // made there and removed again.
    QByteArray probe = QFile::encodeName(QDir(info.absoluteFilePath()).filePath(QStringLiteral(".kestrane-XXXXXX")));
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return WriteErrorText(errno);
    ::close(fd);
    ::unlink(probe.constData());
    return {};
}

QString FolderWriteProblemFor(const QString& path)
{
    // A device or a pipe is written through: its own rights count, not its folder's.
    if (const QFileInfo target(path); target.exists() && !target.isFile() && !target.isDir())
        return target.isWritable() ? QString() : WriteErrorText(EACCES);
    return FolderWriteProblem(QFileInfo(path).absolutePath());
}

}  // namespace dalicfg::platform
