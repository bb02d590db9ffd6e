#pragma once
// Device diagnostics of a Korvis channel.
#include <QDialog>

namespace dalicfg::ui {

class AppState;

class TfDevDia : public QDialog {
    Q_OBJECT
public:
    explicit TfDevDia(AppState& app, QWidget* parent = nullptr);

protected:
    AppState& app_;
};

}  // namespace dalicfg::ui
