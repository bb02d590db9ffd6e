#include "kestrane/fDevDiagnostics.h"

#include "kestrane/AppState.h"
#include "platform/Colors.h"

namespace dalicfg::ui {

TfDevDia::TfDevDia(AppState& app, QWidget* parent) : QDialog(parent), app_(app)
{
    setObjectName(QStringLiteral("fDevDia"));
    setWindowTitle(QStringLiteral("Диагностика"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(280, 450);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
}

}  // namespace dalicfg::ui
