#pragma once
// The about box: product name, version and the maker's web page.
#include <QDialog>

class QLabel;

namespace dalicfg::ui {

class AppState;
class PanelButton;

class TForm14 : public QDialog {
    Q_OBJECT
public:
    explicit TForm14(AppState& app, QWidget* parent = nullptr);

    // Shows the box, non-modal, centred on the given window.
    void ShowCentredOn(QWidget* owner);

    QLabel* lVersion = nullptr;
    QLabel* lSite = nullptr;
    PanelButton* bOk = nullptr;

    static QString siteUrl();

private:
    AppState& app_;
};

}  // namespace dalicfg::ui
