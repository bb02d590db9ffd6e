#include "kestrane/ProfileThreads.h"

#include "kestrane/AppState.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/fCon.h"
#include "kestrane/fMainForm.h"
#include "model/ProfileJson.h"
#include "platform/Colors.h"
#include "platform/DataFolder.h"
#include "platform/Prompts.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace dalicfg::ui {

namespace {

using platform::Answer;
using platform::Buttons;
using platform::Icon;

const QString kFilter = QStringLiteral("Профиль сети DALI (*.dnp)");
const QString kSaveCaption = QStringLiteral("Ошибка сохранения");

// The editor state is not a link, so bus work is skipped there.
bool linked(int state) { return state == link::kTcp || state == link::kRtu || state == link::kUsb; }

platform::Prompts& prompts() { return platform::prompts(); }

// The hooks hold references to app and main, so they must not outlive either.
model::ProfileBusHooks busHooks(AppState& app, TForm1& main)
{
    model::ProfileBusHooks h;
    h.cancelled = [&app] { return app.proc.cancelRequested.load(); };
    h.addProgress = [&app](int step) {
        // Capped before narrowing to a byte: progress 98 with a step of 5 gives 103 and is stored
        // as 100.
        app.proc.progress = static_cast<std::uint8_t>(std::min(100, app.proc.progress + step));
    };
    h.refreshViews = [&main] { OnUiThread(main, [&main] { main.RefreshNetworkViews(); }); };
    return h;
}

// The worker owns the bus for its whole run: no other thread's transaction can come between
// its frames or use the link's descriptor meanwhile.
class BusOwnership {
public:
    // The owner is whichever thread constructs this object, so it has to be created inside run().
    // A thread object's constructor still executes on the thread that creates it.
    explicit BusOwnership(link::Link& l) : link_(l) { link_.SetBusOwner(std::this_thread::get_id()); }
    // A default thread id stands for no running thread, which ends the ownership on every way out
    // of run().
    ~BusOwnership() { link_.SetBusOwner({}); }
    // A copy would release the bus when destroyed, while the first object still needed it.
    BusOwnership(const BusOwnership&) = delete;
    BusOwnership& operator=(const BusOwnership&) = delete;

private:
    link::Link& link_;
};

}  // namespace

// Runs f on the UI thread and returns only after it has finished, so f may capture the caller's
// locals by reference.
void OnUiThread(QObject& main, const std::function<void()>& f)
{
    // Queuing to the current thread and then waiting would block forever, so f runs directly here.
    if (QThread::currentThread() == main.thread()) {
        f();
        return;
    }
    // The hand-over is a plain mutex and condition, so what f wrote is published to the worker
    // by a synchronisation that every tool (and reader) can see.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    QMetaObject::invokeMethod(
        &main,
        [&] {
            f();
            std::lock_guard lock(m);
            done = true;
            // Notifying under the lock keeps the waiting thread from leaving and destroying cv,
            // which lives on its stack, before this call is done.
            cv.notify_one();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m);
    // The predicate covers both an f that finished before the wait began and a spurious wake-up.
    cv.wait(lock, [&] { return done; });
}

// --- save -------------------------------------------------------------------------------------

TDALIProfileSave::TDALIProfileSave(AppState& app, TForm1& main) : app_(app), main_(main)
{
    const auto& nd = app_.network.net_devices;
    for (int a = 0; a < model::kAddressCount; ++a) {
        types_[a] = nd.dev_type[a];
        names_[a] = nd.name[a];
    }
    if (const NetworkPage* page = main_.networkPage())
        for (const model::AddressFailure& f : page->deviceSearch().notKnown())
            searchGaps_ += types_[f.addr] == -1;
}

void TDALIProfileSave::run()
{
    BusOwnership owner(app_.link);
    const int state = app_.link.LinkState;
    dali::DaliBusState& flags = app_.dali.KorvisDaliFlags;
    if (state == link::kEditor) {
        OnUiThread(main_, [this] { WriteProfileFile(); });
        return;
    }
    if (!linked(state) || flags.IsBusy())
        return;
    int n = 0;
    for (int t : types_)
        if (t != -1)
            ++n;
    if (n == 0) {
        // The message says nothing is saved, so no file dialog follows it.
        prompts().messageBox(QStringLiteral("Нет объектов для сохранения\n\rПрофиль не сохранен"),
                             kSaveCaption, Icon::Error, Buttons::Ok);
        return;
    }
    app_.SetProcessState(true, QStringLiteral("Сохранение профиля"), true);
    read_ = model::ReadProfileFromBus(app_.dali, flags, types_, names_, busHooks(app_, main_));
    bool go = !read_.cancelled;
    if (go && read_.errors + searchGaps_ > 0)
        go = prompts().messageBox(
                 QStringLiteral("Не все настройки удалось считать!\n\rПродолжить сохранение? "),
                 QStringLiteral("Предупреждение"), Icon::Warning, Buttons::YesNo)
             == Answer::Yes;
    if (go)
        OnUiThread(main_, [this] { WriteProfileFile(); });
    // The process state ends with the thread (ProfileFiles), not before its last step.
}

bool TDALIProfileSave::WriteProfileFile()
{
    QString path = prompts().saveFileName(QStringLiteral("Сохранить профиль сети DALI"),
                                          platform::dataFolderPath() + QStringLiteral("profile"),
                                          kFilter, QStringLiteral("dnp"));
    if (path.isEmpty()) {
        prompts().messageBox(QStringLiteral("Не удалось открыть файл для сохранения"), kSaveCaption,
                             Icon::Error, Buttons::Ok);
        return false;
    }
    if (!path.endsWith(QStringLiteral(".dnp")))
        path += QStringLiteral(".dnp");
    bool written;
    QString why;
    if (app_.link.LinkState == link::kEditor) {
        written = app_.backup.BackupSaveTo(path);
        why = app_.backup.lastWriteError();
    } else {
        std::vector<model::ProfileRecord> records = read_.records;
        written = model::profile::WriteWhole(
            path, model::BuildProfileFile(records, app_.network.group_list.group_name), &why);
    }
    if (!written) {
        // The profile stays marked as changed: nothing was saved.
        prompts().messageBox(QStringLiteral("Не удалось записать профиль сети в файл\n\r") + path
                                 + (why.isEmpty() ? QString() : QStringLiteral("\n\r") + why),
                             kSaveCaption, Icon::Error, Buttons::Ok);
        return false;
    }
    app_.ProfileChanged = false;
    return true;
}

// --- load -------------------------------------------------------------------------------------

TDALIProfileLoad::TDALIProfileLoad(AppState& app, TForm1& main, QString path)
    : app_(app), main_(main), path_(std::move(path))
{
}

// Works in stages: read and parse the file, confirm missing settings, commit to the tables, then
// optionally write to the devices. A failure or refusal before the commit ends the run, while
// declining the device write leaves the committed profile in place.
void TDALIProfileLoad::run()
{
    BusOwnership owner(app_.link);
    bool read = false;
    OnUiThread(main_, [&] { read = ReadProfileFile(); });
    if (!read)
        return;
    // Nothing has changed yet: a "No" here leaves the network, group names and backup alone.
    if (profile_.missing > 0
        && prompts().messageBox(
               QStringLiteral("В профиле пропущены некоторые настройки!\n\rПродолжить загрузку профиля без них? "),
               QStringLiteral("Предупреждение"), Icon::Warning, Buttons::YesNo)
               != Answer::Yes)
        return;
    bool committed = false;
    OnUiThread(main_, [&] { committed = CommitProfile(); });
    if (!committed)
        return;

    dali::DaliBusState& flags = app_.dali.KorvisDaliFlags;
    // The order of the conditions matters: without a link the question is not asked, and the busy
    // flag is tested after the answer because the bus may have become busy while the dialog was
    // open.
    if (linked(app_.link.LinkState)
        && prompts().messageBox(
               QStringLiteral("Загрузить параметры из файла в устройства?\n\rЭто может занять несколько минут"),
               QStringLiteral("Загрузка параметров"), Icon::Warning, Buttons::YesNo)
               == Answer::Yes
        && !flags.IsBusy()) {
        app_.SetProcessState(true, QStringLiteral("Загрузка профиля"), true);
        model::ProfileBusHooks hooks = busHooks(app_, main_);
        // This hook is added only for loading. Returning true means the settings are written
        // although the device did not respond.
        hooks.writeUnreachable = [](int) {
            return prompts().messageBox(
                       QStringLiteral("Устройство недоступно\n\rВсе равно загрузить параметры из профиля?"),
                       QStringLiteral("Предупреждение"), Icon::Warning, Buttons::YesNo)
                   == Answer::Yes;
        };
        const model::ProfileWriteResult r =
            model::WriteProfileToBus(app_.dali, flags, profile_, hooks);
        const QString report =
            model::ProfileWriteReport(r, static_cast<int>(profile_.records.size()));
        // An empty report means there is nothing to tell the user.
        if (!report.isEmpty())
            prompts().messageBox(report, QStringLiteral("Загрузка профиля"), Icon::Warning,
                                 Buttons::Ok);
    }
    OnUiThread(main_, [this] { main_.RefreshNetworkViews(); });
}

bool TDALIProfileLoad::ReadProfileFile()
{
    const QString path = !path_.isEmpty()
                             ? path_
                             : prompts().openFileName(QStringLiteral("Открыть профиль сети DALI"),
                                                      platform::dataFolderPath(), kFilter);
    if (path.isEmpty())
        return false;
    const QString caption = QStringLiteral("Ошибка загрузки профиля");
    const auto bytes = model::profile::ReadWhole(path);
    if (!bytes) {
        prompts().messageBox(QStringLiteral("Не удалось открыть файл профиля\n\r") + path, caption,
                             Icon::Error, Buttons::Ok);
        return false;
    }
    model::ProfileParse parsed = model::ParseProfileFile(*bytes);
    if (!parsed.profile) {
        prompts().messageBox(parsed.error + QStringLiteral(".\n\rПрофиль не загружен, сеть не изменена."),
                             caption, Icon::Error, Buttons::Ok);
        return false;
    }
    bytes_ = *bytes;
    profile_ = std::move(*parsed.profile);
    return true;
}

bool TDALIProfileLoad::CommitProfile()
{
    // The backup first: if it cannot take the file, the tables stay as they are too.
    if (app_.link.LinkState == link::kEditor && app_.backup.BackupLoadBytes(bytes_) != 0) {
        const QString why = app_.backup.lastWriteError();
        prompts().messageBox(QStringLiteral("Не удалось записать рабочую копию сети")
                                 + (why.isEmpty() ? QString() : QStringLiteral(": ") + why)
                                 + QStringLiteral(".\n\rПрофиль не загружен."),
                             QStringLiteral("Ошибка загрузки профиля"), Icon::Error, Buttons::Ok);
        return false;
    }
    model::ApplyProfileToNetwork(app_.network, profile_);
    main_.RefreshNetworkViews();
    return true;
}

// --- starting the threads ---------------------------------------------------------------------

ProfileFiles::ProfileFiles(AppState& app, TForm1& main) : QObject(&main), app_(app), main_(main)
{
    // Lets other code save through AppState without knowing this class. The lambda captures this,
    // so it must not be called after this object is gone.
    app_.SaveProfile = [this] { return SaveProfileAndWait(); };
}

// Takes ownership of t: it is deleted at once on refusal, or after it finishes. Callers must not
// use the pointer afterwards.
bool ProfileFiles::start(QThread* t, const QString& name)
{
    // A second profile thread, or one beside a search, compilation or tuning window, would
    // share the bus with it.
    QString refusal;
    if (running_ || app_.dali.MainDaliFlags.busy)
        refusal = QStringLiteral("Дождитесь окончания текущего процесса");
    else if (app_.dali.KorvisDaliFlags.busy)
        refusal = QStringLiteral("Закройте окно настройки датчика: оно занимает шину DALI");
    if (!refusal.isEmpty()) {
        // The thread has not been started yet, so it can be deleted directly.
        delete t;
        main_.ShowStatus(refusal, platform::kStatusError, true);
        return false;
    }
    // Busy from here, on the UI thread: no timer can start bus work before the thread takes
    // the bus, and none until it has ended.
    running_ = true;
    app_.ProfileRunning = true;
    app_.SetProcessState(true, name, false);
    // The finished signal comes from the worker, but this object lives on the UI thread, so the
    // body is queued and runs there. It is connected before start() so that a very short run is
    // not missed.
    connect(t, &QThread::finished, this, [this, t] {
        running_ = false;
        app_.ProfileRunning = false;
        app_.SetProcessState(false, QString(), false);
        t->deleteLater();
        // Emitted last, so whoever waits for it finds the running marks already cleared.
        emit threadFinished();
    });
    t->start();
    return true;
}

void ProfileFiles::mFileSaveNetClick()
{
    // The result can be ignored because a refused start shows its own status message.
    start(new TDALIProfileSave(app_, main_), QStringLiteral("Сохранение профиля"));
}

void ProfileFiles::mFileOpenNetClick()
{
    start(new TDALIProfileLoad(app_, main_), QStringLiteral("Загрузка профиля"));
}

void ProfileFiles::OpenProfileAtStart(const QString& path)
{
    // A start-up connection still to be tried goes first: the file then meets the link the
    // user set up to open with.
    if (main_.Timer4_gwConnStat->isActive()) {
        auto* once = new QObject(this);
        connect(main_.Timer4_gwConnStat, &QTimer::timeout, once, [this, path, once] {
            once->deleteLater();
            OpenProfileAtStart(path);
        }, Qt::QueuedConnection);
        return;
    }
    if (app_.link.LinkState == link::kNotConnected && app_.forms.Form3)
        app_.forms.Form3->EditorStart();
    start(new TDALIProfileLoad(app_, main_, path), QStringLiteral("Загрузка профиля"));
}

void ProfileFiles::CancelAndWait()
{
    // Without a running thread, threadFinished would not arrive and the loop below would not end.
    if (!running_)
        return;
    app_.proc.cancelRequested = true;
    // A nested event loop is used instead of QThread::wait, because the worker may itself be
    // waiting in OnUiThread for this thread to run its function. Blocking here would deadlock
    // both.
    QEventLoop loop;
    connect(this, &ProfileFiles::threadFinished, &loop, &QEventLoop::quit);
    loop.exec();
}

bool ProfileFiles::SaveProfileAndWait()
{
    QEventLoop loop;
    // Connected before the start. The signal is emitted from a queued call, which needs an event
    // loop, so it cannot slip by between start() and exec().
    connect(this, &ProfileFiles::threadFinished, &loop, &QEventLoop::quit);
    if (!start(new TDALIProfileSave(app_, main_), QStringLiteral("Сохранение профиля")))
        return false;
    loop.exec();
    // A written file clears the mark; a cancelled dialog or a failed write leaves it.
    return !app_.ProfileChanged;
}

}  // namespace dalicfg::ui
