#pragma once
// Lux calibration of a Korvis light channel: warning, the two points and the result.
#include <QDialog>

namespace dalicfg::ui {

class AppState;

class TForm7 : public QDialog {
    Q_OBJECT
public:
    explicit TForm7(AppState& app, QWidget* parent = nullptr);

protected:
    AppState& app_;
};

}  // namespace dalicfg::ui
