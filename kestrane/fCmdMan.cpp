#include "kestrane/fCmdMan.h"

#include "kestrane/AppState.h"
#include "kestrane/PanelButton.h"
#include "platform/Colors.h"

#include <QLabel>
#include <QLineEdit>

namespace dalicfg::ui {

TForm4::TForm4(AppState& app, QWidget* parent) : QDialog(parent), app_(app)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Менеджер команд DALI"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(420, 360);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    const struct { const char* caption; const char* name; QLineEdit** target; int y; } fields[] = {
        {"Адрес:", "eAdrNum", &eAdrNum, 20},
        {"Группа:", "eGNum", &eGNum, 50},
        {"Команда:", "eCmdNum", &eCmdNum, 80},
        {"Значение:", "eVal", &eVal, 110},
    };
    for (const auto& f : fields) {
        auto* l = new QLabel(QString::fromUtf8(f.caption), this);
        l->setGeometry(16, f.y, 100, 22);
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(f.name));
        e->setGeometry(120, f.y, 120, 22);
        *f.target = e;
    }
    pReply = new ColorPanel(QStringLiteral("--"), this, QStringLiteral("pReply"));
    pReply->setGeometry(120, 150, 120, 24);
}

QList<QWidget*> TForm4::hintControls() const
{
    return {eVal, eCmdNum, eGNum, eAdrNum, pReply};
}

}  // namespace dalicfg::ui
