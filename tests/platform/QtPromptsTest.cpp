// The Qt dialogs behind Prompts: buttons, answers, and calls from a worker thread carried out
// on the UI thread.
#include "platform/QtPrompts.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace dalicfg::platform;

namespace {

// Creates the application on first use and keeps it for the whole run. argc and argv are static
// because QApplication refers to them for as long as it lives. The thread that calls this first
// becomes the UI thread, so each test calls it before starting anything else.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "kestrane-test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

struct Seen {
    QString text, title;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool onUiThread = false;
};

// Presses the button with the given text on the next message box that opens.
void pressWhenShown(const QString& button, Seen* seen)
{
    // Call this before opening the box: the opening call blocks until an answer is given, and the
    // timer fires from the event loop that runs meanwhile. The Seen object has to outlive that
    // call.
    auto* timer = new QTimer(&app());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, button, seen] {
        // Until a message box is the active modal window, the timer simply tries again 20 ms
        // later.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen->text = box->text();
        seen->title = box->windowTitle();
        seen->icon = box->icon();
        seen->onUiThread = QThread::currentThread() == app().thread();
        // Button texts may carry an & that marks the shortcut key; it is removed so that "Yes"
        // compares equal.
        for (QAbstractButton* b : box->buttons())
            seen->buttons << b->text().remove('&');
        if (!qEnvironmentVariableIsEmpty("KES_GRAB_DIR"))
            box->grab().save(qEnvironmentVariable("KES_GRAB_DIR") + "/qtprompts-box.png");
        // The click closes the box, so everything in seen has been recorded by now.
        for (QAbstractButton* b : box->buttons()) {
            if (b->text().remove('&') == button) {
                b->click();
                break;
            }
        }
        // One call serves one box; the next box needs a call of its own.
        timer->deleteLater();
    });
    timer->start(20);
}

}  // namespace

TEST(QtPrompts, BoxesShowTheirButtonsAndReturnTheAnswer)
{
    app();
    QtPrompts p;
    struct Case { Buttons buttons; QString press; Answer answer; int count; };
    const Case cases[] = {
        {Buttons::YesNo, "Yes", Answer::Yes, 2},
        {Buttons::YesNo, "No", Answer::No, 2},
        {Buttons::OkCancel, "Cancel", Answer::Cancel, 2},
        {Buttons::Ok, "OK", Answer::Ok, 1},
    };
    for (const Case& c : cases) {
        Seen seen;
        pressWhenShown(c.press, &seen);
        EXPECT_EQ(p.messageBox(QString::fromUtf8("Соединение TCP разорвано. \r\nПожалуйста, восстановите соединение"),
                               QString::fromUtf8("Ошибка соединения TCP"), Icon::Error, c.buttons),
                  c.answer);
        EXPECT_EQ(seen.buttons.size(), c.count);
        // The CR LF in the message reaches the box as a single line feed.
        EXPECT_EQ(seen.text, QString::fromUtf8("Соединение TCP разорвано. \nПожалуйста, восстановите соединение"));
        EXPECT_EQ(seen.title, QString::fromUtf8("Ошибка соединения TCP"));
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
    }
}

// The messages' "\n\r" is one line break on screen, not two with an empty line between.
TEST(QtPrompts, ALineBreakOfTheMessagesIsShownAsOne)
{
    app();
    QtPrompts p;
    for (const char* text : {"Устройство недоступно\n\rВсе равно загрузить?", "Устройство недоступно\r\nВсе равно загрузить?",
                             "Устройство недоступно\nВсе равно загрузить?"}) {
        Seen seen;
        pressWhenShown("OK", &seen);
        p.messageBox(QString::fromUtf8(text), QString::fromUtf8("Предупреждение"), Icon::Warning, Buttons::Ok);
        EXPECT_EQ(seen.text, QString::fromUtf8("Устройство недоступно\nВсе равно загрузить?")) << text;
        // showMessage opens a second box, so it gets its own timer and record. It has to turn line
        // breaks into one just as messageBox does.
        Seen shown;
        pressWhenShown("OK", &shown);
        p.showMessage(QString::fromUtf8(text));
        EXPECT_EQ(shown.text, QString::fromUtf8("Устройство недоступно\nВсе равно загрузить?")) << text;
    }
}

TEST(QtPrompts, WorkerThreadCallsRunOnTheUiThread)
{
    app();
    QtPrompts p;
    Seen seen;
    pressWhenShown("Yes", &seen);
    // Starts as an answer that a Yes/No box cannot give, so an unchanged value would fail the
    // check below.
    Answer answer = Answer::Ok;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        answer = p.messageBox("Сохранить?", "Вопрос", Icon::Question, Buttons::YesNo);
        // Set after the answer is stored, so the loop below ends only once the answer is there.
        done = true;
    });
    // The UI thread keeps its event loop running while the worker waits for the answer.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Joining before the loop has finished would deadlock: the worker waits for a box that only
    // this thread's event loop can show.
    worker.join();
    EXPECT_EQ(answer, Answer::Yes);
    EXPECT_TRUE(seen.onUiThread);
    EXPECT_EQ(seen.text, "Сохранить?");
}
