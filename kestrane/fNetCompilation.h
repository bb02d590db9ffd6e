#pragma once
// Network compilation manager: full collection or extension.
#include <QDialog>

class QLabel;
class QPixmap;

namespace dalicfg::ui {

class AppState;
class PanelButton;

// A bus line with a gateway and `lit` luminaires, followed by `added` new (outlined) ones.
QPixmap NetworkPicture(int w, int h, int lit, int added);

class TForm8 : public QDialog {
    Q_OBJECT
public:
    explicit TForm8(AppState& app, QWidget* parent = nullptr);

    void bNetCompClick();
    void bNetExtClick();
    void bOkClick();

    PanelButton* bNetComp = nullptr;
    PanelButton* bNetExt = nullptr;
    PanelButton* bOk = nullptr;

protected:
    AppState& app_;
};

}  // namespace dalicfg::ui
