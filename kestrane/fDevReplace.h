#pragma once
// "Заменить устройство…": compares the bus with a profile, lets the user give each new gear
// the missing address it replaces, runs the replacement and shows what took.
#include "model/Replacement.h"

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QTableWidget;

namespace dalicfg::ui {

class AppState;
class PanelButton;

class TForm20 : public QDialog {
    Q_OBJECT
public:
    explicit TForm20(AppState& app, QWidget* parent = nullptr);

    // Shows the dialog for the profile at path (empty: the user chooses one) and compares the
    // bus with it. refreshViews rebuilds the main window's lists after a replacement.
    void Execute(const QString& profilePath, std::function<void()> refreshViews);
    // Reads the profile, surveys the bus, gives gear without a short address a free one and
    // fills the lists. Refused without a gateway link or while another bus process runs.
    void Survey();
    void bProfileClick();
    void bReplaceClick();

    // The plan as the combo boxes give it.
    std::vector<model::ReplacementAssignment> ChosenPlan() const;
    // The combo box of the new gear at addr ("cbTarget" + addr), nullptr when none.
    QComboBox* targetBox(int newAddr) const;

    QLabel* lProfile = nullptr;
    PanelButton* bProfile = nullptr;
    QLabel* lMissing = nullptr;
    QListWidget* lbMissing = nullptr;
    QLabel* lNew = nullptr;
    QTableWidget* sgNew = nullptr;
    QLabel* lState = nullptr;
    QPlainTextEdit* mReport = nullptr;
    PanelButton* bSurvey = nullptr;
    PanelButton* bReplace = nullptr;
    PanelButton* bClose = nullptr;

private:
    bool busFree();
    void setState(const QString& text, bool error);
    void fillLists();
    void clearLists();
    QString deviceText(int addr, int type, const QString& name) const;

    AppState& app_;
    QString profilePath_;
    std::function<void()> refreshViews_;
    std::unique_ptr<model::Replacement> rep_;
    bool working_ = false;
};

}  // namespace dalicfg::ui
