// The status line, the last event and the process record with its indicator.
#include "ShellFixture.h"
#include "kestrane/PanelButton.h"
#include "kestrane/NetworkPage.h"
#include "platform/Colors.h"

#include <QListWidget>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

using namespace dalicfg;
namespace tc = platform::tcolor;

namespace {

class StatusProcessTest : public dalicfg::testing::ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        start();
        show();
    }
    ui::ColorPanel* statusLine() { return main().pStatusBar; }
};

TEST_F(StatusProcessTest, BurstIsClearedTwoSecondsAfterItsFirstMessage)
{
    QTimer* clear = main().tStatusBar;
    platform::ShowStatus(QStringLiteral("первое"), platform::kStatusError, true);
    ASSERT_TRUE(clear->isActive());
    const int firstTimer = clear->timerId();
    EXPECT_EQ(statusLine()->background(), platform::kStatusError);
    platform::ShowStatus(QStringLiteral("второе"), 0, true);
    // The second message replaces the text at once but does not restart the clearing timer.
    EXPECT_EQ(statusLine()->text(), QStringLiteral("второе"));
    EXPECT_EQ(statusLine()->background(), tc::clWindowFrame);
    EXPECT_EQ(clear->timerId(), firstTimer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusLine()->text().isEmpty(); }, 20000));
    EXPECT_FALSE(clear->isActive());
    EXPECT_EQ(state().LastEvent, QStringLiteral("второе"));
}

TEST_F(StatusProcessTest, ClickOnTheEmptyLineShowsTheLastEventInNormalColour)
{
    platform::ShowStatus(QStringLiteral("Ошибка чтения!"), platform::kStatusError, true);
    main().tStatusBarTimer();
    ASSERT_TRUE(statusLine()->text().isEmpty());
    QTest::mouseClick(statusLine(), Qt::LeftButton);
    EXPECT_EQ(statusLine()->text(), QStringLiteral("Ошибка чтения!"));
    EXPECT_EQ(statusLine()->background(), tc::clWindowFrame);
    EXPECT_TRUE(main().tStatusBar->isActive());
}

TEST_F(StatusProcessTest, ProcessGatesTheBusControlsWithOrWithoutIndicator)
{
    ui::NetworkPage* net = main().networkPage();
    for (bool indicator : {false, true}) {
        state().SetProcessState(true, QStringLiteral("Загрузка профиля"), indicator);
        state().proc.progress = 40;
        main().tButtonBlockTimerTimer();
        main().tProcessStatTimer();
        EXPECT_FALSE(net->bDevSearch->isEnabled());
        EXPECT_FALSE(net->lbDevList->isEnabled());
        EXPECT_FALSE(net->bNetCompManager->isEnabled());
        EXPECT_EQ(main().pProcName->isVisibleTo(&main()), indicator);
        EXPECT_EQ(main().bProcCancel->isVisibleTo(&main()), indicator);
        if (indicator) {
            EXPECT_EQ(main().pProcName->text(), QStringLiteral("Загрузка профиля:    "));
            EXPECT_EQ(main().pbProcStatus->value(), 40);
        }
        state().SetProcessState(false, QString(), false);
        main().tButtonBlockTimerTimer();
        main().tProcessStatTimer();
        EXPECT_TRUE(net->bDevSearch->isEnabled());
        EXPECT_TRUE(net->bNetCompManager->isEnabled());
        EXPECT_FALSE(main().pProcName->isVisibleTo(&main()));
        EXPECT_EQ(state().proc.progress, 40);  // left as it was
    }
    // A bus fault gates the controls the same way.
    state().dali.MainDaliFlags.busFault = true;
    main().tButtonBlockTimerTimer();
    EXPECT_FALSE(net->bDevSearch->isEnabled());
    state().dali.MainDaliFlags.busFault = false;
}

TEST_F(StatusProcessTest, CancelStaysRequestedUntilTheNextProcessStarts)
{
    QTest::mouseClick(main().bProcCancel, Qt::LeftButton);
    EXPECT_TRUE(state().proc.cancelRequested);
    state().SetProcessState(false, QString(), false);
    EXPECT_TRUE(state().proc.cancelRequested);
    state().SetProcessState(true, QStringLiteral("Сохранение профиля"), true);
    EXPECT_FALSE(state().proc.cancelRequested);
    EXPECT_TRUE(state().dali.MainDaliFlags.busy);
    state().SetProcessState(false, QString(), false);
}

TEST_F(StatusProcessTest, NameIsPublishedWholeAcrossThreads)
{
    const QString a = QStringLiteral("Сохранение профиля");
    const QString b = QStringLiteral("Загрузка профиля, длинное имя процесса");
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        for (int i = 0; !stop; ++i)
            state().SetProcessState(true, (i % 2) ? a : b, true);
    });
    // Reading only once the writer runs, and for long enough that the two threads overlap many
    // times: without the lock a copy then meets a string being replaced and freed, which the
    // checks of a debug or sanitizer build stop at.
    while (state().proc.name().isEmpty()) {}
    for (int i = 0; i < 2000000; ++i) {
        const QString seen = state().proc.name();
        ASSERT_TRUE(seen == a || seen == b) << seen.toStdString();
    }
    stop = true;
    worker.join();
    state().SetProcessState(false, QString(), false);
}

TEST_F(StatusProcessTest, WorkerThreadStatusIsShownOnTheUiThread)
{
    std::thread worker([] { platform::ShowStatus(QStringLiteral("из потока"), 0, true); });
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusLine()->text() == QStringLiteral("из потока"); }, 20000));
}

TEST_F(StatusProcessTest, BusWaitKeepsPaintingButHoldsPollingTimers)
{
    int polled = 0;
    int safe = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { ++polled; });
    QTimer indicator;
    indicator.setProperty("kesRunsDuringWait", true);
    QObject::connect(&indicator, &QTimer::timeout, [&] { ++safe; });
    poll.start(10);
    indicator.start(10);
    bool painted = false;
    QMetaObject::invokeMethod(&main(), [&] { painted = true; }, Qt::QueuedConnection);
    state().link.sleep(200);
    EXPECT_EQ(polled, 0);   // a bus-polling timer cannot re-enter a transaction's wait
    EXPECT_GT(safe, 0);     // the indicator timers go on
    EXPECT_TRUE(painted);   // queued work (painting, worker-thread messages) is carried out
    ASSERT_TRUE(QTest::qWaitFor([&] { return polled > 0; }, 20000));
}

TEST_F(StatusProcessTest, AHeldTimerFiresBetweenWaitsThatComeAsOftenAsItTicks)
{
    // Bus waits back to back with only a moment between them (a polling read every second and
    // a one-second timer): every tick of the timer lands in a wait, yet it must fire.
    int fired = 0;
    QTimer colour;
    colour.setSingleShot(true);
    QObject::connect(&colour, &QTimer::timeout, [&] { ++fired; });
    colour.start(40);
    for (int i = 0; i < 6; ++i) {
        state().link.sleep(100);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(colour.isActive());
}

}  // namespace

TEST_F(StatusProcessTest, AHeldTickOfATimerStoppedDuringTheWaitIsDropped)
{
    // A polling timer's tick is held while a bus wait runs; the window that owns the timer is
    // closed during the wait (here by a timer that runs during waits). Its held tick must not
    // fire afterwards, also when the timer is started again meanwhile: Qt hands a restarted
    // timer its old id back.
    struct Case {
        const char* what;
        bool restart;
    };
    const Case cases[] = {{"stopped", false}, {"stopped and started again", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int fired = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] { ++fired; });
        poll.start(10);
        const int heldId = poll.timerId();
        QTimer closer;
        closer.setSingleShot(true);
        closer.setProperty("kesRunsDuringWait", true);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            poll.stop();
            if (c.restart)
                poll.start(60000);
        });
        closer.start(60);
        state().link.sleep(120);
        if (c.restart)
            ASSERT_EQ(poll.timerId(), heldId);  // what makes the id no proof of the same run
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
        EXPECT_EQ(fired, 0);
    }
}
