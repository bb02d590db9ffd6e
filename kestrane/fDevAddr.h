#pragma once
// Dialog choosing a new short address.
#include <QDialog>
#include <QList>

#include <functional>

class QComboBox;
class QLabel;

namespace dalicfg::ui {

class AppState;
class PanelButton;

class TForm13 : public QDialog {
    Q_OBJECT
public:
    explicit TForm13(AppState& app, QWidget* parent = nullptr);

    // Shows the dialog (modal, centred on the main window) listing the free addresses with the
    // first selected; "Ok" closes it and hands the chosen address (-1 when the list is empty)
    // to `onOk`.
    void Execute(const QList<int>& freeAddresses, std::function<void(int)> onOk);
    void bOkClick();
    void bCancelClick();

    QLabel* lTitle = nullptr;
    QComboBox* cbShortAddr = nullptr;
    PanelButton* bOk = nullptr;
    PanelButton* bCancel = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    AppState& app_;

private:
    std::function<void(int)> onOk_;
};

}  // namespace dalicfg::ui
