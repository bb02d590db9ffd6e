#pragma once
// DALI command manager: builds one forward frame from an addressing choice and a command.
#include <QDialog>
#include <QList>

class QLineEdit;

namespace dalicfg::ui {

class AppState;
class ColorPanel;

class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(AppState& app, QWidget* parent = nullptr);

    // The controls whose hints the main window switches.
    QList<QWidget*> hintControls() const;

    QLineEdit* eVal = nullptr;
    QLineEdit* eCmdNum = nullptr;
    QLineEdit* eGNum = nullptr;
    QLineEdit* eAdrNum = nullptr;
    ColorPanel* pReply = nullptr;

protected:
    AppState& app_;
};

}  // namespace dalicfg::ui
