#pragma once
// Network compilation manager: full collection or extension.
#include <QDialog>

namespace dalicfg::ui {

class AppState;

class TForm8 : public QDialog {
    Q_OBJECT
public:
    explicit TForm8(AppState& app, QWidget* parent = nullptr);

protected:
    AppState& app_;
};

}  // namespace dalicfg::ui
