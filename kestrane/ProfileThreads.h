#pragma once
// "Сохранить профиль сети" and "Открыть профиль сети ": the worker threads TDALIProfileSave and
// TDALIProfileLoad do the bus work; dialogs, files, the tables and the views are handled on the
// UI thread through blocking calls. One profile thread at a time, never during another bus
// process.
#include "model/TDALIProfile.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <optional>

namespace dalicfg::ui {

class AppState;
class TForm1;

class TDALIProfileSave : public QThread {
    Q_OBJECT
public:
    // Takes its snapshot of the device table on the creating (UI) thread.
    TDALIProfileSave(AppState& app, TForm1& main);

protected:
    void run() override;

private:
    // On the UI thread: the save dialog and the file. False when nothing was written.
    bool WriteProfileFile();

    AppState& app_;
    TForm1& main_;
    std::array<int, model::kAddressCount> types_{};
    std::array<QString, model::kAddressCount> names_{};
    // Addresses the last search could not settle that hold no device in the table: the
    // profile cannot hold them, so they count as values not read.
    int searchGaps_ = 0;
    model::ProfileReadResult read_;
};

class TDALIProfileLoad : public QThread {
    Q_OBJECT
public:
    // With a path the file is read from there rather than chosen in the open dialog.
    TDALIProfileLoad(AppState& app, TForm1& main, QString path = QString());

protected:
    void run() override;

private:
    // On the UI thread: the open dialog, the file read and checked whole.
    bool ReadProfileFile();
    // On the UI thread: the tables (and in editor mode the working backup) take the profile.
    bool CommitProfile();

    AppState& app_;
    TForm1& main_;
    QString path_;
    QByteArray bytes_;
    model::ParsedProfile profile_;
};

// Starts the profile threads for the menu items and the close question.
class ProfileFiles : public QObject {
    Q_OBJECT
public:
    ProfileFiles(AppState& app, TForm1& main);

    void mFileSaveNetClick();
    void mFileOpenNetClick();
    // A profile named on the command line, opened as the menu item would once the main window
    // is up: with no gateway connected, in editor mode.
    void OpenProfileAtStart(const QString& path);
    // The close question's save: runs the save and returns when it has finished; true when
    // the profile file was written.
    bool SaveProfileAndWait();

    bool running() const { return running_; }
    // At close: asks a running thread to stop and waits for it, so it never outlives the link.
    void CancelAndWait();

signals:
    void threadFinished();

private:
    // Refused, with the reason on the status line, while other bus work runs.
    bool start(QThread* t, const QString& processName);

    AppState& app_;
    TForm1& main_;
    bool running_ = false;
};

// Runs f on the UI thread of main and waits for it (f runs at once on the UI thread itself).
void OnUiThread(QObject& main, const std::function<void()>& f);

}  // namespace dalicfg::ui
