#include "kestrane/NetworkPage.h"

#include "kestrane/AppState.h"
#include "kestrane/PanelButton.h"
#include "kestrane/fMainForm.h"
#include "kestrane/WidgetHelpers.h"
#include "platform/Colors.h"
#include "platform/StatusSink.h"

#include <QComboBox>
#include <QCursor>
#include <QEvent>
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

NetworkPage::NetworkPage(AppState& app, QWidget* parent)
    : MainPage(app, QStringLiteral("TabSheet1"), parent), search_(app.network, app.dali)
{
    // Left: the available devices.
    auto* title = label(QStringLiteral("ДОСТУПНЫЕ УСТРОЙСТВА"), this, QStringLiteral("lDevListTitle"),
                        12, 8, 300, 20);
    title->setStyleSheet(QStringLiteral("font-weight:bold;color:#800000;"));
    lbDevList = new QListWidget(this);
    lbDevList->setObjectName(QStringLiteral("lbDevList"));
    lbDevList->setGeometry(12, 32, 330, 420);
    lbDevList->setContextMenuPolicy(Qt::CustomContextMenu);
    lbDevList->setDragDropMode(QAbstractItemView::DragDrop);

    lDevSearch = label(QStringLiteral("Идет поиск..."), this, QStringLiteral("lDevSearch"), 12, 458,
                       100);
    lDevSearch->hide();
    pbDevSearch = new QProgressBar(this);
    pbDevSearch->setObjectName(QStringLiteral("pbDevSearch"));
    pbDevSearch->setGeometry(112, 460, 230, 14);
    pbDevSearch->setRange(0, 64);
    pbDevSearch->setTextVisible(false);
    pbDevSearch->hide();
    bDevSearch = new PanelButton(QStringLiteral("Обновить"), this, QStringLiteral("bDevSearch"));
    bDevSearch->setGeometry(12, 480, 160, 28);
    bDevSearch->setColors(tc::clMaroon, -1, tc::clGray, tc::clMaroon);
    hint(bDevSearch, QStringLiteral("Обновить информацию об устройствах без внесения изменений"));
    gate(bDevSearch);
    gate(lbDevList);

    pDevCnt = new ColorPanel(QStringLiteral("0"), this, QStringLiteral("pDevCnt"));
    pDevCnt->setGeometry(182, 480, 40, 28);
    pDevCnt->setBackground(tc::clSilver);
    pDevCnt->hide();
    lNetComp = label(QStringLiteral("Идет сбор..."), this, QStringLiteral("lNetComp"), 230, 485, 110);
    lNetComp->hide();
    bNetCompManager = new PanelButton(QStringLiteral("Менеджер сбора сети"), this,
                                      QStringLiteral("bNetCompManager"));
    bNetCompManager->setGeometry(182, 480, 160, 28);
    bNetCompManager->setColors(tc::clMaroon, -1, tc::clGray, tc::clMaroon);
    hint(bNetCompManager, QStringLiteral("Управление сбором сети"));

    // Middle: network composition.
    label(QStringLiteral("Информация о составе сети:"), this, QStringLiteral("lDLInfoTitle"), 360, 8,
          230, 20)
        ->setStyleSheet(QStringLiteral("font-weight:bold;color:#800000;"));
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

    // Right/bottom: group panel, with the constructor panel in its place until devices exist.
    gbDevSettings = new QGroupBox(QStringLiteral("УПРАВЛЕНИЕ УСТРОЙСТВАМИ"), this);
    gbDevSettings->setObjectName(QStringLiteral("gbDevSettings"));
    gbDevSettings->setGeometry(360, 130, 470, 380);
    gbDevSettings->hide();
    gate(gbDevSettings);
    label(QStringLiteral("Выберите группу:"), gbDevSettings, QString(), 10, 24, 130);
    cbDLGNum = new QComboBox(gbDevSettings);
    cbDLGNum->setObjectName(QStringLiteral("cbDLGNum"));
    cbDLGNum->setGeometry(140, 20, 130, 24);
    lbDLGDevs = new QListWidget(gbDevSettings);
    lbDLGDevs->setObjectName(QStringLiteral("lbDLGDevs"));
    lbDLGDevs->setGeometry(10, 52, 260, 270);
    lbDLGDevs->setDragDropMode(QAbstractItemView::DragDrop);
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
    y = 110;
    for (const auto& c : groupCounters) {
        label(QString::fromUtf8(c.caption), gbDevSettings, QString(), 285, y, 135);
        *c.target = label(QStringLiteral("--"), gbDevSettings, QString::fromLatin1(c.name), 420, y,
                          45);
        y += 22;
    }

    pConstructor = new QWidget(this);
    pConstructor->setObjectName(QStringLiteral("pConstructor"));
    pConstructor->setGeometry(360, 130, 470, 380);
    lNetCompWait1 = label(QStringLiteral("Идет сбор сети. Пожалуйста, подождите..."), pConstructor,
                          QStringLiteral("lNetCompWait1"), 20, 150, 430, 20);
    lNetCompWait2 = label(QStringLiteral("Это может занять несколько минут "), pConstructor,
                          QStringLiteral("lNetCompWait2"), 20, 172, 430, 20);
    lCompTimeElapsed = label(QStringLiteral("0:00"), pConstructor, QStringLiteral("lCompTimeElapsed"),
                             20, 194, 100, 20);
    lNetCompWait1->hide();
    lNetCompWait2->hide();
    lCompTimeElapsed->hide();

    tDevSearch = new QTimer(this);
    tDevSearch->setObjectName(QStringLiteral("tDevSearch"));
    tDevSearch->setInterval(10);
    tHL = new QTimer(this);
    tHL->setObjectName(QStringLiteral("tHL"));
    tHL->setInterval(1000);

    pumUpd = new QMenu(this);
    pumUpd->setObjectName(QStringLiteral("pumUpd"));
    mDevUpd = pumUpd->addAction(QStringLiteral("Обновить список"));
    mDevUpd->setObjectName(QStringLiteral("mDevUpd"));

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
    for (QAction* a : {mDevDetect, sepAfterDetect, mDevChangeAddr, sepBeforeDelete, mDevDelete})
        hideInEditor(a);

    model::DeviceSearch::Hooks hooks;
    hooks.setProcessState = [this](bool busy) {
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

    connect(tDevSearch, &QTimer::timeout, this, &NetworkPage::tDevSearchTimer);
    connect(bDevSearch, &PanelButton::clicked, this, &NetworkPage::bDevSearchClick);
    connect(mDevUpd, &QAction::triggered, this, &NetworkPage::bDevSearchClick);
    connect(cbDLGNum, &QComboBox::currentIndexChanged, this, &NetworkPage::cbDLGNumChange);
    connect(lbDevList, &QWidget::customContextMenuRequested, this,
            &NetworkPage::lbDevListContextPopup);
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

template <class T>
T* NetworkPage::findInWindow(const char* name) const
{
    QWidget* root = window();
    if (!root)
        return nullptr;
    if (root->objectName() == QLatin1String(name))
        return qobject_cast<T*>(root);
    return root->findChild<T*>(QString::fromLatin1(name));
}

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
        s.bar->setValue(s.bar->minimum() + span * done / model::kAddressCount);
    }
}

void NetworkPage::finishSearch()
{
    for (const SearchSet& s : searchSets()) {
        s.bar->hide();
        s.label->hide();
        s.button->show();
    }
    tDevSearch->stop();
    bNetCompManager->setEnabled(app_.link.LinkState != link::kEditor);
    lbDevList->setCurrentRow(-1);
    lbDevList->clearSelection();
}

void NetworkPage::bDevSearchClick()
{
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
    RefreshNetworkViews();
}

void NetworkPage::tDevSearchTimer()
{
    if (!search_.running()) {
        tDevSearch->stop();
        return;
    }
    search_.Tick();
}

void NetworkPage::ClearNetwork()
{
    app_.network.ClearNetwork();
    RefreshNetworkViews();
}

void NetworkPage::RefreshNetworkViews()
{
    model::NetworkModel& net = app_.network;
    net.RebuildTables();
    const model::NetworkView v = model::BuildNetworkView(net);

    if (v.anyPresent) {
        gbDevSettings->show();
        pConstructor->hide();
    }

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
    lbDevList->addItems(v.devList);
    if (dvList)
        dvList->addItems(v.devList);
    lbDLGDevs->addItems(v.groupDevs);
    if (sensorList)
        sensorList->addItems(v.sensorList);
    if (ledList)
        ledList->addItems(v.ledList);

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
            const int i = pages->indexOf(pages->findChild<QWidget*>(QString::fromLatin1(t.page)));
            if (i >= 0 && pages->isTabVisible(i) != t.shown)
                pages->setTabVisible(i, t.shown);
        }
    }
}

void NetworkPage::cbDLGNumChange(int index)
{
    if (fillingGroups_ || index < 0 || index >= model::kGroupCount)
        return;
    app_.network.group_list.current_group = index;
    RefreshNetworkViews();
}

void NetworkPage::lbDevListContextPopup(const QPoint&)
{
    const bool noRow = lbDevList->currentRow() < 0 || lbDevList->selectedItems().isEmpty();
    (noRow ? pumUpd : pumDevActions)->popup(QCursor::pos());
}

}  // namespace dalicfg::ui
