#include "kestrane/fAboutKV.h"

#include "kestrane/AppState.h"
#include "platform/Colors.h"

namespace dalicfg::ui {

TForm6::TForm6(AppState& app, QWidget* parent) : QDialog(parent), app_(app)
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("  О датчике Korvis"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(360, 260);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
}

}  // namespace dalicfg::ui
