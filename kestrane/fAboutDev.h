#pragma once
// About the connected device: kind, name, firmware and board versions (or the offline editor).
#include <QDialog>

class QLabel;

namespace dalicfg::ui {

class AppState;
class PanelButton;

class TForm16 : public QDialog {
    Q_OBJECT
public:
    explicit TForm16(AppState& app, QWidget* parent = nullptr);

    QLabel* lDevType = nullptr;
    QLabel* lDevName = nullptr;
    QLabel* lSWVerCaption = nullptr;
    QLabel* lSWVer = nullptr;
    QLabel* lDevVerCaption = nullptr;
    QLabel* lDevVer = nullptr;
    PanelButton* bOk = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FormShow();
    AppState& app_;
};

}  // namespace dalicfg::ui
