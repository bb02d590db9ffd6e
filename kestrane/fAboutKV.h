#pragma once
// About a Korvis sensor: model, versions and serial number.
#include <QDialog>

namespace dalicfg::ui {

class AppState;

class TForm6 : public QDialog {
    Q_OBJECT
public:
    explicit TForm6(AppState& app, QWidget* parent = nullptr);

protected:
    AppState& app_;
};

}  // namespace dalicfg::ui
