#pragma once
// DALI command manager: builds one forward frame from an addressing choice and a command.
#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;

namespace dalicfg::ui {

class AppState;
class ColorPanel;
class PanelButton;

class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(AppState& app, QWidget* parent = nullptr);

    // The controls whose hints the main window switches.
    QList<QWidget*> hintControls() const;

    // 0 broadcast, 1 group, 2 short address; 4 until the window is first shown.
    int addressKind() const { return addrKind_; }
    void selectAddressKind(int kind);

    void ComboBox1Change();       // a choice made in the list
    void eCmdNumChange();         // a number typed
    void eValChange();
    void bCmdSendClick();
    void Timer1Timer();

    ColorPanel* pAddr1 = nullptr;
    ColorPanel* pAddr2 = nullptr;
    ColorPanel* pAddr3 = nullptr;
    QLabel* lAddr2 = nullptr;
    QLabel* lAddr3 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLineEdit* eVal = nullptr;
    QLabel* lVal2 = nullptr;
    QLineEdit* eCmdNum = nullptr;
    QLineEdit* eGNum = nullptr;
    QLineEdit* eAdrNum = nullptr;
    QCheckBox* cbSendCmdTwice = nullptr;
    QLabel* lSendCmdTwice = nullptr;
    PanelButton* bCmdSend = nullptr;
    ColorPanel* pReply = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Value field, send-twice box and answer panel as the chosen command asks.
    void applyCommandRules();
    void clearReply();

    AppState& app_;
    int addrKind_ = 4;
    bool filling_ = false;
};

}  // namespace dalicfg::ui
