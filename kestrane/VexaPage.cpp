#include "kestrane/VexaPage.h"

#include "kestrane/PanelButton.h"
#include "platform/Colors.h"

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>

namespace dalicfg::ui {

VexaPage::VexaPage(AppState& app, QWidget* parent)
    : MainPage(app, QStringLiteral("pcDALIVexa"), parent)
{
    auto* title = new QLabel(QStringLiteral("Управление профилями DALI VEXA"), this);
    title->setGeometry(12, 8, 400, 22);
    title->setStyleSheet(QStringLiteral("font-weight:bold;color:#800000;"));
    auto* listTitle = new QLabel(QStringLiteral("УСТРОЙСТВА ПРОФИЛЯ"), this);
    listTitle->setGeometry(12, 36, 260, 18);
    lbDVAddrs = new QListWidget(this);
    lbDVAddrs->setObjectName(QStringLiteral("lbDVAddrs"));
    lbDVAddrs->setGeometry(12, 56, 260, 440);
    lbDVDevs = new QListWidget(this);
    lbDVDevs->setObjectName(QStringLiteral("lbDVDevs"));
    lbDVDevs->setGeometry(290, 56, 300, 380);
    lDVSearch = new QLabel(QStringLiteral("Идет поиск..."), this);
    lDVSearch->setObjectName(QStringLiteral("lDVSearch"));
    lDVSearch->setGeometry(290, 442, 100, 18);
    lDVSearch->hide();
    pbDVSearch = new QProgressBar(this);
    pbDVSearch->setObjectName(QStringLiteral("pbDVSearch"));
    pbDVSearch->setGeometry(390, 444, 200, 14);
    pbDVSearch->setRange(0, 63);
    pbDVSearch->setTextVisible(false);
    pbDVSearch->hide();
    bDVSearch = new PanelButton(QStringLiteral("Обновить"), this, QStringLiteral("bDVSearch"));
    bDVSearch->setGeometry(290, 468, 300, 28);
    bDVSearch->setColors(platform::tcolor::clMaroon, -1, platform::tcolor::clGray,
                         platform::tcolor::clMaroon);
    gate(bDVSearch);
}

}  // namespace dalicfg::ui
