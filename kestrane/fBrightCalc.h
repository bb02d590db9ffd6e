#pragma once
// Brightness calculator: DALI level to percent of light and back.
#include <QDialog>

class QLabel;
class QSlider;

namespace dalicfg::ui {

class AppState;
class PanelButton;

class TForm15 : public QDialog {
    Q_OBJECT
public:
    explicit TForm15(AppState& app, QWidget* parent = nullptr);

    QSlider* tbRel = nullptr;   // position p: level 254 - p
    QSlider* tbReal = nullptr;  // position p: 100 - p percent
    QLabel* lRel = nullptr;
    QLabel* lReal = nullptr;
    PanelButton* bOk = nullptr;

    void tbRelChange();
    void tbRealChange();
    void bOkClick();

protected:
    AppState& app_;
};

}  // namespace dalicfg::ui
