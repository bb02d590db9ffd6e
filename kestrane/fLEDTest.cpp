#include "kestrane/fLEDTest.h"

#include "kestrane/AppState.h"
#include "platform/Colors.h"

namespace dalicfg::ui {

TForm11::TForm11(AppState& app, QWidget* parent) : QDialog(parent), app_(app)
{
    setObjectName(QStringLiteral("Form11"));
    setWindowTitle(QStringLiteral("Тест светильника DALI"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(481, 250);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, platform::fromTColor(platform::tcolor::clSilver));
    setPalette(pal);
    setAutoFillBackground(true);
}

}  // namespace dalicfg::ui
