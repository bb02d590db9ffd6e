#pragma once
// Luminaire test: drives one luminaire by hand.
#include <QDialog>

namespace dalicfg::ui {

class AppState;

class TForm11 : public QDialog {
    Q_OBJECT
public:
    explicit TForm11(AppState& app, QWidget* parent = nullptr);

protected:
    AppState& app_;
};

}  // namespace dalicfg::ui
