/*
 * Offers the free short addresses in a modal dialog and hands the chosen one to a one-shot
 * callback, which Execute arms and OK or Cancel disarms.
 */
#include "kestrane/fDevAddr.h"

#include "kestrane/AppState.h"

#include <QComboBox>

namespace dalicfg::ui {

TForm13::TForm13(AppState& app, QWidget* parent)
    : OkCancelDialog(app, QStringLiteral("Form13"), QStringLiteral("Выберите адрес"),
                     QStringLiteral("Выберите новый адрес устройства:"), parent)
{
    cbShortAddr = new QComboBox(this);
    cbShortAddr->setObjectName(QStringLiteral("cbShortAddr"));
    cbShortAddr->setEditable(false);
    cbShortAddr->setGeometry(16, 38, 120, 24);
    addButtons();
}

void TForm13::Execute(const QList<int>& freeAddresses, std::function<void(int)> onOk)
{
    onOk_ = std::move(onOk);
    cbShortAddr->clear();
    for (int a : freeAddresses)
        cbShortAddr->addItem(QString::number(a), a);
    cbShortAddr->setCurrentIndex(cbShortAddr->count() > 0 ? 0 : -1);
    showWithFocus(cbShortAddr);
}

void TForm13::bOkClick()
{
    if (!isVisible())
        return;
    // The callback is taken out of the member before it runs, so it fires once, and an onOk that
    // calls Execute again keeps the new callback it sets.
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

}  // namespace dalicfg::ui
