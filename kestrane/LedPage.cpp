#include "kestrane/LedPage.h"

#include "dali/DaliCommands.h"
#include "kestrane/AppState.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/WidgetHelpers.h"
#include "kestrane/fBrightCalc.h"
#include "kestrane/fDevDiagnostics.h"
#include "kestrane/fLEDTest.h"
#include "kestrane/fMainForm.h"
#include "model/LedSettings.h"
#include "platform/Colors.h"
#include "platform/Prompts.h"
#include "platform/StatusSink.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

namespace dalicfg::ui {

namespace tc = platform::tcolor;
namespace d = dali;

namespace {

const char* const kFadeTimes[] = {"<0,7с", "0,7с",  "1,0с",  "1,4с",  "2,0с",  "2,8с",
                                  "4,0с",  "5,6с",  "8,0с",  "11,3с", "16,0с", "22,6с",
                                  "32,0с", "45,2с", "64,0с", "90,5с"};
const char* const kFadeRates[] = {"358 steps/s", "253 steps/s", "179 steps/s", "127 steps/s",
                                  "89 steps/s",  "63 steps/s",  "45 steps/s",  "32 steps/s",
                                  "22 steps/s",  "16 steps/s",  "11,2 steps/s", "7,9 steps/s",
                                  "5,6 steps/s", "4,0 steps/s", "2,8 steps/s"};

QString typeName(int devType)
{
    switch (devType) {
    case 0: return QStringLiteral("Флуор.лампа");
    case 1: return QStringLiteral("Авар.свет.");
    case 2: return QStringLiteral("Газоразр.лампа");
    case 3: return QStringLiteral("LV-галог.лампа");
    case 4: return QStringLiteral("Диммер");
    case 5: return QStringLiteral("DC-конвертер");
    case 6: return QStringLiteral("LED-светильник");
    case 7: return QStringLiteral("Функ.переключ.");
    case 8: return QStringLiteral("Упр.цвет.темпер.");
    case 9: return QStringLiteral("Секвенсер");
    case 255: return QStringLiteral("Мультиустройство");
    default: return {};
    }
}

QString levelText(int v) { return v > 254 ? QStringLiteral("MASK") : QString::number(v); }

// A list of value names short enough for the status line.
QString shortList(const QStringList& names)
{
    constexpr int kShown = 3;
    if (names.size() <= kShown)
        return names.join(QStringLiteral(", "));
    return names.mid(0, kShown - 1).join(QStringLiteral(", ")) +
           QStringLiteral(" и ещё %1").arg(names.size() - (kShown - 1));
}

void setTextColor(QWidget* w, int tcolor)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Text, platform::fromTColor(tcolor));
    w->setPalette(p);
}

// The picture shown while no luminaire is open: a lamp over an empty settings sheet.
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

// Unchecks both buttons of a pair, which an exclusive pair does not allow by itself.
void clearPair(QRadioButton* a, QRadioButton* b)
{
    for (QRadioButton* r : {a, b}) {
        r->setAutoExclusive(false);
        r->setChecked(false);
    }
    a->setAutoExclusive(true);
    b->setAutoExclusive(true);
}

}  // namespace

LedPage::LedPage(AppState& app, QWidget* parent)
    : MainPage(app, QStringLiteral("pcLEDs"), parent)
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

    pcCGSettings = new QTabWidget(this);
    pcCGSettings->setObjectName(QStringLiteral("pcCGSettings"));
    pcCGSettings->setGeometry(285, 12, 545, 450);
    buildGeneral();
    buildInfo();
    buildTypePages();

    pLEDSImg = new QLabel(this);
    pLEDSImg->setObjectName(QStringLiteral("pLEDSImg"));
    pLEDSImg->setGeometry(pcCGSettings->geometry());
    pLEDSImg->setPixmap(lampPicture(pcCGSettings->width(), pcCGSettings->height()));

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
    for (PanelButton* b : {bLEDSearch, bLEDTest, bLEDLocate, bLEDRefresh, bLEDSave}) {
        b->setColors(tc::clMaroon, -1, tc::clGray, tc::clMaroon);
        if (b != bLEDSearch)
            gate(b);
    }

    // The wait overlay of a read or a save.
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

    // The calculator offer sits beside the physical minimum, under the levels it refers to and
    // clear of every field (over the scenes it hid "Сцена 1"/"Сцена 9" or "Сцена 4"/"Сцена 12").
    bBrCalcShow = new PanelButton(QStringLiteral("Калькулятор яркости"), lCGPhMin->parentWidget(),
                                  QStringLiteral("bBrCalcShow"));
    bBrCalcShow->setColors(642722, -1, tc::clGray, 642722);
    bBrCalcShow->setGeometry(96, lCGPhMin->y() - 3, 164, 24);
    bBrCalcShow->installEventFilter(this);
    bBrCalcShow->hide();

    tLEDUpdate = new QTimer(this);
    tLEDUpdate->setObjectName(QStringLiteral("tLEDUpdate"));
    tLEDUpdate->setInterval(500);
    tLEDUpdate->setSingleShot(true);
    tLEDSave = new QTimer(this);
    tLEDSave->setObjectName(QStringLiteral("tLEDSave"));
    tLEDSave->setInterval(100);
    tLEDSave->setSingleShot(true);
    tBrCalc = new QTimer(this);
    tBrCalc->setObjectName(QStringLiteral("tBrCalc"));
    tBrCalc->setInterval(1000);

    tLEDSaveOther = new QTimer(this);
    tLEDSaveOther->setObjectName(QStringLiteral("tLEDSaveOther"));
    tLEDSaveOther->setInterval(100);
    tLEDSaveOther->setSingleShot(true);
    staleCheck_ = new QTimer(this);
    staleCheck_->setObjectName(QStringLiteral("tLEDStaleCheck"));
    staleCheck_->setInterval(250);
    connect(staleCheck_, &QTimer::timeout, this, [this] { forgetIfChanged(); });
    staleCheck_->start();

    tResetColorLEDSettings = new QTimer(this);
    tResetColorLEDSettings->setObjectName(QStringLiteral("tResetColorLEDSettings"));
    tResetColorLEDSettings->setInterval(1000);
    tResetColorLEDSettings->setSingleShot(true);

    pumLEDActions = new QMenu(this);
    pumLEDActions->setObjectName(QStringLiteral("pumLEDActions"));
    auto item = [](QMenu* menu, const char* text, const char* name) {
        QAction* a = menu->addAction(QString::fromUtf8(text));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    N24 = item(pumLEDActions, "Обновить", "N24");
    QAction* sepAfterRefresh = pumLEDActions->addSeparator();
    N28 = item(pumLEDActions, "Найти светильник", "N28");
    QAction* sepAfterLocate = pumLEDActions->addSeparator();
    N25 = item(pumLEDActions, "Сохранить", "N25");
    for (QAction* a : {N24, sepAfterRefresh, N28, sepAfterLocate})
        hideInEditor(a);
    pumLEDActions->addSeparator();
    MenuItem1 = item(pumLEDActions, "Скопировать настройки ", "MenuItem1");
    mPasteMenu = pumLEDActions->addMenu(QStringLiteral("Вставить"));
    mPasteMenu->setObjectName(QStringLiteral("mPasteMenu"));
    mpuPasteLEDSettings = item(mPasteMenu, "Все настройки светильника", "mpuPasteLEDSettings");
    N16 = item(mPasteMenu, "Основные параметры", "N16");
    N17 = item(mPasteMenu, "Группы", "N17");
    N18 = item(mPasteMenu, "Сцены", "N18");
    pumLEDActions->addSeparator();
    N8 = item(pumLEDActions, "Сохранить настройки в файл", "N8");
    mLoadMenu = pumLEDActions->addMenu(QStringLiteral("Загрузить из файла"));
    mLoadMenu->setObjectName(QStringLiteral("mLoadMenu"));
    N12 = item(mLoadMenu, "Все настройки", "N12");
    N20 = item(mLoadMenu, "Основные параметры", "N20");
    N21 = item(mLoadMenu, "Группы", "N21");
    N22 = item(mLoadMenu, "Сцены", "N22");
    pumLEDActions->addSeparator();
    N14 = item(pumLEDActions, "Установить текущие настройки всем", "N14");
    N13 = item(pumLEDActions, "Установить заводские настройки", "N13");

    hideSettings();

    connect(lbLEDList, &QListWidget::currentRowChanged, this, [this] { lbLEDListClick(); });
    connect(lbLEDList, &QListWidget::itemClicked, this, [this] { lbLEDListClick(); });
    connect(lbLEDList->model(), &QAbstractItemModel::modelReset, this, &LedPage::listRebuilt);
    connect(lbLEDList->model(), &QAbstractItemModel::rowsInserted, this, &LedPage::listRebuilt);
    connect(lbLEDList->model(), &QAbstractItemModel::rowsRemoved, this, &LedPage::listRebuilt);
    connect(bLEDRefresh, &PanelButton::clicked, this, &LedPage::bLEDRefreshClick);
    connect(N24, &QAction::triggered, this, &LedPage::bLEDRefreshClick);
    connect(bLEDSave, &PanelButton::clicked, this, &LedPage::bLEDSaveClick);
    connect(N25, &QAction::triggered, this, &LedPage::bLEDSaveClick);
    connect(bLEDLocate, &PanelButton::clicked, this, &LedPage::bLEDLocateClick);
    connect(N28, &QAction::triggered, this, &LedPage::bLEDLocateClick);
    connect(bLEDSearch, &PanelButton::clicked, this, &LedPage::bLEDSearchClick);
    connect(tLEDUpdate, &QTimer::timeout, this, &LedPage::tLEDUpdateTimer);
    connect(tLEDSave, &QTimer::timeout, this, &LedPage::tLEDSaveTimer);
    connect(tBrCalc, &QTimer::timeout, this, &LedPage::tBrCalcTimer);
    connect(bBrCalcShow, &PanelButton::clicked, this, &LedPage::bBrCalcShowClick);
    connect(bLEDTest, &PanelButton::clicked, this, &LedPage::bLEDTestClick);
    connect(lbLEDList, &QWidget::customContextMenuRequested, this,
            [this] { lbLEDListContextPopup(); });
    connect(MenuItem1, &QAction::triggered, this, [this] { CopyLEDSettings(); });
    connect(mpuPasteLEDSettings, &QAction::triggered, this, &LedPage::PasteLEDSettings);
    connect(N16, &QAction::triggered, this, &LedPage::PasteLEDLevels);
    connect(N17, &QAction::triggered, this, &LedPage::PasteLEDGroups);
    connect(N18, &QAction::triggered, this, &LedPage::PasteLEDScenes);
    connect(N8, &QAction::triggered, this, &LedPage::SaveLEDSettingsFile);
    const struct { QAction* a; void (LedPage::*paste)(); } loads[] = {
        {N12, &LedPage::PasteLEDSettings}, {N20, &LedPage::PasteLEDLevels},
        {N21, &LedPage::PasteLEDGroups}, {N22, &LedPage::PasteLEDScenes},
    };
    for (const auto& l : loads)
        connect(l.a, &QAction::triggered, this, [this, paste = l.paste] {
            if (!LoadLEDSettingsFile())
                return;
            (this->*paste)();
            platform::ShowStatus(QStringLiteral("Настройки светильника загружены из файла"), 0, true);
        });
    connect(N14, &QAction::triggered, this, &LedPage::N14Click);
    connect(N13, &QAction::triggered, this, &LedPage::LoadFactoryLEDSettings);
    connect(tLEDSaveOther, &QTimer::timeout, this, &LedPage::tLEDSaveOtherTimer);
    connect(tResetColorLEDSettings, &QTimer::timeout, this, &LedPage::tResetColorLEDSettingsTimer);
    connect(pcCGSettings, &QTabWidget::currentChanged, this, [this](int i) {
        QWidget* w = pcCGSettings->widget(i);
        if (w == tsCGDim || w == tsCGDC || w == tsCGLED)
            ReadLEDTypeFeatures();
    });
}

LedPage::~LedPage()
{
    // The children outlive this part of the page; their signals must not reach it any more.
    for (QObject* o : {static_cast<QObject*>(lbLEDList), static_cast<QObject*>(lbLEDList->model()),
                       static_cast<QObject*>(pcCGSettings)})
        o->disconnect(this);
}

void LedPage::buildGeneral()
{
    tsCGGeneral = new QWidget;
    tsCGGeneral->setObjectName(QStringLiteral("tsCGGeneral"));
    pcCGSettings->addTab(tsCGGeneral, QStringLiteral("Общие"));
    QWidget* g = tsCGGeneral;

    const struct {
        const char* caption; const char* slider; const char* value; int lo; int hi;
        QSlider** s; QLabel** l;
    } levels[] = {
        {"Максимальный уровень:", "tbMaxLevel", "lLEDMax", 0, 254, &tbMaxLevel, &lLEDMax},
        {"Минимальный уровень:", "tbMinLevel", "lLEDMin", 1, 255, &tbMinLevel, &lLEDMin},
        {"Уровень при сбое системы:", "tbSysFailureLevel", "lLEDFail", 0, 255,
         &tbSysFailureLevel, &lLEDFail},
        {"Уровень при включении:", "tbPowerOnLevel", "lLEDPOn", 0, 255, &tbPowerOnLevel,
         &lLEDPOn},
    };
    int y = 8;
    for (const auto& l : levels) {
        label(QString::fromUtf8(l.caption), g, QString::fromLatin1(l.slider) + "Caption", 10, y,
              200);
        *l.l = label(QStringLiteral("--"), g, QString::fromLatin1(l.value), 210, y, 50);
        (*l.l)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* s = new QSlider(Qt::Horizontal, g);
        s->setObjectName(QString::fromLatin1(l.slider));
        s->setRange(l.lo, l.hi);
        s->setGeometry(10, y + 20, 250, 22);
        hint(s, QString());
        gate(s);
        *l.s = s;
        y += 52;
    }
    SetHint(tbMaxLevel, QStringLiteral("Максимальный уровень яркости светильника"));
    SetHint(tbMinLevel, QStringLiteral("Минимальный уровень яркости светильника"));
    SetHint(tbSysFailureLevel, QStringLiteral("Уровень яркости при сбое системы"));
    SetHint(tbPowerOnLevel, QStringLiteral("Уровень яркости при подаче питания"));
    lCGPhMin = label(QStringLiteral("Ph.min: "), g, QStringLiteral("lCGPhMin"), 10, y, 84);

    y += 26;
    label(QStringLiteral("Время затухания:"), g, QStringLiteral("lLEDFadeTime"), 10, y + 3, 135);
    cbLEDFadeTime = new QComboBox(g);
    cbLEDFadeTime->setObjectName(QStringLiteral("cbLEDFadeTime"));
    cbLEDFadeTime->setGeometry(145, y, 115, 24);
    for (const char* t : kFadeTimes)
        cbLEDFadeTime->addItem(QString::fromUtf8(t));
    hint(cbLEDFadeTime, QStringLiteral("Время перехода на новый уровень яркости"));
    gate(cbLEDFadeTime);
    y += 30;
    label(QStringLiteral("Скорость затухания:"), g, QStringLiteral("lLEDFadeRate"), 10, y + 3, 135);
    cbLEDFadeRate = new QComboBox(g);
    cbLEDFadeRate->setObjectName(QStringLiteral("cbLEDFadeRate"));
    cbLEDFadeRate->setGeometry(145, y, 115, 24);
    for (const char* t : kFadeRates)
        cbLEDFadeRate->addItem(QString::fromUtf8(t));
    hint(cbLEDFadeRate, QStringLiteral("Скорость изменения яркости командами UP и DOWN"));
    gate(cbLEDFadeRate);
    y += 36;
    label(QStringLiteral("Текущая яркость:"), g, QStringLiteral("lCurBrCaption"), 10, y, 150);
    lCurBr = label(QStringLiteral("--"), g, QStringLiteral("lCurBr"), 210, y, 50);
    lCurBr->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pbCurBr = new QProgressBar(g);
    pbCurBr->setObjectName(QStringLiteral("pbCurBr"));
    pbCurBr->setGeometry(10, y + 20, 250, 16);
    pbCurBr->setRange(0, 254);
    pbCurBr->setValue(0);
    pbCurBr->setTextVisible(false);
    pbCurBr->setCursor(Qt::PointingHandCursor);
    pbCurBr->installEventFilter(this);
    hint(pbCurBr, QStringLiteral("Яркость на момент обновления. Нажмите, чтобы обновить"));
    gate(pbCurBr);

    auto* groups = new QGroupBox(QStringLiteral("Группы"), g);
    groups->setObjectName(QStringLiteral("gbCGGroups"));
    groups->setGeometry(272, 4, 262, 150);
    for (int i = 0; i < 16; ++i) {
        cbG[i] = new QCheckBox(QStringLiteral("Группа %1").arg(i), groups);
        cbG[i]->setObjectName(QStringLiteral("cbG%1").arg(i));
        cbG[i]->setGeometry(8 + (i / 6) * 86, 22 + (i % 6) * 21, 86, 20);
        gate(cbG[i]);
        connect(cbG[i], &QCheckBox::toggled, this, [this, i] { markEdited(Group0 + i); });
    }

    auto* scenes = new QGroupBox(QStringLiteral("Сцены"), g);
    scenes->setObjectName(QStringLiteral("gbCGScenes"));
    scenes->setGeometry(272, 158, 262, 252);
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    for (int n = 0; n < 16; ++n) {
        const int x = 8 + (n / 8) * 128;
        const int yy = 22 + (n % 8) * 28;
        label(QStringLiteral("Сцена %1").arg(n), scenes, QStringLiteral("lScene%1").arg(n), x,
              yy + 2, 70);
        eScene[n] = new QLineEdit(scenes);
        eScene[n]->setObjectName(QStringLiteral("eScene%1").arg(n));
        eScene[n]->setGeometry(x + 70, yy, 46, 24);
        eScene[n]->setValidator(digits);
        eScene[n]->installEventFilter(this);
        gate(eScene[n]);
        connect(eScene[n], &QLineEdit::textChanged, this, [this, n] { eSceneChange(n); });
    }

    connect(tbMinLevel, &QSlider::valueChanged, this, [this] { tbMinLevelChange(); });
    connect(tbMaxLevel, &QSlider::valueChanged, this, [this] { tbMaxLevelChange(); });
    connect(tbSysFailureLevel, &QSlider::valueChanged, this, [this] { tbSysFailureLevelChange(); });
    connect(tbPowerOnLevel, &QSlider::valueChanged, this, [this] { tbPowerOnLevelChange(); });
    connect(cbLEDFadeTime, &QComboBox::currentIndexChanged, this, [this] { markEdited(FadeTime); });
    connect(cbLEDFadeRate, &QComboBox::currentIndexChanged, this, [this] { markEdited(FadeRate); });
}

void LedPage::buildInfo()
{
    tsCGInfo = new QWidget;
    tsCGInfo->setObjectName(QStringLiteral("tsCGInfo"));
    pcCGSettings->addTab(tsCGInfo, QStringLiteral("Инфо"));
    QWidget* p = tsCGInfo;
    lCG_dev_type1 = label(QString(), p, QStringLiteral("lCG_dev_type1"), 12, 10, 500, 24);
    QFont big = lCG_dev_type1->font();
    big.setPointSize(12);
    big.setBold(true);
    lCG_dev_type1->setFont(big);

    auto* about = new QGroupBox(QStringLiteral("ОБ УСТРОЙСТВЕ"), p);
    about->setObjectName(QStringLiteral("gbCGAbout"));
    about->setGeometry(8, 44, 526, 56);
    label(QStringLiteral("Версия ПО:"), about, QStringLiteral("lCG_FWverCaption"), 10, 26, 120);
    lCG_FWver = label(QStringLiteral("--"), about, QStringLiteral("lCG_FWver"), 140, 26, 370);

    auto* status = new QGroupBox(QStringLiteral("СТАТУС УСТРОЙСТВА"), p);
    status->setObjectName(QStringLiteral("gbCGStatus"));
    status->setGeometry(8, 108, 526, 210);
    const struct { const char* caption; const char* name; QLabel** target; } rows[] = {
        {"Статус устройства (Status of control gear):", "lCGStat_stat", &lCGStat_stat},
        {"Сбой лампы (Lamp failure):", "lCGStat_lamp_fail", &lCGStat_lamp_fail},
        {"Лампа включена (Lamp arc power on):", "lCGStat_lamp_dap_on", &lCGStat_lamp_dap_on},
        {"Ошибка границ (Limit error):", "lCGStat_limit_err", &lCGStat_limit_err},
        {"Идет процесс затухания (Fade running):", "lCGStat_fade_run", &lCGStat_fade_run},
        {"Устройство в состоянии сброса (Reset state):", "lCGStat_reset", &lCGStat_reset},
        {"Отсутствует короткий адрес (Missing short address):", "lCGStat_short_addr",
         &lCGStat_short_addr},
        {"Сбой питания (Power failure):", "lCGStat_power_fail", &lCGStat_power_fail},
    };
    int y = 26;
    for (const auto& r : rows) {
        label(QString::fromUtf8(r.caption), status, QString::fromLatin1(r.name) + "Caption", 10,
              y, 400);
        *r.target = label(QStringLiteral("--"), status, QString::fromLatin1(r.name), 420, y, 96);
        y += 22;
    }
}

void LedPage::buildTypePages()
{
    QFont big = font();
    big.setPointSize(12);
    big.setBold(true);
    auto curveGroup = [this](QWidget* parent, const QString& name, int y, QRadioButton** log,
                             QRadioButton** lin, const QString& suffix) {
        auto* box = new QGroupBox(QStringLiteral("КРИВАЯ ДИММИРОВАНИЯ"), parent);
        box->setObjectName(name);
        box->setGeometry(10, y, 240, 80);
        *log = new QRadioButton(QStringLiteral("Логарифмическая"), box);
        (*log)->setObjectName(QStringLiteral("rbCGDimCrvLog_") + suffix);
        (*log)->setGeometry(12, 24, 220, 22);
        *lin = new QRadioButton(QStringLiteral("Линейная"), box);
        (*lin)->setObjectName(QStringLiteral("rbCGDimCrvLin_") + suffix);
        (*lin)->setGeometry(12, 48, 220, 22);
        return box;
    };

    // Dimmer.
    tsCGDim = new QWidget;
    tsCGDim->setObjectName(QStringLiteral("tsCGDim"));
    pcCGSettings->addTab(tsCGDim, QStringLiteral("Диммер"));
    label(QStringLiteral("Диммер"), tsCGDim, QStringLiteral("lCGDimTitle"), 12, 10, 500, 24)
        ->setFont(big);
    curveGroup(tsCGDim, QStringLiteral("gbCGDimCurve_dimmer"), 44, &rbCGDimCrvLog_dimmer,
               &rbCGDimCrvLin_dimmer, QStringLiteral("dimmer"));
    auto* load = new QGroupBox(tsCGDim);
    load->setObjectName(QStringLiteral("gbCGDimLoad"));
    load->setGeometry(10, 134, 524, 70);
    label(QStringLiteral("Среднеквадратичный ток нагрузки (RMS load current):"), load,
          QStringLiteral("lCGDim_rms_curCaption"), 10, 12, 400);
    lCGDim_rms_cur = label(QStringLiteral("--"), load, QStringLiteral("lCGDim_rms_cur"), 420, 12, 90);
    label(QStringLiteral("Ток нагрузки (Load rating):"), load,
          QStringLiteral("lCGDim_load_curCaption"), 10, 38, 400);
    lCGDim_load_cur = label(QStringLiteral("--"), load, QStringLiteral("lCGDim_load_cur"), 420, 38, 90);

    // DC converter.
    tsCGDC = new QWidget;
    tsCGDC->setObjectName(QStringLiteral("tsCGDC"));
    pcCGSettings->addTab(tsCGDC, QStringLiteral("DC конвертер"));
    lCG_dev_type2 = label(QStringLiteral("DC-конвертер"), tsCGDC, QStringLiteral("lCG_dev_type2"),
                          12, 10, 500, 24);
    lCG_dev_type2->setFont(big);
    auto* dcc = new QGroupBox(QStringLiteral("СПЕЦИАЛЬНЫЕ ФУНКЦИИ DC-КОНВЕРТЕРА"), tsCGDC);
    dcc->setObjectName(QStringLiteral("gbCGDCFeatures"));
    dcc->setGeometry(8, 44, 526, 124);
    curveGroup(dcc, QStringLiteral("gbCGDimCurve_dcc"), 28, &rbCGDimCrvLog_dcc, &rbCGDimCrvLin_dcc,
               QStringLiteral("dcc"));
    auto* range = new QGroupBox(QStringLiteral("ДИАПАЗОН ВЫХОДНОГО НАПРЯЖЕНИЯ"), dcc);
    range->setObjectName(QStringLiteral("gbCGOutputRange"));
    range->setGeometry(260, 28, 256, 80);
    rbCG_OR010 = new QRadioButton(QStringLiteral("0-10V"), range);
    rbCG_OR010->setObjectName(QStringLiteral("rbCG_OR010"));
    rbCG_OR010->setGeometry(12, 24, 200, 22);
    rbCG_OR110 = new QRadioButton(QStringLiteral("1-10V"), range);
    rbCG_OR110->setObjectName(QStringLiteral("rbCG_OR110"));
    rbCG_OR110->setGeometry(12, 48, 200, 22);

    // LED module.
    tsCGLED = new QWidget;
    tsCGLED->setObjectName(QStringLiteral("tsCGLED"));
    pcCGSettings->addTab(tsCGLED, QStringLiteral("LED"));
    label(QStringLiteral("Светодиодный светильник"), tsCGLED, QStringLiteral("lCGLEDTitle"), 12,
          10, 500, 24)
        ->setFont(big);
    auto* led = new QGroupBox(QStringLiteral("СПЕЦИАЛЬНЫЕ ФУНКЦИИ СВЕТОДИОДНОГО СВЕТИЛЬНИКА"), tsCGLED);
    led->setObjectName(QStringLiteral("gbCGLEDFeatures"));
    led->setGeometry(8, 44, 526, 124);
    curveGroup(led, QStringLiteral("gbCGDimCurve_led"), 28, &rbCGDimCrvLog_led, &rbCGDimCrvLin_led,
               QStringLiteral("led"));

    // Only a user's click sends: a button marked by a read emits no clicked().
    const struct { QRadioButton* rb; int type; int cmd; int dtr0; } actions[] = {
        {rbCGDimCrvLog_dimmer, 4, d::Dt4SelectDimmingCurve, 0},
        {rbCGDimCrvLin_dimmer, 4, d::Dt4SelectDimmingCurve, 1},
        {rbCGDimCrvLog_dcc, 5, d::Dt5SelectDimmingCurve, 0},
        {rbCGDimCrvLin_dcc, 5, d::Dt5SelectDimmingCurve, 1},
        {rbCG_OR010, 5, d::Dt5SetOutputRange0To10V, -1},
        {rbCG_OR110, 5, d::Dt5SetOutputRange1To10V, -1},
        {rbCGDimCrvLog_led, 6, d::Dt6SelectDimmingCurve, 0},
        {rbCGDimCrvLin_led, 6, d::Dt6SelectDimmingCurve, 1},
    };
    for (const auto& a : actions) {
        gate(a.rb);
        connect(a.rb, &QRadioButton::clicked, this,
                [this, a] { SelectTypeFeature(a.type, a.cmd, a.dtr0); });
    }
}

bool LedPage::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == pbCurBr && e->type() == QEvent::MouseButtonRelease) {
        pbCurBrMouseUp();
        return false;
    }
    if (watched == lbLEDList && e->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(e)->text() == QLatin1String("+")) {
        lbLEDListKeyPress();
        return true;
    }
    if (watched == bBrCalcShow) {
        if (e->type() == QEvent::MouseMove || e->type() == QEvent::Enter)
            tBrCalc->start(1000);
        return false;
    }
    if (e->type() == QEvent::MouseButtonPress) {
        for (int n = 0; n < 16; ++n)
            if (watched == eScene[n])
                eSceneClick(n);
    }
    return MainPage::eventFilter(watched, e);
}

// --- helpers ---------------------------------------------------------------------------------

int LedPage::selectedRow() const
{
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

void LedPage::showOverlay()
{
    pLEDUpdate->move(400, 272);
    pbLEDUpdate->setValue(0);
    pLEDUpdate->show();
    pLEDUpdate->raise();
}

void LedPage::hideOverlay() { pLEDUpdate->hide(); }

void LedPage::setLevelLabel(QLabel* l, int v) { l->setText(levelText(v)); }

void LedPage::markEdited(int field)
{
    if (!loading_)
        edited_[std::size_t(field)] = true;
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
        listCheck_->setInterval(0);
        listCheck_->setProperty("kesRunsDuringWait", true);
        connect(listCheck_, &QTimer::timeout, this, [this] {
            QStringList rows;
            for (int i = 0; i < lbLEDList->count(); ++i)
                rows << lbLEDList->item(i)->text();
            if (rows != readRows_)
                forgetReadLuminaire();
        });
    }
    listCheck_->start();
}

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
    return readChanges_ == app_.dali.DeviceChanges();
}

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
    const int state = app_.link.LinkState;
    if (row < 0 || state < link::kTcp || state > link::kEditor)
        return;
    scheduleRead(row);
    if (auto* test = app_.forms.Form11; test && test->isVisible())
        test->close();
}

void LedPage::scheduleRead(int row)
{
    LastReadLEDRow = row;
    pendingAddr_ = app_.network.led_devices.short_addr[std::size_t(row)];
    pendingType_ = app_.network.led_devices.dev_type[std::size_t(row)];
    showSettings();
    platform::ShowStatus(
        QStringLiteral("Обновление сведений о светильнике. Пожалуйста, подождите..."), 0, true);
    showOverlay();
    tLEDUpdate->start();
}

void LedPage::tLEDUpdateTimer()
{
    tLEDUpdate->stop();
    // Another bus process holds the bus: try again at the next interval.
    if (app_.dali.MainDaliFlags.busy) {
        tLEDUpdate->start();
        return;
    }
    // One box for the whole read, however many values went unanswered; the status line names them.
    dali::NoAnswerBatch batch(app_.dali);
    ReadLEDSettings();
}

void LedPage::bLEDSaveClick()
{
    if (selectedRow() < 0)
        return;
    showSettings();
    platform::ShowStatus(
        QStringLiteral("Сохранение параметров светильника. Пожалуйста, подождите..."), 0, true);
    showOverlay();
    tLEDSave->start();
}

void LedPage::tLEDSaveTimer()
{
    tLEDSave->stop();
    if (app_.dali.MainDaliFlags.busy) {
        tLEDSave->start();
        return;
    }
    dali::NoAnswerBatch batch(app_.dali);
    SaveLEDSettings();
}

void LedPage::bLEDSearchClick()
{
    const int state = app_.link.LinkState;
    if (state < link::kTcp || state > link::kEditor)
        return;
    pLEDSImg->show();
    platform::ShowStatus(QStringLiteral("Идет поиск светильников. Пожалуйста, подождите..."), 0,
                         true);
    lbLEDList->setCurrentRow(-1);
    hideSettings();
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
    const bool sent = app_.dali.DaliSendFrame(d::BroadcastCommand, d::RecallMinLevel, flags)
                      && app_.dali.DaliSendFrame(d::CommandAddressByte(addr), d::RecallMaxLevel, flags);
    if (current)
        readChanges_ = app_.dali.DeviceChanges();
    if (!sent)
        platform::ShowStatus(QStringLiteral("Светильник не показан: команда не отправлена (%1)")
                                 .arg(d::DaliNotSentReason(flags.busFault ? d::NotSentWhy::BusFault
                                                                          : d::NotSentWhy::FrameLost)),
                             platform::kStatusError, true);
}

void LedPage::pbCurBrMouseUp()
{
    // The level belongs to the luminaire the tab shows.
    const int addr = readAddr_;
    const int state = app_.link.LinkState;
    if (selectedRow() < 0 || addr < 0 || state < link::kTcp || state > link::kUsb ||
        app_.dali.MainDaliFlags.busy)
        return;
    // Looked at retry-count times, 10 ms apart, as the gateway may still be collecting it.
    const auto r = app_.dali.DaliAsk(addr, d::QueryActualLevel,
                                     d::Listen::poll(app_.link.timings().retryCount, 10),
                                     app_.dali.MainDaliFlags);
    if (!r.answered()) {
        // Nothing changes: an unread level is not 0. A silent luminaire is no news; a failure
        // on the way is said.
        if (r.outcome != d::DaliOutcome::NoAnswer)
            platform::ShowStatus(QStringLiteral("Текущий уровень не считан: ") + d::DaliFailureText(r),
                                 platform::kStatusError, true);
        return;
    }
    lCurBr->setText(QString::number(r.value));
    pbCurBr->setValue(std::min(r.value, 254));
}

// --- sliders, scenes and the calculator offer --------------------------------------------------

void LedPage::tbMinLevelChange()
{
    if (loading_)
        return;
    if (tbMinLevel->value() > tbMaxLevel->value())
        tbMinLevel->setValue(255);
    setLevelLabel(lLEDMin, tbMinLevel->value());
    markEdited(MinLevel);
    ShowBrCalcOffer(true);
}

void LedPage::tbMaxLevelChange()
{
    if (loading_)
        return;
    if (tbMaxLevel->value() < tbMinLevel->value())
        tbMaxLevel->setValue(tbMinLevel->value());
    setLevelLabel(lLEDMax, tbMaxLevel->value());
    markEdited(MaxLevel);
    ShowBrCalcOffer(true);
}

void LedPage::tbSysFailureLevelChange()
{
    if (loading_)
        return;
    setLevelLabel(lLEDFail, tbSysFailureLevel->value());
    markEdited(SysFailureLevel);
    ShowBrCalcOffer(true);
}

void LedPage::tbPowerOnLevelChange()
{
    if (loading_)
        return;
    setLevelLabel(lLEDPOn, tbPowerOnLevel->value());
    markEdited(PowerOnLevel);
    ShowBrCalcOffer(true);
}

void LedPage::eSceneChange(int n)
{
    QLineEdit* e = eScene[n];
    markEdited(Scene0 + n);
    if (e->text().isEmpty())
        return;
    bool ok = false;
    const int v = e->text().toInt(&ok);
    if (ok && v < 256) {
        setTextColor(e, v == 255 ? tc::clSilver : tc::clBlack);
        return;
    }
    // Too large, or too many digits to be a number at all.
    platform::prompts().messageBox(QStringLiteral("Введите значение яркости от 0 до 254. 255 - Маска"),
                                   QStringLiteral("Недопустимое значение"),
                                   platform::Icon::Information, platform::Buttons::Ok);
    e->setText(QStringLiteral("254"));
    setTextColor(e, tc::clBlack);
}

void LedPage::eSceneClick(int) { ShowBrCalcOffer(false); }

void LedPage::ShowBrCalcOffer(bool fromSlider)
{
    if (!app_.settings.offerCalc)
        return;
    Q_UNUSED(fromSlider);  // one place for both: it covers nothing either way
    bBrCalcShow->show();
    bBrCalcShow->raise();
    tBrCalc->start(1000);
}

void LedPage::tBrCalcTimer()
{
    tBrCalc->stop();
    bBrCalcShow->hide();
}

void LedPage::bBrCalcShowClick()
{
    if (auto* calc = app_.forms.Form15) {
        calc->show();
        calc->raise();
    }
}

// --- reading ---------------------------------------------------------------------------------

void LedPage::ReadLEDSettings()
{
    const int addr = pendingAddr_;
    const int devType = pendingType_;
    if (addr < 0) {
        hideOverlay();
        app_.SetProcessState(false, QStringLiteral("Обновление информации"), false);
        return;
    }
    const QStringList missing = readInto(addr, devType);
    if (!missing.isEmpty())
        platform::ShowStatus(QStringLiteral("Нет ответа от A%1: %2")
                                 .arg(addr)
                                 .arg(shortList(missing)),
                             platform::kStatusError, true);
    // An open diagnostics window follows the luminaire just read.
    if (TfDevDia* dia = app_.forms.fDevDia; dia && dia->WindowOpen)
        dia->Diagnose(addr);
}

QStringList LedPage::readInto(int addr, int devType, bool* silent)
{
    const bool editor = app_.link.LinkState == link::kEditor;
    pcCGSettings->setCurrentIndex(0);
    for (QWidget* page : {tsCGInfo, tsCGDim, tsCGDC, tsCGLED})
        pcCGSettings->setTabVisible(pcCGSettings->indexOf(page), false);
    clearPair(rbCG_OR010, rbCG_OR110);
    clearTypeDisplays();
    if (const QString name = typeName(devType); !name.isEmpty())
        lCG_dev_type1->setText(name);
    if (!editor) {
        QWidget* feature = devType == 4 ? tsCGDim : devType == 5 ? tsCGDC : devType == 6 ? tsCGLED
                                                                                        : nullptr;
        if (feature)
            pcCGSettings->setTabVisible(pcCGSettings->indexOf(feature), true);
        pcCGSettings->setTabVisible(pcCGSettings->indexOf(tsCGInfo), true);
    }

    app_.SetProcessState(true, QStringLiteral("Обновление информации"), false);
    pbLEDUpdate->setValue(0);
    auto& flags = app_.dali.MainDaliFlags;
    QStringList missing;
    auto advance = [this](int by) { pbLEDUpdate->setValue(std::min(100, pbLEDUpdate->value() + by)); };
    const int linkState = app_.link.LinkState;
    // A missing answer (-1) is taken as the byte 255. Without the link the read began on (a save
    // reads back after its link was lost) every query gives 0 without asking the gear: that is
    // no answer either.
    auto ask = [&](int cmd, const QString& what, bool* unanswered = nullptr) {
        int a = app_.dali.DaliQueryWithResend(addr, cmd, flags);
        if (linkState == link::kNotConnected || app_.link.LinkState != linkState)
            a = -1;
        if (unanswered)
            *unanswered = a < 0;
        if (a < 0)
            missing << what;
        return a & 0xFF;
    };
    std::array<bool, FieldCount> noAnswer{};
    bool fadeMissing = false, groupsLowMissing = false, groupsHighMissing = false, phMinMissing = false;
    const int fade = ask(d::QueryFadeTimeFadeRate, QStringLiteral("время и скорость затухания"),
                         &fadeMissing);
    advance(5);
    const int maxLevel = ask(d::QueryMaxLevel, QStringLiteral("макс. уровень"), &noAnswer[MaxLevel]);
    advance(5);
    const int minLevel = ask(d::QueryMinLevel, QStringLiteral("мин. уровень"), &noAnswer[MinLevel]);
    advance(5);
    const int failLevel = ask(d::QuerySystemFailureLevel, QStringLiteral("уровень при сбое"),
                              &noAnswer[SysFailureLevel]);
    advance(5);
    const int powerOn = ask(d::QueryPowerOnLevel, QStringLiteral("уровень при включении"),
                            &noAnswer[PowerOnLevel]);
    advance(5);
    const int phMin = ask(d::QueryPhysicalMinimumLevel, QStringLiteral("физ. минимум"), &phMinMissing);
    advance(5);
    const int groupsLow = ask(d::QueryGroups0To7, QStringLiteral("группы 0-7"), &groupsLowMissing);
    const int groupsHigh = ask(d::QueryGroups8To15, QStringLiteral("группы 8-15"), &groupsHighMissing);
    advance(5);
    const int status = ask(d::QueryStatus, QStringLiteral("статус"));
    advance(5);
    const int actual = ask(d::QueryActualLevel, QStringLiteral("текущая яркость"));
    advance(5);
    int scenes[16];
    for (int n = 0; n < 16; ++n) {
        scenes[n] = ask(d::QuerySceneLevel0 + n, QStringLiteral("сцена %1").arg(n),
                        &noAnswer[std::size_t(Scene0 + n)]);
        advance(5);
    }
    noAnswer[FadeTime] = noAnswer[FadeRate] = fadeMissing;
    for (int g = 0; g < 16; ++g)
        noAnswer[std::size_t(Group0 + g)] = g < 8 ? groupsLowMissing : groupsHighMissing;
    // Not one answer (a save read back after the gear or the bus went away): the caller keeps
    // what the tab shows rather than filling every field with MASK.
    if (silent) {
        *silent = std::all_of(noAnswer.begin(), noAnswer.end(), [](bool b) { return b; })
                  && phMinMissing && missing.contains(QStringLiteral("статус"));
        if (*silent) {
            pbLEDUpdate->setValue(100);
            hideOverlay();
            app_.SetProcessState(false, QStringLiteral("Обновление информации"), false);
            return missing;
        }
    }

    const int fadeTime = fade >> 4;
    const int fadeRateIndex = (fade & 15) == 0 ? 0 : (fade & 15) - 1;

    const bool maker = app_.dali.DaliCheckProductCode(addr, dali::kProductLedDriver);
    const QString fw = app_.dali.ReadFirmwareVersion(addr);
    lCG_FWver->setText(maker ? QStringLiteral("Veltrix TARO4 v") + fw : fw);

    const struct { QLabel* l; const char* on; const char* off; } bits[] = {
        {lCGStat_stat, "Ошибка", "Ok"},     {lCGStat_lamp_fail, "Ошибка", "Ok"},
        {lCGStat_lamp_dap_on, "Вкл.", "Выкл."}, {lCGStat_limit_err, "Ошибка", "Ok"},
        {lCGStat_fade_run, "Да", "Нет"},     {lCGStat_reset, "Да", "Нет"},
        {lCGStat_short_addr, "Да", "Нет"},   {lCGStat_power_fail, "Да", "Нет"},
    };
    for (int b = 0; b < 8; ++b)
        bits[b].l->setText(QString::fromUtf8((status >> b) & 1 ? bits[b].on : bits[b].off));
    pbLEDUpdate->setValue(100);

    loading_ = true;
    // Without an answer the physical minimum is unknown; the sliders keep their designed bounds
    // rather than being narrowed to 255.
    lCGPhMin->setText(QStringLiteral("Ph.min: ") +
                      (phMinMissing ? QStringLiteral("--") : QString::number(phMin)));
    tbMinLevel->setMinimum(phMinMissing ? 1 : phMin);
    tbMaxLevel->setMinimum(phMinMissing ? 0 : std::min(phMin, 254));
    tbMinLevel->setValue(minLevel);
    setLevelLabel(lLEDMin, minLevel);
    tbMaxLevel->setValue(maxLevel);
    setLevelLabel(lLEDMax, maxLevel);
    tbPowerOnLevel->setValue(powerOn);
    setLevelLabel(lLEDPOn, powerOn);
    tbSysFailureLevel->setValue(failLevel);
    setLevelLabel(lLEDFail, failLevel);
    lCurBr->setText(QString::number(actual));
    pbCurBr->setValue(std::min(actual, 254));
    cbLEDFadeTime->setCurrentIndex(fadeTime);
    cbLEDFadeRate->setCurrentIndex(fadeRateIndex);
    for (int g = 0; g < 8; ++g) {
        cbG[g]->setChecked((groupsLow >> g) & 1);
        cbG[g + 8]->setChecked((groupsHigh >> g) & 1);
    }
    for (int n = 0; n < 16; ++n) {
        eScene[n]->setText(QString::number(scenes[n]));
        setTextColor(eScene[n], scenes[n] == 255 ? tc::clSilver : tc::clBlack);
    }
    loading_ = false;
    unanswered_ = noAnswer;
    edited_.fill(false);
    // Fresh values: nothing on the tab is an unsaved edit any more.
    tResetColorLEDSettingsTimer();
    readAddr_ = addr;
    readType_ = devType;
    readChanges_ = app_.dali.DeviceChanges();
    readRows_.clear();
    for (int i = 0; i < lbLEDList->count(); ++i)
        readRows_ << lbLEDList->item(i)->text();

    tBrCalc->stop();
    bBrCalcShow->hide();
    hideOverlay();
    app_.SetProcessState(false, QStringLiteral("Обновление информации"), false);
    return missing;
}

// --- saving ----------------------------------------------------------------------------------

void LedPage::SaveLEDSettings()
{
    // Values read before other bus work changed the luminaire must not be written back over it.
    if (readAddr_ >= 0 && !readIsCurrent()) {
        hideOverlay();
        forgetIfChanged();
        return;
    }
    const int addr = readAddr_;
    if (addr < 0) {
        platform::prompts().showMessage(
            QStringLiteral("Светильник не выбран. \n\rВыберите активный светильник"));
        hideOverlay();
        hideSettings();
        return;
    }
    // Every field is checked before the first frame goes out.
    model::LEDSettings values;
    if (!tabSettings(values)) {
        hideOverlay();
        return;
    }

    app_.SetProcessState(true, QStringLiteral("Сохранение параметров"), false);
    // A value that got no answer when read and was not touched since holds no information about
    // the gear; writing it back would invent settings (groups, levels) the gear never had.
    const model::LEDFieldMask write = writableFields();
    const QStringList skipped = fieldNames(write);
    model::LEDFieldMask written{};
    const bool healthy = model::WriteLEDSettings(
        app_.dali, app_.dali.MainDaliFlags, addr, values, write,
        [this] { pbLEDUpdate->setValue(std::min(100, pbLEDUpdate->value() + 3)); }, &written);
    pbLEDUpdate->setValue(100);
    app_.SetProcessState(false, QStringLiteral("Сохранение параметров"), false);

    bool interrupted = !healthy;
    for (std::size_t f = 0; f < write.size(); ++f)
        interrupted = interrupted || (write[f] && !written[f]);
    if (interrupted) {
        keepAfterInterruptedSave(write, written,
                                 !healthy ? QStringLiteral("шина DALI неактивна или закорочена")
                                          : QStringLiteral("команды не отправлены"));
        return;
    }

    // Show what the gear holds now, not what was sent: the gear may have limited a value.
    bool silent = false;
    const QStringList missing = readInto(addr, readType_, &silent);
    if (silent) {
        // Written, but the gear no longer answers: the user's values stay, unconfirmed.
        keepAfterInterruptedSave(write, written, QStringLiteral("светильник не отвечает"));
        return;
    }
    QStringList notes;
    if (!skipped.isEmpty())
        notes << QStringLiteral("Не записано (не прочитано): ") + shortList(skipped);
    if (!missing.isEmpty())
        notes << QStringLiteral("Нет ответа от A%1: %2")
                     .arg(addr)
                     .arg(shortList(missing));
    if (!notes.isEmpty())
        platform::ShowStatus(notes.join(QStringLiteral(". ")), platform::kStatusError, true);
}

QList<QWidget*> LedPage::fieldWidgets(int field) const
{
    switch (field) {
    case FadeTime: return {cbLEDFadeTime};
    case FadeRate: return {cbLEDFadeRate};
    case MaxLevel: return {tbMaxLevel, lLEDMax};
    case MinLevel: return {tbMinLevel, lLEDMin};
    case SysFailureLevel: return {tbSysFailureLevel, lLEDFail};
    case PowerOnLevel: return {tbPowerOnLevel, lLEDPOn};
    default: break;
    }
    if (field >= Group0 && field < Group0 + 16)
        return {cbG[field - Group0]};
    if (field >= Scene0 && field < Scene0 + 16)
        return {eScene[field - Scene0]};
    return {};
}

namespace {
void paintBackground(QWidget* w, int tcolor);
}  // namespace

void LedPage::keepAfterInterruptedSave(const model::LEDFieldMask& write,
                                       const model::LEDFieldMask& written, const QString& why)
{
    // The tab keeps the user's values: what was not written stays marked as edited (pink) and is
    // written by the next save; nothing is read back over it.
    model::LEDFieldMask notWritten{};  // false where a field to write did not go out
    model::LEDFieldMask done{};        // false where a field was written
    notWritten.fill(true);
    done.fill(true);
    tResetColorLEDSettings->stop();
    for (std::size_t f = 0; f < write.size(); ++f) {
        if (!write[f])
            continue;
        if (written[f]) {
            done[f] = false;
            continue;
        }
        notWritten[f] = false;
        edited_[f] = true;
        for (QWidget* w : fieldWidgets(int(f))) {
            paintBackground(w, tc::EditedPink);
            if (!painted_.contains(w))
                painted_ << w;
        }
    }
    readChanges_ = app_.dali.DeviceChanges();
    hideOverlay();
    const QStringList ok = fieldNames(done);
    const QStringList missed = fieldNames(notWritten);
    platform::ShowStatus(QStringLiteral("Запись прервана: %1. Записано: %2. Не записано: %3")
                             .arg(why, ok.isEmpty() ? QStringLiteral("ничего") : shortList(ok),
                                  missed.isEmpty() ? QStringLiteral("ничего") : shortList(missed)),
                         platform::kStatusError, true);
}

// --- device-type features --------------------------------------------------------------------

void LedPage::clearTypeDisplays()
{
    clearPair(rbCGDimCrvLog_dimmer, rbCGDimCrvLin_dimmer);
    clearPair(rbCGDimCrvLog_dcc, rbCGDimCrvLin_dcc);
    clearPair(rbCGDimCrvLog_led, rbCGDimCrvLin_led);
    lCGDim_rms_cur->setText(QStringLiteral("--"));
    lCGDim_load_cur->setText(QStringLiteral("--"));
}

void LedPage::showCurve(QRadioButton* log, QRadioButton* lin, int answer)
{
    if (answer < 0) {
        clearPair(log, lin);
        return;
    }
    (answer != 0 ? lin : log)->setChecked(true);
}

bool LedPage::typePageMayUseBus() const
{
    return selectedRow() >= 0 && readAddr_ >= 0 && !app_.dali.MainDaliFlags.busy &&
           app_.link.LinkState != link::kEditor;
}

void LedPage::ReadLEDTypeFeatures()
{
    if (!typePageMayUseBus() || readType_ < 4 || readType_ > 6)
        return;
    const int addr = readAddr_;
    const int type = readType_;
    app_.SetProcessState(true, QStringLiteral("Обновление информации"), false);
    dali::Dali& dl = app_.dali;
    switch (type) {
    case 4: {
        showCurve(rbCGDimCrvLog_dimmer, rbCGDimCrvLin_dimmer,
                  dl.DaliTypeQueryWithResend(addr, 4, d::QueryDimmingCurve));
        const int rating = dl.DaliTypeQueryWithResend(addr, 4, d::Dt4QueryLoadRating);
        lCGDim_load_cur->setText(rating < 0 ? QStringLiteral("--")
                                            : QString::number(rating * 150) + QStringLiteral("mA"));
        const int rms = dl.DaliTypeQueryWithResend(addr, 4, d::Dt4QueryRmsLoadCurrent);
        lCGDim_rms_cur->setText(rms < 0 ? QStringLiteral("--")
                                        : QString::number(rms / 2) + QStringLiteral("%"));
        break;
    }
    case 5:
        showCurve(rbCGDimCrvLog_dcc, rbCGDimCrvLin_dcc,
                  dl.DaliTypeQueryWithResend(addr, 5, d::QueryDimmingCurve));
        break;
    default:
        showCurve(rbCGDimCrvLog_led, rbCGDimCrvLin_led,
                  dl.DaliTypeQueryWithResend(addr, 6, d::QueryDimmingCurve));
        break;
    }
    app_.SetProcessState(false, QStringLiteral("Обновление информации"), false);
}

void LedPage::SelectTypeFeature(int type, int cmd, int dtr0)
{
    if (!typePageMayUseBus() || readType_ != type)
        return;
    app_.SetProcessState(true, QStringLiteral("Обновление информации"), false);
    // The tab's own change: what it shows stays what the luminaire holds.
    const bool current = readIsCurrent();
    app_.dali.DaliSendTypeCommand(readAddr_, type, cmd, dtr0);
    if (current)
        readChanges_ = app_.dali.DeviceChanges();
    app_.SetProcessState(false, QStringLiteral("Обновление информации"), false);
}

// --- settings copy, settings files and applying to all --------------------------------------

namespace {

const QPalette::ColorRole kBackgroundRoles[] = {QPalette::Base, QPalette::Button, QPalette::Window};

void paintBackground(QWidget* w, int tcolor)
{
    QPalette p = w->palette();
    for (QPalette::ColorRole role : kBackgroundRoles)
        p.setColor(role, platform::fromTColor(tcolor));
    w->setPalette(p);
    if (qobject_cast<QCheckBox*>(w))
        w->setAutoFillBackground(true);
}

// Back to the usual background; the text colour (grey scenes) stays.
void restoreBackground(QWidget* w)
{
    const QPalette usual = QApplication::palette(w);
    QPalette p = w->palette();
    for (QPalette::ColorRole role : kBackgroundRoles)
        p.setColor(role, usual.color(role));
    w->setPalette(p);
    if (qobject_cast<QCheckBox*>(w))
        w->setAutoFillBackground(false);
}

const QString kSettingsFilter = QStringLiteral("Настройки светильника (*.bls)");

}  // namespace

model::LEDFieldMask LedPage::writableFields() const
{
    model::LEDFieldMask m;
    for (std::size_t f = 0; f < m.size(); ++f)
        m[f] = !(unanswered_[f] && !edited_[f]);
    if (cbLEDFadeTime->currentIndex() < 0)
        m[FadeTime] = false;
    if (cbLEDFadeRate->currentIndex() < 0)
        m[FadeRate] = false;
    return m;
}

QStringList LedPage::fieldNames(const model::LEDFieldMask& mask)
{
    static const char* const levels[] = {"время затухания", "скорость затухания", "макс. уровень",
                                         "мин. уровень", "уровень при сбое",
                                         "уровень при включении"};
    QStringList names;
    for (int f = FadeTime; f <= PowerOnLevel; ++f)
        if (!mask[std::size_t(f)])
            names << QString::fromUtf8(levels[f]);
    bool groups[2] = {false, false};
    for (int g = 0; g < 16; ++g)
        if (!mask[std::size_t(Group0 + g)])
            groups[g / 8] = true;
    if (groups[0])
        names << QStringLiteral("группы 0-7");
    if (groups[1])
        names << QStringLiteral("группы 8-15");
    for (int n = 0; n < 16; ++n)
        if (!mask[std::size_t(Scene0 + n)])
            names << QStringLiteral("сцена %1").arg(n);
    return names;
}

bool LedPage::tabSettings(model::LEDSettings& out)
{
    for (int n = 0; n < 16; ++n) {
        bool ok = false;
        const int v = eScene[n]->text().toInt(&ok);
        if (!ok || v < 0 || v > 255) {
            platform::prompts().messageBox(
                QStringLiteral("Введите значение яркости от 0 до 254. 255 - Маска"),
                QStringLiteral("Недопустимое значение"), platform::Icon::Information,
                platform::Buttons::Ok);
            eScene[n]->setFocus();
            return false;
        }
        out.scenes[std::size_t(n)] = std::uint8_t(v);
    }
    out.fadeTime = std::uint8_t(std::max(0, cbLEDFadeTime->currentIndex()));
    out.fadeRate = std::uint8_t(std::max(0, cbLEDFadeRate->currentIndex()) + 1);
    out.maxLevel = std::uint8_t(tbMaxLevel->value());
    out.minLevel = std::uint8_t(tbMinLevel->value());
    out.sysFailureLevel = std::uint8_t(tbSysFailureLevel->value());
    out.powerOnLevel = std::uint8_t(tbPowerOnLevel->value());
    for (int g = 0; g < 16; ++g)
        out.groups[std::size_t(g)] = cbG[g]->isChecked();
    return true;
}

bool LedPage::CopyLEDSettings()
{
    if (selectedRow() < 0)
        return false;
    return copyTab();
}

bool LedPage::copyTab()
{
    if (readAddr_ < 0)
        return false;
    model::LEDSettings values;
    if (!tabSettings(values))
        return false;
    LEDSettingsBuffer.values = values;
    // Values the luminaire never answered for travel as unknown: they are never pasted, filed
    // or written.
    LEDSettingsBuffer.known = writableFields();
    LEDSettingsBuffer.empty = false;
    platform::ShowStatus(QStringLiteral("Настройки светильника скопированы"), 0, true);
    return true;
}

void LedPage::PasteLEDSettings() { pasteParts(true, true, true); }
void LedPage::PasteLEDLevels() { pasteParts(true, false, false); }
void LedPage::PasteLEDGroups() { pasteParts(false, true, false); }
void LedPage::PasteLEDScenes() { pasteParts(false, false, true); }

void LedPage::pasteParts(bool levels, bool groups, bool scenes)
{
    if (selectedRow() < 0 || readAddr_ < 0 || LEDSettingsBuffer.empty)
        return;
    const model::LEDSettingsBuffer& b = LEDSettingsBuffer;
    const model::LEDSettings& v = b.values;
    model::LEDFieldMask pasted = model::allLEDFields();
    // A pasted value is the user's change: a save writes it even where this luminaire gave no
    // answer.
    auto take = [&](int f) {
        if (!b.known[std::size_t(f)]) {
            pasted[std::size_t(f)] = false;
            return false;
        }
        edited_[std::size_t(f)] = true;
        return true;
    };
    QList<QWidget*> paint;
    // The sliders show the values themselves, as after a read: the ordering rule of the minimum
    // and maximum is for the user's moves.
    loading_ = true;
    if (levels) {
        if (take(FadeTime))
            cbLEDFadeTime->setCurrentIndex(v.fadeTime);
        if (take(FadeRate))
            cbLEDFadeRate->setCurrentIndex(v.fadeRate - 1);
        if (take(MaxLevel))
            tbMaxLevel->setValue(v.maxLevel);
        if (take(MinLevel))
            tbMinLevel->setValue(v.minLevel);
        if (take(SysFailureLevel))
            tbSysFailureLevel->setValue(v.sysFailureLevel);
        if (take(PowerOnLevel))
            tbPowerOnLevel->setValue(v.powerOnLevel);
        setLevelLabel(lLEDMax, tbMaxLevel->value());
        setLevelLabel(lLEDMin, tbMinLevel->value());
        setLevelLabel(lLEDFail, tbSysFailureLevel->value());
        setLevelLabel(lLEDPOn, tbPowerOnLevel->value());
        paint << cbLEDFadeTime << cbLEDFadeRate;
    }
    if (groups) {
        for (int g = 0; g < 16; ++g) {
            if (take(Group0 + g))
                cbG[g]->setChecked(v.groups[std::size_t(g)]);
            paint << cbG[g];
        }
    }
    if (scenes) {
        for (int n = 0; n < 16; ++n) {
            if (take(Scene0 + n))
                eScene[n]->setText(QString::number(v.scenes[std::size_t(n)]));
            paint << eScene[n];
        }
    }
    loading_ = false;
    if (levels)
        ShowBrCalcOffer(true);

    for (QWidget* w : paint) {
        paintBackground(w, tc::EditedPink);
        if (!painted_.contains(w))
            painted_ << w;
    }
    tResetColorLEDSettings->start();
    const QStringList missing = fieldNames(pasted);
    if (missing.isEmpty())
        platform::ShowStatus(QStringLiteral("Настройки светильника загружены"), 0, true);
    else
        platform::ShowStatus(QStringLiteral("Настройки светильника загружены. Не вставлено "
                                            "(не прочитано): ") +
                                 shortList(missing),
                             platform::kStatusError, true);
}

void LedPage::tResetColorLEDSettingsTimer()
{
    tResetColorLEDSettings->stop();
    for (QWidget* w : std::as_const(painted_))
        restoreBackground(w);
    painted_.clear();
}

void LedPage::LoadFactoryLEDSettings()
{
    if (selectedRow() < 0 || readAddr_ < 0)
        return;
    LEDSettingsBuffer = model::LEDSettingsBuffer{model::LEDSettings{}, model::allLEDFields(), false};
    PasteLEDSettings();
    platform::ShowStatus(QStringLiteral("Настройки светильника скопированы"), 0, true);
}

void LedPage::SaveLEDSettingsFile()
{
    if (selectedRow() < 0 || readAddr_ < 0)
        return;
    const QString failed = QStringLiteral("Не удалось сохранить настройки светильника");
    QString name = platform::prompts().saveFileName(
        QStringLiteral("Сохранить настройки светильника"), QStringLiteral("led_settings"),
        kSettingsFilter, QString());
    if (name.isEmpty()) {
        platform::ShowStatus(failed, platform::kStatusError, true);
        return;
    }
    if (!name.endsWith(QLatin1String(".bls"), Qt::CaseSensitive))
        name += QStringLiteral(".bls");
    if (!CopyLEDSettings())
        return;
    // After a save to a file there is nothing to paste until the next copy or load.
    LEDSettingsBuffer.empty = true;
    if (const QStringList unknown = fieldNames(LEDSettingsBuffer.known); !unknown.isEmpty()) {
        platform::prompts().messageBox(
            QStringLiteral("Светильник не ответил на запрос значений: %1.\n\rФайл не сохранен, "
                           "обновите сведения о светильнике и повторите.")
                .arg(shortList(unknown)),
            QStringLiteral("Ошибка сохранения"), platform::Icon::Warning, platform::Buttons::Ok);
        platform::ShowStatus(failed, platform::kStatusError, true);
        return;
    }
    QString why;
    if (!model::SaveLEDSettingsFile(name, LEDSettingsBuffer.values, &why)) {
        platform::prompts().messageBox(
            QStringLiteral("Не удалось сохранить настройки светильника в файл\n\r%1\n\r%2")
                .arg(name, why),
            QStringLiteral("Ошибка сохранения"), platform::Icon::Error, platform::Buttons::Ok);
        platform::ShowStatus(failed, platform::kStatusError, true);
        return;
    }
    platform::ShowStatus(QStringLiteral("Настройки светильника сохранены в файл"), 0, true);
}

bool LedPage::LoadLEDSettingsFile()
{
    if (selectedRow() < 0 || readAddr_ < 0)
        return false;
    const QString name = platform::prompts().openFileName(
        QStringLiteral("Загрузить настройки светильника"), QString(), kSettingsFilter);
    if (name.isEmpty())
        return false;
    model::LEDSettingsFileParse r;
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        r.error = QStringLiteral("файл не открывается (%1)").arg(f.errorString());
    else
        r = model::ParseLEDSettingsFile(f.read(model::kLEDSettingsFileMaxBytes + 1));
    if (!r.ok) {
        platform::prompts().messageBox(
            QStringLiteral("Не удалось загрузить настройки светильника из файла\n\r%1\n\r%2.\n\r"
                           "Настройки не изменены.")
                .arg(name, r.error),
            QStringLiteral("Ошибка загрузки"), platform::Icon::Warning, platform::Buttons::Ok);
        return false;
    }
    LEDSettingsBuffer = model::LEDSettingsBuffer{r.settings, model::allLEDFields(), false};
    return true;
}

bool LedPage::busBusy() const
{
    return app_.dali.MainDaliFlags.busy || tLEDUpdate->isActive() || tLEDSave->isActive() ||
           tLEDSaveOther->isActive();
}

void LedPage::N14Click()
{
    if (selectedRow() < 0 || readAddr_ < 0)
        return;
    auto refuse = [] {
        platform::ShowStatus(QStringLiteral("Шина занята другим процессом. Повторите позже"),
                             platform::kStatusError, true);
    };
    if (busBusy()) {
        refuse();
        return;
    }
    const auto answer = platform::prompts().messageBox(
        QStringLiteral("Вы уверены, что хотите установить всем светильникам аналогичные настройки?"),
        QStringLiteral("Предупреждение"), platform::Icon::Warning, platform::Buttons::OkCancel);
    if (answer != platform::Answer::Ok)
        return;
    // Timers kept running while the question was open.
    if (busBusy()) {
        refuse();
        return;
    }
    showSettings();
    platform::ShowStatus(
        QStringLiteral("Сохранение параметров светильников. Пожалуйста, подождите..."), 0, true);
    showOverlay();
    // Busy from here on, so nothing else starts in the timer's interval.
    app_.SetProcessState(true, QStringLiteral("Сохранение параметров"), false);
    tLEDSaveOther->start();
}

void LedPage::tLEDSaveOtherTimer()
{
    tLEDSaveOther->stop();
    ApplyLEDSettingsToAll();
}

void LedPage::ApplyLEDSettingsToAll()
{
    const QString process = QStringLiteral("Сохранение параметров");
    app_.SetProcessState(true, process, false);
    if (!copyTab()) {
        hideOverlay();
        app_.SetProcessState(false, process, false);
        return;
    }
    const model::LEDSettingsBuffer b = LEDSettingsBuffer;
    const auto& rows = app_.network.led_devices;
    const int count = std::min(lbLEDList->count(), int(rows.count));
    const int step = count > 0 ? 100 / count : 0;
    link::Link& l = app_.link;
    const int state = l.LinkState;
    int done = 0;
    bool healthy = true;
    for (int row = 0; row < count && l.LinkState == state; ++row) {
        pbLEDUpdate->setValue(std::min(100, pbLEDUpdate->value() + step));
        if (!model::WriteLEDSettings(app_.dali, app_.dali.MainDaliFlags,
                                     rows.short_addr[std::size_t(row)], b.values, b.known)) {
            healthy = false;
            break;
        }
        ++done;
        if (l.sleep)
            l.sleep(50);
    }
    pbLEDUpdate->setValue(100);
    if (l.sleep)
        l.sleep(50);
    hideOverlay();
    app_.SetProcessState(false, process, false);

    const QString written = QStringLiteral("настройки записаны %1 из %2 светильников").arg(done).arg(count);
    const QStringList unknown = fieldNames(b.known);
    if (!healthy)
        platform::ShowStatus(QStringLiteral("Неисправность шины DALI: ") + written,
                             platform::kStatusError, true);
    else if (done < count)
        platform::ShowStatus(QStringLiteral("Нет связи: ") + written, platform::kStatusError, true);
    else if (!unknown.isEmpty())
        platform::ShowStatus(QStringLiteral("Не записано (не прочитано): ") + shortList(unknown),
                             platform::kStatusError, true);
    else
        platform::ShowStatus(QStringLiteral("Настройки записаны всем светильникам (%1)").arg(count),
                             0, true);
}

void LedPage::lbLEDListContextPopup()
{
    // A pending save must not meet a paste or a load.
    if (tLEDSave->isActive())
        return;
    if (selectedRow() < 0) {
        if (auto* main = qobject_cast<TForm1*>(window()))
            main->networkPage()->pumUpd->popup(QCursor::pos());
        return;
    }
    const bool canPaste = !LEDSettingsBuffer.empty;
    for (QAction* a : {mpuPasteLEDSettings, N16, N17, N18})
        a->setEnabled(canPaste);
    pumLEDActions->popup(QCursor::pos());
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
    if (auto* test = app_.forms.Form11)
        test->OpenFor(app_.network.led_devices.short_addr[std::size_t(row)], pbCurBr->value());
}

void LedPage::TestWindowClosed()
{
    // The luminaire's levels may have changed meanwhile.
    const int row = selectedRow();
    const int state = app_.link.LinkState;
    if (row < 0 || state < link::kTcp || state > link::kEditor)
        return;
    scheduleRead(row);
}

}  // namespace dalicfg::ui
