#include "kestrane/fDevAddr.h"

#include "kestrane/AppState.h"
#include "kestrane/PanelButton.h"
#include "kestrane/WidgetHelpers.h"
#include "kestrane/fDevName.h"
#include "platform/Colors.h"

#include <QComboBox>
#include <QKeyEvent>

namespace dalicfg::ui {

namespace tc = platform::tcolor;

TForm13::TForm13(AppState& app, QWidget* parent) : QDialog(parent), app_(app)
{
    setObjectName(QStringLiteral("Form13"));
    setWindowTitle(QStringLiteral("Выберите адрес"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(320, 130);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    setModal(true);

    lTitle = label(QStringLiteral("Выберите новый адрес устройства:"), this, QStringLiteral("lTitle"),
                   16, 14, 288);
    cbShortAddr = new QComboBox(this);
    cbShortAddr->setObjectName(QStringLiteral("cbShortAddr"));
    cbShortAddr->setEditable(false);
    cbShortAddr->setGeometry(16, 38, 120, 24);
    bOk = new PanelButton(QStringLiteral("Ok"), this, QStringLiteral("bOk"));
    bOk->setGeometry(124, 84, 86, 28);
    bOk->setColors(tc::clMaroon, -1, tc::clGray, tc::clMaroon);
    bCancel = new PanelButton(QStringLiteral("Отмена"), this, QStringLiteral("bCancel"));
    bCancel->setGeometry(218, 84, 86, 28);
    bCancel->setColors(tc::clGray, -1, tc::clSilver, tc::clGray);
    connect(bOk, &PanelButton::clicked, this, &TForm13::bOkClick);
    connect(bCancel, &PanelButton::clicked, this, &TForm13::bCancelClick);
}

void TForm13::Execute(const QList<int>& freeAddresses, std::function<void(int)> onOk)
{
    onOk_ = std::move(onOk);
    cbShortAddr->clear();
    for (int a : freeAddresses)
        cbShortAddr->addItem(QString::number(a), a);
    cbShortAddr->setCurrentIndex(cbShortAddr->count() > 0 ? 0 : -1);
    CentreOnMainWindow(this, app_);
    show();
    raise();
    activateWindow();
    cbShortAddr->setFocus();
}

void TForm13::bOkClick()
{
    if (!isVisible())
        return;
    auto onOk = std::exchange(onOk_, nullptr);
    const int chosen = cbShortAddr->currentIndex() >= 0 ? cbShortAddr->currentData().toInt() : -1;
    accept();
    if (onOk)
        onOk(chosen);
}

void TForm13::bCancelClick()
{
    onOk_ = nullptr;
    reject();
}

void TForm13::keyPressEvent(QKeyEvent* e)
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
