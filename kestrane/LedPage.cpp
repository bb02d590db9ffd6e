#include "kestrane/LedPage.h"

#include "kestrane/PanelButton.h"
#include "platform/Colors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QSlider>
#include <QTabWidget>

namespace dalicfg::ui {

namespace tc = platform::tcolor;

LedPage::LedPage(AppState& app, QWidget* parent)
    : MainPage(app, QStringLiteral("pcLEDs"), parent)
{
    lbLEDList = new QListWidget(this);
    lbLEDList->setObjectName(QStringLiteral("lbLEDList"));
    lbLEDList->setGeometry(12, 12, 260, 430);
    lbLEDList->setContextMenuPolicy(Qt::CustomContextMenu);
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
    pcCGSettings->setGeometry(285, 12, 545, 440);
    auto* general = new QWidget;
    general->setObjectName(QStringLiteral("tsGeneral"));
    pcCGSettings->addTab(general, QStringLiteral("Общие"));
    const char* const subTabs[][2] = {{"tsInfo", "Инфо"},
                                      {"tsDimmer", "Диммер"},
                                      {"tsDCConverter", "DC конвертер"},
                                      {"tsLED", "LED"}};
    for (const auto& t : subTabs) {
        auto* page = new QWidget;
        page->setObjectName(QString::fromLatin1(t[0]));
        pcCGSettings->addTab(page, QString::fromUtf8(t[1]));
    }

    const struct { const char* caption; const char* name; QSlider** target; } levels[] = {
        {"Минимальный уровень", "tbMinLevel", &tbMinLevel},
        {"Максимальный уровень", "tbMaxLevel", &tbMaxLevel},
        {"Уровень при включении", "tbPowerOnLevel", &tbPowerOnLevel},
        {"Уровень при сбое", "tbSysFailureLevel", &tbSysFailureLevel},
    };
    int y = 10;
    for (const auto& l : levels) {
        auto* cap = new QLabel(QString::fromUtf8(l.caption), general);
        cap->setGeometry(10, y, 200, 18);
        auto* s = new QSlider(Qt::Horizontal, general);
        s->setObjectName(QString::fromLatin1(l.name));
        s->setRange(0, 255);
        s->setGeometry(10, y + 18, 250, 20);
        hint(s, QString());
        gate(s);
        *l.target = s;
        y += 44;
    }
    cbLEDFadeTime = new QComboBox(general);
    cbLEDFadeTime->setObjectName(QStringLiteral("cbLEDFadeTime"));
    cbLEDFadeTime->setGeometry(10, y + 4, 120, 24);
    hint(cbLEDFadeTime, QString());
    gate(cbLEDFadeTime);
    cbLEDFadeRate = new QComboBox(general);
    cbLEDFadeRate->setObjectName(QStringLiteral("cbLEDFadeRate"));
    cbLEDFadeRate->setGeometry(140, y + 4, 120, 24);
    hint(cbLEDFadeRate, QString());
    gate(cbLEDFadeRate);
    for (int g = 0; g < 16; ++g) {
        cbG[g] = new QCheckBox(QString::number(g), general);
        cbG[g]->setObjectName(QStringLiteral("cbG%1").arg(g));
        cbG[g]->setGeometry(280 + (g % 4) * 60, 10 + (g / 4) * 22, 55, 20);
        gate(cbG[g]);
    }
    for (int s = 0; s < 16; ++s) {
        eScene[s] = new QLineEdit(general);
        eScene[s]->setObjectName(QStringLiteral("eScene%1").arg(s));
        eScene[s]->setGeometry(280 + (s % 4) * 60, 120 + (s / 4) * 26, 50, 22);
        gate(eScene[s]);
    }

    pbCurBr = new QWidget(this);
    pbCurBr->setObjectName(QStringLiteral("pbCurBr"));
    pbCurBr->setGeometry(285, 460, 190, 20);
    hint(pbCurBr, QString());
    gate(pbCurBr);

    bLEDTest = new PanelButton(QStringLiteral("Тест светильника"), this, QStringLiteral("bLEDTest"));
    bLEDTest->setGeometry(480, 472, 95, 28);  // wider than its neighbours: the longest caption
    hint(bLEDTest, QStringLiteral("Открыть окно теста светильника"));
    bLEDLocate = new PanelButton(QStringLiteral("Найти"), this, QStringLiteral("bLEDLocate"));
    bLEDLocate->setGeometry(580, 472, 80, 28);
    hint(bLEDLocate, QString());
    bLEDRefresh = new PanelButton(QStringLiteral("Обновить"), this, QStringLiteral("bLEDRefresh"));
    bLEDRefresh->setGeometry(665, 472, 80, 28);
    bLEDSave = new PanelButton(QStringLiteral("Сохранить"), this, QStringLiteral("bLEDSave"));
    bLEDSave->setGeometry(750, 472, 80, 28);
    for (PanelButton* b : {bLEDSearch, bLEDTest, bLEDLocate, bLEDRefresh, bLEDSave}) {
        b->setColors(tc::clMaroon, -1, tc::clGray, tc::clMaroon);
        if (b != bLEDSearch)
            gate(b);
    }

    pumLED = new QMenu(this);
    pumLED->setObjectName(QStringLiteral("pumLED"));
    N24 = pumLED->addAction(QStringLiteral("Обновить"));
    N24->setObjectName(QStringLiteral("N24"));
    QAction* sepAfterRefresh = pumLED->addSeparator();
    N28 = pumLED->addAction(QStringLiteral("Найти светильник"));
    N28->setObjectName(QStringLiteral("N28"));
    QAction* sepAfterLocate = pumLED->addSeparator();
    N25 = pumLED->addAction(QStringLiteral("Сохранить"));
    N25->setObjectName(QStringLiteral("N25"));
    for (QAction* a : {N24, sepAfterRefresh, N28, sepAfterLocate})
        hideInEditor(a);
}

}  // namespace dalicfg::ui
