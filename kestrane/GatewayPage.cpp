#include "kestrane/GatewayPage.h"

#include "kestrane/AppState.h"
#include "kestrane/PanelButton.h"
#include "kestrane/WidgetHelpers.h"
#include "link/Registers.h"
#include "platform/Colors.h"
#include "platform/StatusSink.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>

namespace dalicfg::ui {

namespace tc = platform::tcolor;

namespace {

QPixmap registerPicture()
{
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x80, 0x00, 0x00));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(4, 4, 56, 56, 6, 6);
    p.setPen(QPen(Qt::white, 2));
    for (int i = 0; i < 4; ++i)
        p.drawLine(14, 16 + 11 * i, 50, 16 + 11 * i);
    return pm;
}
}  // namespace

GatewayPage::GatewayPage(AppState& app, QWidget* parent)
    : MainPage(app, QStringLiteral("pcGw"), parent)
{
    auto* title = label(QStringLiteral("Шлюз"), this, QStringLiteral("lGWTitle"), 12, 8, 60, 22);
    title->setStyleSheet(QStringLiteral("font-weight:bold;font-size:14px;color:#800000;"));
    lGWType = label(QStringLiteral("ZI1"), this, QStringLiteral("lGWType"), 72, 8, 80, 22);
    lGWType->setStyleSheet(QStringLiteral("font-weight:bold;font-size:14px;color:#800000;"));

    struct Row { const char* caption; const char* name; QLabel** target; };
    const Row info[] = {
        {"Версия прошивки:", "lSWver", &lSWver},
        {"Версия платы:", "lHWver", &lHWver},
        {"MAC-адрес:", "lMAC", &lMAC},
        {"IP-адрес:", "lIPcur", &lIPcur},
        {"Маска подсети:", "lMaskCur", &lMaskCur},
        {"Основной шлюз:", "lMainGWCur", &lMainGWCur},
        {"Порт Modbus-TCP:", "lGWPort", &lGWPort},
        {"SlaveID (TCP):", "lSlaveIDTCP", &lSlaveIDTCP},
        {"Порт монитора:", "lGWMonPort", &lGWMonPort},
        {"Режим монитора:", "lMonMode", &lMonMode},
    };
    int y = 40;
    for (const Row& r : info) {
        label(QString::fromUtf8(r.caption), this, QString(), 12, y, 140);
        *r.target = label(QStringLiteral("--"), this, QString::fromLatin1(r.name), 155, y, 150);
        y += 22;
    }
    const Row rtu[] = {
        {"SlaveID (RTU):", "lSlaveIDRTU", &lSlaveIDRTU},
        {"Скорость:", "lBaudrate", &lBaudrate},
        {"Биты паритета:", "lParity", &lParity},
        {"Стоп-биты:", "lStopBits", &lStopBits},
        {"Задержка ответа:", "lDelay", &lDelay},
    };
    y = 40;
    for (const Row& r : rtu) {
        label(QString::fromUtf8(r.caption), this, QString(), 320, y, 130);
        *r.target = label(QStringLiteral("--"), this, QString::fromLatin1(r.name), 450, y, 90);
        y += 22;
    }
    y += 10;
    for (int k = 0; k < 5; ++k) {
        label(QStringLiteral("Порт #%1 DALI VEXA:").arg(k + 1), this, QString(), 320, y, 130);
        lDVPort[k] = label(QStringLiteral("--"), this, QStringLiteral("lDVPort%1").arg(k + 1), 450, y,
                           90);
        y += 22;
    }

    label(QStringLiteral("Реле 1:"), this, QString(), 580, 40, 60);
    bRelay1 = new PanelButton(QStringLiteral("Разомкнуто"), this, QStringLiteral("bRelay1"));
    bRelay1->setGeometry(640, 38, 120, 24);
    bRelay1->setColors(tc::clMedGray);
    label(QStringLiteral("Реле 2:"), this, QString(), 580, 70, 60);
    bRelay2 = new PanelButton(QStringLiteral("Разомкнуто"), this, QStringLiteral("bRelay2"));
    bRelay2->setGeometry(640, 68, 120, 24);
    bRelay2->setColors(tc::clMedGray);

    Image5 = new QLabel(this);
    Image5->setObjectName(QStringLiteral("Image5"));
    Image5->setPixmap(registerPicture());
    Image5->setGeometry(760, 8, 64, 64);
    hint(Image5, QStringLiteral("Состояние регистров  шлюза"));

    bUpdate = new PanelButton(QStringLiteral("Обновить"), this, QStringLiteral("bUpdate"));
    bUpdate->setGeometry(12, 290, 140, 28);
    hint(bUpdate, QStringLiteral("Обновить сведения о шлюзе"));
    bTCPRead = new PanelButton(QStringLiteral("Считать"), this, QStringLiteral("bTCPRead"));
    bTCPRead->setGeometry(12, 340, 120, 26);
    hint(bTCPRead, QStringLiteral("Считать настройки TCP"));
    bTCPReset = new PanelButton(QStringLiteral("Сброс"), this, QStringLiteral("bTCPReset"));
    bTCPReset->setGeometry(140, 340, 120, 26);
    hint(bTCPReset, QStringLiteral("Сбросить настройки TCP"));
    bRTURead = new PanelButton(QStringLiteral("Считать"), this, QStringLiteral("bRTURead"));
    bRTURead->setGeometry(320, 340, 120, 26);
    hint(bRTURead, QStringLiteral("Считать настройки RTU"));
    bRTUReset = new PanelButton(QStringLiteral("Сброс"), this, QStringLiteral("bRTUReset"));
    bRTUReset->setGeometry(448, 340, 120, 26);
    hint(bRTUReset, QStringLiteral("Сбросить настройки RTU"));
    for (PanelButton* b : {bUpdate, bTCPRead, bTCPReset, bRTURead, bRTUReset})
        b->setColors(tc::clMaroon, -1, tc::clGray, tc::clMaroon);

    rbMonMode1 = new QRadioButton(QStringLiteral("Полный"), this);
    rbMonMode1->setObjectName(QStringLiteral("rbMonMode1"));
    rbMonMode1->setGeometry(580, 300, 120, 20);
    hint(rbMonMode1, QStringLiteral("Полный режим монитора"));
    rbMonMode2 = new QRadioButton(QStringLiteral("Простой"), this);
    rbMonMode2->setObjectName(QStringLiteral("rbMonMode2"));
    rbMonMode2->setGeometry(700, 300, 120, 20);
    hint(rbMonMode2, QStringLiteral("Простой режим монитора"));

    label(QStringLiteral("Прозрачный режим DALI:"), this, QString(), 12, 400, 200);
    eDirDALICmd = new QLineEdit(this);
    eDirDALICmd->setObjectName(QStringLiteral("eDirDALICmd"));
    eDirDALICmd->setGeometry(12, 422, 200, 24);
    hint(eDirDALICmd, QStringLiteral("Команда DALI (16-битное десятичное число)"));
}

void GatewayPage::RefreshGatewayInfo()
{
    link::Link& link = app_.link;
    for (int i = 0; i < 5; ++i) {
        if (link.sleep)
            link.sleep(20);
        link.ReadRegisterImage();
        if (link.RegisterImage[link::reg::HardwareVersion] != 0)
            break;
    }
    const link::RegisterImageArray img = link.RegisterImage;
    if (img[link::reg::HardwareVersion] == 0) {
        platform::ShowStatus(QStringLiteral("Ошибка чтения! Не удалось обновить сведения о шлюзе"),
                             platform::kStatusError, true);
        return;
    }
    auto relay = [](PanelButton* b, int v) {
        b->setText(link::relayText(v));
        b->setColors(v ? tc::clMaroon : tc::clMedGray);
    };
    relay(bRelay1, img[link::reg::Relay1]);
    relay(bRelay2, img[link::reg::Relay2]);
    lSWver->setText(link::firmwareVersionText(img[link::reg::FirmwareVersion]));
    lHWver->setText(link::hardwareVersionText(img[link::reg::HardwareVersion]));
    lMAC->setText(link::macText(img));
    lIPcur->setText(link::dottedText(img[link::reg::Ip0], img[link::reg::Ip1]));
    lMaskCur->setText(link::dottedText(img[link::reg::Mask0], img[link::reg::Mask1]));
    lMainGWCur->setText(link::dottedText(img[link::reg::Gateway0], img[link::reg::Gateway1]));
    lGWPort->setText(QString::number(img[link::reg::TcpPort]));
    lSlaveIDTCP->setText(QString::number(img[link::reg::TcpSlaveId] & 0xFF));
    lSlaveIDRTU->setText(QString::number(img[link::reg::RtuSlaveId] & 0xFF));
    lBaudrate->setText(link::baudText(img[link::reg::RtuBaud]));
    const QString parity = link::parityText(img[link::reg::RtuParity] & 0xFF);
    if (!parity.isEmpty())
        lParity->setText(parity);
    lStopBits->setText(link::stopBitsText(img[link::reg::RtuStopBits]));
    lDelay->setText(QString::number(img[link::reg::RtuDelay] & 0xFF));
    lMonMode->setText(link::monitorModeText(img[link::reg::MonitorMode]));
    lGWMonPort->setText(QString::number(img[link::reg::MonitorPort]));
    for (int k = 1; k <= 5; ++k)
        lDVPort[k - 1]->setText(link::vexaPortText(img, k));
    platform::ShowStatus(QStringLiteral("Данные о шлюзе обновлены"), platform::kStatusNormal, true);
}

void GatewayPage::bTCPReadClick()
{
    RefreshGatewayInfo();
}

void GatewayPage::bRTUReadClick()
{
    RefreshGatewayInfo();
}

}  // namespace dalicfg::ui
