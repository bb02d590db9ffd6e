/*
 * Shows message boxes and file dialogs on the UI thread, whichever thread asks. The methods wrap
 * the dialog in a lambda run by onUiThread() and, where there is a result, return what the lambda
 * left in a local variable. installQtPrompts() puts this class behind prompts() in place of the
 * logging fallback.
 */
#include "platform/QtPrompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>

namespace dalicfg::platform {

namespace {

// Runs f on the UI thread; a worker waits until it has been carried out.
template <typename F>
void onUiThread(F&& f)
{
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call to the caller's own thread would deadlock, so the UI thread runs f
    // directly. Without an application object there is no thread to hand it to either.
    if (!app || QThread::currentThread() == app->thread()) {
        f();
        return;
    }
    // Because the worker is held here until f returns, the lambdas may capture its local variables
    // by reference.
    QMetaObject::invokeMethod(app, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

// The messages separate lines with "\n\r" (some with "\r\n"), which Qt shows as two breaks
// with an empty line between them; one break is meant.
QString shownText(const QString& text)
{
    QString t = text;
    // The pairs must go before the lone '\r': "a\n\rb" becomes "a\nb" here, but replacing '\r'
    // first would give "a\n\nb".
    t.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

QMessageBox::Icon qtIcon(Icon icon)
{
    switch (icon) {
    case Icon::Information: return QMessageBox::Information;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

Answer QtPrompts::messageBox(const QString& text, const QString& caption, Icon icon,
                             Buttons buttons)
{
    Answer answer = Answer::Ok;
    onUiThread([&] {
        QMessageBox box(qtIcon(icon), caption, shownText(text), QMessageBox::NoButton,
                        QApplication::activeWindow());
        switch (buttons) {
        case Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
        case Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        }
        switch (box.exec()) {
        case QMessageBox::Cancel: answer = Answer::Cancel; break;
        case QMessageBox::Yes: answer = Answer::Yes; break;
        case QMessageBox::No: answer = Answer::No; break;
        default:
            // Closing the box with Escape or the title bar counts as the negative answer.
            answer = buttons == Buttons::Ok ? Answer::Ok
                   : buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
            // An OK press has no case of its own and lands in this branch too; here it replaces
            // the Cancel assumed for an OkCancel box.
            if (box.clickedButton() == box.button(QMessageBox::Ok))
                answer = Answer::Ok;
            break;
        }
    });
    return answer;
}

void QtPrompts::showMessage(const QString& text)
{
    onUiThread([&] {
        QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), shownText(text),
                        QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    });
}

QString QtPrompts::openFileName(const QString& caption, const QString& dir, const QString& filter)
{
    QString result;
    onUiThread([&] {
        result = QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, dir, filter);
    });
    return result;
}

QString QtPrompts::saveFileName(const QString& caption, const QString& dir, const QString& filter,
                                const QString& defaultSuffix)
{
    QString result;
    onUiThread([&] {
        // The dialog is built by hand because the default suffix can be set only on an object, not
        // through the static getSaveFileName().
        QFileDialog dlg(QApplication::activeWindow(), caption, dir, filter);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        if (!defaultSuffix.isEmpty())
            dlg.setDefaultSuffix(defaultSuffix);
        // On any other outcome result stays empty, which callers read as cancelled.
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            result = dlg.selectedFiles().first();
    });
    return result;
}

void installQtPrompts()
{
    // setPrompts() keeps just the pointer, so the object has to outlive this call.
    static QtPrompts instance;
    setPrompts(&instance);
}

}  // namespace dalicfg::platform
