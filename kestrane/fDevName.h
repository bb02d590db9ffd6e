#pragma once
// Rename dialog for a device.
#include "kestrane/OkCancelDialog.h"

#include <functional>

class QLineEdit;

namespace dalicfg::ui {

class AppState;

class TForm12 : public OkCancelDialog {
    Q_OBJECT
public:
    explicit TForm12(AppState& app, QWidget* parent = nullptr);

    // Shows the dialog (modal, centred on the main window) with `text` in the edit, focused and
    // all selected; "Ok" hands the edit text to `onOk` after the dialog has closed.
    void Execute(const QString& text, std::function<void(const QString&)> onOk);
    void bOkClick() override;
    void bCancelClick() override;

    QLineEdit* eName = nullptr;

private:
    std::function<void(const QString&)> onOk_;
};

// Centres a dialog on the main window (or the screen before the main window exists).
void CentreOnMainWindow(QWidget* dialog, AppState& app);

}  // namespace dalicfg::ui
