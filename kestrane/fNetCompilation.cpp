#include "kestrane/fNetCompilation.h"

#include "kestrane/AppState.h"
#include "platform/Colors.h"

namespace dalicfg::ui {

TForm8::TForm8(AppState& app, QWidget* parent) : QDialog(parent), app_(app)
{
    setObjectName(QStringLiteral("Form8"));
    setWindowTitle(QStringLiteral("  Менеджер сбора сети"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(640, 360);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
}

}  // namespace dalicfg::ui
