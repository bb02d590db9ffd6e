#pragma once
// Register viewer: the first 64 holding registers, kept current.
#include <QDialog>

#include <array>

class QLabel;
class QTableWidget;
class QTimer;

namespace dalicfg::ui {

class AppState;
class PanelButton;

class TForm17 : public QDialog {
    Q_OBJECT
public:
    explicit TForm17(AppState& app, QWidget* parent = nullptr);

    void FormShow();
    void tUpdTimer();
    void RefreshRegisterGrid();
    void bOkClick();

    // True while the grid shows values that could not be refreshed.
    bool stale() const { return stale_; }

    QTableWidget* sgRegs = nullptr;
    PanelButton* bOk = nullptr;
    QLabel* lStale = nullptr;
    QTimer* tUpd = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    // Whether a read may start now: a link, and no bus process holding it.
    bool canRead() const;
    void setStale(bool on, bool readFailed);
    void setValueCell(int reg);

    AppState& app_;
    std::array<int, 64> shadow_{};
    bool stale_ = false;
};

}  // namespace dalicfg::ui
