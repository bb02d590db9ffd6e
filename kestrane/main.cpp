#include "kestrane/AppState.h"
#include "kestrane/KestraneApp.h"
#include "kestrane/fMainForm.h"
#include "platform/QtPrompts.h"
#include "platform/UiLook.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <exception>

int main(int argc, char* argv[])
{
    dalicfg::ui::KestraneApplication a(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrane"));
    // Ties the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.zavevu.Kestrane"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("example.zavevu.Kestrane")));
    dalicfg::platform::applyUiLook();
    dalicfg::platform::installQtPrompts();
    try {
        dalicfg::ui::AppState state;
        dalicfg::ui::KestraneApp app(state);
        dalicfg::ui::TForm1& main = app.mainWindow();
        QObject::connect(&main, &dalicfg::ui::TForm1::closed, &a, &QApplication::quit,
                         Qt::QueuedConnection);
        main.show();
        return a.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Kestrane"), QString::fromUtf8(e.what()));
    }
    return 0;
}
