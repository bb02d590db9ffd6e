/*
 * Builds the main window and keeps it in step with the link and the bus. Timers poll the shared
 * state in app_: tConCheckTimer swaps the start picture for the tabs when a link appears and back
 * when it goes, tButtonBlockTimerTimer enables controls while the bus is free, and
 * tRegUpdTimerTimer reads the bus fault register. showStatus and BlinkTransmitIndicator can be
 * called from other threads and requeue themselves. Start-up work runs at the first show, and
 * closing passes through FormClose, which can refuse.
 */
#include "kestrane/fMainForm.h"

#include "kestrane/AppState.h"
#include "kestrane/GatewayPage.h"
#include "kestrane/KorvisPage.h"
#include "kestrane/LedPage.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/ProfileThreads.h"
#include "kestrane/ReportMenu.h"
#include "kestrane/VexaPage.h"
#include "kestrane/fAbout.h"
#include "kestrane/fAboutDev.h"
#include "kestrane/fAddSettings.h"
#include "kestrane/fBrightCalc.h"
#include "kestrane/fCmdMan.h"
#include "kestrane/fCon.h"
#include "kestrane/fNetCompilation.h"
#include "link/SerialPort.h"
#include "platform/Colors.h"
#include "platform/Prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QLinearGradient>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <optional>

namespace dalicfg::ui {

namespace tc = platform::tcolor;

namespace {

// Shared by the page, start picture and bottom row builders. They have to agree on it, so that the
// first two end 2 pixels above the row.
constexpr int kBottomRowHeight = 22;

QPixmap connectPicture(int w, int h)
{
    QPixmap pm(w, h);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A bus line with luminaires and a gateway, drawn in the maker's maroon and grey.
    const QColor maroon(0x80, 0x00, 0x00);
    const QColor grey(0xC0, 0xC0, 0xC0);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(0xF4, 0xF4, 0xF4));
    sky.setColorAt(1, Qt::white);
    p.fillRect(pm.rect(), sky);
    const int busY = h / 2 + 40;
    p.setPen(QPen(grey, 3));
    p.drawLine(120, busY, w - 120, busY);
    p.setPen(Qt::NoPen);
    p.setBrush(maroon);
    p.drawRoundedRect(80, busY - 34, 60, 68, 8, 8);
    p.setBrush(Qt::white);
    for (int i = 0; i < 3; ++i)
        p.drawRect(92, busY - 22 + 16 * i, 36, 6);
    // Five luminaires at x = 230, 340, 450, 560 and 670, each hung from the bus line by a 60 pixel
    // stem.
    for (int i = 0; i < 5; ++i) {
        const int x = 230 + i * 110;
        p.setPen(QPen(grey, 2));
        p.drawLine(x, busY, x, busY - 60);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0xF0, 0xC4));
        p.drawEllipse(QPoint(x, busY - 78), 22, 22);
        // The shade is painted after the lamp so that it lies over the lamp's upper half.
        p.setBrush(maroon);
        QPainterPath shade;
        shade.moveTo(x - 26, busY - 78);
        shade.lineTo(x + 26, busY - 78);
        shade.lineTo(x + 14, busY - 100);
        shade.lineTo(x - 14, busY - 100);
        shade.closeSubpath();
        p.drawPath(shade);
    }
    return pm;
}

ColorPanel* panel(const QString& text, QWidget* parent, const QString& name, int x, int y, int w,
                  int h)
{
    auto* c = new ColorPanel(text, parent, name);
    c->setGeometry(x, y, w, h);
    return c;
}

}  // namespace

TForm1::TForm1(AppState& app, QWidget* parent) : QMainWindow(parent), app_(app)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Kestrane"));
    // Size constraints hold the window at exactly 846 x 629.
    setMinimumSize(kWidth, kHeight);
    setMaximumSize(kWidth, kHeight);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    QFont f(QStringLiteral("Century Gothic"));
    f.setPointSize(9);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    buildMenu();
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("pMain"));
    central->setAutoFillBackground(true);
    central->setPalette(pal);
    setCentralWidget(central);
    // The pages have to exist before buildBottomRow, which connects bReset to pcGw.
    buildPages(central);
    buildConnectFace(central);
    buildBottomRow(central);

    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));

    // The luminaire settings start on "Общие"; the other sub-tabs appear with their features.
    PageControl1->setCurrentIndex(0);
    pcLEDs->pcCGSettings->setCurrentIndex(0);
    // The sub-tabs are hidden, not removed, so their indices stay the same.
    for (int i = 1; i < pcLEDs->pcCGSettings->count(); ++i)
        pcLEDs->pcCGSettings->setTabVisible(i, false);

    app_.SetProcessState(false, QString(), false);

    QComboBox* groups = TabSheet1->cbDLGNum;
    // Filled in ascending order from empty, so an item's index equals its DALI group number, 0 to
    // 15.
    groups->clear();
    for (int g = 0; g < 16; ++g)
        groups->addItem(QStringLiteral("Группа №") + QString::number(g));

    tButtonBlockTimer = new QTimer(this);
    tButtonBlockTimer->setObjectName(QStringLiteral("tButtonBlockTimer"));
    tButtonBlockTimer->setInterval(100);
    connect(tButtonBlockTimer, &QTimer::timeout, this, &TForm1::tButtonBlockTimerTimer);
    tButtonBlockTimer->start();

    // Not started here: showStatus starts it when a message is to clear itself.
    tStatusBar = new QTimer(this);
    tStatusBar->setObjectName(QStringLiteral("tStatusBar"));
    tStatusBar->setInterval(2000);
    // Set on the three timers that just update the bottom row. The timers that read the link or
    // switch controls on and off go without it.
    tStatusBar->setProperty("kesRunsDuringWait", true);
    connect(tStatusBar, &QTimer::timeout, this, &TForm1::tStatusBarTimer);

    tProcessStat = new QTimer(this);
    tProcessStat->setObjectName(QStringLiteral("tProcessStat"));
    tProcessStat->setInterval(1000);
    tProcessStat->setProperty("kesRunsDuringWait", true);
    connect(tProcessStat, &QTimer::timeout, this, &TForm1::tProcessStatTimer);
    tProcessStat->start();

    tConCheck = new QTimer(this);
    tConCheck->setObjectName(QStringLiteral("tConCheck"));
    tConCheck->setInterval(200);
    connect(tConCheck, &QTimer::timeout, this, &TForm1::tConCheckTimer);
    tConCheck->start();

    // Not started here either: StartupLoad starts it when an auto-connect option is on. Going
    // through the event loop lets the show event finish before a connection is tried.
    Timer4_gwConnStat = new QTimer(this);
    Timer4_gwConnStat->setObjectName(QStringLiteral("Timer4_gwConnStat"));
    Timer4_gwConnStat->setInterval(1);
    Timer4_gwConnStat->setSingleShot(true);
    connect(Timer4_gwConnStat, &QTimer::timeout, this, &TForm1::Timer4_gwConnStatTimer);

    tTransmInd = new QTimer(this);
    tTransmInd->setObjectName(QStringLiteral("tTransmInd"));
    tTransmInd->setInterval(100);
    tTransmInd->setProperty("kesRunsDuringWait", true);
    // The timer repeats by default, so it stops itself and leaves one 100 ms flash per start.
    connect(tTransmInd, &QTimer::timeout, this, [this] {
        tTransmInd->stop();
        pTransmInd->setBackground(tc::clWindowFrame);
    });

    tRegUpdTimer = new QTimer(this);
    tRegUpdTimer->setObjectName(QStringLiteral("tRegUpdTimer"));
    tRegUpdTimer->setInterval(1000);
    connect(tRegUpdTimer, &QTimer::timeout, this, &TForm1::tRegUpdTimerTimer);
    tRegUpdTimer->start();

    // The sensor and luminaire tabs' "Обновить" run the network tab's device search.
    connect(pcKV->bSnsSearch, &PanelButton::clicked, TabSheet1, [this] { TabSheet1->SearchFrom(pcKV); });
    connect(pcLEDs->bLEDSearch, &PanelButton::clicked, TabSheet1, [this] { TabSheet1->SearchFrom(pcLEDs); });

    // Connected after the first setCurrentIndex, so building the window does not run the handler.
    connect(PageControl1, &QTabWidget::currentChanged, this, &TForm1::PageControl1DrawTab);

    profiles_ = new ProfileFiles(app_, *this);
    // These two actions were created in buildMenu but are connected here, because profiles_ did
    // not exist then.
    connect(mFileSave, &QAction::triggered, profiles_, &ProfileFiles::mFileSaveNetClick);
    connect(mFileOpen, &QAction::triggered, profiles_, &ProfileFiles::mFileOpenNetClick);

    // Registered last, once the panel and the timer that showStatus uses exist.
    platform::setStatusSink(this);
}

TForm1::~TForm1()
{
    // Another sink may have been installed since; it is then left in place. If this window is
    // still the sink, it must be taken out before it is destroyed.
    if (&platform::statusSink() == this)
        platform::setStatusSink(nullptr);
}

void TForm1::buildMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* file = bar->addMenu(QStringLiteral("Файл"));
    file->setObjectName(QStringLiteral("mFile"));
    mFileOpen = file->addAction(QStringLiteral("Открыть профиль сети "));
    mFileOpen->setObjectName(QStringLiteral("mFileOpen"));
    mFileSave = file->addAction(QStringLiteral("Сохранить профиль сети"));
    mFileSave->setObjectName(QStringLiteral("mFileSave"));
    mFileReport = file->addAction(QStringLiteral("Отчёт о сети…"));
    mFileReport->setObjectName(QStringLiteral("mFileReport"));
    connect(mFileReport, &QAction::triggered, this, [this] { SaveNetworkReport(app_); });
    file->addSeparator();
    mFileExit = file->addAction(QStringLiteral("Выход"));
    mFileExit->setObjectName(QStringLiteral("mFileExit"));
    connect(mFileExit, &QAction::triggered, this, &TForm1::mFileExitClick);

    QMenu* tools = bar->addMenu(QStringLiteral("Инструменты"));
    tools->setObjectName(QStringLiteral("mTools"));
    mToolsConnection = tools->addAction(QStringLiteral("Подключение к шлюзу"));
    mToolsConnection->setObjectName(QStringLiteral("mToolsConnection"));
    connect(mToolsConnection, &QAction::triggered, this, &TForm1::mToolsConnectionClick);
    tools->addSeparator();
    mToolsNetComp = tools->addAction(QStringLiteral("Менеджер сбора сети"));
    mToolsNetComp->setObjectName(QStringLiteral("mToolsNetComp"));
    // buildMenu runs before buildPages, so TabSheet1 is not set yet. The lambda reads it at click
    // time, when it is.
    connect(mToolsNetComp, &QAction::triggered, this, [this] { TabSheet1->bNetCompManagerClick(); });
    tools->addSeparator();
    mToolsCmdMan = tools->addAction(QStringLiteral("Менеджер команд DALI"));
    mToolsCmdMan->setObjectName(QStringLiteral("mToolsCmdMan"));
    connect(mToolsCmdMan, &QAction::triggered, this, [this] {
        if (app_.forms.Form4)
            app_.forms.Form4->show();
    });
    DALI1 = tools->addAction(QStringLiteral("Монитор сети DALI"));
    DALI1->setObjectName(QStringLiteral("DALI1"));
    connect(DALI1, &QAction::triggered, this, &TForm1::DALI1Click);
    DALI2 = tools->addAction(QStringLiteral("Калькулятор яркости DALI"));
    DALI2->setObjectName(QStringLiteral("DALI2"));
    connect(DALI2, &QAction::triggered, this, [this] {
        if (app_.forms.Form15)
            app_.forms.Form15->show();
    });
    tools->addSeparator();
    mToolsAddSettings = tools->addAction(QStringLiteral("Дополнительные настройки"));
    mToolsAddSettings->setObjectName(QStringLiteral("mToolsAddSettings"));
    connect(mToolsAddSettings, &QAction::triggered, this, &TForm1::mToolsAddSettingsClick);

    QMenu* help = bar->addMenu(QStringLiteral("?"));
    help->setObjectName(QStringLiteral("mHelp"));
    mDevAbout = help->addAction(QStringLiteral("О программаторе"));
    mDevAbout->setObjectName(QStringLiteral("mDevAbout"));
    // Hidden along with its separator until tConCheckTimer sees a link, which also decides whether
    // the text names the gateway or the programmer.
    mDevAbout->setVisible(false);
    connect(mDevAbout, &QAction::triggered, this, &TForm1::mDevAboutClick);
    mSep1 = help->addSeparator();
    mSep1->setObjectName(QStringLiteral("mSep1"));
    mSep1->setVisible(false);
    mHelpAbout = help->addAction(QStringLiteral("О программе"));
    mHelpAbout->setObjectName(QStringLiteral("mHelpAbout"));
    connect(mHelpAbout, &QAction::triggered, this, &TForm1::mHelpAboutClick);
}

void TForm1::buildPages(QWidget* central)
{
    // The layout has not run yet, so the menu bar's height is taken from its size hint.
    const int menuH = menuBar()->sizeHint().height();
    const int pagesH = kHeight - menuH - kBottomRowHeight - 2;
    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(0, 0, kWidth, pagesH);
    // The pages are made without a parent; addTab hands them to the tab widget.
    pcGw = new GatewayPage(app_);
    TabSheet1 = new NetworkPage(app_);
    pcKV = new KorvisPage(app_);
    pcLEDs = new LedPage(app_);
    pcDALIVexa = new VexaPage(app_);
    // The order here is the order in which tConCheckTimer looks for the first visible tab, so the
    // gateway page wins when it is shown.
    PageControl1->addTab(pcGw, QStringLiteral("Шлюз ZI1"));
    PageControl1->addTab(TabSheet1, QStringLiteral("Конструктор сети"));
    PageControl1->addTab(pcKV, QStringLiteral("Датчики Korvis"));
    PageControl1->addTab(pcLEDs, QStringLiteral("Светильники DALI"));
    PageControl1->addTab(pcDALIVexa, QStringLiteral("DALI VEXA"));
    // Until a network is known only the constructor tab is offered.
    setTabShown(pcGw, false);
    setTabShown(pcKV, false);
    setTabShown(pcLEDs, false);
    setTabShown(pcDALIVexa, false);
    // The tabs and the start picture fill the same area. The picture is the one to see until there
    // is a link.
    PageControl1->hide();
}

void TForm1::buildConnectFace(QWidget* central)
{
    const int menuH = menuBar()->sizeHint().height();
    const int faceH = kHeight - menuH - kBottomRowHeight - 2;
    Image1 = new QLabel(central);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, kWidth, faceH);
    Image1->setPixmap(connectPicture(kWidth, faceH));

    QFont big = font();
    big.setPointSize(16);
    auto* line1 = new QLabel(QStringLiteral("Подключитесь к Шлюзу ZAVEVU или DALI-OKTA "), central);
    line1->setObjectName(QStringLiteral("lConnect1"));
    line1->setFont(big);
    line1->setAlignment(Qt::AlignCenter);
    line1->setGeometry(0, 60, kWidth, 34);
    line1->setStyleSheet(QStringLiteral("color:#800000;background:transparent;"));
    auto* line2 = new QLabel(QStringLiteral("для начала работы"), central);
    line2->setObjectName(QStringLiteral("lConnect2"));
    line2->setFont(big);
    line2->setAlignment(Qt::AlignCenter);
    line2->setGeometry(0, 96, kWidth, 34);
    line2->setStyleSheet(QStringLiteral("color:#800000;background:transparent;"));
    lProgVer = new QLabel(central);
    lProgVer->setObjectName(QStringLiteral("lProgVer"));
    // mHelpAboutClick puts the same text in the about box, so a new version number has to go in
    // both places.
    lProgVer->setText(QStringLiteral("v3.09"));
    lProgVer->setGeometry(kWidth - 70, faceH - 26, 60, 20);
    lProgVer->setStyleSheet(QStringLiteral("color:#808080;background:transparent;"));
    bConn = new PanelButton(QStringLiteral("Подключиться"), central, QStringLiteral("bConn"));
    QFont bf = font();
    bf.setPointSize(12);
    bConn->setFont(bf);
    bConn->setGeometry(kWidth / 2 - 100, faceH - 110, 200, 42);
    bConn->setColors(tc::clMaroon, tc::clGray, tc::clSilver, tc::clMaroon);
    connect(bConn, &PanelButton::clicked, this, &TForm1::bConnClick);
    // The two lines belong to the face: they go and come with the picture.
    line1->setProperty("kesFace", true);
    // The property lets tConCheckTimer find both lines among the labels, since no member points to
    // them.
    line2->setProperty("kesFace", true);
}

namespace {
// Also used by fitStatusText, which puts this hint back after a long message has taken over the
// tooltip.
const QString kStatusHint = QStringLiteral("Строка состояния. Щелкните, чтобы увидеть последнее событие");
}

void TForm1::buildBottomRow(QWidget* central)
{
    const int menuH = menuBar()->sizeHint().height();
    const int y = kHeight - menuH - kBottomRowHeight;
    const int h = kBottomRowHeight;
    pStatusBar = panel(QString(), central, QStringLiteral("pStatusBar"), 0, y, 360, h);
    pStatusBar->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pStatusBar->setIndent(6);
    SetHint(pStatusBar, kStatusHint);
    connect(pStatusBar, &ColorPanel::clicked, this, &TForm1::pStatusBarClick);

    // The process indicator covers the status line exactly: name, bar, cancel, separator.
    pProcName = panel(QStringLiteral("Процесс:  "), central, QStringLiteral("pProcName"), 0, y, 130, h);
    pProcName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pbProcStatus = new QProgressBar(central);
    pbProcStatus->setObjectName(QStringLiteral("pbProcStatus"));
    pbProcStatus->setRange(0, 100);
    pbProcStatus->setTextVisible(false);
    pbProcStatus->setGeometry(130, y, 150, h);
    bProcCancel = new PanelButton(QStringLiteral("Отмена"), central, QStringLiteral("bProcCancel"));
    bProcCancel->setGeometry(280, y, 76, h);
    bProcCancel->setColors(tc::clWindowFrame, tc::clGray, tc::clSilver, tc::clGray);
    connect(bProcCancel, &PanelButton::clicked, this, &TForm1::bProcCancelClick);
    pProcDiv = panel(QString(), central, QStringLiteral("pProcDiv"), 356, y, 4, h);
    pProcDiv->setBackground(tc::clSilver);
    // Their widths add up to the status line's 360: 130 + 150 + 76 + 4. Created after pStatusBar,
    // they lie above it whenever tProcessStatTimer shows them.
    for (QWidget* w : {static_cast<QWidget*>(pProcName), static_cast<QWidget*>(pbProcStatus),
                       static_cast<QWidget*>(bProcCancel), static_cast<QWidget*>(pProcDiv)})
        w->hide();

    pTCPConStatus = panel(QStringLiteral("TCP"), central, QStringLiteral("pTCPConStatus"), 362, y, 40, h);
    pRTUConStatus = panel(QStringLiteral("RTU"), central, QStringLiteral("pRTUConStatus"), 404, y, 40, h);
    pUSBConStatus = panel(QStringLiteral("USB"), central, QStringLiteral("pUSBConStatus"), 446, y, 40, h);
    pEditorConStatus =
        panel(QStringLiteral("Редактор"), central, QStringLiteral("pEditorConStatus"), 488, y, 70, h);
    for (ColorPanel* p : {pTCPConStatus, pRTUConStatus, pUSBConStatus, pEditorConStatus})
        p->setCursor(Qt::PointingHandCursor);
    connect(pTCPConStatus, &ColorPanel::clicked, this, &TForm1::pTCPConStatusClick);
    connect(pRTUConStatus, &ColorPanel::clicked, this, &TForm1::pRTUConStatusClick);
    connect(pUSBConStatus, &ColorPanel::clicked, this, &TForm1::pUSBConStatusClick);
    connect(pEditorConStatus, &ColorPanel::clicked, this, &TForm1::pEditorConStatusClick);

    pTransmInd = panel(QString(), central, QStringLiteral("pTransmInd"), 561, y + 1, 3, 20);
    bReset = new PanelButton(QStringLiteral("Перезагрузка"), central, QStringLiteral("bReset"));
    bReset->setGeometry(567, y, 100, h);
    bReset->setColors(tc::clMaroon, tc::clGray, tc::clSilver, tc::clMaroon);
    SetHint(bReset, QStringLiteral("Перезагрузить шлюз"));
    connect(bReset, &PanelButton::clicked, pcGw, &GatewayPage::bResetClick);
    bReset->hide();
    lNetLoad = new QLabel(QStringLiteral("Загрузка сети DALI   "), central);
    lNetLoad->setObjectName(QStringLiteral("lNetLoad"));
    lNetLoad->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lNetLoad->setGeometry(670, y, 120, h);
    pNetLoadCol = panel(QString(), central, QStringLiteral("pNetLoadCol"), 792, y + 3, 14, h - 6);
    pNetLoadCol->setBackground(tc::LinkGreen);
    pNetLoadPerc = panel(QStringLiteral("0%"), central, QStringLiteral("pNetLoadPerc"), 808, y, 38, h);
    // Hidden from the start; tConCheckTimer hides them again whenever there is no link.
    for (QWidget* w : {static_cast<QWidget*>(lNetLoad), static_cast<QWidget*>(pNetLoadCol),
                       static_cast<QWidget*>(pNetLoadPerc)})
        w->hide();
}

QList<MainPage*> TForm1::pages() const
{
    return {pcGw, TabSheet1, pcKV, pcLEDs, pcDALIVexa};
}

// A widget that is not a tab has index -1 and is ignored. The comparison matters because
// tConCheckTimer calls this five times a second: a tab already in the wanted state is left
// untouched.
void TForm1::setTabShown(QWidget* page, bool shown)
{
    const int i = PageControl1->indexOf(page);
    if (i >= 0 && PageControl1->isTabVisible(i) != shown)
        PageControl1->setTabVisible(i, shown);
}

// --- status line and process record ---

void TForm1::showStatus(const QString& text, int color, bool autoClear)
{
    // Widgets may be touched only in the window's own thread. A call from another thread is queued
    // with copies of its arguments and returns at once, before the text is on screen.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, text, color, autoClear] { showStatus(text, color, autoClear); },
            Qt::QueuedConnection);
        return;
    }
    // Colour 0 means the normal background.
    pStatusBar->setBackground(color != 0 ? color : tc::clWindowFrame);
    pStatusBar->setText(text);
    fitStatusText();
    // Starting a running timer would restart it; a burst is cleared 2000 ms after its first.
    if (autoClear && !tStatusBar->isActive())
        tStatusBar->start();
    // Kept after the panel clears, so that pStatusBarClick can bring the text back.
    app_.LastEvent = text;
    emit statusShown(text, color);
}

// Messages longer than the fixed status panel get a smaller face, down to a readable limit;
// what still does not fit is in the tooltip whole.
void TForm1::fitStatusText()
{
    const QString text = pStatusBar->text();
    // Starts from the window's font each time, so a short message after a long one is back at full
    // size.
    QFont f = font();
    const int room = pStatusBar->contentsRect().width() - pStatusBar->indent() - 2;
    const qreal minPt = 7.0;
    // Goes down in half points, so from the window's 9 pt it takes at most four steps to reach 7.
    // Text that fits at the start is not shrunk at all.
    while (f.pointSizeF() > minPt && QFontMetrics(f).horizontalAdvance(text) > room)
        f.setPointSizeF(std::max(minPt, f.pointSizeF() - 0.5));
    pStatusBar->setFont(f);
    const bool cut = QFontMetrics(f).horizontalAdvance(text) > room;
    if (cut)
        pStatusBar->setToolTip(text);
    else
        SetHint(pStatusBar, kStatusHint);
}

void TForm1::tStatusBarTimer()
{
    pStatusBar->setBackground(tc::clWindowFrame);
    pStatusBar->setText(QString());
    // The timer is not single-shot. It must be stopped here, because showStatus starts the next
    // clearing only when it finds the timer inactive.
    tStatusBar->stop();
}

void TForm1::pStatusBarClick()
{
    // The last event comes back in the normal colour, even if it was first shown as an error, and
    // clears itself again.
    showStatus(app_.LastEvent, 0, true);
}

// Looks once a second, so a process that starts and ends between two ticks is not shown. The
// widgets appear only when the bus is busy and the process has asked for an indicator.
void TForm1::tProcessStatTimer()
{
    const bool show = app_.dali.MainDaliFlags.busy && app_.proc.showIndicator;
    for (QWidget* w : {static_cast<QWidget*>(pProcName), static_cast<QWidget*>(pbProcStatus),
                       static_cast<QWidget*>(bProcCancel), static_cast<QWidget*>(pProcDiv)})
        w->setVisible(show);
    if (show) {
        pProcName->setText(app_.proc.name() + QStringLiteral(":    "));
        pbProcStatus->setValue(app_.proc.progress);
    }
}

void TForm1::bProcCancelClick()
{
    // This is just a request: the process has to see the flag and end itself, and the indicator
    // stays until the bus is no longer busy.
    app_.proc.cancelRequested = true;
}

void TForm1::BlinkTransmitIndicator()
{
    // Requeued into the window's thread for the same reason as showStatus.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { BlinkTransmitIndicator(); }, Qt::QueuedConnection);
        return;
    }
    pTransmInd->setBackground(tc::LinkGreen);
    // A further start begins the 100 ms again, so steady traffic keeps the mark green without
    // flicker.
    tTransmInd->start();
}

// --- start-up and close ---

void TForm1::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // The lux calibration window hides this one and shows it again. Without the flag, each return
    // would reset the network tables and reload the settings.
    if (!shownOnce_) {
        shownOnce_ = true;
        FormShow();
    }
}

void TForm1::FormShow()
{
    StartupLoad();
    PageControl1->hide();
    pStatusBar->setBackground(tc::clWindowFrame);
    pStatusBar->setText(QString());
    // The stored fault flag starts at zero, so no fault is on record before the first read.
    app_.link.RegisterImage[link::reg::BusFault] = 0;
    Image1->show();
}

void TForm1::StartupLoad()
{
    app_.network.ResetAll();
    // Form3's fields, the hints and the auto-connect choice below all come from app_.settings, so
    // the load has to come before them.
    LoadSettings(app_.settings);
    if (app_.forms.Form3)
        app_.forms.Form3->FillFromSettings();
    ApplyHints(app_.settings.showHints != 0);
    if (app_.forms.Form2)
        app_.forms.Form2->cbShowHints->setChecked(app_.settings.showHints != 0);
    const SettingsRecord& s = app_.settings;
    // One option is enough to start the timer; Timer4_gwConnStatTimer then decides which link to
    // try.
    if (s.tcpAutoConnect || s.rtuAutoConnect || s.usbAutoConnect || s.editorAutoConnect)
        Timer4_gwConnStat->start();
    // Only the character type: number formatting stays in the C locale.
    if (!std::setlocale(LC_CTYPE, "ru_RU.UTF-8"))
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

void TForm1::ApplyHints(bool on)
{
    QList<QWidget*> controls;
    for (MainPage* p : pages())
        controls += p->hintControls();
    controls << pStatusBar << bReset;
    if (app_.forms.Form4)
        controls += app_.forms.Form4->hintControls();
    // The ui:: prefix picks the function of the namespace; the bare name would find this member
    // instead.
    ui::ApplyHints(controls, on);
}

// closing_ stays set once FormClose has agreed, so a further close event does not ask the
// questions or close the link again. A refusal clears it, and the next attempt asks afresh.
void TForm1::closeEvent(QCloseEvent* e)
{
    if (!closing_) {
        closing_ = true;
        // The user chose to stay (an unsaved profile, sensors left disabled): nothing is closed.
        if (!FormClose()) {
            closing_ = false;
            e->ignore();
            return;
        }
    }
    QMainWindow::closeEvent(e);
    emit closed();
}

// Returns false when the user chooses to stay or a save does not succeed, and nothing has been
// shut down by then. The questions come first, the profile and then the sensors, because saving
// and activating still need the link that the last part closes.
bool TForm1::FormClose()
{
    platform::Prompts& prompts = platform::prompts();
    // Asked only when a profile save exists to answer "Yes" with.
    if (app_.ProfileChanged && app_.SaveProfile) {
        const auto answer = prompts.messageBox(
            QStringLiteral("Профиль сети изменен. Сохранить профиль сети перед выходом?"),
            QStringLiteral("Профиль сети не сохранен"), platform::Icon::Warning,
            platform::Buttons::YesNo);
        if (answer == platform::Answer::Yes) {
            // The profile is read from the devices (or copied from the working backup in the
            // editor): without either there is nothing to save it from, and saying nothing
            // would leave the user at a window that neither saves nor closes.
            const int state = app_.link.LinkState;
            // Filled with the reason when a save is impossible; left empty, the save is tried.
            QString cannot;
            // The link states from kTcp to kEditor are treated as one range, and anything outside
            // it counts as no link. The editor is exempt from the busy test below because it saves
            // from the backup and not over the bus.
            if (state < link::kTcp || state > link::kEditor)
                cannot = QStringLiteral("Нет связи со шлюзом: профиль сети нельзя считать с устройств и "
                                        "сохранить.");
            else if (state != link::kEditor && app_.dali.KorvisDaliFlags.IsBusy())
                cannot = QStringLiteral("Открыто окно настройки датчика: оно занимает шину DALI, "
                                        "профиль сети не сохранен.");
            if (!cannot.isEmpty()) {
                // Yes means leave without saving and goes on to the sensor question. Any other
                // answer keeps the program open.
                if (prompts.messageBox(cannot + QStringLiteral("\n\rВыйти без сохранения профиля?"),
                                       QStringLiteral("Профиль сети не сохранен"), platform::Icon::Warning,
                                       platform::Buttons::YesNo)
                    != platform::Answer::Yes)
                    return false;
            } else if (!app_.SaveProfile()) {
                // A save that was cancelled or failed returns to the program: the changes are
                // not lost.
                return false;
            }
        }
    }
    // Both hooks may be unset. Without the first the question is skipped; without the second a Yes
    // activates nothing and the exit goes on.
    if (app_.SensorsInSetupMode && app_.SensorsInSetupMode()) {
        const auto answer = prompts.messageBox(
            QStringLiteral("Датчики в режиме настройки. Активировать их перед выходом?"),
            QStringLiteral("Датчики Korvis отключены"), platform::Icon::Warning,
            platform::Buttons::YesNo);
        if (answer == platform::Answer::Yes && app_.ActivateSensors) {
            // Holds the sensors that could not be activated. An empty list means success, and the
            // exit goes on without another question.
            const QList<int> failed = app_.ActivateSensors();
            // Left disabled, the sensors on site no longer switch the lights: the user may stay
            // to reconnect and try again.
            if (!failed.isEmpty()
                && prompts.messageBox(
                       QStringLiteral("Не удалось активировать датчики: %1.\n\rОни останутся отключены "
                                      "и не будут управлять освещением.\n\rОстаться в программе, "
                                      "чтобы подключиться и повторить?")
                           .arg(SensorAddressList(failed)),
                       QStringLiteral("Датчики Korvis отключены"), platform::Icon::Warning,
                       platform::Buttons::YesNo)
                       == platform::Answer::Yes)
                return false;
        }
    }
    // A profile thread works over the link, so it is ended before the ports are closed under it.
    profiles_->CancelAndWait();
    if (app_.link.serial().isOpen())
        link::CloseSerialPort(app_.link, 150);
    if (app_.link.tcp().connected())
        app_.link.tcp().disconnect();
    // These timers use the link or switch controls by its state. Timer4_gwConnStat is among them
    // so that an auto-connect still waiting cannot open the link again.
    for (QTimer* t : {tButtonBlockTimer, tConCheck, Timer4_gwConnStat, tRegUpdTimer})
        t->stop();
    return true;
}

void TForm1::mFileExitClick()
{
    // Goes through closeEvent, so the menu asks the same questions as the window's close button.
    close();
}

// --- menu and indicator handlers ---

void TForm1::bConnClick()
{
    app_.forms.Form3->ShowWithGroup(0, false);
}

void TForm1::mToolsConnectionClick()
{
    // The numbering matches the status panels: 0 is TCP, 1 RTU, 2 USB and 3 the editor. With no
    // link the TCP group is offered.
    int group = 0;
    switch (app_.link.LinkState.load()) {
    case link::kRtu: group = 1; break;
    case link::kUsb: group = 2; break;
    case link::kEditor: group = 3; break;
    default: group = 0; break;
    }
    app_.forms.Form3->ShowWithGroup(group, false);
}

void TForm1::pTCPConStatusClick() { app_.forms.Form3->ShowWithGroup(0, true); }
void TForm1::pRTUConStatusClick() { app_.forms.Form3->ShowWithGroup(1, true); }
void TForm1::pUSBConStatusClick() { app_.forms.Form3->ShowWithGroup(2, true); }
void TForm1::pEditorConStatusClick() { app_.forms.Form3->ShowWithGroup(3, true); }

void TForm1::mDevAboutClick()
{
    app_.forms.Form16->show();
    app_.forms.Form16->raise();
}

void TForm1::mHelpAboutClick()
{
    app_.forms.Form14->lVersion->setText(QStringLiteral("v3.09"));
    app_.forms.Form14->ShowCentredOn(this);
}

void TForm1::mToolsAddSettingsClick()
{
    app_.forms.Form2->mToolsAddSettingsClick();
}

QString TForm1::monitorProgramPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/mirovel");
}

void TForm1::DALI1Click()
{
    // Only the program next to this one is started, never one found through the current folder.
    const QString path = monitorProgramPath();
    // A missing or non-executable file fails the first test and nothing is started. A detached
    // monitor keeps running after this program ends.
    const bool started = QFileInfo(path).isExecutable() && QProcess::startDetached(path, {});
    if (started) {
        showStatus(QStringLiteral("Монитор DALI запущен"), 0, true);
        return;
    }
    showStatus(QStringLiteral("Не удалось запустить монитор шины DALI. Попробуйте запустить его вручную."),
               0, true);
    platform::prompts().showMessage(
        QStringLiteral("Не удалось запустить монитор шины DALI.\n\rПопробуйте запустить его вручную."));
}

void TForm1::PageControl1DrawTab()
{
    // Row -1 clears the current row, so no sensor or luminaire stays selected from before the tab
    // change.
    pcKV->lbSensorList->setCurrentRow(-1);
    pcLEDs->lbLEDList->setCurrentRow(-1);
}

void TForm1::RefreshNetworkViews()
{
    // Calls the hook whose name differs only in its first letter; while that is unset, this does
    // nothing.
    if (refreshNetworkViews)
        refreshNetworkViews();
}

// --- timers ---

void TForm1::tButtonBlockTimerTimer()
{
    const auto& flags = app_.dali.MainDaliFlags;
    // A faulted bus blocks the controls in the same way as a busy one.
    const bool free = !flags.busy && !flags.busFault;
    const int state = app_.link.LinkState;
    // No profile thread beside another bus process or another profile thread.
    const bool filesFree = free && !profiles_->running() && state != link::kNotConnected;
    // Opening and saving a profile need a free bus, an existing link and no profile thread already
    // at work. The editor counts as a link here, so both also work without a device.
    mFileOpen->setEnabled(filesFree);
    mFileSave->setEnabled(filesFree);
    // The report reads the tables (and the gateway's identity registers): not while a profile
    // thread writes them or owns the bus.
    mFileReport->setEnabled(!flags.busy && !profiles_->running() && state != link::kNotConnected);
    for (MainPage* p : pages()) {
        // The state is compared before it is set, because this runs ten times a second and most
        // ticks change nothing.
        for (QWidget* w : p->busControls())
            if (w->isEnabled() != free)
                w->setEnabled(free);
        for (QAction* a : p->editorHiddenItems())
            if (a->isVisible() != (state != link::kEditor))
                a->setVisible(state != link::kEditor);
    }
    // An extension leaves the bus free, but a second start must wait for its end.
    const bool compiling = TabSheet1->compilationRunning();
    // The button needs a free bus and a link other than the editor, and no compilation under way.
    const bool compFree = free && state != link::kEditor && !compiling;
    if (TabSheet1->bNetCompManager->isEnabled() != compFree)
        TabSheet1->bNetCompManager->setEnabled(compFree);
    // The menu entry depends only on the compilation, so it can stay enabled while the button is
    // not.
    mToolsNetComp->setEnabled(!compiling);
}

// Runs five times a second and works from the present state alone. Without a link it puts the
// start picture back; with one it keeps the optional tabs in line with the settings, and on the
// first tick it also makes the full change to the tabs.
void TForm1::tConCheckTimer()
{
    const int state = app_.link.LinkState;
    const SettingsRecord& s = app_.settings;
    if (state == link::kNotConnected) {
        PageControl1->hide();
        // A fault reported over the lost link must not carry over to the next one.
        app_.link.RegisterImage[link::reg::BusFault] = 0;
        Image1->show();
        bConn->show();
        for (QWidget* w : centralWidget()->findChildren<QLabel*>())
            if (w->property("kesFace").toBool())
                w->show();
        lProgVer->show();
        bReset->hide();
        mDevAbout->setVisible(false);
        mSep1->setVisible(false);
        lNetLoad->hide();
        pNetLoadCol->hide();
        pNetLoadPerc->hide();
        return;
    }
    const int type = app_.link.DeviceTypeCode;
    // Set on each tick while connected, so a changed setting takes effect within about 200 ms.
    setTabShown(pcDALIVexa, s.showVexaTab != 0);
    if (link::isGateway(type))
        setTabShown(pcGw, s.showGwTab != 0);
    // The picture doubles as the memory of whether the change below has been made. isHidden
    // reports its own hidden state; isVisible would also be false while the whole window is
    // hidden, as it is during calibration.
    if (Image1->isHidden())
        return;

    // First tick after connecting.
    Image1->hide();
    bConn->hide();
    for (QWidget* w : centralWidget()->findChildren<QLabel*>())
        if (w->property("kesFace").toBool())
            w->hide();
    lProgVer->hide();
    PageControl1->show();
    // Only TCP and RTU count as a gateway link here, so only they get the reset button and the
    // gateway wording in the help menu.
    const bool gatewayLink = state == link::kTcp || state == link::kRtu;
    mDevAbout->setText(gatewayLink ? QStringLiteral("О шлюзе") : QStringLiteral("О программаторе"));
    mDevAbout->setVisible(true);
    mSep1->setVisible(true);
    RefreshNetworkViews();
    bReset->setVisible(gatewayLink);
    // Takes the leftmost visible tab, so a branch has to set the gateway tab's visibility before
    // calling it.
    auto selectFirstPage = [this] {
        for (int i = 0; i < PageControl1->count(); ++i)
            if (PageControl1->isTabVisible(i)) {
                PageControl1->setCurrentIndex(i);
                break;
            }
    };
    if (link::isGateway(type)) {
        setTabShown(pcGw, s.showGwTab != 0);
        // A gateway type other than DI2 is labelled ZI1, on the page and in the tab's title.
        const QString name = type == link::devtype::DI2 ? QStringLiteral("DI2") : QStringLiteral("ZI1");
        pcGw->lGWType->setText(name);
        PageControl1->setTabText(PageControl1->indexOf(pcGw), QStringLiteral("Настройки ") + name);
        selectFirstPage();
        // The page is already in view when the device is read, so the values fill in on screen.
        pcGw->RefreshGatewayInfo();
        pcGw->bTCPReadClick();
        pcGw->bRTUReadClick();
    } else if (type == link::devtype::DaliOkta) {
        setTabShown(pcGw, false);
        selectFirstPage();
    } else {
        // Editor mode: the gateway page, first and hidden, must not stay current under another
        // tab's title.
        setTabShown(pcGw, false);
        selectFirstPage();
    }
}

// Reads the bus fault register once a second, or less often while reads keep failing. It stays
// away while the bus is busy, in the editor, without a link, or while another thread owns the
// link.
void TForm1::tRegUpdTimerTimer()
{
    dali::DaliBusState& flags = app_.dali.MainDaliFlags;
    const int state = app_.link.LinkState;
    if (!app_.LinkFailing)
        watchFailures_ = 0;  // a new link, or bus work that got through since
    if (flags.busy || state < link::kTcp || state > link::kUsb || app_.link.OwnedByAnotherThread())
        return;
    // A gateway that stopped replying costs a whole time-out per read, with the window's input
    // held: after each failed read the next waits longer (never less than the pause measured
    // from the end of the read), so the window is free between them and a box can be answered.
    if (watchFailures_ > 0 && platform::WaitClock::now() < nextWatchRead_)
        return;
    const std::optional<int> value = app_.link.ReadRegisterChecked(link::reg::BusFault);
    // A link that dropped during the read has cleared the flag with its state; keep it clear.
    if (app_.link.LinkState != state)
        return;
    if (!value) {
        // The first failure sets a pause of 2 s and the second 4 s. The time is taken after the
        // read has ended, so a slow time-out does not use up its own pause. busFault keeps its
        // last known value meanwhile.
        ++watchFailures_;
        app_.LinkFailing = true;
        nextWatchRead_ = platform::WaitClock::now() + BusFaultWatchPause(watchFailures_);
        return;
    }
    watchFailures_ = 0;
    app_.LinkFailing = false;
    const bool fault = *value != 0;
    // tButtonBlockTimerTimer picks this up within 100 ms and disables the bus controls. While the
    // fault lasts, each successful read shows the message again.
    flags.busFault = fault;
    if (fault)
        showStatus(QStringLiteral("Внимание!!! Шина DALI неактивна или закорочена!"),
                   platform::kStatusError, true);
}

std::chrono::milliseconds BusFaultWatchPause(int failures)
{
    // 2 s, 4 s, 8 s, then every 15 s: a gateway that replies again is seen within that.
    const int shift = std::clamp(failures, 1, 4);
    // The upper clamp keeps the shift small however long the silence lasts: 1000 << 4 is 16000,
    // cut to 15000. A count of zero or less is treated as one failure, giving 2000.
    return std::min(std::chrono::milliseconds(1000 << shift), std::chrono::milliseconds(15000));
}

// Picks at most one link to open by itself. TCP comes first; the serial links and the editor are
// considered only when neither TCP nor a serial port is open. RTU goes before USB, and both need
// to be the last used as well as set to connect, while the editor needs only its option.
void TForm1::Timer4_gwConnStatTimer()
{
    if (app_.ProfileRunning)
        return;  // the profile thread's link stays as it is until it has ended
    TForm3* con = app_.forms.Form3;
    const SettingsRecord& s = app_.settings;
    const bool tcpUp = app_.link.tcp().connected();
    const bool serialUp = app_.link.serial().isOpen();
    enum { None, Tcp, Rtu, Usb, Editor } choice = None;
    if (!tcpUp && s.tcpLastUsed && s.tcpAutoConnect)
        choice = Tcp;
    else if (!serialUp && !tcpUp) {
        if (s.rtuLastUsed && s.rtuAutoConnect)
            choice = Rtu;
        else if (s.usbLastUsed && s.usbAutoConnect)
            choice = Usb;
        else if (s.editorAutoConnect)
            choice = Editor;
    }
    // The lists are read afresh before the check below, so a port that has been unplugged shows up
    // as index -1 and the attempt is dropped.
    con->RefreshPortLists();
    // Only the port that was chosen is opened; with it gone there is nothing to connect to.
    if ((choice == Rtu && con->cbCOMNum->currentIndex() < 0)
        || (choice == Usb && con->cbCOMNumUSB->currentIndex() < 0))
        choice = None;
    switch (choice) {
    case Tcp: con->TcpConnect(); break;
    case Rtu: con->RtuConnect(); break;
    case Usb: con->UsbConnect(); break;
    case Editor: con->EditorStart(); break;
    case None: break;
    }
    Timer4_gwConnStat->stop();
}

}  // namespace dalicfg::ui
