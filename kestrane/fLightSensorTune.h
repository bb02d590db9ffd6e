#pragma once
// Light sensor tuning: measured illuminance and the required one.
#include <QDialog>

namespace dalicfg::ui {

class AppState;

class TForm19 : public QDialog {
    Q_OBJECT
public:
    explicit TForm19(AppState& app, QWidget* parent = nullptr);

protected:
    AppState& app_;
};

}  // namespace dalicfg::ui
