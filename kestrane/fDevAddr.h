#pragma once
// Dialog choosing a new short address.
#include "kestrane/OkCancelDialog.h"

#include <QList>

#include <functional>

class QComboBox;

namespace dalicfg::ui {

class AppState;

class TForm13 : public OkCancelDialog {
    Q_OBJECT
public:
    explicit TForm13(AppState& app, QWidget* parent = nullptr);

    // Shows the dialog (modal, centred on the main window) listing the free addresses with the
    // first selected; "Ok" closes it and hands the chosen address (-1 when the list is empty)
    // to `onOk`.
    void Execute(const QList<int>& freeAddresses, std::function<void(int)> onOk);
    void bOkClick() override;
    void bCancelClick() override;

    QComboBox* cbShortAddr = nullptr;

private:
    std::function<void(int)> onOk_;
};

}  // namespace dalicfg::ui
