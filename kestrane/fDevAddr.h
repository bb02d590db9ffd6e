#pragma once
// Dialog choosing a new short address.
#include <QDialog>

namespace dalicfg::ui {

class AppState;

class TForm13 : public QDialog {
    Q_OBJECT
public:
    explicit TForm13(AppState& app, QWidget* parent = nullptr);

protected:
    AppState& app_;
};

}  // namespace dalicfg::ui
