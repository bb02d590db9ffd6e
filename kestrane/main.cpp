/*
 * Runs the program from command line to exit: the arguments are settled first, then the Qt
 * application, the shared state and the main window are built, and the event loop runs until that
 * window reports that it was closed. The order follows lifetimes: the application object comes
 * before the widgets and outlives the state and windows, which exist only inside the try block.
 */
#include "kestrane/AppState.h"
#include "kestrane/KestraneApp.h"
#include "kestrane/ProfileThreads.h"
#include "kestrane/fMainForm.h"
#include "platform/CommandLine.h"
#include "platform/QtPrompts.h"
#include "platform/UiLook.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <exception>

namespace {

const char kUsage[] = "Использование: kestrane [--help | --version] [ПРОФИЛЬ.dnp]";
const char kHelp[]
    = "\n"
      "Kestrane - конфигуратор сетей освещения DALI (IEC 62386): поиск и адресация\n"
      "устройств, группы и имена, параметры светильников, датчики, шлюз, команды DALI,\n"
      "сохранение и загрузка профиля сети. Работает через шлюз Modbus-DALI (Modbus-TCP\n"
      "или Modbus-RTU), USB-программатор DALI или без подключения (режим редактора);\n"
      "подключение выбирается в окне программы.\n"
      "\n"
      "  --help       показать эту справку и выйти\n"
      "  --version    показать версию и выйти\n"
      "  ПРОФИЛЬ.dnp  открыть профиль сети, как \"Файл\" > \"Открыть профиль сети\"\n"
      "               (без подключения к шлюзу - в режиме редактора)\n"
      "\n"
      "Принимаются и общие параметры программ Qt (-platform, -style и другие).\n"
      "Профили многих шлюзов из командной строки: kestrane-cli --help.\n";

}  // namespace

int main(int argc, char* argv[])
{
    const auto args = dalicfg::platform::ReadStartArgs(
        argc, argv, {"kestrane", KES_VERSION, kHelp, kUsage, true});
    // A value in exit ends the run with that code before the Qt application is constructed, so
    // such a run needs no display.
    if (args.exit)
        return *args.exit;
    dalicfg::platform::PrepareRuntimeDir();
    dalicfg::ui::KestraneApplication a(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrane"));
    // Ties the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.zavevu.Kestrane"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("example.zavevu.Kestrane")));
    dalicfg::platform::applyUiLook();
    dalicfg::platform::installQtPrompts();
    try {
        // Declared before app and so destroyed after it: the windows hold references to this
        // state.
        dalicfg::ui::AppState state;
        dalicfg::ui::KestraneApp app(state);
        dalicfg::ui::TForm1& main = app.mainWindow();
        // Queued, so quit runs from the event loop after the window's own close handling has
        // returned.
        QObject::connect(&main, &dalicfg::ui::TForm1::closed, &a, &QApplication::quit,
                         Qt::QueuedConnection);
        main.show();
        if (!args.file.empty()) {
            // Relative to the folder it was started in, whatever the program does later.
            const QString path = QFileInfo(QString::fromLocal8Bit(args.file)).absoluteFilePath();
            // The zero timer fires once exec is running, with the window already shown. Having
            // main as context drops the call if the window is gone; path is copied because it goes
            // out of scope first.
            QTimer::singleShot(0, &main, [&main, path] { main.profileFiles()->OpenProfileAtStart(path); });
        }
        return a.exec();
    } catch (const std::exception& e) {
        // Unwinding has already destroyed the state and windows, but the application object still
        // exists, so a message box can be shown.
        QMessageBox::critical(nullptr, QStringLiteral("Kestrane"), QString::fromUtf8(e.what()));
    }
    return 0;
}
