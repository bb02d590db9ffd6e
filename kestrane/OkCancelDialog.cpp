/*
 * Builds the common frame of a small question window: fixed size, white background, a title line
 * and two buttons. The constructor places only the title, so bOk and bCancel stay null until
 * addButtons runs. Clicks, Enter and Escape all end in the two virtual handlers, which a derived
 * class supplies.
 */
#include "kestrane/OkCancelDialog.h"

#include "kestrane/PanelButton.h"
#include "kestrane/WidgetHelpers.h"
#include "kestrane/fDevName.h"
#include "platform/Colors.h"

#include <QKeyEvent>

namespace dalicfg::ui {

namespace tc = platform::tcolor;

OkCancelDialog::OkCancelDialog(AppState& app, const QString& objectName, const QString& windowTitle,
                               const QString& title, QWidget* parent)
    : QDialog(parent), app_(app)
{
    setObjectName(objectName);
    setWindowTitle(windowTitle);
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(320, 130);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    setModal(true);

    lTitle = label(title, this, QStringLiteral("lTitle"), 16, 14, 288);
}

void OkCancelDialog::addButtons()
{
    bOk = new PanelButton(QStringLiteral("Ok"), this, QStringLiteral("bOk"));
    bOk->setGeometry(124, 84, 86, 28);
    bOk->setColors(tc::clMaroon, -1, tc::clGray, tc::clMaroon);
    bCancel = new PanelButton(QStringLiteral("Отмена"), this, QStringLiteral("bCancel"));
    bCancel->setGeometry(218, 84, 86, 28);
    bCancel->setColors(tc::clGray, -1, tc::clSilver, tc::clGray);
    // The lambda resolves the virtual call at click time, so the derived class's handler runs.
    connect(bOk, &PanelButton::clicked, this, [this] { bOkClick(); });
    connect(bCancel, &PanelButton::clicked, this, [this] { bCancelClick(); });
}

// show() returns at once, unlike exec(), so the answer arrives later through bOkClick or
// bCancelClick.
void OkCancelDialog::showWithFocus(QWidget* field)
{
    CentreOnMainWindow(this, app_);
    show();
    raise();
    activateWindow();
    field->setFocus();
}

void OkCancelDialog::keyPressEvent(QKeyEvent* e)
{
    // Key_Enter is the keypad key. Returning here keeps QDialog from also handling the key, as its
    // Escape handling would reject the dialog.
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
