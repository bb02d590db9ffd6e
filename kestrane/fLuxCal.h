#pragma once
// Lux calibration of a Korvis light channel: warning, the two points and the result.
#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QTimer;

namespace dalicfg::ui {

class AppState;
class PanelButton;

class TForm7 : public QDialog {
    Q_OBJECT
public:
    explicit TForm7(AppState& app, QWidget* parent = nullptr);

    QFrame* pScreen1 = nullptr;
    PanelButton* bOk = nullptr;
    PanelButton* bCancel = nullptr;
    QLineEdit* eLuxMax = nullptr;
    QLineEdit* eLuxMin = nullptr;
    PanelButton* bMax = nullptr;
    PanelButton* bMin = nullptr;
    PanelButton* bDone = nullptr;
    QLabel* imgUp = nullptr;
    QLabel* imgDn = nullptr;
    QLabel* imgUpHL = nullptr;
    QLabel* imgDnHL = nullptr;
    QLabel* imgOk = nullptr;
    QLabel* imgFail = nullptr;
    QLabel* lRes = nullptr;
    QTimer* tStart = nullptr;
    QTimer* tButton1 = nullptr;
    QTimer* tButton2 = nullptr;

    // Taken when the window opens.
    int LightAddr = -1;
    int Group = -1;

    void bOkClick();
    void imgUpClick();
    void imgDnClick();
    void bMaxClick();
    void bMinClick();
    void tStartTimer();
    void tButton1Timer();
    void tButton2Timer();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

    AppState& app_;

private:
    void setWidth(int w);
    void limitEdit(QLineEdit* e);
    bool readLux(QLineEdit* e, int* lux);
    bool sendReference(int lux);
    void finish();

    bool open_ = false;
    // Every frame of this run went out; the result is a success only then.
    bool framesSent_ = false;
};

}  // namespace dalicfg::ui
