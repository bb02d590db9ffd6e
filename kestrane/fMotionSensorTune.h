#pragma once
// Motion sensor tuning: signal history, noise and threshold.
#include <QDialog>

namespace dalicfg::ui {

class AppState;

class TForm18 : public QDialog {
    Q_OBJECT
public:
    explicit TForm18(AppState& app, QWidget* parent = nullptr);

protected:
    AppState& app_;
};

}  // namespace dalicfg::ui
