/*
 * Declares a dialog that works directly on the settings record inside AppState, with the menu
 * entry point and button handlers public and the filling and colouring private.
 */
#pragma once
// Additional settings: exchange timings, retry policy and four display options.
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QTimer;

namespace dalicfg::ui {

class AppState;
class PanelButton;

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(AppState& app, QWidget* parent = nullptr);

    void mToolsAddSettingsClick();
    void bSaveClick();
    void bCancelClick();
    void bDefaultClick();

    QLineEdit* eRtryCnt = nullptr;
    QLineEdit* eRetryWait = nullptr;
    QLineEdit* eTCPTO = nullptr;
    QLineEdit* eRTUSendTO = nullptr;
    QLineEdit* eRTURplyTO = nullptr;
    QCheckBox* cbShowHints = nullptr;
    QCheckBox* cbShowCalc = nullptr;
    QCheckBox* cbShowDALIVexa = nullptr;
    QCheckBox* cbGWSettings = nullptr;
    PanelButton* bDefault = nullptr;
    PanelButton* bCancel = nullptr;
    PanelButton* bSave = nullptr;
    // Runs between a successful bSaveClick and the closing it brings about.
    QTimer* tClose = nullptr;

private:
    void fillControls();
    void setEditsWhite();
    void checkBoxClick();
    QList<QLineEdit*> edits() const;

    // Held by reference, so the AppState must outlive the dialog.
    AppState& app_;
};

}  // namespace dalicfg::ui
