#include "kestrane/KestraneApp.h"

#include "kestrane/fAbout.h"
#include "kestrane/fAboutDev.h"
#include "kestrane/fAboutKV.h"
#include "kestrane/fAddSettings.h"
#include "kestrane/fBrightCalc.h"
#include "kestrane/fCmdMan.h"
#include "kestrane/fCon.h"
#include "kestrane/fDevAddr.h"
#include "kestrane/fDevDiagnostics.h"
#include "kestrane/fDevName.h"
#include "kestrane/fLEDTest.h"
#include "kestrane/fLightSensorTune.h"
#include "kestrane/fLuxCal.h"
#include "kestrane/fMainForm.h"
#include "kestrane/fMotionSensorTune.h"
#include "kestrane/fNetCompilation.h"
#include "kestrane/fRegs.h"
#include "platform/Prompts.h"
#include "platform/Wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QProperty>
#include <QTimerEvent>
#include <QEvent>
#include <QThread>
#include <QSocketNotifier>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <exception>
#include <memory>
#include <utility>
#include <vector>
#include <thread>

namespace dalicfg::ui {

namespace {

// While a bus wait runs on the UI thread, the program's timers are held back except for those
// marked as safe to run during the wait. The widgets' own timers (item-view layout, cursor
// blink) go on: held back, a zero-interval one would fire again at once and keep the wait
// spinning. A held tick is delivered once the waits are over: left to its next interval, a
// timer whose period matches a polling timer's (the bus-fault watch runs every second) could
// land in a bus wait every time and never fire.
class BusWaitFilter : public QObject {
public:
    int depth = 0;

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::Timer)
            return QObject::eventFilter(watched, e);
        const int id = static_cast<QTimerEvent*>(e)->timerId();
        if (depth == 0) {
            // It fires now: a held tick of it is no longer owed.
            std::erase_if(held_, [&](const Held& h) { return h.object == watched && h.id == id; });
            return QObject::eventFilter(watched, e);
        }
        auto* timer = qobject_cast<QTimer*>(watched);
        if (timer ? timer->property("kesRunsDuringWait").toBool()
                  : !watched->inherits("QSingleShotTimer"))
            return QObject::eventFilter(watched, e);
        if (std::none_of(held_.begin(), held_.end(),
                         [&](const Held& h) { return h.object == watched && h.id == id; })) {
            Held h{QPointer<QObject>(watched), id, std::make_shared<bool>(false), {}};
            if (timer) {
                // A stop makes the held tick void, even when the timer is started again before
                // the tick is due: a restarted timer gets its old id back, so the id alone
                // cannot tell the two runs apart.
                h.notifier = timer->bindableActive().addNotifier(
                    [timer, stopped = h.stopped] {
                        if (!timer->isActive())
                            *stopped = true;
                    });
            }
            held_.push_back(std::move(h));
        }
        return true;
    }

    // The outermost wait ended: deliver the held ticks from the event loop, not from inside the
    // bus work that waited.
    void waitEnded()
    {
        if (depth == 0 && !held_.empty())
            QCoreApplication::postEvent(this, new QEvent(kDeliverHeld));
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != kDeliverHeld)
            return QObject::event(e);
        if (depth > 0)
            return true;  // a wait began meanwhile; its end posts again
        const std::vector<Held> due = std::exchange(held_, {});
        for (const Held& h : due) {
            if (!h.object || *h.stopped)
                continue;
            if (auto* timer = qobject_cast<QTimer*>(h.object.data());
                timer && (!timer->isActive() || timer->timerId() != h.id))
                continue;  // stopped or restarted meanwhile
            QTimerEvent tick(h.id);
            QCoreApplication::sendEvent(h.object.data(), &tick);
        }
        return true;
    }

private:
    static constexpr QEvent::Type kDeliverHeld = QEvent::Type(QEvent::User + 0x4b1);
    struct Held {
        QPointer<QObject> object;
        int id;
        std::shared_ptr<bool> stopped;  // the timer was stopped after its tick was held
        QPropertyNotifier notifier;
    };
    std::vector<Held> held_;
};

}  // namespace

std::unique_ptr<QObject> installUiWait(link::Link& link)
{
    auto filter = std::make_unique<BusWaitFilter>();
    BusWaitFilter* f = filter.get();
    QCoreApplication::instance()->installEventFilter(f);
    // A pause on the window's thread runs the event loop (painting, queued work) until just
    // before its deadline and sleeps the last moment on the monotonic clock, so it ends at the
    // deadline rather than a timer slice after it; elsewhere it simply sleeps to the deadline.
    link.sleepUntil = [f](platform::WaitClock::time_point deadline) {
        if (!QCoreApplication::instance() ||
            QThread::currentThread() != QCoreApplication::instance()->thread()) {
            platform::sleepUntil(deadline);
            return;
        }
        ++f->depth;
        constexpr auto kLastMoment = std::chrono::milliseconds(2);
        const auto loopFor = std::chrono::floor<std::chrono::milliseconds>(
            deadline - kLastMoment - platform::WaitClock::now());
        if (loopFor.count() > 0) {
            QEventLoop loop;
            QTimer done;
            done.setSingleShot(true);
            done.setTimerType(Qt::PreciseTimer);
            done.setProperty("kesRunsDuringWait", true);
            QObject::connect(&done, &QTimer::timeout, &loop, &QEventLoop::quit);
            done.start(static_cast<int>(loopFor.count()));
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        platform::sleepUntil(deadline);
        --f->depth;
        f->waitEnded();
    };
    link.sleep = [&link](int ms) {
        if (ms > 0)
            link.sleepUntil(platform::WaitClock::now() + std::chrono::milliseconds(ms));
    };
    // A reply wait on the window's thread ends when the reply arrives, not at the end of its
    // slice, so each transaction does not cost a whole slice more than the bus takes.
    link.sleepUntilReadable = [f, &link](int ms, int fd) {
        if (ms <= 0 || !QCoreApplication::instance() ||
            QThread::currentThread() != QCoreApplication::instance()->thread()) {
            link.sleep(ms);
            return;
        }
        ++f->depth;
        QEventLoop loop;
        QTimer done;
        done.setSingleShot(true);
        done.setTimerType(Qt::PreciseTimer);
        done.setProperty("kesRunsDuringWait", true);
        QObject::connect(&done, &QTimer::timeout, &loop, &QEventLoop::quit);
        QSocketNotifier readable(qintptr(fd), QSocketNotifier::Read);
        QObject::connect(&readable, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        done.start(ms);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        --f->depth;
        f->waitEnded();
    };
    link.sleepPaints = [] {
        return QCoreApplication::instance()
               && QThread::currentThread() == QCoreApplication::instance()->thread();
    };
    return filter;
}

bool KestraneApplication::notify(QObject* receiver, QEvent* e)
{
    QString text;
    try {
        return QApplication::notify(receiver, e);
    } catch (const std::exception& ex) {
        text = QString::fromUtf8(ex.what());
    } catch (...) {
        text = QStringLiteral("Неизвестная ошибка");
    }
    // Shown once the handler's frames are gone; the event counts as not handled.
    platform::prompts().messageBox(text, QStringLiteral("Kestrane"), platform::Icon::Error,
                                   platform::Buttons::Ok);
    return false;
}

KestraneApp::KestraneApp(AppState& app) : app_(app)
{
    Forms& f = app_.forms;
    auto keep = [this](auto* w) {
        windows_.push_back(w);
        return w;
    };
    f.Form1 = keep(new TForm1(app_));
    f.Form2 = keep(new TForm2(app_));
    f.Form3 = keep(new TForm3(app_));
    f.Form4 = keep(new TForm4(app_));
    f.Form7 = keep(new TForm7(app_));
    f.Form11 = keep(new TForm11(app_));
    f.Form12 = keep(new TForm12(app_));
    f.Form13 = keep(new TForm13(app_));
    f.Form14 = keep(new TForm14(app_));
    f.Form15 = keep(new TForm15(app_));
    f.fDevDia = keep(new TfDevDia(app_));
    f.Form17 = keep(new TForm17(app_));
    f.Form18 = keep(new TForm18(app_));
    f.Form19 = keep(new TForm19(app_));
    f.Form16 = keep(new TForm16(app_));
    f.Form6 = keep(new TForm6(app_));
    f.Form8 = keep(new TForm8(app_));

    waitFilter_ = installUiWait(app_.link);
    TForm1* main = f.Form1;
    app_.link.BlinkTransmitIndicator = [main] { main->BlinkTransmitIndicator(); };
    TForm3* con = f.Form3;
    app_.link.LinkLost = [con](int lostState) {
        if (QThread::currentThread() == con->thread())
            con->LinkLost(lostState);
        else
            QMetaObject::invokeMethod(con, [con, lostState] { con->LinkLost(lostState); },
                                      Qt::QueuedConnection);
    };
}

KestraneApp::~KestraneApp()
{
    app_.link.BlinkTransmitIndicator = nullptr;
    app_.link.LinkLost = nullptr;
    app_.link.sleep = nullptr;
    app_.link.sleepUntil = nullptr;
    app_.link.sleepPaints = nullptr;
    app_.link.sleepUntilReadable = nullptr;
    // Windows go in reverse order of creation; the main window last.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
        delete *it;
    app_.forms = Forms{};
}

}  // namespace dalicfg::ui
