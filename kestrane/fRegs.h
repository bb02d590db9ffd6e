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

    // Why the grid is not current: a bus process holds the link (updates paused), the last read
    // failed, or there is no link. The updates go on and the mark clears with the next good read.
    enum class Mark { None, Paused, ReadFailed, NoLink };
    Mark mark() const { return mark_; }
    // True while the grid shows values that could not be refreshed.
    bool stale() const { return mark_ != Mark::None; }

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
    bool linked() const;
    void failedRead();
    void setMark(Mark m);
    void setValueCell(int reg);

    AppState& app_;
    std::array<int, 64> shadow_{};
    Mark mark_ = Mark::None;
    bool greyValues_ = false;  // what the cell painter reads
    int ticksToNextTry_ = 0;   // after a failed read: ticks left before the next attempt
};

}  // namespace dalicfg::ui
