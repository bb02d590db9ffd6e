#pragma once
// Register viewer: the first 64 holding registers, kept current.
#include <QDialog>

namespace dalicfg::ui {

class AppState;

class TForm17 : public QDialog {
    Q_OBJECT
public:
    explicit TForm17(AppState& app, QWidget* parent = nullptr);

protected:
    AppState& app_;
};

}  // namespace dalicfg::ui
