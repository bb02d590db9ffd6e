/*
 * Asks for a device name and hands the text to a callback that is held only between Execute and
 * the click on Ok or Cancel; a free function places dialogs over the main window.
 */
#include "kestrane/fDevName.h"

#include "kestrane/AppState.h"
#include "kestrane/fMainForm.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>

namespace dalicfg::ui {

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

TForm12::TForm12(AppState& app, QWidget* parent)
    : OkCancelDialog(app, QStringLiteral("Form12"), QStringLiteral("Введите текст:"),
                     QStringLiteral("Введите название устройства:"), parent)
{
    eName = new QLineEdit(this);
    eName->setObjectName(QStringLiteral("eName"));
    eName->setGeometry(16, 38, 288, 24);
    addButtons();
    connect(eName, &QLineEdit::returnPressed, this, &TForm12::bOkClick);
}

void TForm12::Execute(const QString& text, std::function<void(const QString&)> onOk)
{
    onOk_ = std::move(onOk);
    eName->setText(text);
    showWithFocus(eName);
    eName->selectAll();
}

void TForm12::bOkClick()
{
    if (!isVisible())
        return;
    // Taken out before the dialog closes, so the callback runs once and may itself call Execute,
    // whose new callback then stays in onOk_. The isVisible test above stops a second Return on a
    // closed dialog.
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

}  // namespace dalicfg::ui
