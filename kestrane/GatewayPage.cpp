#include "kestrane/GatewayPage.h"

#include "kestrane/AppState.h"
#include "kestrane/PanelButton.h"
#include "kestrane/WidgetHelpers.h"
#include "kestrane/fCmdMan.h"
#include "kestrane/fCon.h"
#include "kestrane/fMainForm.h"
#include "kestrane/fRegs.h"
#include "link/Registers.h"
#include "platform/Colors.h"
#include "platform/Prompts.h"
#include "platform/StatusSink.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace dalicfg::ui {

namespace tc = platform::tcolor;

namespace {

// Marks a field whose content was typed or preset and has not been written to the gateway.
constexpr int kChangedColor = tc::EditedPink;
const QString kNoData = QStringLiteral("Нет данных");

// Drawn in code, so no image resource is needed: a dark red rounded square with four white lines
// at y = 13, 21, 29 and 37.
QPixmap registerPicture()
{
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x80, 0x00, 0x00));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(3, 3, 42, 42, 5, 5);
    p.setPen(QPen(Qt::white, 2));
    for (int i = 0; i < 4; ++i)
        p.drawLine(11, 13 + 8 * i, 37, 13 + 8 * i);
    return pm;
}

// Both palette roles are set so that one function serves the line edits and the combo boxes.
void paint(QWidget* w, int tcolor)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, platform::fromTColor(tcolor));
    pal.setColor(QPalette::Button, platform::fromTColor(tcolor));
    w->setPalette(pal);
}

// A group box at a fixed spot.
QGroupBox* group(QWidget* parent, const QString& caption, const QString& name, int x, int y, int w,
                 int h)
{
    auto* g = new QGroupBox(caption, parent);
    g->setObjectName(name);
    g->setGeometry(x, y, w, h);
    return g;
}

PanelButton* button(const QString& caption, QWidget* parent, const QString& name, int x, int y,
                    int w, int h = 24)
{
    auto* b = new PanelButton(caption, parent, name);
    b->setGeometry(x, y, w, h);
    b->setColors(tc::clMaroon, -1, tc::clGrayText, tc::clMaroon);
    return b;
}

// With digitsOnly the validator stops signs and letters while typing. Fields made without it can
// hold any text, so whoever reads them has to check for that, negative numbers included.
QLineEdit* edit(QWidget* parent, const QString& name, const QString& text, int x, int y, int w,
                bool digitsOnly = true)
{
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(name);
    e->setGeometry(x, y, w, 22);
    if (digitsOnly)
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    paint(e, tc::clWhite);
    return e;
}

// The whole text as a number, or nothing (empty, not digits, too long).
std::optional<long> number(const QLineEdit* e)
{
    // The result can be negative for a field without a validator: "-5" gives -5. Callers therefore
    // test the lower bound as well.
    bool ok = false;
    const long v = e->text().trimmed().toLong(&ok, 10);
    if (!ok || e->text().trimmed().isEmpty())
        return std::nullopt;
    return v;
}

// An address the gateway could not be reached at: "this network", loopback, multicast or the
// limited broadcast.
bool unusableAddress(std::uint32_t ip)
{
    const std::uint32_t first = ip >> 24;
    return first == 0 || first == 127 || (first >= 224 && first <= 239) || ip == 0xFFFFFFFFu;
}

bool contiguousMask(std::uint32_t mask)
{
    const std::uint32_t hostBits = ~mask;
    return (hostBits & (hostBits + 1)) == 0;
}

}  // namespace

GatewayPage::GatewayPage(AppState& app, QWidget* parent)
    : MainPage(app, QStringLiteral("pcGw"), parent)
{
    // Left the relays and what the gateway reports about itself, in the middle the Modbus-TCP
    // and monitor settings, on the right the Modbus-RTU settings and transparent mode.
    buildTitle();
    buildRelays();
    buildAboutDevice();
    buildTcpSettings();
    buildRtuSettings();
    buildTransparentMode();
    buildRegisterPicture();
    // Has to follow the build methods: the checks copy the field pointers, which are null before
    // that.
    connectRangeChecks();
    buildTimers();
}

// "Шлюз" with the gateway type and "Обновить".
void GatewayPage::buildTitle()
{
    auto* title = label(QStringLiteral("Шлюз"), this, QStringLiteral("lGWTitle"), 10, 6, 56, 22);
    title->setStyleSheet(QStringLiteral("font-weight:bold;font-size:14px;color:#800000;"));
    lGWType = label(QStringLiteral("ZI1"), this, QStringLiteral("lGWType"), 66, 6, 60, 22);
    lGWType->setStyleSheet(QStringLiteral("font-weight:bold;font-size:14px;color:#800000;"));

    bUpdate = button(QStringLiteral("Обновить"), this, QStringLiteral("bUpdate"), 136, 6, 100);
    hint(bUpdate, QStringLiteral("Обновить информацию о шлюзе"));
    connect(bUpdate, &PanelButton::clicked, this, &GatewayPage::bUpdateClick);
}

// "РЕЛЕ"
void GatewayPage::buildRelays()
{
    QGroupBox* gbRelay = group(this, QStringLiteral("РЕЛЕ"), QStringLiteral("gbRelay"), 8, 34, 268, 80);
    label(QStringLiteral("Реле 1:"), gbRelay, QString(), 12, 24, 70, 20);
    bRelay1 = new PanelButton(QStringLiteral("Разомкнуто"), gbRelay, QStringLiteral("bRelay1"));
    bRelay1->setGeometry(110, 22, 140, 22);
    label(QStringLiteral("Реле 2:"), gbRelay, QString(), 12, 50, 70, 20);
    bRelay2 = new PanelButton(QStringLiteral("Разомкнуто"), gbRelay, QStringLiteral("bRelay2"));
    bRelay2->setGeometry(110, 48, 140, 22);
    for (PanelButton* b : {bRelay1, bRelay2})
        b->setColors(tc::clMedGray);
    connect(bRelay1, &PanelButton::clicked, this, &GatewayPage::bRelay1Click);
    connect(bRelay2, &PanelButton::clicked, this, &GatewayPage::bRelay2Click);
}

// "ОБ УСТРОЙСТВЕ"
void GatewayPage::buildAboutDevice()
{
    QGroupBox* gbInfo = group(this, QStringLiteral("ОБ УСТРОЙСТВЕ"), QStringLiteral("gbInfo"), 8, 120, 268, 398);
    // A row without a caption is a heading, and its text then stands in initial. Other rows store
    // their value label through target, so that RefreshGatewayInfo() can fill it.
    struct Row { const char* caption; const char* name; QLabel** target; const char* initial; };
    const Row info[] = {
        {"Версия ПО:", "lSWver", &lSWver, "--"},
        {"Версия платы:", "lHWver", &lHWver, "--"},
        {"MAC-адрес:", "lMAC", &lMAC, "00:00:00:00:00:00"},
        {"IP-адрес:", "lIPcur", &lIPcur, "--"},
        {"Маска подсети:", "lMaskCur", &lMaskCur, "--"},
        {"Основной шлюз:", "lMainGWCur", &lMainGWCur, "--"},
        {"Порт шлюза:", "lGWPort", &lGWPort, "--"},
        {"Порт монитора:", "lGWMonPort", &lGWMonPort, "--"},
        {nullptr, nullptr, nullptr, "Общие сведения:"},
        {nullptr, nullptr, nullptr, "Modbus TCP"},
        {"ID (TCP):", "lSlaveIDTCP", &lSlaveIDTCP, "--"},
        {nullptr, nullptr, nullptr, "Modbus RTU"},
        {"ID (RTU):", "lSlaveIDRTU", &lSlaveIDRTU, "--"},
        {"Скорость:", "lBaudrate", &lBaudrate, "--"},
        {"Паритет:", "lParity", &lParity, "--"},
        {"Стоп-биты:", "lStopBits", &lStopBits, "--"},
        {"Задержка:", "lDelay", &lDelay, "--"},
        {nullptr, nullptr, nullptr, "Монитор"},
        {"Режим монитора:", "lMonMode", &lMonMode, "--"},
    };
    // The 19 rows are 19 pixels apart: the first at 22, the last at 364 in a box 398 high. One
    // more row would need a taller box.
    int y = 22;
    for (const Row& r : info) {
        if (!r.caption) {
            QLabel* h = label(QString::fromUtf8(r.initial), gbInfo, QString(), 12, y, 240);
            h->setStyleSheet(QStringLiteral("font-weight:bold;color:#800000;"));
        } else {
            label(QString::fromUtf8(r.caption), gbInfo, QString(), 12, y, 118);
            *r.target = label(QString::fromUtf8(r.initial), gbInfo, QString::fromLatin1(r.name), 130,
                              y, 130);
        }
        y += 19;
    }
}

// "НАСТРОЙКИ ПОДКЛЮЧЕНИЯ TCP": the gateway's network settings and the DALI monitor.
void GatewayPage::buildTcpSettings()
{
    QGroupBox* gbTCP = group(this, QStringLiteral("НАСТРОЙКИ ПОДКЛЮЧЕНИЯ TCP"), QStringLiteral("gbTCPSettings"),
                             284, 34, 300, 484);
    QLabel* h1 = label(QStringLiteral("Шлюз "), gbTCP, QString(), 12, 22, 200);
    h1->setStyleSheet(QStringLiteral("font-weight:bold;color:#800000;"));
    // Octet 0 is the last one of the written address, so {"100", "0", "168", "192"} stands for
    // 192.168.0.100. The reading, the reset and the save all rely on this order.
    const struct { const char* caption; const char* name; QLineEdit** target; const char* initial[4]; } quads[] = {
        {"Новый IP-адрес:", "eNewIP", eNewIP, {"100", "0", "168", "192"}},
        {"Маска подсети:", "eMask", eMask, {"0", "255", "255", "255"}},
        {"Основной шлюз:", "eMainGW", eMainGW, {"1", "0", "168", "192"}},
    };
    int y = 44;
    for (const auto& q : quads) {
        label(QString::fromUtf8(q.caption), gbTCP, QString(), 12, y + 2, 120);
        // Runs from octet 3 down to 0 to lay the address out from left to right: octet 3 at x =
        // 130, octet 0 at x = 250. The object name carries the octet index, not the position.
        for (int k = 3; k >= 0; --k)
            q.target[k] = edit(gbTCP, QString::fromLatin1(q.name) + QString::number(k),
                               QString::fromLatin1(q.initial[k]), 130 + (3 - k) * 40, y, 36);
        y += 28;
    }
    label(QStringLiteral("Порт REDIZA1:"), gbTCP, QString(), 12, y + 2, 120);
    eGWPort = edit(gbTCP, QStringLiteral("eGWPort"), QStringLiteral("502"), 130, y, 76);
    y += 28;
    label(QStringLiteral("Slave ID шлюза:"), gbTCP, QString(), 12, y + 2, 120);
    eSlaveID = edit(gbTCP, QStringLiteral("eSlaveID"), QStringLiteral("1"), 130, y, 76);
    y += 28;
    for (int k = 0; k < 5; ++k) {
        label(QStringLiteral("Порт #%1 DALI VEXA:").arg(k + 1), gbTCP, QString(), 12, y, 150);
        lDVPort[k] = label(QStringLiteral("--"), gbTCP, QStringLiteral("lDVPort%1").arg(k + 1), 170, y, 80);
        y += 19;
    }
    y += 6;
    QLabel* h2 = label(QStringLiteral("Монитор шины DALI"), gbTCP, QString(), 12, y, 200);
    h2->setStyleSheet(QStringLiteral("font-weight:bold;color:#800000;"));
    y += 22;
    label(QStringLiteral("Порт Монитора DALI:"), gbTCP, QString(), 12, y + 2, 140);
    eMonPort = edit(gbTCP, QStringLiteral("eMonPort"), QStringLiteral("5000"), 160, y, 76);
    y += 28;
    label(QStringLiteral("Режим Монитора:"), gbTCP, QString(), 12, y + 2, 120);
    // The two buttons share a parent, so Qt keeps one of them checked at a time. The first stands
    // for 0 in the monitor mode register, the second for 1.
    rbMonMode1 = new QRadioButton(QStringLiteral("Полный"), gbTCP);
    rbMonMode1->setObjectName(QStringLiteral("rbMonMode1"));
    rbMonMode1->setGeometry(130, y, 80, 22);
    hint(rbMonMode1, QStringLiteral("Источник, адрес и название команды"));
    rbMonMode2 = new QRadioButton(QStringLiteral("Простой"), gbTCP);
    rbMonMode2->setObjectName(QStringLiteral("rbMonMode2"));
    rbMonMode2->setGeometry(212, y, 84, 22);
    hint(rbMonMode2, QStringLiteral("Только код команды"));
    rbMonMode1->setChecked(true);
    // The button row is placed from the bottom of the box, 484 high, and not from the running y of
    // the fields above.
    y = 484 - 36;
    bTCPSave = button(QStringLiteral("Сохранить"), gbTCP, QStringLiteral("bTCPSave"), 12, y, 88, 26);
    bTCPReset = button(QStringLiteral("Сброс"), gbTCP, QStringLiteral("bTCPReset"), 106, y, 88, 26);
    bTCPRead = button(QStringLiteral("Считать"), gbTCP, QStringLiteral("bTCPRead"), 200, y, 88, 26);
    hint(bTCPReset, QStringLiteral("Сбросить настройки на заводские"));
    hint(bTCPRead, QStringLiteral("Считать из шлюза текущие настройки TCP"));
    connect(bTCPSave, &PanelButton::clicked, this, &GatewayPage::bTCPSaveClick);
    connect(bTCPReset, &PanelButton::clicked, this, &GatewayPage::bTCPResetClick);
    connect(bTCPRead, &PanelButton::clicked, this, &GatewayPage::bTCPReadClick);
}

// "НАСТРОЙКИ ПОДКЛЮЧЕНИЯ RTU"
void GatewayPage::buildRtuSettings()
{
    QGroupBox* gbRTU = group(this, QStringLiteral("НАСТРОЙКИ ПОДКЛЮЧЕНИЯ RTU"), QStringLiteral("gbRTUSettings"),
                             592, 34, 240, 242);
    QLabel* h3 = label(QStringLiteral("Шлюз "), gbRTU, QString(), 12, 22, 200);
    h3->setStyleSheet(QStringLiteral("font-weight:bold;color:#800000;"));
    label(QStringLiteral("Адрес на шине:"), gbRTU, QString(), 12, 46, 120);
    // No digit validator here, nor on the delay below; bRTUSaveClick() refuses text that is no
    // number.
    eRTUAddr = edit(gbRTU, QStringLiteral("eRTUAddr"), QStringLiteral("21"), 136, 44, 92, false);
    auto combo = [gbRTU](const QString& name, const QStringList& items, int y) {
        auto* c = new QComboBox(gbRTU);
        c->setObjectName(name);
        c->addItems(items);
        c->setGeometry(136, y, 92, 24);
        paint(c, tc::clWhite);
        return c;
    };
    label(QStringLiteral("Скорость:"), gbRTU, QString(), 12, 74, 120);
    // The position in each of these lists is the value written to the register, so items must not
    // be reordered or left out. The eleven speeds have the codes 0 to 10, and index 6 is also what
    // the reset button selects.
    QStringList bauds;
    for (int i = 0; i <= 10; ++i)
        bauds << QString::number(link::baudFromIndex(i));
    cbRTUBaudRate = combo(QStringLiteral("cbRTUBaudRate"), bauds, 71);
    cbRTUBaudRate->setCurrentIndex(6);
    label(QStringLiteral("Биты паритета:"), gbRTU, QString(), 12, 102, 120);
    cbRTUParity = combo(QStringLiteral("cbRTUParity"),
                        {QStringLiteral("Нет"), QStringLiteral("Четн."), QStringLiteral("Нечетн.")}, 99);
    label(QStringLiteral("Стоп-биты:"), gbRTU, QString(), 12, 130, 120);
    cbRTUStopBits = combo(QStringLiteral("cbRTUStopBits"), {QStringLiteral("1"), QStringLiteral("2")}, 127);
    label(QStringLiteral("Задержка ответа:"), gbRTU, QString(), 12, 158, 120);
    eRTUDelay = edit(gbRTU, QStringLiteral("eRTUDelay"), QStringLiteral("0"), 136, 156, 92, false);
    bRTUSave = button(QStringLiteral("Сохранить"), gbRTU, QStringLiteral("bRTUSave"), 8, 200, 76, 26);
    bRTUReset = button(QStringLiteral("Сброс"), gbRTU, QStringLiteral("bRTUReset"), 88, 200, 66, 26);
    bRTURead = button(QStringLiteral("Считать"), gbRTU, QStringLiteral("bRTURead"), 158, 200, 74, 26);
    hint(bRTUReset, QStringLiteral("Сбросить настройки на заводские"));
    hint(bRTURead, QStringLiteral("Считать из шлюза текущие настройки RTU"));
    connect(bRTUSave, &PanelButton::clicked, this, &GatewayPage::bRTUSaveClick);
    connect(bRTUReset, &PanelButton::clicked, this, &GatewayPage::bRTUResetClick);
    connect(bRTURead, &PanelButton::clicked, this, &GatewayPage::bRTUReadClick);
}

// "ПРОЗРАЧНЫЙ РЕЖИМ DALI"
void GatewayPage::buildTransparentMode()
{
    QGroupBox* gbDirect = group(this, QStringLiteral("ПРОЗРАЧНЫЙ РЕЖИМ DALI"), QStringLiteral("gbDirect"),
                                592, 282, 240, 150);
    label(QStringLiteral("Команда:"), gbDirect, QString(), 12, 28, 70);
    // The preset 65285 is 255 * 256 + 5: the two bytes of the frame are entered as one decimal
    // number.
    eDirDALICmd = edit(gbDirect, QStringLiteral("eDirDALICmd"), QStringLiteral("65285"), 84, 26, 90, false);
    hint(eDirDALICmd, QStringLiteral("Команда DALI в десятичном представлении (см. Менеджер команд)"));
    bDirect = button(QStringLiteral("Ok"), gbDirect, QStringLiteral("bDirect"), 182, 25, 46, 24);
    connect(bDirect, &PanelButton::clicked, this, &GatewayPage::bDirectClick);
    connect(eDirDALICmd, &QLineEdit::returnPressed, this, &GatewayPage::bDirectClick);
    gate(bDirect);
    label(QStringLiteral("Статус:"), gbDirect, QString(), 12, 60, 70);
    lDALIDirStatus = label(kNoData, gbDirect, QStringLiteral("lDALIDirStatus"), 84, 60, 140);
    label(QStringLiteral("Ответ:"), gbDirect, QString(), 12, 84, 70);
    lDALIDirReply = label(kNoData, gbDirect, QStringLiteral("lDALIDirReply"), 84, 84, 140);
    bDALIManLaunch = button(QStringLiteral("Менеджер команд"), gbDirect, QStringLiteral("bDALIManLaunch"),
                            12, 112, 216, 26);
    connect(bDALIManLaunch, &PanelButton::clicked, this, &GatewayPage::bDALIManLaunchClick);
}

// The picture that opens the register window.
void GatewayPage::buildRegisterPicture()
{
    Image5 = new QLabel(this);
    Image5->setObjectName(QStringLiteral("Image5"));
    Image5->setPixmap(registerPicture());
    Image5->setGeometry(592 + 96, 446, 48, 48);
    Image5->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so eventFilter() watches its mouse events instead.
    Image5->installEventFilter(this);
    hint(Image5, QStringLiteral("Состояние регистров  шлюза"));
}

void GatewayPage::connectRangeChecks()
{
    // Range checks as the user types; a larger value is replaced by the bound.
    auto check = [this](QLineEdit* e, long bound, const QString& message) {
        // textEdited is emitted for typing but not for setText(). The correction below therefore
        // does not call this handler again, and values filled in by a read or a reset do not pass
        // through it.
        connect(e, &QLineEdit::textEdited, this, [e, bound, message] {
            const auto v = number(e);
            // Typing 300 into an octet shows the message and leaves 255. An empty field or a
            // number too long to convert gives nothing here and is left to the check made on
            // saving.
            if (v && *v > bound) {
                platform::prompts().showMessage(message);
                e->setText(QString::number(bound));
            }
            paint(e, kChangedColor);
        });
    };
    const QString byteMessage = QStringLiteral("Введите корректное значение: 0...255");
    for (int k = 0; k < 4; ++k)
        for (QLineEdit* e : {eNewIP[k], eMask[k], eMainGW[k]})
            check(e, 255, byteMessage);
    check(eRTUDelay, 255, byteMessage);
    for (QLineEdit* e : {eGWPort, eMonPort})
        check(e, 65535, QStringLiteral("Введите корректное значение: 0...65535"));
    for (QLineEdit* e : {eSlaveID, eRTUAddr})
        check(e, 63, QStringLiteral("Введите корректное значение: 0...63"));
    // activated is emitted when the user picks an item, not when the code sets the index, so a
    // read does not turn the boxes pink.
    for (QComboBox* c : {cbRTUBaudRate, cbRTUParity, cbRTUStopBits})
        connect(c, &QComboBox::activated, this, [c] { paint(c, kChangedColor); });
}

// All three timers fire once for each start, and starting one that is still running begins its
// time anew. Two of them end the green marking after a second; the third ends the colouring of the
// restart button after two.
void GatewayPage::buildTimers()
{
    tResetColorGW = new QTimer(this);
    tResetColorGW->setObjectName(QStringLiteral("tResetColorGW"));
    tResetColorGW->setInterval(1000);
    tResetColorGW->setSingleShot(true);
    connect(tResetColorGW, &QTimer::timeout, this, &GatewayPage::tResetColorGWTimer);
    tResetColorRTU = new QTimer(this);
    tResetColorRTU->setObjectName(QStringLiteral("tResetColorRTU"));
    tResetColorRTU->setInterval(1000);
    tResetColorRTU->setSingleShot(true);
    connect(tResetColorRTU, &QTimer::timeout, this, &GatewayPage::tResetColorRTUTimer);
    tReset = new QTimer(this);
    tReset->setObjectName(QStringLiteral("tReset"));
    tReset->setInterval(2000);
    tReset->setSingleShot(true);
    connect(tReset, &QTimer::timeout, this, &GatewayPage::tResetTimer);
}

// Lists the fields to colour, in the order in which they stand on the page. The monitor mode
// buttons are not among them and keep their look.
QList<QWidget*> GatewayPage::tcpFields() const
{
    QList<QWidget*> f;
    for (int k = 3; k >= 0; --k)
        f << eNewIP[k];
    for (int k = 3; k >= 0; --k)
        f << eMask[k];
    for (int k = 3; k >= 0; --k)
        f << eMainGW[k];
    f << eGWPort << eSlaveID << eMonPort;
    return f;
}

QList<QWidget*> GatewayPage::rtuFields() const
{
    return {eRTUAddr, cbRTUBaudRate, cbRTUParity, cbRTUStopBits, eRTUDelay};
}

// Handles the press and the release of the picture but does not consume them: the event goes on to
// the base class. Qt sends the release to the widget that got the press, so the window also opens
// when the pointer has left the picture meanwhile.
bool GatewayPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Image5) {
        if (event->type() == QEvent::MouseButtonPress)
            Image5MouseDown();
        else if (event->type() == QEvent::MouseButtonRelease)
            Image5MouseUp();
    }
    return MainPage::eventFilter(watched, event);
}

bool GatewayPage::RefreshGatewayInfo()
{
    link::Link& link = app_.link;
    // A profile thread owns the bus: the read is refused, not failed.
    if (app_.ProfileRunning || link.OwnedByAnotherThread()) {
        platform::ShowStatus(QStringLiteral("Сведения о шлюзе не обновлены: шина занята сохранением или "
                                            "загрузкой профиля сети"),
                             platform::kStatusError, true);
        return false;
    }
    // A failed read leaves the previous image in place: only a read that succeeded and holds a
    // board version counts, so old (or another gateway's) values are never shown as current.
    bool fresh = false;
    for (int i = 0; i < 5 && !fresh; ++i) {
        if (link.sleep)
            link.sleep(20);
        fresh = link.ReadRegisterImage() && link.RegisterImage[link::reg::HardwareVersion] != 0;
    }
    if (!fresh) {
        platform::ShowStatus(QStringLiteral("Ошибка чтения! Не удалось обновить сведения о шлюзе"),
                             platform::kStatusError, true);
        return false;
    }
    const link::RegisterImageArray img = link.RegisterImage;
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
    return true;
}

void GatewayPage::bUpdateClick()
{
    RefreshGatewayInfo();
}

// The fields are changed and coloured only after a successful read, so green means that the value
// came from the gateway just now.
void GatewayPage::bTCPReadClick()
{
    if (!RefreshGatewayInfo())
        return;
    const link::RegisterImageArray& img = app_.link.RegisterImage;
    auto quad = [&img](QLineEdit* const* e, int hiReg, int loReg) {
        e[0]->setText(QString::number(img[loReg] & 0xFF));
        e[1]->setText(QString::number(img[loReg] >> 8 & 0xFF));
        e[2]->setText(QString::number(img[hiReg] & 0xFF));
        e[3]->setText(QString::number(img[hiReg] >> 8 & 0xFF));
    };
    quad(eNewIP, link::reg::Ip0, link::reg::Ip1);
    quad(eMask, link::reg::Mask0, link::reg::Mask1);
    quad(eMainGW, link::reg::Gateway0, link::reg::Gateway1);
    eGWPort->setText(QString::number(img[link::reg::TcpPort]));
    eSlaveID->setText(QString::number(img[link::reg::TcpSlaveId] & 0xFF));
    eMonPort->setText(QString::number(img[link::reg::MonitorPort]));
    (img[link::reg::MonitorMode] != 0 ? rbMonMode2 : rbMonMode1)->setChecked(true);
    for (QWidget* w : tcpFields())
        paint(w, tc::clMoneyGreen);
    tResetColorGW->start();
}

void GatewayPage::bRTUReadClick()
{
    if (!RefreshGatewayInfo())
        return;
    const link::RegisterImageArray& img = app_.link.RegisterImage;
    eRTUAddr->setText(QString::number(img[link::reg::RtuSlaveId] & 0xFF));
    // Gathers the fields that really received a value, so that a list left unchanged is not
    // coloured green.
    QList<QWidget*> set{eRTUAddr};
    // A code beyond the last item cannot be shown, so the list keeps its selection. The limits 10
    // and 2 go with the eleven speeds and three parities of buildRtuSettings().
    if (img[link::reg::RtuBaud] <= 10) {
        cbRTUBaudRate->setCurrentIndex(img[link::reg::RtuBaud]);
        set << cbRTUBaudRate;
    }
    if (img[link::reg::RtuParity] <= 2) {
        cbRTUParity->setCurrentIndex(img[link::reg::RtuParity]);
        set << cbRTUParity;
    }
    cbRTUStopBits->setCurrentIndex(img[link::reg::RtuStopBits] != 0 ? 1 : 0);
    eRTUDelay->setText(QString::number(img[link::reg::RtuDelay] & 0xFF));
    set << cbRTUStopBits << eRTUDelay;
    for (QWidget* w : set)
        paint(w, tc::clMoneyGreen);
    tResetColorRTU->start();
}

// Puts the factory values into the fields and marks them as edits. The gateway is only read here;
// the values reach it when the user saves them.
void GatewayPage::bTCPResetClick()
{
    const char* ip[4] = {"1", "6", "0", "10"};
    const char* mask[4] = {"0", "255", "255", "255"};
    const char* gw[4] = {"0", "6", "0", "10"};
    for (int k = 0; k < 4; ++k) {
        eNewIP[k]->setText(QString::fromLatin1(ip[k]));
        eMask[k]->setText(QString::fromLatin1(mask[k]));
        eMainGW[k]->setText(QString::fromLatin1(gw[k]));
    }
    eGWPort->setText(QStringLiteral("502"));
    eSlaveID->setText(QStringLiteral("1"));
    eMonPort->setText(QStringLiteral("5000"));
    rbMonMode1->setChecked(true);
    for (QWidget* w : tcpFields())
        paint(w, kChangedColor);
    RefreshGatewayInfo();
}

// Works like the TCP reset: the fields are preset and coloured, and no register is written before
// a save. The indexes are register codes.
void GatewayPage::bRTUResetClick()
{
    eRTUAddr->setText(QStringLiteral("21"));
    cbRTUBaudRate->setCurrentIndex(6);
    cbRTUParity->setCurrentIndex(0);
    cbRTUStopBits->setCurrentIndex(0);
    eRTUDelay->setText(QStringLiteral("0"));
    for (QWidget* w : rtuFields())
        paint(w, kChangedColor);
    RefreshGatewayInfo();
}

void GatewayPage::tResetColorGWTimer()
{
    for (QWidget* w : tcpFields())
        paint(w, tc::clWhite);
}

void GatewayPage::tResetColorRTUTimer()
{
    for (QWidget* w : rtuFields())
        paint(w, tc::clWhite);
}

// Any device code other than DI2 is named ZI1.
QString GatewayPage::gatewayName() const
{
    return app_.link.DeviceTypeCode == link::devtype::DI2 ? QStringLiteral("DI2") : QStringLiteral("ZI1");
}

// For refusals before a setting of the present save is written. Failures after that point are
// explained by writeSettings() itself, which has to say what was set back.
void GatewayPage::refuse(const QString& caption, const QString& reason)
{
    platform::prompts().messageBox(QStringLiteral("Настройки не сохранены.\n\r") + reason, caption,
                                   platform::Icon::Warning, platform::Buttons::Ok);
}

namespace {

QString settingList(const QStringList& settings)
{
    QStringList quoted;
    for (const QString& s : settings)
        quoted << QStringLiteral("«%1»").arg(s);
    return quoted.join(QStringLiteral(", "));
}

// An address takes two registers under one setting name, and the user should see that name once.
void addOnce(QStringList* list, const QString& setting)
{
    if (!list->contains(setting))
        list->append(setting);
}

}  // namespace

// Carries out one save as all or nothing, as far as the connection allows. The steps are: read the
// current values, clear away what an earlier save left behind, write each register, then write the
// store register. True means that the store was acknowledged; on false the user has already been
// told why.
bool GatewayPage::writeSettings(const QList<Write>& writes, const QString& caption)
{
    link::Link& link = app_.link;
    // The values before the save are what a failed save sets back; without them nothing is
    // written.
    if (!RefreshGatewayInfo()) {
        refuse(caption, QStringLiteral("Не удалось считать текущие настройки шлюза."));
        return false;
    }
    // A copy, because putBack() reads the image again and the earlier values must survive that.
    const link::RegisterImageArray before = link.RegisterImage;
    // Kept per MAC address, since another gateway may be connected by the next save and must not
    // receive values belonging to this one. The reference points into unsaved_, so it must not be
    // used after that entry is removed.
    std::map<int, Unsaved>& left = unsaved_[link::macText(before)];
    auto inThisSave = [&writes](int reg) {
        return std::any_of(writes.begin(), writes.end(), [reg](const Write& w) { return w.reg == reg; });
    };

    // What an earlier failed save could not set back would be stored along with this save:
    // it is set back first, or nothing is written.
    QStringList stuck;
    for (auto it = left.begin(); it != left.end();) {
        const auto& [reg, u] = *it;
        // This register is about to be overwritten anyway, so it needs no restoring now. Its
        // record stays, because the undo list below takes the earlier value from it.
        if (inThisSave(reg)) {
            ++it;
        } else if (before[reg] == u.before || link.WriteRegister(reg, u.before, true)) {
            // Reached when the register already holds the earlier value, as after a restart, or
            // has just been given it again. erase() returns the next position, which keeps the
            // loop valid.
            it = left.erase(it);
        } else {
            addOnce(&stuck, u.setting);
            ++it;
        }
    }
    if (!stuck.isEmpty()) {
        refuse(caption,
               QStringLiteral("В шлюзе остались записанные, но не сохранённые значения: %1. Вернуть "
                              "прежние не удалось, а сохранение записало бы и их.\n\rПерезагрузите "
                              "шлюз или повторите сохранение позже.")
                   .arg(settingList(stuck)));
        return false;
    }

    QList<Write> undo;
    for (const Write& w : writes) {
        const auto it = left.find(w.reg);
        // The value just read may itself be a leftover of a failed save. If the stored port was
        // 502 and such a save left 1502, the record says 502, and that is what an undo must bring
        // back.
        undo << Write{w.reg, it != left.end() ? it->second.before : static_cast<std::uint16_t>(before[w.reg]),
                      w.setting};
    }
    // Undoes the first attempted writes and composes the one message the user gets. storeLost
    // tells that the store itself went unanswered, in which case setting the registers back is not
    // enough.
    auto failed = [&](const QString& what, qsizetype attempted, bool storeLost) {
        QStringList restored;
        putBack(undo.mid(0, attempted), left, &restored, &stuck);
        QString text = what + QStringLiteral("\n\rНастройки не сохранены.");
        // A store whose reply was lost may still have been carried out: storing the values set
        // back makes sure the gateway keeps its earlier settings.
        const bool storedBack =
            !storeLost || (stuck.isEmpty() && link.WriteRegister(link::reg::StoreSettings, 1, false));
        if (!restored.isEmpty())
            text += QStringLiteral("\n\rУже записанные в шлюз значения возвращены к прежним: %1.")
                        .arg(settingList(restored));
        if (!stuck.isEmpty())
            text += QStringLiteral("\n\rВернуть прежние значения не удалось, и сейчас в шлюзе могут быть "
                                   "записаны, но не сохранены: %1. Перезагрузка шлюза вернёт сохранённые "
                                   "значения, а следующее сохранение сначала вернёт прежние.")
                        .arg(settingList(stuck));
        // Replaces the text composed so far: if the store may have happened and could not be
        // repeated with the earlier values, the statement that they are back no longer holds for
        // the time after a restart.
        if (!storedBack)
            text = what + QStringLiteral("\n\rШлюз мог сохранить новые значения до сбоя: %1. После "
                                         "перезагрузки шлюза проверьте настройки кнопкой «Считать».")
                              .arg(settingList(restored + stuck));
        // Comes after the last use of left, which refers to the removed entry. Records still open
        // stay for the next save.
        if (left.empty())
            unsaved_.remove(link::macText(before));
        platform::prompts().messageBox(text, caption, platform::Icon::Error, platform::Buttons::Ok);
    };

    for (qsizetype i = 0; i < writes.size(); ++i) {
        const Write& w = writes[i];
        if (!link.WriteRegister(w.reg, w.value, true)) {
            // The failed write counts as attempted, because the register may have changed although
            // no reply came. If the seventh of the ten TCP writes fails, i is 6 and the first
            // seven are undone; the last three were not touched.
            failed(QStringLiteral("Не удалось записать настройку «%1» (регистр #%2).").arg(w.setting).arg(w.reg),
                   i + 1, false);
            return false;
        }
    }
    // The registers written so far are in force in the gateway but not yet stored; this write
    // makes them permanent. That is why it comes after all the others have succeeded.
    if (!link.WriteRegister(link::reg::StoreSettings, 1, false)) {
        failed(QStringLiteral("Не удалось сохранить настройки в шлюзе (регистр #%1).")
                   .arg(link::reg::StoreSettings),
               writes.size(), true);
        return false;
    }
    // Everything is stored now, so no earlier value is left to be restored for this gateway.
    unsaved_.remove(link::macText(before));
    return true;
}

// A fresh image tells which of the registers really changed (a request lost on its way changed
// nothing); without one, each is written back.
void GatewayPage::putBack(const QList<Write>& undo, std::map<int, Unsaved>& left, QStringList* restored,
                          QStringList* stuck)
{
    link::Link& link = app_.link;
    // The same test for a usable image as in RefreshGatewayInfo(). After a failed read the image
    // is an old one, and comparing with it could skip a register that needs its value back.
    const bool known = link.ReadRegisterImage() && link.RegisterImage[link::reg::HardwareVersion] != 0;
    const link::RegisterImageArray now = link.RegisterImage;
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
        // The register holds its earlier value already: nothing to write, nothing to report, and a
        // record from an earlier save is settled as well.
        if (known && now[it->reg] == it->value) {
            left.erase(it->reg);
        } else if (link.WriteRegister(it->reg, it->value, true)) {
            left.erase(it->reg);
            addOnce(restored, it->setting);
        } else {
            // Remembers the value to return to, not the one now in the register; the next save
            // tries again with it.
            left[it->reg] = Unsaved{it->value, it->setting};
            addOnce(stuck, it->setting);
        }
    }
    // Written in reverse; listed in the order of the fields.
    std::reverse(restored->begin(), restored->end());
    std::reverse(stuck->begin(), stuck->end());
}

void GatewayPage::bTCPSaveClick()
{
    const QString caption = QStringLiteral("Изменение настроек TCP");
    // Every field is checked before anything is written, so a refused save changes nothing.
    struct Field { QLineEdit* e; long bound; QString setting; };
    // Leftmost octet first, so the first faulty one in reading order is reported. All four carry
    // the name of the whole address, since the octets have no names of their own.
    auto quadFields = [](QLineEdit* const* e, const QString& setting) {
        return QList<Field>{{e[3], 255, setting}, {e[2], 255, setting}, {e[1], 255, setting},
                            {e[0], 255, setting}};
    };
    const QString sIp = QStringLiteral("Новый IP-адрес");
    const QString sMask = QStringLiteral("Маска подсети");
    const QString sGw = QStringLiteral("Основной шлюз");
    const QString sPort = QStringLiteral("Порт REDIZA1");
    const QString sMon = QStringLiteral("Порт Монитора DALI");
    const QString sId = QStringLiteral("Slave ID шлюза");
    QList<Field> fields = quadFields(eNewIP, sIp) + quadFields(eMask, sMask) + quadFields(eMainGW, sGw);
    fields << Field{eGWPort, 65535, sPort} << Field{eSlaveID, 63, sId} << Field{eMonPort, 65535, sMon};
    for (const Field& f : fields) {
        const auto v = number(f.e);
        if (!v || *v < 0 || *v > f.bound) {
            refuse(caption, QStringLiteral("Неверное значение поля «%1»: допустимо 0...%2")
                                .arg(f.setting).arg(f.bound));
            return;
        }
    }
    // May dereference without a test because the loop above has returned for any field without a
    // number. The cast to an unsigned type matters for the shift: 192 << 24 does not fit a signed
    // 32-bit int.
    auto value = [](QLineEdit* e) { return static_cast<std::uint32_t>(*number(e)); };
    auto dotted = [&](QLineEdit* const* e) {
        return value(e[3]) << 24 | value(e[2]) << 16 | value(e[1]) << 8 | value(e[0]);
    };
    const std::uint32_t ip = dotted(eNewIP);
    const std::uint32_t mask = dotted(eMask);
    const std::uint32_t port = value(eGWPort);
    const std::uint32_t monPort = value(eMonPort);
    const std::uint32_t slaveId = value(eSlaveID);
    // Settings that would leave the gateway unreachable after its restart.
    if (unusableAddress(ip)) {
        refuse(caption, QStringLiteral("Недопустимый IP-адрес: адреса 0.x.x.x, 127.x.x.x, "
                                       "групповые и широковещательный не могут быть адресом шлюза."));
        return;
    }
    if (!contiguousMask(mask)) {
        refuse(caption, QStringLiteral("Недопустимая маска подсети: единицы маски должны идти подряд."));
        return;
    }
    const std::uint32_t host = ip & ~mask;
    // Masks that leave one host bit or none have no separate network and broadcast address, so the
    // test is skipped for them.
    if (~mask > 1 && (host == 0 || host == ~mask)) {
        refuse(caption, QStringLiteral("Недопустимый IP-адрес: с этой маской он совпадает с адресом "
                                       "сети или широковещательным адресом подсети."));
        return;
    }
    if (port == 0 || monPort == 0) {
        refuse(caption, QStringLiteral("Порт не может быть равен 0."));
        return;
    }
    // The two services run on the same address, so they need different ports.
    if (port == monPort) {
        refuse(caption, QStringLiteral("Порт Монитора DALI совпадает с портом REDIZA1."));
        return;
    }
    if (slaveId == 0) {
        refuse(caption, QStringLiteral("Slave ID шлюза не может быть равен 0."));
        return;
    }

    // Two octets in one register, the first in the high byte: 192 and 168 give 49320. This is the
    // reverse of the splitting in bTCPReadClick().
    auto pair = [](QLineEdit* hi, QLineEdit* lo) {
        return static_cast<std::uint16_t>(*number(hi) * 256 + *number(lo));
    };
    // The order is that of the undo list and of the settings named in the messages. Registers with
    // a common setting name stand next to each other.
    const QList<Write> writes = {
        {link::reg::Ip1, pair(eNewIP[1], eNewIP[0]), sIp},
        {link::reg::Ip0, pair(eNewIP[3], eNewIP[2]), sIp},
        {link::reg::Mask1, pair(eMask[1], eMask[0]), sMask},
        {link::reg::Mask0, pair(eMask[3], eMask[2]), sMask},
        {link::reg::Gateway1, pair(eMainGW[1], eMainGW[0]), sGw},
        {link::reg::Gateway0, pair(eMainGW[3], eMainGW[2]), sGw},
        {link::reg::TcpPort, static_cast<std::uint16_t>(port), sPort},
        {link::reg::MonitorPort, static_cast<std::uint16_t>(monPort), sMon},
        {link::reg::TcpSlaveId, static_cast<std::uint16_t>(slaveId), sId},
        {link::reg::MonitorMode, static_cast<std::uint16_t>(rbMonMode2->isChecked() ? 1 : 0),
         QStringLiteral("Режим Монитора")},
    };
    if (writeSettings(writes, caption))
        settingsSaved(tcpFields(), caption);
}

// Follows the same path as the TCP save: check, write, store, report. The three lists need no
// check, because an index can only be one of their items.
void GatewayPage::bRTUSaveClick()
{
    const QString caption = QStringLiteral("Изменение настроек RTU");
    const QString sAddr = QStringLiteral("Адрес на шине");
    const QString sDelay = QStringLiteral("Задержка ответа");
    const auto addr = number(eRTUAddr);
    const auto delay = number(eRTUDelay);
    // 0 passes this test so that it can be refused just below with its own message.
    if (!addr || *addr < 0 || *addr > 63) {
        refuse(caption, QStringLiteral("Неверное значение поля «%1»: допустимо 1...63").arg(sAddr));
        return;
    }
    if (*addr == 0) {
        refuse(caption, QStringLiteral("Адрес на шине не может быть равен 0."));
        return;
    }
    if (!delay || *delay < 0 || *delay > 255) {
        refuse(caption, QStringLiteral("Неверное значение поля «%1»: допустимо 0...255").arg(sDelay));
        return;
    }
    const QList<Write> writes = {
        {link::reg::RtuSlaveId, static_cast<std::uint16_t>(*addr), sAddr},
        {link::reg::RtuBaud, static_cast<std::uint16_t>(cbRTUBaudRate->currentIndex()),
         QStringLiteral("Скорость")},
        {link::reg::RtuParity, static_cast<std::uint16_t>(cbRTUParity->currentIndex()),
         QStringLiteral("Биты паритета")},
        {link::reg::RtuStopBits, static_cast<std::uint16_t>(cbRTUStopBits->currentIndex()),
         QStringLiteral("Стоп-биты")},
        {link::reg::RtuDelay, static_cast<std::uint16_t>(*delay), sDelay},
    };
    if (writeSettings(writes, caption))
        settingsSaved(rtuFields(), caption);
}

// After a save: the fields are no longer edits, the information block shows the new values,
// and the user is told that they take effect with a restart.
void GatewayPage::settingsSaved(const QList<QWidget*>& fields, const QString& caption)
{
    for (QWidget* w : fields)
        paint(w, tc::clWhite);
    RefreshGatewayInfo();
    RefreshGatewayInfo();
    platform::prompts().messageBox(
        QStringLiteral("Для того, чтобы изменения настроек вступили в силу, перезагрузите Шлюз ")
            + gatewayName(),
        caption, platform::Icon::Information, platform::Buttons::Ok);
    flashReset();
}

// Draws the eye to the restart button of the main window. Calling it again while the colour is on
// starts the two seconds anew. The main form may be absent, here and in the timer handler.
void GatewayPage::flashReset()
{
    if (TForm1* main = app_.forms.Form1)
        main->bReset->setColors(platform::kStatusError);
    tReset->start();
}

void GatewayPage::tResetTimer()
{
    if (TForm1* main = app_.forms.Form1)
        main->bReset->setColors(tc::clWindowFrame);
}

// Takes the present state from the register image of the last read and writes the opposite: 0
// becomes 1, anything else 0. The refresh afterwards makes the button show what the gateway
// reports, not what was asked for.
void GatewayPage::toggleRelay(int reg)
{
    const int now = app_.link.RegisterImage[reg];
    app_.link.WriteRegister(reg, now == 0 ? 1 : 0, true);
    RefreshGatewayInfo();
}

void GatewayPage::bRelay1Click()
{
    toggleRelay(link::reg::Relay1);
}

void GatewayPage::bRelay2Click()
{
    toggleRelay(link::reg::Relay2);
}

void GatewayPage::bResetClick()
{
    // The restart and the disconnect after it would cut the link under a profile thread.
    if (app_.RefuseWhileProfileRuns())
        return;
    const auto answer = platform::prompts().messageBox(
        QStringLiteral("Вы уверены, что хотите осуществить перезагрузку? \n\rЕсли Вы изменяли "
                       "параметры подключения, то изменения вступят в силу"),
        QStringLiteral("Предупреждение"), platform::Icon::Warning, platform::Buttons::YesNo);
    if (answer != platform::Answer::Yes)
        return;
    flashReset();
    link::Link& link = app_.link;
    // Asked while the box was open, a profile thread may have started meanwhile.
    if (app_.RefuseWhileProfileRuns())
        return;
    link.WriteRegister(link::reg::Restart, link::reg::RestartCode, false);
    if (TForm3* con = app_.forms.Form3) {
        switch (link.LinkState.load()) {
        case link::kTcp: con->TcpDisconnect(); break;
        case link::kRtu: con->RtuDisconnect(); break;
        case link::kUsb: con->UsbDisconnect(); break;
        default: break;
        }
    }
    platform::ShowStatus(QStringLiteral("Идет перезагрузка... Пожалуйста подождите"),
                         platform::kStatusError, true);
}

// Sends the entered number as one 16-bit DALI frame and shows the answer and the status. Both
// labels are reset before the exchange, so values of the previous frame cannot pass for those of
// this one.
void GatewayPage::bDirectClick()
{
    if (app_.dali.MainDaliFlags.busy)
        return;
    // An empty or garbled entry must not become frame 0 (short address 0 off).
    bool ok = false;
    const uint v = eDirDALICmd->text().trimmed().toUInt(&ok, 10);
    // The upper bound keeps the cast to 16 bits below from cutting the number: 65536 would
    // otherwise turn into frame 0.
    if (!ok || v > 0xFFFF) {
        lDALIDirStatus->setText(kNoData);
        lDALIDirReply->setText(kNoData);
        platform::ShowStatus(QStringLiteral("Введите команду DALI числом от 0 до 65535"),
                             platform::kStatusError, true);
        return;
    }
    lDALIDirStatus->setText(kNoData);
    lDALIDirReply->setText(kNoData);
    // A frame that did not go out has no status and no answer of its own to show.
    // Whatever was sent by hand may have changed a device the tabs have read.
    app_.dali.NoteDeviceChange();
    const auto r = app_.dali.DaliExchange({static_cast<std::uint16_t>(v)}, dali::Listen::poll(5),
                                          app_.dali.MainDaliFlags);
    if (!r.sent()) {
        platform::ShowStatus(QStringLiteral("Команда не отправлена: ") + dali::DaliNotSentReason(r.why),
                             platform::kStatusError, true);
        return;
    }
    // Answer and status are shown independently. A frame that was sent but not answered leaves
    // "Нет данных" in the reply, and a negative status leaves it in the status line.
    if (r.answered())
        lDALIDirReply->setText(QString::number(r.value));
    if (r.status >= 0)
        lDALIDirStatus->setText(QString::number(r.status));
}

// The window exists already or is absent; it is not created here. raise() brings it to the front
// if it was open behind others.
void GatewayPage::bDALIManLaunchClick()
{
    if (TForm4* f = app_.forms.Form4) {
        f->show();
        f->raise();
    }
}

// The picture disappears while pressed; the label itself stays, so it still gets the release.
void GatewayPage::Image5MouseDown()
{
    Image5->setPixmap(QPixmap());
}

// The picture is drawn again before the register window opens, so it is back even when there is no
// such window.
void GatewayPage::Image5MouseUp()
{
    Image5->setPixmap(registerPicture());
    if (TForm17* f = app_.forms.Form17) {
        f->show();
        f->raise();
    }
}

}  // namespace dalicfg::ui
