#include "mirovel/Unit1.h"
#include "platform/QtPrompts.h"
#include "platform/UiLook.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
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
