#pragma once
// Rename dialog for a device or group.
#include <QDialog>

namespace dalicfg::ui {

class AppState;

class TForm12 : public QDialog {
    Q_OBJECT
public:
    explicit TForm12(AppState& app, QWidget* parent = nullptr);

protected:
    AppState& app_;
};

}  // namespace dalicfg::ui
