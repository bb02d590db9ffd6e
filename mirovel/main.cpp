#include "mirovel/Unit1.h"
#include "platform/CommandLine.h"
#include "platform/QtPrompts.h"
#include "platform/UiLook.h"

#include <QApplication>
#include <QIcon>

namespace {

const char kUsage[] = "Использование: mirovel [--help | --version]";
const char kHelp[]
    = "\n"
      "Mirovel - монитор шины DALI: показывает каждую принятую строку порта монитора\n"
      "шлюза Modbus-DALI (TCP) или USB-программатора DALI с датой и временем; список\n"
      "можно приостановить, очистить и сохранить в журнал. Подключение выбирается\n"
      "в окне программы.\n"
      "\n"
      "  --help     показать эту справку и выйти\n"
      "  --version  показать версию и выйти\n"
      "\n"
      "Принимаются и общие параметры программ Qt (-platform, -style и другие).\n";

}  // namespace

int main(int argc, char** argv) {
    // The version the about window shows, the monitor's own rather than the package's.
    const dalicfg::platform::WindowProgramArgs info{"mirovel", dalicfg::mirovel::TForm1::kVersion,
                                                    kHelp, kUsage, false};
    if (const auto exit = dalicfg::platform::ReadStartArgs(argc, argv, info).exit)
        return *exit;
    dalicfg::platform::PrepareRuntimeDir();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mirovel"));
    // Ties the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.zavevu.Mirovel"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("example.zavevu.Mirovel")));
    dalicfg::platform::applyUiLook();
    // Message boxes and the save dialog are real windows in the program.
    dalicfg::platform::installQtPrompts();
    dalicfg::mirovel::TForm1 form;
    form.show();
    return app.exec();
}
