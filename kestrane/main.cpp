/*
 * Starts the graphical program: answers the information options, prepares the Qt application, then
 * builds the shared state and the main window and runs the event loop until that window reports it
 * has closed.
 */
#include "kestrane/AppState.h"
#include "kestrane/KestraneApp.h"
#include "kestrane/fMainForm.h"
#include "platform/CommandLine.h"
#include "platform/QtPrompts.h"
#include "platform/UiLook.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <exception>

namespace {

const char kHelp[]
    = "Использование: kestrane [--help | --version]\n"
      "\n"
      "Kestrane - конфигуратор сетей освещения DALI (IEC 62386): поиск и адресация\n"
      "устройств, группы и имена, параметры светильников, датчики, шлюз, команды DALI,\n"
      "сохранение и загрузка профиля сети. Работает через шлюз Modbus-DALI (Modbus-TCP\n"
      "или Modbus-RTU), USB-программатор DALI или без подключения (режим редактора);\n"
      "подключение выбирается в окне программы.\n"
      "\n"
      "  --help     показать эту справку и выйти\n"
      "  --version  показать версию и выйти\n"
      "\n"
      "Профили многих шлюзов из командной строки: kestrane-cli --help.\n";

}  // namespace

int main(int argc, char* argv[])
{
    // Handled before the application object exists, so help and version work without a display.
    if (const auto exit = dalicfg::platform::AnswerInfoOptions(argc, argv, "kestrane", KES_VERSION, kHelp))
        return *exit;
    dalicfg::ui::KestraneApplication a(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrane"));
    // Ties the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.zavevu.Kestrane"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("example.zavevu.Kestrane")));
    dalicfg::platform::applyUiLook();
    dalicfg::platform::installQtPrompts();
    try {
        // The state is declared before the object that uses it and is therefore destroyed after
        // it.
        dalicfg::ui::AppState state;
        dalicfg::ui::KestraneApp app(state);
        dalicfg::ui::TForm1& main = app.mainWindow();
        // Queued, so quit runs from the event loop after the code that emitted the signal has
        // returned.
        QObject::connect(&main, &dalicfg::ui::TForm1::closed, &a, &QApplication::quit,
                         Qt::QueuedConnection);
        main.show();
        return a.exec();
    } catch (const std::exception& e) {
        // The application object lives outside the try block, so it still exists here and can show
        // the message, while the state and windows are already destroyed.
        QMessageBox::critical(nullptr, QStringLiteral("Kestrane"), QString::fromUtf8(e.what()));
    }
    return 0;
}
