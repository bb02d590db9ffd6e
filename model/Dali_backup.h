#pragma once
// The working backup: a network profile file that stands in for the DALI bus in editor mode.
// Queries are answered from it and storing commands are applied to it. Every operation reads
// and parses the whole file; a change rewrites the whole file atomically.
#include "dali/Dali.h"

#include <QString>

namespace dalicfg::model {

class Backup : public dali::EditorBackend {
public:
    // Result codes of BackupCommand, BackupSetName and BackupSetGroupName.
    static constexpr int kApplied = 0;
    static constexpr int kNotRepresented = 252;
    static constexpr int kNoDevice = 253;
    static constexpr int kUnusable = 254;
    // BackupReset / BackupLoadFrom.
    static constexpr int kResetUnusable = -2;
    static constexpr int kCopyFailed = -3;

    // path: the backup file; fallbackPath: used for all reads and writes when path can be
    // neither opened nor created.
    explicit Backup(QString path, QString fallbackPath = QStringLiteral("ntinf.tmp"));

    // "bckp.tmp" in the shared data folder.
    static QString defaultPath();
    // The empty document exactly as written to disk (BOM, compact JSON, CR LF).
    static QByteArray emptyDocument();

    bool BackupUsable();
    int BackupReset();
    int BackupLoadFrom(const QString& path);
    // The same with the file's bytes already read (and checked) by the caller.
    int BackupLoadBytes(const QByteArray& bytes);
    // False when the backup is unusable or the target could not be written.
    bool BackupSaveTo(const QString& path);
    bool BackupHasDevice(int addr);
    int BackupQuery(int addr, int cmd) override;
    int BackupCommand(int addr, int cmd, int value) override;
    int BackupSetName(int addr, const QString& name);
    int BackupSetGroupName(int group, const QString& name);

    // The file all operations use now: path, or the fallback after path failed.
    QString activePath() const { return active_; }
    // State kept between calls: usability at the last test and the last reset's result.
    bool lastUsable() const { return usable_; }
    int lastResetResult() const { return resetResult_; }
    // Why the last file write failed, in Russian ("" when it did not).
    QString lastWriteError() const { return lastWriteError_; }

private:
    bool store(const QString& path, const QByteArray& bytes);

    QString path_;
    QString fallback_;
    QString active_;
    bool usable_ = false;
    int resetResult_ = 0;
    QString lastWriteError_;
};

}  // namespace dalicfg::model
