#pragma once
// TForm1: Mirovel's main window — the list of received lines, pause, clearing, scrolling aids
// and the log file.
#include "mirovel/Capture.h"
#include "mirovel/LineAssembler.h"
#include "mirovel/MonLink.h"
#include "mirovel/Panels.h"
#include "mirovel/MonitorModel.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <string_view>
#include <vector>

class QAction;
class QMenu;
class QSocketNotifier;
class QTimer;
class QIODevice;

namespace dalicfg::mirovel {

class MonGrid;
class MonitorModel;
class TForm2;
class TForm3;
class TFormAnalyser;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    static constexpr const char* kVersion = "2.04";
    static constexpr int kVisibleRows = 25;
    static constexpr int kWheelAidRows = 50;   // the wheel aids work only above this many rows
    static constexpr int kWheelAidSteps = 16;  // consecutive steps before an aid shows
    static constexpr int kScanBudgetMs = 4;    // longest a scan tick keeps the event loop
    // In a flood the grid takes new rows this often, or when this many wait (its work grows with
    // the rows taken at once).
    static constexpr int kFloodPublishMs = 200;
    static constexpr std::size_t kFloodPublishRows = 100000;

    MonLink& link() { return link_; }
    MonitorModel* model() const { return model_; }
    TForm2* connectionWindow() const { return Form2; }
    TForm3* aboutWindow() const { return Form3; }
    // The received lines decoded; the analyser window over them is made when first asked for.
    const Capture& capture() const { return model_->store(); }
    TFormAnalyser* analyser();
    // "Открыть лог…": a saved log or CSV export in an analyser window of its own; nullptr
    // (with a message) when the file cannot be read.
    void OpenLog();
    TFormAnalyser* openLogFile(const QString& path);

    // Operations
    void AddMonRow(const QString& text);
    void ClearMonitor();
    void SaveLog();
    void PauseToggle();
    // Takes what the link has received; false when nothing was waiting.
    bool ScanReceived();
    // The receive scan runs only while bytes are waiting: the socket or the serial reader wakes
    // it, and a tick that finds nothing puts it back to sleep. Started on connecting, stopped
    // before the link closes.
    void startReceiving();
    void stopReceiving();
    void setConStatus(const QString& text, const QColor& color);

    int rowCount() const;
    int TopRow() const;
    int RxLineCount() const { return rx_.RxLineCount; }
    // Bytes taken from the link since start, kept or dropped by the pause.
    std::uint64_t ReceivedBytes() const { return receivedBytes_; }
    const QByteArray& RxLine() const { return rx_.RxLine; }
    bool MonPaused() const { return MonPaused_; }
    const QString& MonStartText() const { return MonStartText_; }
    QTimer* scanTimer() const { return tRxScan; }

    // Wheel rules and scrolling aids.
    void StringGrid1MouseWheelDown();
    void StringGrid1MouseWheelUp();
    void bUpClick();
    void bDownClick();
    void tButtonHideTimer();

    // SaveLog's name rule: ".txt" is appended unless the name already ends with it exactly.
    static QString logFileName(const QString& chosen);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildMenus();
    void addRow(std::string_view bytes, RowKind kind);
    void scrollToNewest();
    void takeReceived(const std::uint8_t* data, std::size_t len);
    void wakeScan();
    void tRxScanTimer();
    bool writeLog(QIODevice& out);
    QString nowText();

    MonLink link_;
    LineAssembler rx_;
    TFormAnalyser* analyser_ = nullptr;
    bool MonPaused_ = false;
    QString MonStartText_;
    int wheelUpCount_ = 0;
    int wheelDownCount_ = 0;
    bool started_ = false;
    int scanDepth_ = 0;  // rows added inside a scan scroll once, at its end
    bool scrollPending_ = false;
    bool tcpLost_ = false;  // the last scan found the TCP connection closed, reset or failing
    std::uint64_t receivedBytes_ = 0;
    std::int64_t scanClock_ = 0;
    bool scanCut_ = false;  // the last scan left bytes waiting when its budget ran out
    QElapsedTimer sincePublish_;
    std::vector<std::uint8_t> scanBuf_;

    MonitorModel* model_ = nullptr;
    MonGrid* StringGrid1 = nullptr;
    PanelButton* bPause = nullptr;
    ColorPanel* pConStatus = nullptr;
    PanelButton* bUp = nullptr;
    PanelButton* bDown = nullptr;
    QTimer* tButtonHide = nullptr;
    QTimer* tRxScan = nullptr;
    QSocketNotifier* tcpReadable_ = nullptr;
    QMenu* pumOptions = nullptr;
    TForm2* Form2 = nullptr;
    TForm3* Form3 = nullptr;
};

}  // namespace dalicfg::mirovel
