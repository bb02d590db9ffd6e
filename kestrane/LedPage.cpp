// The luminaire tab itself: the luminaire list and its buttons, the wait overlay, reading and
// saving on the bus's turn, and the device-type pages. The general parameters are in
// LedPageGeneral.cpp, the settings tools (copy, files, apply to all) in LedPageSettings.cpp,
// each device type's page in its own class (LedTypePage.h).
#include "kestrane/LedPage.h"

#include "dali/DaliCommands.h"
#include "kestrane/AppState.h"
#include "kestrane/LedConverterPage.h"
#include "kestrane/LedDimmerPage.h"
#include "kestrane/LedModulePage.h"
#include "kestrane/ColourPage.h"
#include "kestrane/EmergencyPage.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/WidgetHelpers.h"
#include "kestrane/fDevDiagnostics.h"
#include "kestrane/fLEDTest.h"
#include "kestrane/fMainForm.h"
#include "platform/Colors.h"
#include "platform/Prompts.h"
#include "platform/StatusSink.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

namespace dalicfg::ui {

namespace tc = platform::tcolor;
namespace d = dali;

namespace {

// All parts are placed relative to c, 20 pixels above the middle, so the drawing stays centred at
// any size. With 545 by 450, c is (272.5, 205): the cord runs from y 55 to 149 and the pale disc
// covers y 135 to 275. The disc is painted after the cord to hide its lower end. The fill has to
// come first, because a new pixmap holds undefined pixels.
QPixmap lampPicture(int w, int h)
{
    QPixmap pm(w, h);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(w / 2.0, h / 2.0 - 20);
    p.setPen(QPen(QColor(0x80, 0x00, 0x00), 3));
    p.drawLine(QPointF(c.x(), c.y() - 150), QPointF(c.x(), c.y() - 56));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF4, 0xE8, 0xC0));
    p.drawEllipse(c, 70, 70);
    p.setBrush(QColor(0x80, 0x80, 0x80));
    p.drawRect(QRectF(c.x() - 16, c.y() - 58, 32, 26));
    p.setBrush(QColor(0xE3, 0xA0, 0x04));
    p.drawEllipse(c + QPointF(0, 6), 34, 34);
    return pm;
}


}  // namespace

LedPage::LedPage(AppState& app, QWidget* parent)
    : MainPage(app, QStringLiteral("pcLEDs"), parent)
{
    // Created in this order: it is the order the controls stack and take the focus in.
    buildList();
    // Has to run before buildCalculatorOffer, which takes its parent and its position from
    // lCGPhMin, a label of the settings tabs.
    buildSettingsTabs();
    buildButtons();
    buildOverlay();
    buildCalculatorOffer();
    buildTimers();
    buildActionsMenu();
    // Touches the tabs, four buttons and the lamp picture, so it can only run once all of them
    // exist.
    hideSettings();

    // Two signals lead to the same handler because a click on the row that is already current
    // changes no row and would otherwise go unnoticed. A click on another row can call the handler
    // twice; the second call is either ignored or restarts the same single-shot timer, so one read
    // results.
    connect(lbLEDList, &QListWidget::currentRowChanged, this, [this] { lbLEDListClick(); });
    connect(lbLEDList, &QListWidget::itemClicked, this, [this] { lbLEDListClick(); });
    connect(lbLEDList->model(), &QAbstractItemModel::modelReset, this, &LedPage::listRebuilt);
    connect(lbLEDList->model(), &QAbstractItemModel::rowsInserted, this, &LedPage::listRebuilt);
    connect(lbLEDList->model(), &QAbstractItemModel::rowsRemoved, this, &LedPage::listRebuilt);
    connect(bLEDRefresh, &PanelButton::clicked, this, &LedPage::bLEDRefreshClick);
    connect(bLEDSave, &PanelButton::clicked, this, &LedPage::bLEDSaveClick);
    connect(bLEDLocate, &PanelButton::clicked, this, &LedPage::bLEDLocateClick);
    connect(bLEDSearch, &PanelButton::clicked, this, &LedPage::bLEDSearchClick);
    connect(tLEDUpdate, &QTimer::timeout, this, &LedPage::tLEDUpdateTimer);
    connect(tLEDSave, &QTimer::timeout, this, &LedPage::tLEDSaveTimer);
    connect(tBrCalc, &QTimer::timeout, this, &LedPage::tBrCalcTimer);
    connect(bBrCalcShow, &PanelButton::clicked, this, &LedPage::bBrCalcShowClick);
    connect(bLEDTest, &PanelButton::clicked, this, &LedPage::bLEDTestClick);
    connectActionsMenu();
    // Connected after the tabs are built, so adding them starts no read. Turning to a device-type
    // tab reads its values afresh; the other tabs match no entry of typePages_ and do nothing.
    connect(pcCGSettings, &QTabWidget::currentChanged, this, [this](int i) {
        QWidget* w = pcCGSettings->widget(i);
        for (const auto& t : typePages_)
            if (w == t->page())
                ReadLEDTypeFeatures();
    });
}

// The members, typePages_ among them, are destroyed before the base class deletes the child
// widgets. A tab or list signal sent during that deletion would run a handler over a vector that
// is already gone.
LedPage::~LedPage()
{
    // The children outlive this part of the page; their signals must not reach it any more.
    for (QObject* o : {static_cast<QObject*>(lbLEDList), static_cast<QObject*>(lbLEDList->model()),
                       static_cast<QObject*>(pcCGSettings)})
        o->disconnect(this);
}

void LedPage::buildList()
{
    lbLEDList = new QListWidget(this);
    lbLEDList->setObjectName(QStringLiteral("lbLEDList"));
    lbLEDList->setGeometry(12, 12, 260, 430);
    lbLEDList->setContextMenuPolicy(Qt::CustomContextMenu);
    lbLEDList->installEventFilter(this);
    gate(lbLEDList);
    lLEDSearch = new QLabel(QStringLiteral("Идет поиск..."), this);
    lLEDSearch->setObjectName(QStringLiteral("lLEDSearch"));
    lLEDSearch->setGeometry(12, 448, 100, 18);
    lLEDSearch->hide();
    pbLEDSearch = new QProgressBar(this);
    pbLEDSearch->setObjectName(QStringLiteral("pbLEDSearch"));
    pbLEDSearch->setGeometry(112, 450, 160, 14);
    pbLEDSearch->setRange(0, 63);
    pbLEDSearch->setTextVisible(false);
    pbLEDSearch->hide();
    bLEDSearch = new PanelButton(QStringLiteral("Обновить"), this, QStringLiteral("bLEDSearch"));
    bLEDSearch->setGeometry(12, 472, 260, 28);
    hint(bLEDSearch, QStringLiteral("Обновить информацию об устройствах без внесения изменений"));
    gate(bLEDSearch);
}

void LedPage::buildSettingsTabs()
{
    pcCGSettings = new QTabWidget(this);
    pcCGSettings->setObjectName(QStringLiteral("pcCGSettings"));
    pcCGSettings->setGeometry(285, 12, 545, 450);
    buildGeneral();
    buildInfo();
    buildTypePages();

    // The picture covers exactly the area of the settings tabs and is drawn in their size.
    // showSettings and hideSettings swap the two, so a change to the tabs' geometry has to be made
    // before this point.
    pLEDSImg = new QLabel(this);
    pLEDSImg->setObjectName(QStringLiteral("pLEDSImg"));
    pLEDSImg->setGeometry(pcCGSettings->geometry());
    pLEDSImg->setPixmap(lampPicture(pcCGSettings->width(), pcCGSettings->height()));
}

void LedPage::buildTypePages()
{
    QFont big = font();
    big.setPointSize(12);
    big.setBold(true);
    // The typed pointers are kept beside the vector because the vector knows only the base class.
    // It owns the objects from emplace_back on, and its growth moves the unique_ptr and not the
    // page, so the raw pointers stay valid.
    auto* dimmer = new LedDimmerPage;
    auto* converter = new LedConverterPage;
    auto* module = new LedModulePage;
    typePages_.emplace_back(dimmer);
    typePages_.emplace_back(converter);
    typePages_.emplace_back(module);
    auto* emergency = new LedEmergencyPage(app_);
    typePages_.emplace_back(emergency);
    auto* colour = new LedColourPage(app_);
    typePages_.emplace_back(colour);
    // build creates the widgets, so panel(), page(), the copied widget pointers and commands()
    // below have to be read after this loop. Before it the button pointers are still null, and the
    // copies would stay null.
    for (const auto& t : typePages_)
        t->build(pcCGSettings, big);
    tsCGEmergency = emergency->panel();
    for (QWidget* w : emergency->panel()->busControls())
        gate(w);
    tsCGColour = colour->panel();
    for (QWidget* w : colour->panel()->busControls())
        gate(w);

    tsCGDim = dimmer->page();
    rbCGDimCrvLog_dimmer = dimmer->rbCGDimCrvLog_dimmer;
    rbCGDimCrvLin_dimmer = dimmer->rbCGDimCrvLin_dimmer;
    lCGDim_rms_cur = dimmer->lCGDim_rms_cur;
    lCGDim_load_cur = dimmer->lCGDim_load_cur;
    tsCGDC = converter->page();
    lCG_dev_type2 = converter->lCG_dev_type2;
    rbCGDimCrvLog_dcc = converter->rbCGDimCrvLog_dcc;
    rbCGDimCrvLin_dcc = converter->rbCGDimCrvLin_dcc;
    rbCG_OR010 = converter->rbCG_OR010;
    rbCG_OR110 = converter->rbCG_OR110;
    tsCGLED = module->page();
    rbCGDimCrvLog_led = module->rbCGDimCrvLog_led;
    rbCGDimCrvLin_led = module->rbCGDimCrvLin_led;

    // Only a user's click sends: a button marked by a read emits no clicked().
    for (const auto& t : typePages_) {
        // The type and the command are captured by value, because the loop variables are gone by
        // the time of a click. For example, the linear button of the LED module ends in
        // SelectTypeFeature(6, Dt6SelectDimmingCurve, 1). The type travels along so that the
        // handler can refuse a button that does not belong to the luminaire read.
        for (const LedTypePage::Command& c : t->commands()) {
            gate(c.button);
            connect(c.button, &QRadioButton::clicked, this,
                    [this, type = t->deviceType(), c] { SelectTypeFeature(type, c.cmd, c.dtr0); });
        }
    }
}

void LedPage::buildButtons()
{
    bLEDTest = new PanelButton(QStringLiteral("Тест светильника"), this, QStringLiteral("bLEDTest"));
    bLEDTest->setGeometry(285, 472, 150, 28);
    hint(bLEDTest, QStringLiteral("Открыть окно теста светильника"));
    bLEDLocate = new PanelButton(QStringLiteral("Найти"), this, QStringLiteral("bLEDLocate"));
    bLEDLocate->setGeometry(445, 472, 120, 28);
    hint(bLEDLocate, QStringLiteral("Выбранный светильник включается на максимальную яркость, "
                                    "остальные - на минимальную"));
    bLEDRefresh = new PanelButton(QStringLiteral("Обновить"), this, QStringLiteral("bLEDRefresh"));
    bLEDRefresh->setGeometry(575, 472, 120, 28);
    bLEDRefresh->setToolTip(
        QStringLiteral("Считать текущие значения светильника. Все изменения при этом пропадут"));
    bLEDSave = new PanelButton(QStringLiteral("Сохранить"), this, QStringLiteral("bLEDSave"));
    bLEDSave->setGeometry(705, 472, 125, 28);
    // bLEDSearch has already been gated in buildList, so here it takes only the colours.
    for (PanelButton* b : {bLEDSearch, bLEDTest, bLEDLocate, bLEDRefresh, bLEDSave}) {
        b->setColors(tc::clMaroon, -1, tc::clGray, tc::clMaroon);
        if (b != bLEDSearch)
            gate(b);
    }
}

// The wait overlay of a read or a save.
void LedPage::buildOverlay()
{
    // A child of the page and not of the tab widget, so that raise() can lift it above the tabs.
    pLEDUpdate = new QFrame(this);
    pLEDUpdate->setObjectName(QStringLiteral("pLEDUpdate"));
    pLEDUpdate->setFrameShape(QFrame::Box);
    pLEDUpdate->setAutoFillBackground(true);
    pLEDUpdate->setGeometry(400, 272, 260, 64);
    label(QStringLiteral("Обновление информации..."), pLEDUpdate, QStringLiteral("lLEDUpdate"), 12,
          8, 236, 20)
        ->setAlignment(Qt::AlignCenter);
    pbLEDUpdate = new QProgressBar(pLEDUpdate);
    pbLEDUpdate->setObjectName(QStringLiteral("pbLEDUpdate"));
    pbLEDUpdate->setGeometry(12, 34, 236, 16);
    pbLEDUpdate->setRange(0, 100);
    pbLEDUpdate->setTextVisible(false);
    pLEDUpdate->hide();
}

void LedPage::buildCalculatorOffer()
{
    // The calculator offer sits beside the physical minimum, under the levels it refers to and
    // clear of every field (over the scenes it hid "Сцена 1"/"Сцена 9" or "Сцена 4"/"Сцена 12").
    bBrCalcShow = new PanelButton(QStringLiteral("Калькулятор яркости"), lCGPhMin->parentWidget(),
                                  QStringLiteral("bBrCalcShow"));
    bBrCalcShow->setColors(642722, -1, tc::clGray, 642722);
    bBrCalcShow->setGeometry(96, lCGPhMin->y() - 3, 164, 24);
    bBrCalcShow->installEventFilter(this);
    bBrCalcShow->hide();
}

void LedPage::buildTimers()
{
    // The timers get this page as parent, so Qt deletes them with it. The single-shot ones fire
    // once per start, and runWhenBusFree relies on that by starting them again for a retry.
    auto timer = [this](const char* name, int interval, bool singleShot) {
        auto* t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(interval);
        t->setSingleShot(singleShot);
        return t;
    };
    tLEDUpdate = timer("tLEDUpdate", 500, true);
    tLEDSave = timer("tLEDSave", 100, true);
    tBrCalc = timer("tBrCalc", 1000, false);
    tLEDSaveOther = timer("tLEDSaveOther", 100, true);
    staleCheck_ = timer("tLEDStaleCheck", 250, false);
    connect(staleCheck_, &QTimer::timeout, this, [this] { forgetIfChanged(); });
    // Runs for the whole life of the page. While no luminaire has been read, readAddr_ is -1 and
    // each tick returns at once.
    staleCheck_->start();
    tResetColorLEDSettings = timer("tResetColorLEDSettings", 1000, true);
}

bool LedPage::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == pbCurBr && e->type() == QEvent::MouseButtonRelease) {
        pbCurBrMouseUp();
        return false;
    }
    if (watched == lbLEDList && e->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(e)->text() == QLatin1String("+")) {
        // Returning true keeps the "+" from the list, which would otherwise take it as keyboard
        // search for a row. The other branches only watch and let the widget have its event.
        lbLEDListKeyPress();
        return true;
    }
    if (watched == bBrCalcShow) {
        // Each mouse movement restarts the timer, so its 1000 ms count from the last movement over
        // the button and not from the first.
        if (e->type() == QEvent::MouseMove || e->type() == QEvent::Enter)
            tBrCalc->start(1000);
        return false;
    }
    if (e->type() == QEvent::MouseButtonPress) {
        // No return here: the press still goes on to the base class, so the scene field can take
        // the focus and place its cursor.
        for (int n = 0; n < 16; ++n)
            if (watched == eScene[n])
                eSceneClick(n);
    }
    return MainPage::eventFilter(watched, e);
}

// --- helpers ---------------------------------------------------------------------------------

int LedPage::selectedRow() const
{
    // The result is used as an index into the arrays of led_devices, so it has to lie below count:
    // with 3 luminaires, rows 0 to 2 pass and row 3 gives -1. The selection is tested as well,
    // because a list can have a current row with nothing selected.
    const int row = lbLEDList->currentRow();
    if (row < 0 || row >= app_.network.led_devices.count || lbLEDList->selectedItems().isEmpty())
        return -1;
    return row;
}

void LedPage::showSettings()
{
    for (QWidget* w : {static_cast<QWidget*>(pcCGSettings), static_cast<QWidget*>(bLEDTest),
                       static_cast<QWidget*>(bLEDLocate), static_cast<QWidget*>(bLEDRefresh),
                       static_cast<QWidget*>(bLEDSave)})
        w->show();
    pLEDSImg->hide();
}

void LedPage::hideSettings()
{
    for (QWidget* w : {static_cast<QWidget*>(pcCGSettings), static_cast<QWidget*>(bLEDTest),
                       static_cast<QWidget*>(bLEDLocate), static_cast<QWidget*>(bLEDRefresh),
                       static_cast<QWidget*>(bLEDSave)})
        w->hide();
    pLEDSImg->show();
}

// The bar goes back to 0 before the frame appears, so that the end of the previous exchange is not
// seen. raise() is needed because the overlay overlaps the tabs.
void LedPage::showOverlay()
{
    pLEDUpdate->move(400, 272);
    pbLEDUpdate->setValue(0);
    pLEDUpdate->show();
    pLEDUpdate->raise();
}

void LedPage::hideOverlay() { pLEDUpdate->hide(); }

// Called before the timer is started, so the event loop can paint the overlay before the bus
// exchange begins. The settings come first because they are hidden until a luminaire has been
// chosen.
void LedPage::beginOverlay(const QString& status)
{
    showSettings();
    platform::ShowStatus(status, 0, true);
    showOverlay();
}

void LedPage::runWhenBusFree(QTimer* timer, void (LedPage::*work)())
{
    // On a busy bus the request is kept and not dropped: a read tries again every 500 ms and a
    // save every 100 ms, with the overlay still showing. Starting the timer again is the only
    // thing that keeps the request alive. When the bus is free, batch stays in scope until work
    // has returned, so it spans the whole exchange.
    timer->stop();
    // Another bus process holds the bus: try again at the next interval.
    if (app_.dali.MainDaliFlags.busy) {
        timer->start();
        return;
    }
    // One box for the whole exchange, however many values went unanswered; the status line
    // names them.
    dali::NoAnswerBatch batch(app_.dali);
    (this->*work)();
}

// Any change of the list's rows may shift them under the luminaire the tab holds. The check
// runs once the rebuild is complete, so a rebuild that restores the same rows keeps it.
void LedPage::listRebuilt()
{
    // Checked once the rebuild is complete. The list is rebuilt only while no read or save runs
    // (both hold the busy flag), so the check may run during any bus wait.
    if (!listCheck_) {
        listCheck_ = new QTimer(this);
        listCheck_->setObjectName(QStringLiteral("tLEDListCheck"));
        listCheck_->setSingleShot(true);
        // With a zero interval the timer fires when control is back in the event loop, and start()
        // on a running timer only restarts it. A rebuild that removes and inserts ten rows in one
        // go therefore ends in a single comparison.
        listCheck_->setInterval(0);
        listCheck_->setProperty("kesRunsDuringWait", true);
        connect(listCheck_, &QTimer::timeout, this, [this] {
            QStringList rows;
            for (int i = 0; i < lbLEDList->count(); ++i)
                rows << lbLEDList->item(i)->text();
            // Compares row texts in order, so a changed count, another text or a swapped pair of
            // differing rows all count as a change. Equal texts keep the values shown, along with
            // any edits.
            if (rows != readRows_)
                forgetReadLuminaire();
        });
    }
    listCheck_->start();
}

// Resets the row, so that a click on the same line reads again, and the addresses, so that nothing
// on the tab is taken for a luminaire's values. A scheduled read is stopped too, because its
// pending address came from the old list and is now -1.
void LedPage::forgetReadLuminaire()
{
    LastReadLEDRow = -1;
    readAddr_ = -1;
    readType_ = -1;
    pendingAddr_ = -1;
    pendingType_ = -1;
    readRows_.clear();
    tLEDUpdate->stop();
    hideOverlay();
    hideSettings();
}

// --- list and buttons ------------------------------------------------------------------------

bool LedPage::readIsCurrent() const
{
    // Compares for equality with the count taken at the read: if that was 12 and other bus work
    // has made it 13, the values on the tab may be out of date.
    return readChanges_ == app_.dali.DeviceChanges();
}

// Polled every 250 ms by staleCheck_. Without it, old values could stay on the tab and a later
// save could write them over what other bus work has set.
void LedPage::forgetIfChanged()
{
    // Checked between bus processes only: the tab's own read and save hold the busy flag and
    // take the count when they end.
    if (readAddr_ < 0 || app_.dali.MainDaliFlags.busy || readIsCurrent())
        return;
    // A read or save is on its way, or the tab's own test window is driving the luminaire (its
    // closing reads the luminaire again).
    if (tLEDUpdate->isActive() || tLEDSave->isActive()
        || (app_.forms.Form11 && app_.forms.Form11->isVisible()))
        return;
    forgetReadLuminaire();
    platform::ShowStatus(QStringLiteral("Настройки светильника могли измениться. Выберите его, чтобы считать заново"),
                         0, true);
}

void LedPage::lbLEDListClick()
{
    if (app_.dali.MainDaliFlags.busy)
        return;
    const int row = selectedRow();
    // A repeated click on the row last read is ignored only while its values are current;
    // otherwise it reads again. scheduleRead sets LastReadLEDRow at once, which is how the second
    // of two signals from one click is recognised.
    if (row < 0 || (row == LastReadLEDRow && readIsCurrent()))
        return;
    bLEDRefreshClick();
}

void LedPage::lbLEDListKeyPress()
{
    if (auto* diagnostics = app_.forms.fDevDia) {
        diagnostics->show();
        diagnostics->raise();
    }
}

void LedPage::bLEDRefreshClick()
{
    const int row = selectedRow();
    // The range test relies on the order of the link states. It lets kEditor through, unlike
    // bLEDLocateClick and bLEDTestClick, which stop at kUsb.
    const int state = app_.link.LinkState;
    if (row < 0 || state < link::kTcp || state > link::kEditor)
        return;
    // The read is scheduled before the test window closes. If the closing leads to
    // TestWindowClosed, that schedules the same row again, which restarts the timer and does not
    // add a second read.
    scheduleRead(row);
    if (auto* test = app_.forms.Form11; test && test->isVisible())
        test->close();
}

// The address and the type are taken now, so the scheduled read has its target even if the
// selection moves before the timer fires. readAddr_ is left alone: until the read is done, the tab
// still holds the previous luminaire. Each call restarts the 500 ms timer, so moving quickly over
// rows 3, 4 and 5 reads only row 5.
void LedPage::scheduleRead(int row)
{
    LastReadLEDRow = row;
    pendingAddr_ = app_.network.led_devices.short_addr[std::size_t(row)];
    pendingType_ = app_.network.led_devices.dev_type[std::size_t(row)];
    beginOverlay(QStringLiteral("Обновление сведений о светильнике. Пожалуйста, подождите..."));
    tLEDUpdate->start();
}

void LedPage::tLEDUpdateTimer() { runWhenBusFree(tLEDUpdate, &LedPage::ReadLEDSettings); }

void LedPage::bLEDSaveClick()
{
    // The selection only decides whether a save may start. Unlike scheduleRead, nothing is noted
    // here about its row or address.
    if (selectedRow() < 0)
        return;
    beginOverlay(QStringLiteral("Сохранение параметров светильника. Пожалуйста, подождите..."));
    tLEDSave->start();
}

void LedPage::tLEDSaveTimer() { runWhenBusFree(tLEDSave, &LedPage::SaveLEDSettings); }

void LedPage::bLEDSearchClick()
{
    const int state = app_.link.LinkState;
    if (state < link::kTcp || state > link::kEditor)
        return;
    pLEDSImg->show();
    platform::ShowStatus(QStringLiteral("Идет поиск светильников. Пожалуйста, подождите..."), 0,
                         true);
    // This makes the list report a row change, but selectedRow() then gives -1 and lbLEDListClick
    // returns without scheduling a read.
    lbLEDList->setCurrentRow(-1);
    hideSettings();
    // The cast gives null when the page is not inside a TForm1 window, and then no search starts.
    if (auto* main = qobject_cast<TForm1*>(window()))
        main->networkPage()->SearchFrom(this);
}

void LedPage::bLEDLocateClick()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const int state = app_.link.LinkState;
    if (state == link::kEditor) {
        platform::prompts().messageBox(
            QStringLiteral("В режиме редактора это действие недоступно"),
            QStringLiteral("Предупреждение"), platform::Icon::Information, platform::Buttons::Ok);
        return;
    }
    if (state < link::kTcp || state > link::kUsb)
        return;
    const int addr = app_.network.led_devices.short_addr[std::size_t(row)];
    // Everything to minimum, then this luminaire to maximum.
    auto& flags = app_.dali.MainDaliFlags;
    // Levels only: the settings the tab shows stay what the luminaire holds.
    const bool current = readIsCurrent();
    // The order matters: the broadcast lowers all luminaires first, and only then is the chosen
    // one raised; the other way round it would go dark with the rest. If the first frame fails, &&
    // skips the second and sent is false.
    const bool sent = app_.dali.DaliSendFrame(d::BroadcastCommand, d::RecallMinLevel, flags)
                      && app_.dali.DaliSendFrame(d::CommandAddressByte(addr), d::RecallMaxLevel, flags);
    // Takes over the new count only if the tab was current before the frames. Had the count
    // already moved from 40 to 41 through other bus work, copying it now would hide that change
    // from forgetIfChanged, so readChanges_ stays at 40.
    if (current)
        readChanges_ = app_.dali.DeviceChanges();
    if (!sent)
        platform::ShowStatus(QStringLiteral("Светильник не показан: команда не отправлена (%1)")
                                 .arg(d::DaliNotSentReason(flags.busFault ? d::NotSentWhy::BusFault
                                                                          : d::NotSentWhy::FrameLost)),
                             platform::kStatusError, true);
}

// --- device-type pages ---------------------------------------------------------------------

LedTypePage* LedPage::typePage(int devType) const
{
    // Finds the page by the type it reports and not by its place in the vector, so the order of
    // creation is free. Callers have to expect nullptr, for instance for the initial readType_ of
    // -1.
    for (const auto& t : typePages_)
        if (t->deviceType() == devType)
            return t.get();
    return nullptr;
}

void LedPage::showTypePageOf(int devType, bool show)
{
    for (const auto& t : typePages_) {
        // All pages are hidden and cleared first, so no values of the previous luminaire remain,
        // even on a page that is about to be shown. Hiding the current tab makes Qt turn to
        // another one and report it, which can call ReadLEDTypeFeatures; that does nothing while
        // the bus is busy.
        pcCGSettings->setTabVisible(pcCGSettings->indexOf(t->page()), false);
        t->clear();
    }
    // With an unknown type or show false, no device-type tab remains visible.
    if (LedTypePage* t = typePage(devType); t && show)
        pcCGSettings->setTabVisible(pcCGSettings->indexOf(t->page()), true);
}

bool LedPage::typePageMayUseBus() const
{
    // A luminaire has to be selected and one has to have been read, because the exchanges go to
    // readAddr_. The busy test keeps a click or a tab change from breaking into a running
    // exchange, and the editor mode is left out altogether.
    return selectedRow() >= 0 && readAddr_ >= 0 && !app_.dali.MainDaliFlags.busy &&
           app_.link.LinkState != link::kEditor;
}

void LedPage::ReadLEDTypeFeatures()
{
    // The page follows from the type of the luminaire read, not from the tab that was opened. A
    // type without a page ends here, before the process state is touched, so the two
    // SetProcessState calls stay paired.
    LedTypePage* page = typePage(readType_);
    if (!typePageMayUseBus() || !page)
        return;
    app_.SetProcessState(true, QStringLiteral("Обновление информации"), false);
    page->readAndShow(app_.dali, readAddr_);
    app_.SetProcessState(false, QStringLiteral("Обновление информации"), false);
}

void LedPage::SelectTypeFeature(int type, int cmd, int dtr0)
{
    // Refuses a button of another type's page, since its command would be sent to a luminaire of a
    // different type.
    if (!typePageMayUseBus() || readType_ != type)
        return;
    app_.SetProcessState(true, QStringLiteral("Обновление информации"), false);
    // The tab's own change: what it shows stays what the luminaire holds.
    const bool current = readIsCurrent();
    const bool sent = app_.dali.DaliSendTypeCommand(readAddr_, type, cmd, dtr0);
    if (current)
        readChanges_ = app_.dali.DeviceChanges();
    app_.SetProcessState(false, QStringLiteral("Обновление информации"), false);
    if (!sent)
        platform::ShowStatus(QStringLiteral("Настройка не изменена: команда не отправлена (%1)")
                                 .arg(d::DaliNotSentReason(app_.dali.MainDaliFlags.busFault ? d::NotSentWhy::BusFault
                                                                                            : d::NotSentWhy::FrameLost)),
                             platform::kStatusError, true);
}

// --- luminaire test window -------------------------------------------------------------------

void LedPage::bLEDTestClick()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const int state = app_.link.LinkState;
    if (state == link::kEditor) {
        platform::prompts().messageBox(
            QStringLiteral("В режиме редактора это действие недоступно"),
            QStringLiteral("Предупреждение"), platform::Icon::Information, platform::Buttons::Ok);
        return;
    }
    if (state < link::kTcp || state > link::kUsb)
        return;
    if (auto* test = app_.forms.Form11) {
        const int addr = app_.network.led_devices.short_addr[std::size_t(row)];
        // The window starts from the level that the tab's brightness bar shows now; the luminaire
        // is not queried here.
        test->OpenFor(addr, pbCurBr->value());
        // readType_ describes the luminaire that was read, which need not be the one selected. If
        // address 5 is selected while the tab still holds address 3 of type 8, the comparison
        // gives false and the type is not applied to the wrong luminaire.
        test->ShowColourFor(readType_ == 8 && readAddr_ == addr);
    }
}

void LedPage::TestWindowClosed()
{
    // The luminaire's levels may have changed meanwhile.
    const int row = selectedRow();
    const int state = app_.link.LinkState;
    if (row < 0 || state < link::kTcp || state > link::kEditor)
        return;
    // Goes straight to scheduleRead, because lbLEDListClick would ignore the row as long as it
    // counts as already read. The row is the one selected now, which may differ from the one the
    // test was opened for.
    scheduleRead(row);
}

}  // namespace dalicfg::ui
