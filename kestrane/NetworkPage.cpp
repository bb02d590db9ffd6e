/*
 * Builds the page for the devices and groups of a DALI network and keeps its lists, counters,
 * menus and panels in step with the shared network model. User actions, drags and timers change
 * the model or send bus commands, and most of these paths end in RefreshNetworkViews, which
 * rebuilds the tables and refills this page as well as lists on other tabs, found by object name.
 * Two long processes are polled by timers: the device search, which reports back through hooks,
 * and the network compilation, whose outcome tNetCompTimer turns into page state. A finished or
 * cancelled compilation goes straight on to a search, because the device slots were emptied when
 * it began. The group panel and the compilation panel share one rectangle, so code that shows one
 * hides the other.
 */
#include "kestrane/NetworkPage.h"

#include "kestrane/AppState.h"
#include "kestrane/DragListBox.h"
#include "kestrane/PanelButton.h"
#include "kestrane/fDevAddr.h"
#include "kestrane/fDevName.h"
#include "kestrane/fDevReplace.h"
#include "kestrane/fMainForm.h"
#include "kestrane/fNetCompilation.h"
#include "widgets/ElidingComboBox.h"
#include "kestrane/WidgetHelpers.h"
#include "dali/DaliCommands.h"
#include "korvis/KorvisVocab.h"
#include "model/NetworkEdit.h"
#include "platform/Colors.h"
#include "platform/Prompts.h"
#include "platform/StatusSink.h"

#include <QComboBox>
#include <QFileInfo>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabWidget>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>

namespace dalicfg::ui {

namespace tc = platform::tcolor;

namespace {

// Both low bytes are 0x4F, that is 79, which is also the top of the pulse in tNetCompColorTimer.
// The pulse therefore starts from this colour without a jump.
constexpr int kCountPanelColor = 20303;   // 0x004F4F, dark olive
// Set by GroupCommand after a Korvis device has been moved; tHLTimer puts kSearchButtonColor back
// one second later.
constexpr int kSearchAlertColor = 6342;   // "Обновить" asks for a new search
constexpr int kSearchButtonColor = tc::clMaroon;

const QString kWarning = QStringLiteral("Предупреждение");

}  // namespace

// The build functions assign the widget, timer and action pointers that the connects below use as
// senders and event filter targets, so they have to run first.
NetworkPage::NetworkPage(AppState& app, QWidget* parent)
    : MainPage(app, QStringLiteral("TabSheet1"), parent), search_(app.network, app.dali),
      compilation_(app.link)
{
    // Left the available devices, in the middle the network's composition, right and bottom the
    // group panel, with the compilation panel in its place until devices exist.
    buildAvailableDevices();
    buildNetworkComposition();
    buildDeviceManagement();
    buildCompilationPanel();
    buildTimers();
    buildMenus();
    connectSearch();
    // The hook is stored in the application state, not in the page. The QPointer turns null when
    // the page is destroyed, so a later call does nothing instead of using a dead page.
    app_.EmergencyMarksChanged = [page = QPointer<NetworkPage>(this)] {
        if (page)
            page->ApplyEmergencyMarks();
    };

    connect(tDevSearch, &QTimer::timeout, this, &NetworkPage::tDevSearchTimer);
    connect(bDevSearch, &PanelButton::clicked, this, &NetworkPage::bDevSearchClick);
    connect(mDevUpd, &QAction::triggered, this, &NetworkPage::bDevSearchClick);
    connect(mDevReplace, &QAction::triggered, this, &NetworkPage::mDevReplaceClick);
    connect(cbDLGNum, &QComboBox::currentIndexChanged, this, &NetworkPage::cbDLGNumChange);
    connect(lbDevList, &QWidget::customContextMenuRequested, this,
            &NetworkPage::lbDevListContextPopup);

    connect(bNetCompManager, &PanelButton::clicked, this, &NetworkPage::bNetCompManagerClick);
    connect(pDevCnt, &ColorPanel::clicked, this, &NetworkPage::pDevCntClick);
    connect(tNetComp, &QTimer::timeout, this, &NetworkPage::tNetCompTimer);
    connect(tNetCompColor, &QTimer::timeout, this, &NetworkPage::tNetCompColorTimer);
    connect(tCompTotal, &QTimer::timeout, this, &NetworkPage::tCompTotalTimer);

    connect(bAddToGroup, &PanelButton::clicked, this, &NetworkPage::bAddToGroupClick);
    connect(bRemoveFromGroup, &PanelButton::clicked, this, &NetworkPage::bRemoveFromGroupClick);
    // The menu action and the button share one slot: both act on the row selected in lbDevList and
    // on the current group.
    connect(mDevAddToGroup, &QAction::triggered, this, &NetworkPage::bAddToGroupClick);
    connect(bDLGRename, &PanelButton::clicked, this, &NetworkPage::bChangeGNameClick);
    // A QLabel has no clicked signal and a QLineEdit has none for Escape, so both are watched
    // through eventFilter.
    lDLGName->installEventFilter(this);
    eNewGName->installEventFilter(this);
    connect(eNewGName, &QLineEdit::returnPressed, this, &NetworkPage::bNewGNameOkClick);
    connect(bNewGNameOk, &PanelButton::clicked, this, &NetworkPage::bNewGNameOkClick);
    connect(bNewGNameCancel, &PanelButton::clicked, this, &NetworkPage::bNewGNameCancelClick);
    connect(tHL, &QTimer::timeout, this, &NetworkPage::tHLTimer);
    connect(mDevRename, &QAction::triggered, this, &NetworkPage::mDevRenameClick);
    connect(mDevResetName, &QAction::triggered, this, &NetworkPage::mDevResetNameClick);
    connect(mDevResetAllNames, &QAction::triggered, this, &NetworkPage::mDevResetAllNamesClick);
    connect(mDevChangeAddr, &QAction::triggered, this, &NetworkPage::mDevChangeAddrClick);
    connect(mDevDelete, &QAction::triggered, this, &NetworkPage::mDevDeleteClick);
    connect(mDevDetect, &QAction::triggered, this, &NetworkPage::mDevDetectClick);
}

// "ДОСТУПНЫЕ УСТРОЙСТВА": the device list, the search and the network compilation buttons.
void NetworkPage::buildAvailableDevices()
{
    auto* title = label(QStringLiteral("ДОСТУПНЫЕ УСТРОЙСТВА"), this, QStringLiteral("lDevListTitle"),
                        12, 8, 300, 20);
    title->setStyleSheet(QStringLiteral("font-weight:bold;color:#800000;"));
    // The drag callbacks belong to DragListBox, while the member is a plain QListWidget pointer,
    // so the local variable is needed to set them.
    auto* devList = new DragListBox(this);
    lbDevList = devList;
    lbDevList->setObjectName(QStringLiteral("lbDevList"));
    lbDevList->setGeometry(12, 32, 330, 420);
    lbDevList->setContextMenuPolicy(Qt::CustomContextMenu);
    devList->onStartDrag = [this] { lbDevListStartDrag(); };
    devList->onDrop = [this] { lbDevListDragDrop(); };

    lDevSearch = label(QStringLiteral("Идет поиск..."), this, QStringLiteral("lDevSearch"), 12, 458,
                       100);
    lDevSearch->hide();
    pbDevSearch = new QProgressBar(this);
    pbDevSearch->setObjectName(QStringLiteral("pbDevSearch"));
    pbDevSearch->setGeometry(112, 460, 230, 14);
    // showSearchProgress scales to whatever range a bar has, so this range only sets how finely
    // the bar moves.
    pbDevSearch->setRange(0, 64);
    pbDevSearch->setTextVisible(false);
    pbDevSearch->hide();
    bDevSearch = new PanelButton(QStringLiteral("Обновить"), this, QStringLiteral("bDevSearch"));
    bDevSearch->setGeometry(12, 480, 120, 28);
    bDevSearch->setColors(kSearchButtonColor, -1, tc::clGray, kSearchButtonColor);
    hint(bDevSearch, QStringLiteral("Обновить информацию об устройствах без внесения изменений"));
    gate(bDevSearch);
    gate(lbDevList);

    pDevCnt = new ColorPanel(QStringLiteral("0"), this, QStringLiteral("pDevCnt"));
    pDevCnt->setGeometry(138, 480, 40, 28);
    pDevCnt->setBackground(kCountPanelColor);
    // The counter doubles as the cancel button of a compilation: pDevCntClick asks for
    // confirmation and then requests the stop.
    pDevCnt->setCursor(Qt::PointingHandCursor);
    hint(pDevCnt, QStringLiteral("Отменить сбор сети"));
    // Lies where bDevSearch is. showCompilationRunning swaps the button for this label and
    // compilationEnding swaps them back.
    lNetComp = label(QStringLiteral("Идет сбор..."), this, QStringLiteral("lNetComp"), 12, 485, 120);
    lNetComp->hide();
    bNetCompManager = new PanelButton(QStringLiteral("Менеджер сбора сети"), this,
                                      QStringLiteral("bNetCompManager"));
    bNetCompManager->setGeometry(184, 480, 158, 28);
    bNetCompManager->setColors(tc::clMaroon, -1, tc::clGray, tc::clMaroon);
    hint(bNetCompManager, QStringLiteral("Управление сбором сети"));
}

// "Информация о составе сети:"
void NetworkPage::buildNetworkComposition()
{
    label(QStringLiteral("Информация о составе сети:"), this, QStringLiteral("lDLInfoTitle"), 360, 8,
          230, 20)
        ->setStyleSheet(QStringLiteral("font-weight:bold;color:#800000;"));
    // Each row carries the address of a label member, so the loop creates the value label and
    // assigns the member in one step. A new counter needs only a new row here and a line in
    // RefreshNetworkViews; the rows sit at y = 34, 56, 78 and 100.
    const struct { const char* caption; const char* name; QLabel** target; } counters[] = {
        {"Всего устройств:", "lDLTotal", &lDLTotal},
        {"Светильников:", "lDLLeds", &lDLLeds},
        {"Датчиков движения:", "lDLPirs", &lDLPirs},
        {"Датчиков освещенности:", "lDLLights", &lDLLights},
    };
    int y = 34;
    for (const auto& c : counters) {
        label(QString::fromUtf8(c.caption), this, QString(), 360, y, 170);
        *c.target = label(QStringLiteral("--"), this, QString::fromLatin1(c.name), 535, y, 50);
        y += 22;
    }
}

// "УПРАВЛЕНИЕ УСТРОЙСТВАМИ": the groups and their devices.
void NetworkPage::buildDeviceManagement()
{
    gbDevSettings = new QGroupBox(QStringLiteral("УПРАВЛЕНИЕ УСТРОЙСТВАМИ"), this);
    gbDevSettings->setObjectName(QStringLiteral("gbDevSettings"));
    // Exactly the rectangle of pConstructor. It starts hidden, and RefreshNetworkViews shows it
    // once the model has a present device.
    gbDevSettings->setGeometry(360, 130, 470, 380);
    gbDevSettings->hide();
    gate(gbDevSettings);
    label(QStringLiteral("Выберите группу:"), gbDevSettings, QString(), 10, 24, 130);
    // Named groups can be far longer than the box: the name is cut with an ellipsis, shown
    // whole in the tooltip and in the opened list.
    cbDLGNum = new ElidingComboBox(gbDevSettings);
    cbDLGNum->setObjectName(QStringLiteral("cbDLGNum"));
    cbDLGNum->setGeometry(140, 20, 130, 24);
    auto* groupList = new DragListBox(gbDevSettings);
    lbDLGDevs = groupList;
    lbDLGDevs->setObjectName(QStringLiteral("lbDLGDevs"));
    lbDLGDevs->setGeometry(10, 52, 260, 270);
    groupList->onStartDrag = [this] { lbDLGDevsStartDrag(); };
    groupList->onDrop = [this] { lbDLGDevsDragDrop(); };
    gate(lbDLGDevs);
    bAddToGroup = new PanelButton(QStringLiteral("Добавить "), gbDevSettings,
                                  QStringLiteral("bAddToGroup"));
    bAddToGroup->setGeometry(10, 330, 125, 28);
    bAddToGroup->setColors(tc::clMaroon, -1, tc::clGray, tc::clMaroon);
    hint(bAddToGroup, QString());
    gate(bAddToGroup);
    bRemoveFromGroup = new PanelButton(QStringLiteral("Исключить"), gbDevSettings,
                                       QStringLiteral("bRemoveFromGroup"));
    bRemoveFromGroup->setGeometry(145, 330, 125, 28);
    bRemoveFromGroup->setColors(tc::clMaroon, -1, tc::clGray, tc::clMaroon);
    hint(bRemoveFromGroup, QString());
    gate(bRemoveFromGroup);

    label(QStringLiteral("Информация о группе:"), gbDevSettings, QString(), 285, 24, 180);
    lDLGName = label(QString(), gbDevSettings, QStringLiteral("lDLGName"), 285, 48, 175);
    lDLGName->setCursor(Qt::PointingHandCursor);
    // The line edit and its two small buttons lie over lDLGName. bChangeGNameClick and
    // bNewGNameCancelClick switch between the label and this editor, so that only one of them is
    // seen.
    eNewGName = new QLineEdit(gbDevSettings);
    eNewGName->setObjectName(QStringLiteral("eNewGName"));
    eNewGName->setGeometry(285, 46, 120, 22);
    eNewGName->hide();
    bNewGNameOk = new PanelButton(QStringLiteral("Ok"), gbDevSettings, QStringLiteral("bNewGNameOk"));
    bNewGNameOk->setGeometry(408, 46, 26, 22);
    bNewGNameOk->hide();
    bNewGNameCancel = new PanelButton(QStringLiteral("X"), gbDevSettings,
                                      QStringLiteral("bNewGNameCancel"));
    bNewGNameCancel->setGeometry(436, 46, 24, 22);
    bNewGNameCancel->hide();
    bDLGRename = new PanelButton(QStringLiteral("Изменить название"), gbDevSettings,
                                 QStringLiteral("bDLGRename"));
    bDLGRename->setGeometry(285, 74, 175, 24);
    bDLGRename->setColors(tc::clSilver, -1, tc::clGray, tc::clSilver);
    bDLGRename->setTextColor(tc::clBlack);
    const struct { const char* caption; const char* name; QLabel** target; } groupCounters[] = {
        {"Всего устройств:", "lDLGTotal", &lDLGTotal},
        {"Светильников:", "lDLGLeds", &lDLGLeds},
        {"Датчиков движения:", "lDLGPirs", &lDLGPirs},
        {"Датчиков освещен.:", "lDLGLights", &lDLGLights},
    };
    int y = 110;
    for (const auto& c : groupCounters) {
        label(QString::fromUtf8(c.caption), gbDevSettings, QString(), 285, y, 135);
        *c.target = label(QStringLiteral("--"), gbDevSettings, QString::fromLatin1(c.name), 420, y,
                          45);
        y += 22;
    }
}

// The panel shown instead of the groups while no devices exist or a compilation runs.
void NetworkPage::buildCompilationPanel()
{
    pConstructor = new QWidget(this);
    pConstructor->setObjectName(QStringLiteral("pConstructor"));
    pConstructor->setGeometry(360, 130, 470, 380);
    auto* picture = new QLabel(pConstructor);
    picture->setObjectName(QStringLiteral("iConstructor"));
    picture->setPixmap(NetworkPicture(430, 120, 5, 0));
    picture->setGeometry(20, 10, 430, 120);
    lNetCompWait1 = label(QStringLiteral("Идет сбор сети. Пожалуйста, подождите..."), pConstructor,
                          QStringLiteral("lNetCompWait1"), 20, 150, 430, 20);
    lNetCompWait2 = label(QStringLiteral("Это может занять несколько минут "), pConstructor,
                          QStringLiteral("lNetCompWait2"), 20, 172, 430, 20);
    lCompTimeElapsed = label(QStringLiteral("0:00"), pConstructor, QStringLiteral("lCompTimeElapsed"),
                             20, 194, 100, 20);
    // These texts belong to a compilation. A plain search shows the same panel with the picture
    // alone, which is why bDevSearchClick hides the two wait lines again.
    lNetCompWait1->hide();
    lNetCompWait2->hide();
    lCompTimeElapsed->hide();
}

void NetworkPage::buildTimers()
{
    // All the timers are created stopped. The search starts tDevSearch, GroupCommand starts tHL,
    // and the start of a compilation starts the others; tCompTotal runs only for a full one.
    tDevSearch = new QTimer(this);
    tDevSearch->setObjectName(QStringLiteral("tDevSearch"));
    tDevSearch->setInterval(10);
    tHL = new QTimer(this);
    tHL->setObjectName(QStringLiteral("tHL"));
    tHL->setInterval(1000);
    tNetComp = new QTimer(this);
    tNetComp->setObjectName(QStringLiteral("tNetComp"));
    tNetComp->setInterval(model::NetworkCompilation::kPollMs);
    // The pulse and the clock use no bus, so they keep going while a poll waits on it.
    tNetCompColor = new QTimer(this);
    tNetCompColor->setObjectName(QStringLiteral("tNetCompColor"));
    tNetCompColor->setInterval(10);
    tNetCompColor->setProperty("kesRunsDuringWait", true);
    tCompTotal = new QTimer(this);
    tCompTotal->setObjectName(QStringLiteral("tCompTotal"));
    tCompTotal->setInterval(1000);
    tCompTotal->setProperty("kesRunsDuringWait", true);
}

// The pop-up menus of the device list.
void NetworkPage::buildMenus()
{
    // Shown when no row is selected, so it holds only actions that need no device. pumDevActions
    // is the one for a selected row.
    pumUpd = new QMenu(this);
    pumUpd->setObjectName(QStringLiteral("pumUpd"));
    mDevUpd = pumUpd->addAction(QStringLiteral("Обновить список"));
    mDevUpd->setObjectName(QStringLiteral("mDevUpd"));
    // Kept in a variable so that it can be hidden together with the action below it; otherwise a
    // lone line would be left at the end of the menu.
    QAction* sepBeforeReplace = pumUpd->addSeparator();
    mDevReplace = pumUpd->addAction(QStringLiteral("Заменить устройство…"));
    mDevReplace->setObjectName(QStringLiteral("mDevReplace"));
    hideInEditor(sepBeforeReplace);
    hideInEditor(mDevReplace);

    pumDevActions = new QMenu(this);
    pumDevActions->setObjectName(QStringLiteral("pumDevActions"));
    mDevDetect = pumDevActions->addAction(QStringLiteral("Обнаружение"));
    QAction* sepAfterDetect = pumDevActions->addSeparator();
    mDevRename = pumDevActions->addAction(QStringLiteral("Переименовать"));
    pumDevActions->addSeparator();
    mDevChangeAddr = pumDevActions->addAction(QStringLiteral("Изменить короткий адрес DALI"));
    mDevAddToGroup = pumDevActions->addAction(QStringLiteral("Добавить в текущую группу DALI"));
    QAction* sepBeforeDelete = pumDevActions->addSeparator();
    mDevDelete = pumDevActions->addAction(QStringLiteral("Удалить устройство"));
    pumDevActions->addSeparator();
    mDevResetName = pumDevActions->addAction(QStringLiteral("Сбросить имя устройства"));
    mDevResetAllNames = pumDevActions->addAction(QStringLiteral("Сбросить все имена устройств"));
    // The separators go with their actions so that no two lines meet. With these five hidden the
    // menu reads: rename, line, add to group, line, the two resets.
    for (QAction* a : {mDevDetect, sepAfterDetect, mDevChangeAddr, sepBeforeDelete, mDevDelete})
        hideInEditor(a);
}

// The device search reports to the page.
void NetworkPage::connectSearch()
{
    // The hooks may capture the bare this pointer because search_ is a member of the page and
    // cannot outlive it.
    model::DeviceSearch::Hooks hooks;
    hooks.setProcessState = [this](bool busy) {
        // Has to be read before SetProcessState, since that call may update the flag and the
        // comparison would then no longer show a change.
        const bool changed = app_.dali.MainDaliFlags.busy != busy;
        app_.SetProcessState(busy, QString(), false);
        // The gating timer is held back while the bus is waited on, which is most of a search;
        // run it at once when the search starts and ends so the controls follow without delay.
        if (changed)
            if (auto* main = qobject_cast<TForm1*>(window()))
                main->tButtonBlockTimerTimer();
    };
    hooks.refreshViews = [this] { RefreshNetworkViews(); };
    hooks.showProgress = [this](int done) { showSearchProgress(done); };
    hooks.finished = [this] { finishSearch(); };
    search_.setHooks(std::move(hooks));
}

// Returning true ends the handling of the event, so the label or the line edit does not see it.
// Everything else goes on to the base class.
bool NetworkPage::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == lDLGName && e->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        bChangeGNameClick();
        return true;
    }
    if (watched == eNewGName && e->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        bNewGNameCancelClick();
        return true;
    }
    return MainPage::eventFilter(watched, e);
}

bool NetworkPage::event(QEvent* e)
{
    // Once the page sits in the main window, the window's refresh hook (the connection watch's
    // first tick calls it) is this page's RefreshNetworkViews.
    if (e->type() == QEvent::ParentChange) {
        if (auto* main = qobject_cast<TForm1*>(window())) {
            if (!main->refreshNetworkViews)
                main->refreshNetworkViews = [this] { RefreshNetworkViews(); };
        }
    }
    return MainPage::event(e);
}

// Looks for a widget by object name in the whole top-level window, so this page can reach other
// tabs without holding pointers to them. The result is null when the name is absent or the type
// does not match, and callers have to test for that. Renaming an object on another tab therefore
// breaks the link without any compile error.
template <class T>
T* NetworkPage::findInWindow(const char* name) const
{
    QWidget* root = window();
    if (!root)
        return nullptr;
    // findChild searches only below the root, so the root's own name is compared separately.
    if (root->objectName() == QLatin1String(name))
        return qobject_cast<T*>(root);
    return root->findChild<T*>(QString::fromLatin1(name));
}

// Gives the search button, label and progress bar of this page and of the other tabs, so that all
// of them show the same search. The list is built anew on each call because tabs may join the
// window later.
QList<NetworkPage::SearchSet> NetworkPage::searchSets() const
{
    QList<SearchSet> sets{{bDevSearch, lDevSearch, pbDevSearch}};
    const struct { const char* button; const char* label; const char* bar; } others[] = {
        {"bSnsSearch", "lSnsSearch", "pbSearchSns"},
        {"bLEDSearch", "lLEDSearch", "pbLEDSearch"},
        {"bDVSearch", "lDVSearch", "pbDVSearch"},
    };
    for (const auto& o : others) {
        SearchSet set{findInWindow<QWidget>(o.button), findInWindow<QWidget>(o.label),
                      findInWindow<QProgressBar>(o.bar)};
        // Only complete sets are passed on, which lets the callers use all three pointers without
        // testing them.
        if (set.button && set.label && set.bar)
            sets.append(set);
    }
    return sets;
}

void NetworkPage::showSearchProgress(int done)
{
    for (const SearchSet& s : searchSets()) {
        s.bar->show();
        s.label->show();
        s.button->hide();
        // Whatever the bar's scale, it is full once address 63 is done.
        const int span = s.bar->maximum() - s.bar->minimum();
        // Multiplying before dividing keeps the precision. With 64 addresses and a bar from 0 to
        // 100, 16 done gives 100 * 16 / 64 = 25; dividing first would give 100 / 64 = 1 and so
        // only 16.
        s.bar->setValue(s.bar->minimum() + span * done / model::kAddressCount);
    }
}

// Runs from the search's finished hook and undoes what bDevSearchClick and showSearchProgress
// changed on the controls.
void NetworkPage::finishSearch()
{
    for (const SearchSet& s : searchSets()) {
        s.bar->hide();
        s.label->hide();
        s.button->show();
    }
    tDevSearch->stop();
    bNetCompManager->setEnabled(app_.link.LinkState != link::kEditor);
    // With neither a current nor a selected row, selectedDevice returns -1, so a device action
    // cannot hit a row chosen before the search.
    lbDevList->setCurrentRow(-1);
    lbDevList->clearSelection();
    // What could not be asked stays listed as it was; the user is told which addresses those
    // are. The addresses alone keep the line readable in the fixed status panel.
    if (!search_.complete())
        platform::ShowStatus(QStringLiteral("Поиск не завершён, не опрошены: %1")
                                 .arg(model::AddressRunsText(search_.notKnown())),
                             platform::kStatusError, false);
}

// Lets another tab start the search and be shown again when it ends. A search that is already
// running is left alone and keeps its own return tab.
void NetworkPage::SearchFrom(QWidget* tab)
{
    if (search_.running())
        return;
    bDevSearchClick();
    // The tab is stored after the click because bDevSearchClick clears returnTab_, and only if the
    // search did start. Otherwise some later, unrelated refresh would switch tabs.
    if (search_.running())
        returnTab_ = tab;
}

// Starts a search. Apart from the button and menu it is called by SearchFrom, by tNetCompTimer
// after a finished or cancelled compilation, and by mDevChangeAddrClick after a failure.
void NetworkPage::bDevSearchClick()
{
    // A search started here stays on this page; SearchFrom sets its tab afterwards.
    returnTab_ = nullptr;
    if (!search_.Start())
        return;
    tDevSearch->start();
    gbDevSettings->hide();
    pConstructor->show();
    lNetCompWait1->hide();
    lNetCompWait2->hide();
    pbDevSearch->show();
    bNetCompManager->setEnabled(false);
    platform::ShowStatus(QStringLiteral("Идет поиск устройств. Пожалуйста, подождите..."), 0, true);
    // If the model still has present devices, this brings the group panel back in place of the
    // panel shown above.
    RefreshNetworkViews();
}

void NetworkPage::tDevSearchTimer()
{
    // A second way to stop besides finishSearch: a tick that comes when no search is running
    // switches the timer off.
    if (!search_.running()) {
        tDevSearch->stop();
        return;
    }
    search_.Tick();
}

// Colours the rows of the four lists whose items carry a short address, using the marks in the
// model. It changes only the look of existing items, so it can be called at any time without
// disturbing a selection.
void NetworkPage::ApplyEmergencyMarks()
{
    const model::NetworkModel& net = app_.network;
    for (QListWidget* l : {lbDevList, lbDLGDevs, findInWindow<QListWidget>("lbLEDList"),
                           findInWindow<QListWidget>("lbDVDevs")}) {
        if (!l)
            continue;
        for (int r = 0; r < l->count(); ++r) {
            QListWidgetItem* it = l->item(r);
            const QVariant a = it->data(kRowAddressRole);
            // A row without a stored address becomes -1, fails the range check below and is shown
            // without a mark.
            const int addr = a.isValid() ? a.toInt() : -1;
            // The range is tested first because the address then indexes the arrays. Device type 1
            // is emergency lighting in DALI; a mark left at an address that is now empty or holds
            // another type is ignored.
            const bool emergency = addr >= 0 && addr < model::kAddressCount
                && net.net_devices.present[addr] && net.net_devices.dev_type[addr] == 1;
            const model::EmergencyMark mark = emergency ? net.emergency_mark[addr] : model::EmergencyMark::None;
            // Dark text on a light tint: readable selected or not, and in either list colour.
            switch (mark) {
            case model::EmergencyMark::Failure:
                it->setForeground(QColor(0xa0, 0x00, 0x00));
                it->setBackground(QColor(0xff, 0xdc, 0xdc));
                break;
            case model::EmergencyMark::Pending:
                it->setForeground(QColor(0x80, 0x50, 0x00));
                it->setBackground(QColor(0xff, 0xee, 0xc8));
                break;
            case model::EmergencyMark::None:
                // An empty QVariant removes the role, so the row takes the list's own colours
                // again. A fixed colour would not follow the list's style.
                it->setData(Qt::ForegroundRole, QVariant());
                it->setData(Qt::BackgroundRole, QVariant());
                break;
            }
            it->setToolTip(emergency ? net.emergency_note[addr] : QString());
        }
    }
}

void NetworkPage::ClearNetwork()
{
    app_.network.ClearNetwork();
    RefreshNetworkViews();
}

// Brings all views in line with the model: rebuild the tables, build the view, refill the group
// box, lists, counters and tabs. The lists are emptied on the way, so selections are lost; code
// that needs the selected address has to read it before calling this.
void NetworkPage::RefreshNetworkViews()
{
    model::NetworkModel& net = app_.network;
    // Has to come before the view is built and the lists are filled, because selectedDevice and
    // selectedGroupDevice later turn a row number into an address through these tables.
    net.RebuildTables();
    const model::NetworkView v = model::BuildNetworkView(net);

    // Switches in one direction only. Without devices the panel on view stays, and the code that
    // starts a search or a compilation puts pConstructor up itself.
    if (v.anyPresent) {
        gbDevSettings->show();
        pConstructor->hide();
    }

    // Filling the box emits currentIndexChanged. With group 5 current, addItems on the emptied box
    // selects index 0, and without this flag cbDLGNumChange would store 0 as the current group and
    // call this method again from within itself.
    fillingGroups_ = true;
    cbDLGNum->clear();
    cbDLGNum->addItems(v.groupItems);
    cbDLGNum->setCurrentIndex(v.currentGroup);
    fillingGroups_ = false;
    setElidedText(lDLGName, v.groupTitle);

    // The VEXA tab's search button joins the page once that tab is in the window.
    if (auto* dv = findInWindow<PanelButton>("bDVSearch"))
        connect(dv, &PanelButton::clicked, this, &NetworkPage::bDevSearchClick,
                Qt::UniqueConnection);

    auto* sensorList = findInWindow<QListWidget>("lbSensorList");
    auto* ledList = findInWindow<QListWidget>("lbLEDList");
    auto* dvList = findInWindow<QListWidget>("lbDVDevs");
    for (QListWidget* l : {lbDevList, lbDLGDevs, sensorList, ledList, dvList})
        if (l)
            l->clear();
    // Each row keeps its short address, so the emergency marks can be painted again later
    // without rebuilding the lists (and losing a selection).
    auto fill = [](QListWidget* l, const QStringList& rows, const QVector<int>& addrs) {
        l->addItems(rows);
        // Stops at the shorter of the two, so a row without an address keeps no role and an
        // address without a row is not used.
        for (int r = 0; r < addrs.size() && r < l->count(); ++r)
            l->item(r)->setData(kRowAddressRole, addrs[r]);
    };
    fill(lbDevList, v.devList, v.devAddrs);
    if (dvList)
        fill(dvList, v.devList, v.devAddrs);
    fill(lbDLGDevs, v.groupDevs, v.groupAddrs);
    // These rows get no address, which is why ApplyEmergencyMarks leaves this list out.
    if (sensorList)
        sensorList->addItems(v.sensorList);
    if (ledList)
        fill(ledList, v.ledList, v.ledAddrs);
    // The items are new and carry no colours or tooltips yet, so the marks have to be applied
    // after the lists are filled.
    ApplyEmergencyMarks();

    auto show = [](QLabel* l, int n) { l->setText(QString::number(n)); };
    show(lDLGTotal, v.group.total);
    show(lDLGLeds, v.group.leds);
    show(lDLGPirs, v.group.pirs);
    show(lDLGLights, v.group.lights);
    show(lDLTotal, v.network.total);
    show(lDLLeds, v.network.leds);
    show(lDLPirs, v.network.pirs);
    show(lDLLights, v.network.lights);

    if (auto* pages = findInWindow<QTabWidget>("PageControl1")) {
        const struct { const char* page; bool shown; } tabs[] = {
            {"pcLEDs", v.showLedTab}, {"pcKV", v.showSensorTab}};
        for (const auto& t : tabs) {
            // If the tab is missing, findChild gives null and indexOf gives -1, and the entry is
            // skipped. Visibility is set only when it differs.
            const int i = pages->indexOf(pages->findChild<QWidget*>(QString::fromLatin1(t.page)));
            if (i >= 0 && pages->isTabVisible(i) != t.shown)
                pages->setTabVisible(i, t.shown);
        }
        // A search started from another tab's "Обновить" ends on that tab, if it is shown.
        if (returnTab_ && !search_.running()) {
            const int i = pages->indexOf(returnTab_);
            if (i >= 0 && pages->isTabVisible(i))
                pages->setCurrentIndex(i);
            returnTab_ = nullptr;
        }
    }
}

void NetworkPage::cbDLGNumChange(int index)
{
    // The flag drops signals caused by RefreshNetworkViews filling the box, and the range check
    // drops -1, which an empty box reports.
    if (fillingGroups_ || index < 0 || index >= model::kGroupCount)
        return;
    app_.network.group_list.current_group = index;
    RefreshNetworkViews();
}

void NetworkPage::lbDevListContextPopup(const QPoint&)
{
    // Both tests are needed: clearSelection removes the highlight but leaves the current row, so a
    // row can be current without being selected.
    const bool noRow = lbDevList->currentRow() < 0 || lbDevList->selectedItems().isEmpty();
    (noRow ? pumUpd : pumDevActions)->popup(QCursor::pos());
}

}  // namespace dalicfg::ui

namespace dalicfg::ui {

namespace {

using platform::Answer;
using platform::Buttons;
using platform::Icon;

// The links over which a compilation can be started. Any other state gives false, including the
// editor, for which the callers show a message.
bool gatewayLink(int state)
{
    return state == link::kTcp || state == link::kRtu || state == link::kUsb;
}

}  // namespace

bool NetworkPage::editor() const
{
    return app_.link.LinkState == link::kEditor;
}

// --- network compilation ---

void NetworkPage::bNetCompManagerClick()
{
    if (TForm8* f = app_.forms.Form8) {
        f->show();
        // show() does not bring a window forward that is already open behind another one.
        f->raise();
    }
}

// The common check before either kind of compilation: true only if no other process runs and the
// user has confirmed. Nothing has been changed yet when it returns false.
bool NetworkPage::mayStartCompilation(const QString& question)
{
    // A start while a poll or another bus process runs would leave two processes clearing
    // each other's busy state.
    if (compilation_.running() || app_.dali.MainDaliFlags.busy) {
        platform::ShowStatus(compilation_.running()
                                 ? QStringLiteral("Сбор сети уже запущен")
                                 : QStringLiteral("Дождитесь окончания текущего процесса"),
                             platform::kStatusError, true);
        return false;
    }
    return platform::prompts().messageBox(question, kWarning, Icon::Warning, Buttons::OkCancel)
           == Answer::Ok;
}

// Starts a compilation in which all devices get addresses anew. The order is link check,
// confirmation, start, then emptying the model, so a refusal leaves the known network untouched.
void NetworkPage::StartFullCompilation()
{
    platform::Prompts& prompts = platform::prompts();
    if (!gatewayLink(app_.link.LinkState)) {
        prompts.messageBox(QStringLiteral("В режиме редактора сбор сети недоступен. Загрузите профиль"),
                           kWarning, Icon::Information, Buttons::Ok);
        return;
    }
    if (!mayStartCompilation(QStringLiteral("Вы уверены, что хотите запустить сбор сети DALI?")))
        return;
    app_.dali.NoteDeviceChange();  // the gateway gives addresses: what the tabs read is void
    compilation_.Start(true);
    // The sleep function is optional and is tested before the call.
    if (app_.link.sleep)
        app_.link.sleep(100);
    // Each outcome in tNetCompTimer other than Running clears this again, and does so before
    // anything else.
    app_.dali.MainDaliFlags.SetBusy();
    tCompTotal->start();
    showCompilationRunning(true);
    ElapsedSeconds = 0;
    lCompTimeElapsed->setText(QStringLiteral("0:00"));
    lCompTimeElapsed->show();

    model::NetworkModel& net = app_.network;
    net.net_devices.count = 0;
    for (int a = 0; a < model::kAddressCount; ++a)
        net.net_devices.ResetSlot(a);
    // Names are stored by short address. As the addresses are given out again, an old name could
    // end up on a different device, so the saved names go as well.
    for (QString& n : net.saved_names)
        n.clear();
    net.NamesFromTypes = true;
    RefreshNetworkViews();
}

// Starts a compilation that adds to the existing network. It shows no elapsed time and, unlike the
// full one, does not empty the saved names.
void NetworkPage::StartExtension()
{
    platform::Prompts& prompts = platform::prompts();
    const int state = app_.link.LinkState;
    if (state == link::kEditor) {
        prompts.messageBox(
            QStringLiteral("В режиме редактора расширение сети недоступно. Загрузите профиль"),
            kWarning, Icon::Information, Buttons::Ok);
        return;
    }
    // The editor has had its message above; any other state that is not a gateway link ends here
    // without one.
    if (!gatewayLink(state))
        return;
    if (!mayStartCompilation(
            QStringLiteral("Вы уверены, что хотите запустить расширение сети DALI?")))
        return;
    app_.dali.NoteDeviceChange();
    compilation_.Start(false);
    showCompilationRunning(false);

    model::NetworkModel& net = app_.network;
    net.net_devices.count = 0;
    for (int a = 0; a < model::kAddressCount; ++a) {
        // Only these three fields are reset, not the whole slot, so this loop leaves the names
        // stored for the addresses in place.
        net.net_devices.present[a] = 0;
        net.net_devices.short_addr[a] = 255;
        net.net_devices.dev_type[a] = -1;
    }
    RefreshNetworkViews();
}

// Puts the page into its compilation state and starts the polling; the parameter tells a full
// compilation from an extension. compilationEnding is the counterpart, so a control changed here
// usually needs a matching line there.
void NetworkPage::showCompilationRunning(bool full)
{
    tNetComp->start();
    bNetCompManager->setEnabled(false);
    platform::ShowStatus(full ? QStringLiteral("Запущен сбор сети DALI")
                              : QStringLiteral("Запущено расширение сети DALI"),
                         0, true);
    lNetComp->show();
    tNetCompColor->start();
    bDevSearch->hide();
    pbDevSearch->hide();
    if (full) {
        for (const char* name : {"bSnsSearch", "bLEDSearch"})
            if (auto* w = findInWindow<QWidget>(name))
                w->setEnabled(false);
    }
    lbDevList->clearSelection();
    lbDevList->clear();
    pConstructor->show();
    lNetCompWait1->show();
    lNetCompWait2->show();
    gbDevSettings->hide();
    for (QLabel* l : {lDLTotal, lDLLeds, lDLPirs, lDLLights})
        l->setText(QStringLiteral("--"));
}

// Returns the controls to normal after any outcome. It does not stop tNetComp or clear the busy
// flag; callers do both first. The flag parameter is false only for a compilation that finished,
// and NamesFromTypes then keeps its value.
void NetworkPage::compilationEnding(bool namesFromTypes)
{
    lNetComp->hide();
    tNetCompColor->stop();
    // The pulse can stop at any shade, so the resting colour is set explicitly.
    pDevCnt->setBackground(kCountPanelColor);
    bDevSearch->show();
    for (const char* name : {"bSnsSearch", "bLEDSearch"})
        if (auto* w = findInWindow<QWidget>(name))
            w->setEnabled(true);
    lNetCompWait1->hide();
    lNetCompWait2->hide();
    if (namesFromTypes)
        app_.network.NamesFromTypes = true;
    // Stopping a timer that is not running has no effect, so an extension, which never started
    // this one, can take the same path.
    tCompTotal->stop();
    lCompTimeElapsed->hide();
    ElapsedSeconds = 0;
    bNetCompManager->setEnabled(!editor());
}

void NetworkPage::endCompilationWithFailure()
{
    app_.dali.MainDaliFlags.ClearBusy();
    tNetComp->stop();
    compilationEnding(true);
    const QString what = QStringLiteral("Сбор сети DALI прерван: нет связи с устройством");
    platform::ShowStatus(what, platform::kStatusError, true);
    // The dialog comes last because it waits for an answer. By then polling has stopped and the
    // controls are restored, so no further poll can report the same failure again.
    platform::prompts().messageBox(
        what + QStringLiteral(".\n\rПроверьте подключение и повторите сбор сети"),
        QStringLiteral("Ошибка сбора сети DALI"), Icon::Error, Buttons::Ok);
}

// Makes one poll per tick and acts on the outcome. While the compilation runs only the counter and
// a status line change; each other outcome clears busy, stops this timer and calls
// compilationEnding before it shows a dialog or starts a search.
void NetworkPage::tNetCompTimer()
{
    using Outcome = model::NetworkCompilation::Outcome;
    const model::NetworkCompilation::Poll p = compilation_.PollOnce();
    if (p.showCount)
        pDevCnt->setText(QString::number(p.count));
    if (p.newDevice)
        platform::ShowStatus(QStringLiteral("Найдено устройство DALI"), 0, true);

    switch (p.outcome) {
    case Outcome::Running:
        return;
    case Outcome::Failed:
    case Outcome::LinkGone:
        endCompilationWithFailure();
        return;
    case Outcome::Duplicates:
        app_.dali.MainDaliFlags.ClearBusy();
        tNetComp->stop();
        platform::ShowStatus(QStringLiteral("Ошибка расширения сети"), 0, true);
        compilationEnding(true);
        platform::prompts().messageBox(
            QStringLiteral("Два или более устройств имеют одинаковые короткие адреса. \n\rНеобходим полный сбор сети"),
            QStringLiteral("Ошибка расширения сети DALI"), Icon::Error, Buttons::Ok);
        return;
    // The result of the stop requested in pDevCntClick arrives here with a poll. The device slots
    // were emptied at the start, so a search has to read what the network now holds.
    case Outcome::Cancelled:
        app_.dali.MainDaliFlags.ClearBusy();
        tNetComp->stop();
        platform::ShowStatus(QStringLiteral("Сбор сети отменен пользователем"),
                             platform::kStatusError, true);
        compilationEnding(true);
        bDevSearchClick();
        return;
    case Outcome::Finished:
        // Has to come before the search. The search's setProcessState hook compares with this
        // flag, and if it were still set the hook would see no change and would not update the
        // controls at once.
        app_.dali.MainDaliFlags.ClearBusy();
        tNetComp->stop();
        platform::ShowStatus(QStringLiteral("Cбор сети DALI завершен. Опрос устройств..."), 0, true);
        compilationEnding(false);
        lbDevList->clearSelection();
        lbDevList->clear();
        gbDevSettings->hide();
        pConstructor->show();
        // The slots are emptied once more so that the search starts from a blank table and the
        // list shows what it reads now.
        app_.network.net_devices.count = 0;
        for (int a = 0; a < model::kAddressCount; ++a)
            app_.network.net_devices.ResetSlot(a);
        pbDevSearch->show();
        bDevSearchClick();
        return;
    }
}

// Moves the counter's colour up and down between 0 and 79, one step per tick. Each turning point
// costs one tick without a change, so a cycle takes 79 + 1 + 79 + 1 = 160 ticks, about 1.6 seconds
// at 10 ms.
void NetworkPage::tNetCompColorTimer()
{
    int c = pDevCnt->background() & 0xFF;
    if (PulseDown) {
        if (c > 0)
            --c;
        else
            PulseDown = false;
    } else {
        if (c > 78)
            PulseDown = true;
        else
            ++c;
    }
    // The same value goes into the two lowest bytes, which changes the brightness but not the hue.
    // At the top, 79 + 79 * 256 = 20303, the resting colour.
    pDevCnt->setBackground(c | c << 8);
}

void NetworkPage::tCompTotalTimer()
{
    ++ElapsedSeconds;
    // Seconds are padded to two digits and minutes are not turned into hours: 65 gives "1:05" and
    // 3661 gives "61:01".
    lCompTimeElapsed->setText(QStringLiteral("%1:%2")
                                  .arg(ElapsedSeconds / 60)
                                  .arg(ElapsedSeconds % 60, 2, 10, QLatin1Char('0')));
}

// Only requests the stop. The page stays in its compilation state until tNetCompTimer receives the
// outcome from a poll.
void NetworkPage::pDevCntClick()
{
    if (platform::prompts().messageBox(QStringLiteral("Остановить сбор сети?"), kWarning,
                                       Icon::Warning, Buttons::YesNo)
        == Answer::Yes)
        compilation_.Stop();
}

// --- groups, names and addresses ---

int NetworkPage::selectedDevice() const
{
    const int row = lbDevList->currentRow();
    if (row < 0 || !lbDevList->item(row)->isSelected() || row >= app_.network.list_devices.count)
        return -1;
    return app_.network.list_devices.short_addr[row];
}

// The same for the current group's list, with group_devices as the table behind the rows.
int NetworkPage::selectedGroupDevice() const
{
    const int row = lbDLGDevs->currentRow();
    if (row < 0 || !lbDLGDevs->item(row)->isSelected() || row >= app_.network.group_devices.count)
        return -1;
    return app_.network.group_devices.short_addr[row];
}

// Sends a group command to one device and updates the page. An address of -1, which the selection
// methods give for no selection, is dropped here, so the buttons need no check of their own.
void NetworkPage::GroupCommand(int addr, int command)
{
    if (addr < 0 || addr >= model::kAddressCount)
        return;
    // A failure on the bus leaves at this point: the views are refreshed, but the profile is not
    // marked as changed and the search button is not highlighted.
    if (!model::GroupCommand(app_.network, app_.dali, addr, command)
        && app_.dali.MainDaliFlags.busFault) {
        RefreshNetworkViews();
        return;
    }
    if (model::IsKorvisType(app_.network.net_devices.dev_type[addr])) {
        platform::ShowStatus(
            QStringLiteral("Вы переместили датчик Korvis. Пожалуйста, нажмите 'Обновить'"), 0, true);
        bDevSearch->setColors(kSearchAlertColor, -1, tc::clGray, kSearchAlertColor);
        tHL->start();
    }
    // In editor mode the change lives only in the working backup until a profile is saved.
    if (editor())
        app_.ProfileChanged = true;
    RefreshNetworkViews();
}

// Works as a one-shot: it stops itself on the first tick and restores the search button's colour.
void NetworkPage::tHLTimer()
{
    tHL->stop();
    bDevSearch->setColors(kSearchButtonColor, -1, tc::clGray, kSearchButtonColor);
}

void NetworkPage::bAddToGroupClick()
{
    // The sixteen group commands follow one another in DALI, so the group number is simply added:
    // for group 3 this sends AddToGroup0 + 3. Removing works the same way from RemoveFromGroup0.
    GroupCommand(selectedDevice(), dali::AddToGroup0 + app_.network.group_list.current_group);
}

void NetworkPage::bRemoveFromGroupClick()
{
    GroupCommand(selectedGroupDevice(),
                 dali::RemoveFromGroup0 + app_.network.group_list.current_group);
}

// The drop handlers are not told where a drag began, so its source is noted here.
void NetworkPage::lbDevListStartDrag() { dragSource_ = DragSource::DeviceList; }
void NetworkPage::lbDLGDevsStartDrag() { dragSource_ = DragSource::GroupList; }

void NetworkPage::lbDLGDevsDragDrop()
{
    // Reading and clearing in one step keeps an old source from affecting a later drop. A drop
    // onto the list it came from matches neither handler's condition and changes nothing.
    const DragSource source = std::exchange(dragSource_, DragSource::None);
    if (source == DragSource::DeviceList && selectedDevice() >= 0)
        bAddToGroupClick();
}

void NetworkPage::lbDevListDragDrop()
{
    const DragSource source = std::exchange(dragSource_, DragSource::None);
    if (source == DragSource::GroupList && selectedGroupDevice() >= 0)
        bRemoveFromGroupClick();
}

void NetworkPage::bChangeGNameClick()
{
    const int g = app_.network.group_list.current_group;
    eNewGName->setText(app_.network.group_list.group_name[g]);
    lDLGName->hide();
    eNewGName->show();
    bNewGNameOk->show();
    bNewGNameCancel->show();
    eNewGName->setFocus();
    eNewGName->selectAll();
}

// Only closes the editor and does not touch the name, so bNewGNameOkClick uses it as well once the
// name is stored.
void NetworkPage::bNewGNameCancelClick()
{
    eNewGName->hide();
    bNewGNameOk->hide();
    bNewGNameCancel->hide();
    lDLGName->show();
}

void NetworkPage::bNewGNameOkClick()
{
    // Enter or Ok arriving while the editor is closed is ignored, so text left over from an
    // earlier edit is not stored.
    if (!eNewGName->isVisible())
        return;
    const int g = app_.network.group_list.current_group;
    const QString name = eNewGName->text();
    app_.network.group_list.group_name[g] = name;
    bNewGNameCancelClick();
    RefreshNetworkViews();
    app_.ProfileChanged = true;
    // In editor mode the name is also written to the working backup at once. Only kUnusable is
    // reported to the user.
    if (editor() && app_.backup.BackupSetGroupName(g, name) == model::Backup::kUnusable)
        backupWriteFailed();
}

// Writes the name to the device table and to the saved names, so the two agree, and in editor mode
// to the working backup. It neither refreshes nor sets ProfileChanged; callers do that, which lets
// the reset of all names refresh just once.
void NetworkPage::setDeviceName(int addr, const QString& name)
{
    app_.network.net_devices.name[addr] = name;
    app_.network.saved_names[addr] = name;
    if (editor() && app_.backup.BackupSetName(addr, name) == model::Backup::kUnusable)
        backupWriteFailed();
}

void NetworkPage::backupWriteFailed()
{
    const QString why = app_.backup.lastWriteError();
    platform::ShowStatus(QStringLiteral("Не удалось записать рабочую копию профиля")
                             + (why.isEmpty() ? QString() : QStringLiteral(": ") + why),
                         platform::kStatusError, true);
}

void NetworkPage::mDevRenameClick()
{
    const int a = selectedDevice();
    if (a < 0 || !app_.forms.Form12)
        return;
    // The address is captured by value, so the new name goes to the device chosen when the dialog
    // was opened, even if the selection or the lists have changed since.
    app_.forms.Form12->Execute(app_.network.net_devices.name[a], [this, a](const QString& text) {
        setDeviceName(a, text);
        RefreshNetworkViews();
        app_.ProfileChanged = true;
    });
}

void NetworkPage::mDevResetNameClick()
{
    const int a = selectedDevice();
    if (a < 0)
        return;
    setDeviceName(a, model::ResetDeviceName(app_.network.net_devices.dev_type[a]));
    RefreshNetworkViews();
    // A reset is a rename: closing without saving the profile must not lose it silently.
    app_.ProfileChanged = true;
}

void NetworkPage::mDevResetAllNamesClick()
{
    if (platform::prompts().messageBox(
            QStringLiteral("Вы уверены, что хотите сбросить все имена устройств?"), kWarning,
            Icon::Warning, Buttons::OkCancel)
        != Answer::Ok)
        return;
    // A reference to the live table. It stays valid through the loop because setDeviceName changes
    // only names, not the present or dev_type entries read here.
    const model::dev_struct& nd = app_.network.net_devices;
    for (int a = 0; a < model::kAddressCount; ++a)
        if (nd.present[a])
            setDeviceName(a, model::ResetDeviceName(nd.dev_type[a]));
    RefreshNetworkViews();
    app_.ProfileChanged = true;
}

void NetworkPage::mDevChangeAddrClick()
{
    const int a = selectedDevice();
    if (a < 0 || !app_.forms.Form13)
        return;
    // The dialog is given the currently free addresses to choose from. The old address is captured
    // by value for the same reason as in mDevRenameClick.
    app_.forms.Form13->Execute(model::FreeAddresses(app_.network), [this, a](int newAddr) {
        if (model::ChangeShortAddress(app_.network, app_.dali, a, newAddr)) {
            RefreshNetworkViews();
            return;
        }
        platform::prompts().messageBox(QStringLiteral("Не удалось изменить короткий адрес!"),
                                       QStringLiteral("Ошибка"), Icon::Error, Buttons::Ok);
        // After a failed change the model may no longer match the bus, so the devices are read
        // again instead of only redrawing the lists.
        bDevSearchClick();
    });
}

void NetworkPage::mDevReplaceClick()
{
    // Created on first use and then kept for later calls. The window is its parent, so Qt deletes
    // the two together.
    if (!replaceForm_)
        replaceForm_ = new TForm20(app_, window());
    // The working backup holds the network last loaded or edited; another profile is chosen in
    // the dialog.
    const QString backup = model::Backup::defaultPath();
    replaceForm_->Execute(QFileInfo::exists(backup) ? backup : QString(),
                          [this] { RefreshNetworkViews(); });
}

void NetworkPage::mDevDeleteClick()
{
    const int a = selectedDevice();
    if (a < 0)
        return;
    if (platform::prompts().messageBox(
            QStringLiteral("Вы уверены, что хотите удалить устройство из сети DALI?"), kWarning,
            Icon::Warning, Buttons::OkCancel)
        != Answer::Ok)
        return;
    QString why;
    // On failure the reason filled in by the call is shown as the message, and the views are left
    // as they are.
    if (!model::DeleteShortAddress(app_.network, app_.dali, a, &why)) {
        platform::prompts().messageBox(why, QStringLiteral("Ошибка"), Icon::Error, Buttons::Ok);
        return;
    }
    RefreshNetworkViews();
}

// Makes the selected device show itself, in a way that depends on its type. Types that are neither
// a luminaire nor Korvis get no command.
void NetworkPage::mDevDetectClick()
{
    const int a = selectedDevice();
    if (a < 0)
        return;
    const int t = app_.network.net_devices.dev_type[a];
    auto& flags = app_.dali.MainDaliFlags;
    if (model::CountKindOf(t) == model::CountKind::Luminaire) {
        // Everything to minimum, then the chosen luminaire to maximum.
        if (app_.dali.DaliSendFrame(dali::BroadcastCommand, dali::RecallMinLevel, flags))
            app_.dali.DaliSendFrame(dali::CommandAddressByte(a), dali::RecallMaxLevel, flags);
    } else if (model::IsKorvisType(t)) {
        // The selected channel itself, not whichever sensor the Korvis tab holds.
        app_.dali.DaliSendCommand(a, korvis::sns::Locate, flags);
        // This timer belongs to another part of the window and may be absent. Calling start() on a
        // running timer restarts it, so the next tick comes 100 ms from now.
        if (auto* update = findInWindow<QTimer>("tSnsUpdate")) {
            update->setInterval(100);
            update->start();
        }
    }
}

}  // namespace dalicfg::ui
