#include "kestrane/fDevName.h"

#include "kestrane/AppState.h"
#include "kestrane/PanelButton.h"
#include "kestrane/WidgetHelpers.h"
#include "kestrane/fMainForm.h"
#include "platform/Colors.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>

namespace dalicfg::ui {

namespace tc = platform::tcolor;

void CentreOnMainWindow(QWidget* dialog, AppState& app)
{
    QRect area;
    if (app.forms.Form1 && app.forms.Form1->isVisible())
        area = app.forms.Form1->frameGeometry();
    else if (QScreen* s = QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    if (area.isValid())
        dialog->move(area.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
}

TForm12::TForm12(AppState& app, QWidget* parent) : QDialog(parent), app_(app)
{
    setObjectName(QStringLiteral("Form12"));
    setWindowTitle(QStringLiteral("Введите текст:"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(320, 130);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    setModal(true);

    lTitle = label(QStringLiteral("Введите название устройства:"), this, QStringLiteral("lTitle"), 16,
                   14, 288);
    eName = new QLineEdit(this);
    eName->setObjectName(QStringLiteral("eName"));
    eName->setGeometry(16, 38, 288, 24);
    bOk = new PanelButton(QStringLiteral("Ok"), this, QStringLiteral("bOk"));
    bOk->setGeometry(124, 84, 86, 28);
    bOk->setColors(tc::clMaroon, -1, tc::clGray, tc::clMaroon);
    bCancel = new PanelButton(QStringLiteral("Отмена"), this, QStringLiteral("bCancel"));
    bCancel->setGeometry(218, 84, 86, 28);
    bCancel->setColors(tc::clGray, -1, tc::clSilver, tc::clGray);
    connect(bOk, &PanelButton::clicked, this, &TForm12::bOkClick);
    connect(bCancel, &PanelButton::clicked, this, &TForm12::bCancelClick);
    connect(eName, &QLineEdit::returnPressed, this, &TForm12::bOkClick);
}

void TForm12::Execute(const QString& text, std::function<void(const QString&)> onOk)
{
    onOk_ = std::move(onOk);
    eName->setText(text);
    CentreOnMainWindow(this, app_);
    show();
    raise();
    activateWindow();
    eName->setFocus();
    eName->selectAll();
}

void TForm12::bOkClick()
{
    if (!isVisible())
        return;
    auto onOk = std::exchange(onOk_, nullptr);
    const QString text = eName->text();
    accept();
    if (onOk)
        onOk(text);
}

void TForm12::bCancelClick()
{
    onOk_ = nullptr;
    reject();
}

void TForm12::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        bOkClick();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        bCancelClick();
        return;
    }
    QDialog::keyPressEvent(e);
}

}  // namespace dalicfg::ui
