/*
 * Builds the monitor window and runs its receive scan, which carries bytes from the link to rows
 * in the grid. The socket watch or the serial reader wakes a timer; each tick takes bytes, feeds
 * them to the line assembler and stores the finished lines, and an idle tick stops the timer
 * again. Storing a row and showing it are separate steps, so a flood can fill the store while the
 * grid catches up in batches. Receiving has to be stopped before the socket or port closes, and
 * both the close handler and the destructor keep that order.
 */
#include "mirovel/Unit1.h"

#include "mirovel/Colors.h"
#include "mirovel/FormAnalyser.h"
#include "mirovel/FormStats.h"
#include "mirovel/MonGrid.h"
#include "mirovel/MonitorModel.h"
#include "mirovel/Panels.h"
#include "mirovel/Unit2.h"
#include "mirovel/Unit3.h"
#include "platform/Prompts.h"
#include "platform/SafeWrite.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QStyle>
#include <QFontMetrics>
#include <QTimer>

namespace dalicfg::mirovel {

namespace {
constexpr int kColWidths[3] = {265, 71, 92};
constexpr int kHeaderHeight = 22;
// Upper limit of one socket read. It must also stay at or above RxBuffer::kSize (1024), because
// the serial branch lets take() write that many bytes into the same buffer.
constexpr std::size_t kScanChunk = 16 * 1024;
}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), scanBuf_(kScanChunk) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Mirovel"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colors::FormGrey);
    setPalette(pal);

    auto* central = new QWidget(this);
    setCentralWidget(central);

    const int gridWidth = kColWidths[0] + kColWidths[1] + kColWidths[2];
    const QString headers[3] = {QStringLiteral("Команда"), QStringLiteral("Время"), QStringLiteral("Дата")};
    const char* headerNames[3] = {"pHeaderCommand", "pHeaderTime", "pHeaderDate"};
    int x = 0;
    for (int i = 0; i < 3; ++i) {
        auto* h = makePanel(headerNames[i], headers[i], colors::Silver, central);
        // The last header is 40 pixels wider than its column so that it also covers the strip
        // above the scroll bar: it starts at 265 + 71 = 336 and is 92 + 40 = 132 wide.
        h->setGeometry(x, 0, kColWidths[i] + (i == 2 ? 40 : 0), kHeaderHeight);
        x += kColWidths[i];
    }

    model_ = new MonitorModel(this);
    StringGrid1 = new MonGrid(central);
    StringGrid1->setModel(model_);
    for (int i = 0; i < 3; ++i) StringGrid1->setColumnWidth(i, kColWidths[i]);
    const int frame = StringGrid1->frameWidth();
    const int sb = StringGrid1->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, StringGrid1);
    // The columns sum to 428, so a 16-pixel scroll bar and a 1-pixel frame would give 428 + 16 + 2
    // = 446. The buttons and status panel below are placed from this width.
    const int gw = gridWidth + sb + 2 * frame;
    const int gh = kVisibleRows * MonGrid::kRowHeight + 2 * frame;
    StringGrid1->setGeometry(0, kHeaderHeight, gw, gh);
    connect(StringGrid1, &MonGrid::wheelStep, this,
            [this](bool down) { down ? StringGrid1MouseWheelDown() : StringGrid1MouseWheelUp(); });

    bUp = makeButton("bUp", QStringLiteral("ВВЕРХ"), colors::Orange, central);
    bDown = makeButton("bDown", QStringLiteral("ВНИЗ"), colors::Orange, central);
    bUp->setGeometry(gw - sb - 90, kHeaderHeight + 6, 80, 26);
    bDown->setGeometry(gw - sb - 90, kHeaderHeight + gh - 32, 80, 26);
    // Both scroll buttons stay hidden until enough wheel steps in one direction bring one of them
    // up.
    bUp->hide();
    bDown->hide();
    connect(bUp, &PanelButton::clicked, this, &TForm1::bUpClick);
    connect(bDown, &PanelButton::clicked, this, &TForm1::bDownClick);

    const int by = kHeaderHeight + gh + 4;
    bPause = makeButton("bPause", QStringLiteral("Пауза"), colors::Silver, central, colors::Gray);
    bPause->setGeometry(0, by, 130, 30);
    connect(bPause, &PanelButton::clicked, this, &TForm1::PauseToggle);
    pConStatus = makePanel("pConStatus", QStringLiteral("Отключен"), colors::Silver, central);
    pConStatus->setGeometry(134, by, gw - 134, 30);
    pConStatus->setCursor(Qt::PointingHandCursor);
    central->setFixedSize(gw, by + 30 + 2);

    tButtonHide = new QTimer(this);
    tButtonHide->setObjectName(QStringLiteral("tButtonHide"));
    connect(tButtonHide, &QTimer::timeout, this, &TForm1::tButtonHideTimer);
    tRxScan = new QTimer(this);
    tRxScan->setObjectName(QStringLiteral("tRxScan"));
    tRxScan->setInterval(1);
    tRxScan->setTimerType(Qt::PreciseTimer);
    connect(tRxScan, &QTimer::timeout, this, &TForm1::tRxScanTimer);
    // The reader thread reports bytes in an empty RxBuf; the scan starts on the UI thread.
    link_.RxBuf.setOnFilled([this] { QMetaObject::invokeMethod(this, &TForm1::wakeScan, Qt::QueuedConnection); });

    buildMenus();
    connect(StringGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { pumOptions->popup(StringGrid1->viewport()->mapToGlobal(p)); });

    Form2 = new TForm2(this, link_);
    Form3 = new TForm3(this);
    connect(pConStatus, &ColorPanel::clicked, this, [this] {
        Form2->show();
        Form2->raise();
    });

    adjustSize();
    // The size hint takes in the menu bar and the fixed central widget, so the menus and the
    // layout must be complete before the window size is frozen here.
    setFixedSize(sizeHint());
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));

    // Comes last because it needs the model, its clock and the grid. It also sets the start text
    // that a saved log begins with.
    ClearMonitor();
}

TForm1::~TForm1() {
    // Removes the socket watch while its descriptor is still open. Repeating this after closeEvent
    // does no harm: the timer is already stopped and the watch pointer is null.
    stopReceiving();
    link_.closeSerial();
    link_.tcp.disconnect();
}

void TForm1::buildMenus() {
    auto add = [this](QMenu* m, const char* name, const QString& text, const QKeySequence& key,
                      auto slot) {
        QAction* a = m->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) a->setShortcut(key);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("Файл"));
    add(file, "mOpenLog", QStringLiteral("Открыть лог…"), QKeySequence(Qt::CTRL | Qt::Key_O), [this] { OpenLog(); });
    file->addSeparator();
    add(file, "mSave", QStringLiteral("Сохранить"), QKeySequence(Qt::CTRL | Qt::Key_S), [this] { SaveLog(); });
    file->addSeparator();
    add(file, "mClear", QStringLiteral("Очистить"), QKeySequence(Qt::CTRL | Qt::Key_N), [this] { ClearMonitor(); });
    file->addSeparator();
    add(file, "mExit", QStringLiteral("Выход"), QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); });
    QMenu* settings = menuBar()->addMenu(QStringLiteral("Настройки"));
    add(settings, "mConnection", QStringLiteral("Подключение"), QKeySequence(Qt::ALT | Qt::Key_F1), [this] {
        Form2->show();
        Form2->raise();
    });
    QMenu* analysis = menuBar()->addMenu(QStringLiteral("Анализ"));
    add(analysis, "mAnalyser", QStringLiteral("Разбор кадров"), QKeySequence(Qt::CTRL | Qt::Key_D), [this] {
        analyser()->show();
        analyser()->raise();
    });
    add(analysis, "mStats", QStringLiteral("Статистика"), QKeySequence(), [this] { analyser()->showStats(); });
    QMenu* help = menuBar()->addMenu(QStringLiteral("?"));
    add(help, "mAbout", QStringLiteral("О программе"), QKeySequence(), [this] { Form3->open(QString::fromLatin1(kVersion)); });

    pumOptions = new QMenu(this);
    pumOptions->setObjectName(QStringLiteral("pumOptions"));
    // The pop-up shows the shortcut; the main menu's item of the same key carries it out.
    QAction* pc = pumOptions->addAction(QStringLiteral("Очистить"));
    pc->setObjectName(QStringLiteral("pmClear"));
    pc->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    // Two active actions with the same key in one window would be ambiguous to Qt, and neither
    // would be triggered. The narrow context leaves Ctrl+N to the main menu.
    pc->setShortcutContext(Qt::WidgetShortcut);
    connect(pc, &QAction::triggered, this, [this] { ClearMonitor(); });
    pumOptions->addSeparator();
    QAction* pp = pumOptions->addAction(QStringLiteral("Пауза"));
    pp->setObjectName(QStringLiteral("pmPause"));
    connect(pp, &QAction::triggered, this, [this] { PauseToggle(); });
}

QString TForm1::nowText() {
    // One reading serves both texts; with two, a call at midnight could pair the old day's time
    // with the new day's date.
    const std::int64_t now = RowClock::now();
    return model_->clock().time(now) + QLatin1Char(' ') + model_->clock().date(now);
}

int TForm1::rowCount() const { return model_->rowCount(); }

int TForm1::TopRow() const {
    StringGrid1->setTopRow(StringGrid1->topRow());  // settles a pending layout first
    return StringGrid1->topRow();
}

// Common path for received lines and status rows. Inside a scan the row gets the time of the read
// and showing it is put off; outside a scan it gets the current time and is shown at once. An
// analyser window, once made, is told of each row, and first of an earlier row if the append
// reports one as answered.
void TForm1::addRow(std::string_view bytes, RowKind kind) {
    // Rows taken inside a scan reach the grid together at its end.
    const auto answered = model_->appendQuiet(bytes, kind, scanDepth_ > 0 ? scanClock_ : RowClock::now());
    if (analyser_) {
        if (answered) analyser_->noteAnswered(*answered);
        analyser_->noteAppended();
    }
    if (scanDepth_ > 0) scrollPending_ = true;
    else scrollToNewest();
}

void TForm1::scrollToNewest() {
    // Publishing comes first so that rowCount() includes the new rows. With 30 rows and 25
    // visible, the top row becomes 30 - 25 = 5; with 25 or fewer the position is left alone.
    model_->publish();
    sincePublish_.start();
    scrollPending_ = false;
    const int rc = rowCount();
    if (rc > kVisibleRows) StringGrid1->setTopRow(rc - kVisibleRows);
}

void TForm1::AddMonRow(const QString& text) {
    // The view passed on points into this array, so it has to be a named local that outlives the
    // call.
    const QByteArray utf8 = text.toUtf8();
    addRow(std::string_view(utf8.constData(), std::size_t(utf8.size())), RowKind::Status);
}

void TForm1::ClearMonitor() {
    MonStartText_ = QStringLiteral("Начало мониторинга: ") + nowText() + QStringLiteral("\n\r");
    model_->clearRows();
    StringGrid1->setTopRow(0);
    if (analyser_) analyser_->noteReset();
}

TFormAnalyser* TForm1::analyser() {
    // Made once and then reused. It works on the live store, which is why addRow and ClearMonitor
    // must keep it informed.
    if (!analyser_) analyser_ = new TFormAnalyser(model_->store(), this);
    return analyser_;
}

void TForm1::OpenLog() {
    const QString path = platform::prompts().openFileName(
        QStringLiteral("Открыть лог сети DALI"), QString(),
        QStringLiteral("Лог сети DALI (*.txt);;Таблица CSV (*.csv);;Все файлы (*)"));
    if (path.isEmpty()) return;
    if (TFormAnalyser* w = openLogFile(path)) {
        w->show();
        w->raise();
    }
}

TFormAnalyser* TForm1::openLogFile(const QString& path) {
    // The file is loaded before any window exists, so a failure leaves nothing to undo. On success
    // the window takes over the capture, independent of the live rows.
    auto loaded = std::make_unique<Capture>();
    QString error;
    if (!LoadCaptureFile(path, *loaded, &error)) {
        platform::prompts().messageBox(error, QStringLiteral("Ошибка открытия"), platform::Icon::Error,
                                       platform::Buttons::Ok);
        return nullptr;
    }
    return new TFormAnalyser(std::move(loaded), path, this);
}

// Pausing does not stop the scan: bytes are still taken from the link and counted, and the line
// assembler is passed the flag. The status rows go straight to addRow, so they appear in either
// state.
void TForm1::PauseToggle() {
    if (!MonPaused_) {
        MonPaused_ = true;
        recolor(bPause, colors::PausedRed, colors::Gray);
        bPause->setText(QStringLiteral("На паузе"));
        AddMonRow(QStringLiteral("Монитор на паузе"));
    } else {
        MonPaused_ = false;
        recolor(bPause, colors::Silver, colors::Gray);
        bPause->setText(QStringLiteral("Пауза"));
        AddMonRow(QStringLiteral("Монитор работает"));
    }
}

void TForm1::setConStatus(const QString& text, const QColor& color) {
    // Port names can be far longer than the panel: keep the panel's size, cut the middle of the
    // text and show it whole as the tooltip.
    const QFontMetrics fm = pConStatus->fontMetrics();
    // Keeps the width of one "x" free so the text does not touch the panel's edge.
    const int room = pConStatus->contentsRect().width() - fm.horizontalAdvance(QLatin1Char('x'));
    const QString shown = fm.elidedText(text, Qt::ElideMiddle, room);
    pConStatus->setText(shown);
    pConStatus->setToolTip(shown == text ? QString() : text);
    pConStatus->setBackground(platform::toTColor(color));
}

void TForm1::takeReceived(const std::uint8_t* data, std::size_t len) {
    receivedBytes_ += len;
    scanClock_ = RowClock::now();  // the lines of one read arrived together
    rx_.feed(data, len, MonPaused_, [this](std::string_view line, bool cut) {
        addRow(line, cut ? RowKind::Cut : RowKind::Received);
    });
}

bool TForm1::ScanReceived() {
    const std::uint64_t before = receivedBytes_;
    // While this is above zero, addRow only marks a scroll as pending, so a scan that yields
    // hundreds of lines does not move the grid for each one.
    ++scanDepth_;
    scanCut_ = false;
    if (link_.MonLinkState == kLinkTcp) {
        // Whatever is not taken within the budget stays in the socket for the next tick.
        QElapsedTimer budget;
        budget.start();
        for (;;) {
            // What arrived before a close or reset is taken first; then the loss is seen.
            const int waiting = link_.tcp.waiting();
            // Only flags the loss. The timer handler acts on it after the scan, when the rows
            // received before the close are already stored.
            if (waiting < 0) tcpLost_ = true;
            if (waiting <= 0) break;
            // Tested only when bytes are known to be waiting, so scanCut_ means that data was left
            // behind and not just that time ran out.
            if (budget.elapsed() >= kScanBudgetMs) {
                scanCut_ = true;
                break;
            }
            // Reads at most one buffer per round: 40000 waiting bytes would take reads of 16384,
            // 16384 and 7232 if each is filled and the budget lasts.
            const long got = link_.tcp.read(scanBuf_.data(), std::min<std::size_t>(std::size_t(waiting), kScanChunk));
            if (got < 0) tcpLost_ = true;
            if (got <= 0) break;
            takeReceived(scanBuf_.data(), std::size_t(got));
        }
    } else if (link_.MonLinkState == kLinkUsb) {
        // A single take empties RxBuf and lets a waiting reader go on, so this branch needs no
        // budget and never sets scanCut_.
        const std::size_t n = link_.RxBuf.take(scanBuf_.data());
        takeReceived(scanBuf_.data(), n);
    }
    // Has to drop before the test below, which shows rows only at depth zero. That test also lets
    // the very first batch through during a flood, so sincePublish_ is running before tRxScanTimer
    // asks for its elapsed time.
    --scanDepth_;
    // In a flood the grid takes the new rows a few times a second, on a tick of its own: each
    // insertion costs the view work that grows with the rows it holds. Once the link is drained
    // it shows them at once.
    if (scrollPending_ && scanDepth_ == 0 && (!scanCut_ || !sincePublish_.isValid())) scrollToNewest();
    return receivedBytes_ != before;
}

void TForm1::startReceiving() {
    // Drops any earlier watch first, so a reconnect cannot leave two notifiers. Without an open
    // socket no watch is made, and the serial reader's callback does the waking.
    stopReceiving();
    tcpLost_ = false;
    if (link_.tcp.descriptor() >= 0) {
        tcpReadable_ = new QSocketNotifier(link_.tcp.descriptor(), QSocketNotifier::Read, this);
        connect(tcpReadable_, &QSocketNotifier::activated, this, &TForm1::wakeScan);
    }
    wakeScan();  // whatever arrived before the watch began
}

void TForm1::stopReceiving() {
    // The timer stops first so that no tick runs on a link about to close. Resetting the interval
    // and scanCut_ keeps one link's flood state from passing to the next.
    tRxScan->stop();
    tRxScan->setInterval(1);
    scanCut_ = false;
    if (scrollPending_ && scanDepth_ == 0) scrollToNewest();  // what a flood left for the grid
    delete tcpReadable_;  // before the socket closes
    tcpReadable_ = nullptr;
}

void TForm1::wakeScan() {
    // The notifier would fire again and again while unread bytes remain, so it is off for as long
    // as the timer does the polling.
    if (tcpReadable_) tcpReadable_->setEnabled(false);  // the scan takes over until idle
    // A wake queued by the reader can arrive after the link has closed; with no link and no watch
    // it must not restart the scan.
    if (!tRxScan->isActive() && (link_.MonLinkState != kLinkNone || tcpReadable_)) tRxScan->start();
}

void TForm1::tRxScanTimer() {
    // In a flood the grid's turn comes between two scans, so that the two never add up to one
    // long stall of the window.
    if (scanCut_ && scrollPending_ &&
        (sincePublish_.elapsed() >= kFloodPublishMs || model_->store().size() + 1 - std::size_t(rowCount()) >= kFloodPublishRows)) {
        // The flood's zero interval is still set, so the next scan follows right after the window
        // has handled its events. That tick does scan, since publishing cleared scrollPending_.
        scrollToNewest();
        return;
    }
    const bool got = ScanReceived();
    if (tcpLost_) {
        // The gateway closed or reset the connection, or reading failed: the link is over.
        tcpLost_ = false;
        // Receiving ends before Form2 is told, so its handling of the loss starts with no scan
        // timer or socket watch active.
        stopReceiving();
        Form2->MonTcpLinkLost(link_.tcp.lastError());
        return;
    }
    // While a flood waits in the socket the next scan comes as soon as the window has had its turn.
    tRxScan->setInterval(scanCut_ ? 0 : 1);
    if (got) return;
    // Nothing came since the last tick: sleep until the link reports bytes. RxBuf's report
    // cannot be missed (bytes landing after this tick's look post a wake that runs later);
    // the socket watch fires at once if bytes are already waiting, or the peer has gone.
    tRxScan->stop();
    if (tcpReadable_) tcpReadable_->setEnabled(true);
}

void TForm1::StringGrid1MouseWheelDown() {
    const int rc = rowCount();
    const int top = TopRow();
    // Stops when the last row is in view: with 60 rows, top 34 leaves 60 - 34 - 25 = 1 and moves
    // to 35, where the result is 0.
    if (rc - top - kVisibleRows > 0) StringGrid1->setTopRow(top + 1);
    if (rc > kWheelAidRows) {
        wheelUpCount_ = 0;
        // The 16th step down without a step up between shows the button. Each further step
        // restarts the one-second timer, so it hides a second after the last one.
        if (++wheelDownCount_ >= kWheelAidSteps) {
            bDown->show();
            bUp->hide();
            tButtonHide->start(1000);
        }
    }
}

void TForm1::StringGrid1MouseWheelUp() {
    const int rc = rowCount();
    const int top = TopRow();
    if (top > 1) StringGrid1->setTopRow(top - 1);
    if (rc > kWheelAidRows) {
        wheelDownCount_ = 0;
        if (++wheelUpCount_ >= kWheelAidSteps) {
            bUp->show();
            bDown->hide();
            tButtonHide->start(1000);
        }
    }
}

void TForm1::tButtonHideTimer() {
    bUp->hide();
    bDown->hide();
    tButtonHide->stop();
    // Clearing the counts means a full run of steps is needed again before a button returns.
    wheelUpCount_ = 0;
    wheelDownCount_ = 0;
}

void TForm1::bUpClick() { StringGrid1->setTopRow(0); }

void TForm1::bDownClick() {
    const int rc = rowCount();
    if (rc > kVisibleRows) StringGrid1->setTopRow(rc - kVisibleRows);
}

QString TForm1::logFileName(const QString& chosen) {
    // The match is case-sensitive: "net.txt" stays as it is, while "net.TXT" becomes
    // "net.TXT.txt".
    return chosen.endsWith(QLatin1String(".txt"), Qt::CaseSensitive) ? chosen
                                                                      : chosen + QStringLiteral(".txt");
}

bool TForm1::writeLog(QIODevice& out) {
    // The end text is made at the moment of saving, while the start text dates from the last
    // clearing. Monitoring goes on afterwards.
    return WriteMonitorLog(out, model_->store(), MonStartText_,
                           QStringLiteral("Окончание мониторинга: ") + nowText() + QStringLiteral("\n\r"),
                           rx_.RxLineCount, model_->clock());
}

void TForm1::SaveLog() {
    const QString chosen = platform::prompts().saveFileName(
        QStringLiteral("Сохранить профиль сети DALI"), QStringLiteral("dali_log"),
        QStringLiteral("Лог сети DALI (*.txt)"), QString());
    if (chosen.isEmpty()) return;
    const platform::WriteResult r =
        platform::WriteFileBy(logFileName(chosen), [this](QIODevice& f) { return writeLog(f); });
    if (!r)
        platform::prompts().messageBox(QStringLiteral("Не удалось создать/сохранить файл лога: ") + r.reason,
                                       QStringLiteral("Ошибка сохранения"), platform::Icon::Error,
                                       platform::Buttons::Ok);
}

void TForm1::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // A window can be shown many times, for example after being minimised or hidden; settings and
    // auto-connect belong to the first time only.
    if (started_) return;
    started_ = true;
    LoadMonSettings(link_.MonSettings);
    link_.COMName = LoadMonPortName();
    Form2->show();
    const MonSettingsRecord& s = link_.MonSettings;
    // Both flags must hold for the same link: TCP auto-connect with a failed last TCP attempt does
    // not count, even if USB last succeeded with its own auto-connect off.
    if ((s.TCPAutoConnect && s.TCPLastOk) || (s.USBAutoConnect && s.USBLastOk)) Form2->startAutoConnect();
    Form2->ListCOMPorts();
}

void TForm1::closeEvent(QCloseEvent* e) {
    stopReceiving();
    // Both connection timers are stopped before the link is closed, so neither can open it again
    // during shutdown.
    Form2->autoConnectTimer()->stop();
    Form2->stopReconnect();
    link_.tcp.disconnect();
    link_.closeSerial();
    // With no link state and no socket watch, a wake still queued from the reader thread finds
    // nothing to start.
    link_.MonLinkState = kLinkNone;
    Form2->close();
    Form3->close();
    if (analyser_) analyser_->close();
    e->accept();
}

}  // namespace dalicfg::mirovel
