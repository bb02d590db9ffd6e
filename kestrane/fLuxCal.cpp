#include "kestrane/fLuxCal.h"

#include "kestrane/AppState.h"
#include "platform/Colors.h"

namespace dalicfg::ui {

TForm7::TForm7(AppState& app, QWidget* parent) : QDialog(parent), app_(app)
{
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(QStringLiteral("Калибровка канала освещенности"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(500, 360);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
}

}  // namespace dalicfg::ui
