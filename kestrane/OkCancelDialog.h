#pragma once
// The small modal question the device dialogs share: a title line, one field under it, "Ok" and
// "Отмена"; Enter answers "Ok", Esc "Отмена".
#include <QDialog>

class QLabel;

namespace dalicfg::ui {

class AppState;
class PanelButton;

class OkCancelDialog : public QDialog {
    Q_OBJECT
public:
    virtual void bOkClick() = 0;
    virtual void bCancelClick() = 0;

    QLabel* lTitle = nullptr;
    PanelButton* bOk = nullptr;
    PanelButton* bCancel = nullptr;

protected:
    OkCancelDialog(AppState& app, const QString& objectName, const QString& windowTitle,
                   const QString& title, QWidget* parent);
    // The buttons, once the field is in place (so the focus goes from the field to them).
    void addButtons();
    // Centred on the main window, shown and raised, with the focus on field.
    void showWithFocus(QWidget* field);
    void keyPressEvent(QKeyEvent* e) override;

    AppState& app_;
};

}  // namespace dalicfg::ui
