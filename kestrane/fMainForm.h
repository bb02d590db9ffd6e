#pragma once
// The main window: the connect face, the five tab pages, the bottom row (status line, process
// indicator, link panels, transmit indicator, restart button, bus load) and the main menu.
#include "platform/StatusSink.h"
#include "platform/Wait.h"

#include <QMainWindow>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QTabWidget;
class QTimer;

namespace dalicfg::ui {

class AppState;
class ColorPanel;
class PanelButton;
class MainPage;
class GatewayPage;
class NetworkPage;
class KorvisPage;
class LedPage;
class VexaPage;
class ProfileFiles;

// The bus-fault watch's pause after `failures` failed reads in a row.
std::chrono::milliseconds BusFaultWatchPause(int failures);

class TForm1 : public QMainWindow, public platform::StatusSink {
    Q_OBJECT
public:
    explicit TForm1(AppState& app, QWidget* parent = nullptr);
    ~TForm1() override;

    static constexpr int kWidth = 846;
    static constexpr int kHeight = 629;

    // Status line (ShowStatus of every window goes here).
    void showStatus(const QString& text, int color, bool autoClear) override;
    void ShowStatus(const QString& text, int color, bool autoClear) { showStatus(text, color, autoClear); }
    void tStatusBarTimer();
    void fitStatusText();
    void pStatusBarClick();
    void tProcessStatTimer();
    void bProcCancelClick();

    void StartupLoad();
    void ApplyHints(bool on);
    void BlinkTransmitIndicator();

    // Filled by the network views: rebuilds every device list, the group panel and counters.
    std::function<void()> refreshNetworkViews;
    void RefreshNetworkViews();

    // Menu and button handlers.
    void bConnClick();
    void mToolsConnectionClick();
    void pTCPConStatusClick();
    void pRTUConStatusClick();
    void pUSBConStatusClick();
    void pEditorConStatusClick();
    void mDevAboutClick();
    void mHelpAboutClick();
    void mToolsAddSettingsClick();
    void mFileExitClick();
    void DALI1Click();
    // The path the bus monitor is started from: next to this program.
    static QString monitorProgramPath();

    // Timers.
    void tButtonBlockTimerTimer();
    void tConCheckTimer();
    void Timer4_gwConnStatTimer();
    // Bus-fault watch: register 29 once a second while a device link is open, less often
    // after reads that failed.
    void tRegUpdTimerTimer();

    // Pages.
    GatewayPage* gatewayPage() const { return pcGw; }
    NetworkPage* networkPage() const { return TabSheet1; }
    KorvisPage* korvisPage() const { return pcKV; }
    LedPage* ledPage() const { return pcLEDs; }
    VexaPage* vexaPage() const { return pcDALIVexa; }
    QTabWidget* pageControl() const { return PageControl1; }
    // The profile save and load of the file menu and the close question.
    ProfileFiles* profileFiles() const { return profiles_; }

    // The not-connected face and the bottom row, as the connection manager drives them.
    QLabel* Image1 = nullptr;
    PanelButton* bConn = nullptr;
    QLabel* lProgVer = nullptr;
    QTabWidget* PageControl1 = nullptr;
    ColorPanel* pStatusBar = nullptr;
    ColorPanel* pProcName = nullptr;
    QProgressBar* pbProcStatus = nullptr;
    PanelButton* bProcCancel = nullptr;
    ColorPanel* pProcDiv = nullptr;
    ColorPanel* pTCPConStatus = nullptr;
    ColorPanel* pRTUConStatus = nullptr;
    ColorPanel* pUSBConStatus = nullptr;
    ColorPanel* pEditorConStatus = nullptr;
    ColorPanel* pTransmInd = nullptr;
    PanelButton* bReset = nullptr;
    QLabel* lNetLoad = nullptr;
    ColorPanel* pNetLoadCol = nullptr;
    ColorPanel* pNetLoadPerc = nullptr;

    QTimer* tButtonBlockTimer = nullptr;
    QTimer* tStatusBar = nullptr;
    QTimer* tProcessStat = nullptr;
    QTimer* tConCheck = nullptr;
    QTimer* Timer4_gwConnStat = nullptr;
    QTimer* tTransmInd = nullptr;
    QTimer* tRegUpdTimer = nullptr;

    QAction* mFileOpen = nullptr;
    QAction* mFileSave = nullptr;
    QAction* mFileReport = nullptr;
    QAction* mFileExit = nullptr;
    QAction* mToolsConnection = nullptr;
    QAction* mToolsNetComp = nullptr;
    QAction* mToolsCmdMan = nullptr;
    QAction* DALI1 = nullptr;
    QAction* DALI2 = nullptr;
    QAction* mToolsAddSettings = nullptr;
    QAction* mDevAbout = nullptr;
    QAction* mSep1 = nullptr;
    QAction* mHelpAbout = nullptr;

signals:
    // Every status message as it is shown.
    void statusShown(const QString& text, int color);
    // Emitted after the close sequence has released the link: the process ends.
    void closed();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildConnectFace(QWidget* central);
    void buildPages(QWidget* central);
    void buildBottomRow(QWidget* central);
    void buildMenu();
    void FormShow();
    // The close questions and the release of the link; false when the user chose to stay.
    bool FormClose();
    void PageControl1DrawTab();
    QList<MainPage*> pages() const;
    void setTabShown(QWidget* page, bool shown);

    AppState& app_;
    GatewayPage* pcGw = nullptr;
    NetworkPage* TabSheet1 = nullptr;
    KorvisPage* pcKV = nullptr;
    LedPage* pcLEDs = nullptr;
    VexaPage* pcDALIVexa = nullptr;
    ProfileFiles* profiles_ = nullptr;
    bool shownOnce_ = false;
    bool closing_ = false;
    // The bus-fault watch's failed reads in a row, and when it may read again.
    int watchFailures_ = 0;
    platform::WaitClock::time_point nextWatchRead_{};
};

}  // namespace dalicfg::ui
