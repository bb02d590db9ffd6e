#pragma once
// Brightness calculator: DALI level to percent and back.
#include <QDialog>

namespace dalicfg::ui {

class AppState;

class TForm15 : public QDialog {
    Q_OBJECT
public:
    explicit TForm15(AppState& app, QWidget* parent = nullptr);

protected:
    AppState& app_;
};

}  // namespace dalicfg::ui
