#include "kestrane/fCon.h"

#include "kestrane/AppState.h"
#include "kestrane/GatewayPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/fMainForm.h"
#include "link/SerialPort.h"
#include "platform/Colors.h"
#include "platform/Prompts.h"
#include "widgets/ElidingComboBox.h"

#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QThread>
#include <QTabWidget>
#include <QTimer>

namespace dalicfg::ui {

namespace tc = platform::tcolor;

namespace {

const QString kDisconnected = QStringLiteral("Отключен");
const QString kConnect = QStringLiteral("Подключиться");
const QString kDisconnect = QStringLiteral("Отключиться");

QLabel* label(const QString& text, QWidget* parent, int x, int y, int w)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(x, y, w, 20);
    return l;
}

// The validator accepts digits or nothing and sets no upper limit; checkField applies the limits
// of the TCP fields.
QLineEdit* numberEdit(const QString& name, const QString& text, QWidget* parent, int x, int y, int w)
{
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(name);
    e->setGeometry(x, y, w, 22);
    e->setAlignment(Qt::AlignCenter);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), e));
    return e;
}

PanelButton* connectButton(const QString& caption, QWidget* parent, const QString& name)
{
    auto* b = new PanelButton(caption, parent, name);
    b->setGeometry(20, 250, 216, 32);
    b->setColors(tc::clMaroon, tc::clGray, tc::clSilver, tc::clMaroon);
    return b;
}

void box(const QString& text, const QString& caption)
{
    platform::prompts().messageBox(text, caption, platform::Icon::Error, platform::Buttons::Ok);
}

// The index is the position in cbRTUParity and also the value stored as rtuParity, so the entries
// must keep their order: None, Even, Odd. No selection, -1, gives None.
platform::Parity parityFromIndex(int i)
{
    return i == 1 ? platform::Parity::Even : i == 2 ? platform::Parity::Odd : platform::Parity::None;
}

// Empty text counts as 0, as does a number that does not fit an int.
int number(const QLineEdit* e)
{
    return e->text().toInt();
}

}  // namespace

TForm3::TForm3(AppState& app, QWidget* parent) : QDialog(parent), app_(app)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Подключение "));
    setFixedSize(kClientWidth, kClientHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    label(QStringLiteral("Соединение:"), this, 12, 10, 100);
    cbConnType = new QComboBox(this);
    cbConnType->setObjectName(QStringLiteral("cbConnType"));
    cbConnType->setGeometry(12, 30, 232, 24);
    // The items go in before the connection below: the first item moves the index from -1 to 0,
    // and SelectGroup would then meet groups that are still null. Their order is the group number
    // used by SelectGroup and ShowWithGroup.
    cbConnType->addItems({QStringLiteral("ZI1: Modbus-TCP"), QStringLiteral("ZI1: Modbus-RTU "),
                          QStringLiteral("DALI-OKTA"), QStringLiteral("Редактор профилей")});
    connect(cbConnType, &QComboBox::currentIndexChanged, this, &TForm3::SelectGroup);
    cbConnType->installEventFilter(this);

    auto statusPanel = [this](const QString& name) {
        auto* p = new ColorPanel(kDisconnected, this, name);
        p->setGeometry(12, 58, 232, 20);
        p->setBackground(tc::clSilver);
        p->setTextColor(tc::clBlack);
        return p;
    };
    pTCPConStatus = statusPanel(QStringLiteral("pTCPConStatus"));
    pRTUConStatus = statusPanel(QStringLiteral("pRTUConStatus"));
    pUSBConStatus = statusPanel(QStringLiteral("pUSBConStatus"));
    pEditorConStatus = statusPanel(QStringLiteral("pEditorConStatus"));

    auto group = [this](const QString& title, const QString& name) {
        auto* g = new QGroupBox(title, this);
        g->setObjectName(name);
        g->setGeometry(0, 80, kClientWidth, kClientHeight - 80);
        return g;
    };

    // TCP.
    gbTCP = group(QStringLiteral("Подключение к шлюзу по TCP:"), QStringLiteral("gbTCP"));
    label(QStringLiteral("IP-адрес:"), gbTCP, 12, 28, 120);
    eIP3 = numberEdit(QStringLiteral("eIP3"), QStringLiteral("10"), gbTCP, 12, 50, 50);
    eIP2 = numberEdit(QStringLiteral("eIP2"), QStringLiteral("0"), gbTCP, 72, 50, 50);
    eIP1 = numberEdit(QStringLiteral("eIP1"), QStringLiteral("6"), gbTCP, 132, 50, 50);
    eIP0 = numberEdit(QStringLiteral("eIP0"), QStringLiteral("1"), gbTCP, 192, 50, 50);
    label(QStringLiteral("Порт:"), gbTCP, 12, 84, 100);
    EPort_gw = numberEdit(QStringLiteral("EPort_gw"), QStringLiteral("502"), gbTCP, 132, 84, 110);
    label(QStringLiteral("SlaveID:"), gbTCP, 12, 116, 100);
    eSlaveID = numberEdit(QStringLiteral("eSlaveID"), QStringLiteral("1"), gbTCP, 132, 116, 110);
    cbTCPAutoConnect = new QCheckBox(QStringLiteral("Подключаться при запуске"), gbTCP);
    cbTCPAutoConnect->setObjectName(QStringLiteral("cbTCPAutoConnect"));
    cbTCPAutoConnect->setGeometry(12, 150, 232, 22);
    bGWConn = connectButton(kConnect, gbTCP, QStringLiteral("bGWConn"));
    connect(bGWConn, &PanelButton::clicked, this, &TForm3::bGWConnClick);
    for (QLineEdit* e : {eIP3, eIP2, eIP1, eIP0}) {
        connect(e, &QLineEdit::textChanged, this, [this, e] {
            checkField(e, 255, QStringLiteral("Введите корректное значение: 0...255"),
                       QStringLiteral("255"));
        });
    }
    connect(EPort_gw, &QLineEdit::textChanged, this, [this] {
        checkField(EPort_gw, 65535, QStringLiteral("Введите корректное значение: 0...65535"),
                   QStringLiteral("502"));
    });
    connect(eSlaveID, &QLineEdit::textChanged, this, [this] {
        checkField(eSlaveID, 63, QStringLiteral("Введите корректное значение: 0...63"),
                   QStringLiteral("1"));
    });
    for (QLineEdit* e : {eIP3, eIP2, eIP1, eIP0, EPort_gw, eSlaveID})
        e->installEventFilter(this);

    // RTU.
    gbRTU = group(QStringLiteral("Подключение к шлюзу по RTU"), QStringLiteral("gbRTU"));
    label(QStringLiteral("COM-порт:"), gbRTU, 12, 28, 110);
    cbCOMNum = new ui::ElidingComboBox(gbRTU);
    cbCOMNum->setObjectName(QStringLiteral("cbCOMNum"));
    cbCOMNum->setGeometry(122, 26, 122, 24);
    label(QStringLiteral("Адрес на шине:"), gbRTU, 12, 60, 110);
    eRTUAddr = numberEdit(QStringLiteral("eRTUAddr"), QStringLiteral("1"), gbRTU, 122, 58, 122);
    label(QStringLiteral("Скорость:"), gbRTU, 12, 92, 110);
    cbRTUBaudRate = new QComboBox(gbRTU);
    cbRTUBaudRate->setObjectName(QStringLiteral("cbRTUBaudRate"));
    cbRTUBaudRate->setGeometry(122, 90, 122, 24);
    // The list position is what rtuBaud stores and what RtuConnect turns back into a rate with the
    // same baudFromIndex, so the positions must stay in step with that function.
    for (int i = 0; i <= 10; ++i)
        cbRTUBaudRate->addItem(QString::number(link::baudFromIndex(i)));
    cbRTUBaudRate->setCurrentIndex(6);
    label(QStringLiteral("Биты паритета:"), gbRTU, 12, 124, 110);
    cbRTUParity = new QComboBox(gbRTU);
    cbRTUParity->setObjectName(QStringLiteral("cbRTUParity"));
    cbRTUParity->setGeometry(122, 122, 122, 24);
    cbRTUParity->addItems({QStringLiteral("Нет"), QStringLiteral("Четн."), QStringLiteral("Нечетн.")});
    label(QStringLiteral("Стоп-биты:"), gbRTU, 12, 156, 110);
    cbRTUStopBits = new QComboBox(gbRTU);
    cbRTUStopBits->setObjectName(QStringLiteral("cbRTUStopBits"));
    cbRTUStopBits->setGeometry(122, 154, 122, 24);
    // Position 1 means two stop bits; RtuConnect takes anything else as one.
    cbRTUStopBits->addItems({QStringLiteral("1"), QStringLiteral("2")});
    cbRTUAutoConnect = new QCheckBox(QStringLiteral("Подключаться при запуске"), gbRTU);
    cbRTUAutoConnect->setObjectName(QStringLiteral("cbRTUAutoConnect"));
    cbRTUAutoConnect->setGeometry(12, 190, 232, 22);
    // Lies under the connect button and shows when no port is free to connect to.
    pCOMBusy = new ColorPanel(QStringLiteral("COM-порты заняты"), gbRTU, QStringLiteral("pCOMBusy"));
    pCOMBusy->setGeometry(20, 250, 216, 32);
    pCOMBusy->setAlignment(Qt::AlignCenter);
    pCOMBusy->setBackground(tc::clSilver);
    pCOMBusy->setTextColor(tc::clBlack);
    bRTUConn = connectButton(kConnect, gbRTU, QStringLiteral("bRTUConn"));
    connect(bRTUConn, &PanelButton::clicked, this, &TForm3::bRTUConnClick);

    // USB.
    gbUSB = group(QStringLiteral("Подключение к программатору по USB"), QStringLiteral("gbUSB"));
    label(QStringLiteral("COM-порт:"), gbUSB, 12, 28, 110);
    cbCOMNumUSB = new ui::ElidingComboBox(gbUSB);
    cbCOMNumUSB->setObjectName(QStringLiteral("cbCOMNumUSB"));
    cbCOMNumUSB->setGeometry(122, 26, 122, 24);
    // A port picked by the user is remembered by name.
    for (int i = 0; i < 2; ++i) {
        QComboBox* list = i == 0 ? cbCOMNum : cbCOMNumUSB;
        // RefreshPortLists blocks this signal while it refills a list, so a refill does not count
        // as a choice. An index of -1 keeps the earlier name.
        connect(list, &QComboBox::currentIndexChanged, this, [this, i, list](int index) {
            if (index >= 0)
                portChoice_[i] = list->itemText(index);
        });
    }
    cbUSBAutoConnect = new QCheckBox(QStringLiteral("Подключаться при запуске"), gbUSB);
    cbUSBAutoConnect->setObjectName(QStringLiteral("cbUSBAutoConnect"));
    cbUSBAutoConnect->setGeometry(12, 62, 232, 22);
    bUSBConn = connectButton(kConnect, gbUSB, QStringLiteral("bUSBConn"));
    connect(bUSBConn, &PanelButton::clicked, this, &TForm3::bUSBConnClick);

    // Editor.
    gbEditor = group(QStringLiteral("Редактор профилей"), QStringLiteral("gbEditor"));
    cbEditorAutoConnect = new QCheckBox(QStringLiteral("Запускать автоматически"), gbEditor);
    cbEditorAutoConnect->setObjectName(QStringLiteral("cbEditorAutoConnect"));
    cbEditorAutoConnect->setGeometry(12, 30, 232, 22);
    bEditorCon = connectButton(QStringLiteral("Запустить"), gbEditor, QStringLiteral("bEditorCon"));
    connect(bEditorCon, &PanelButton::clicked, this, &TForm3::bEditorConClick);

    // Each auto-connect switch is stored as soon as it is clicked.
    const struct { QCheckBox* box; std::int32_t SettingsRecord::*field; } switches[] = {
        {cbTCPAutoConnect, &SettingsRecord::tcpAutoConnect},
        {cbRTUAutoConnect, &SettingsRecord::rtuAutoConnect},
        {cbUSBAutoConnect, &SettingsRecord::usbAutoConnect},
        {cbEditorAutoConnect, &SettingsRecord::editorAutoConnect},
    };
    for (const auto& s : switches) {
        // clicked, unlike toggled, stays silent when FillFromSettings calls setChecked, so loading
        // the settings does not save them again. The row s is captured by value because switches
        // is gone once the constructor returns.
        connect(s.box, &QCheckBox::clicked, this, [this, s](bool on) {
            app_.settings.*(s.field) = on ? 1 : 0;
            SaveSettings(app_.settings);
        });
    }

    tClose = new QTimer(this);
    tClose->setObjectName(QStringLiteral("tClose"));
    // Closes the window half a second after a connection is made. The disconnect sequences stop
    // the timer, so the window stays open if the link is ended within that time.
    tClose->setInterval(500);
    tClose->setSingleShot(true);
    connect(tClose, &QTimer::timeout, this, [this] {
        tClose->stop();
        close();
    });

    SelectGroup(0);
}

void TForm3::SelectGroup(int group)
{
    const QList<QGroupBox*> groups{gbTCP, gbRTU, gbUSB, gbEditor};
    const QList<ColorPanel*> panels{pTCPConStatus, pRTUConStatus, pUSBConStatus, pEditorConStatus};
    for (int i = 0; i < 4; ++i) {
        groups[i]->setVisible(i == group);
        panels[i]->setVisible(i == group);
    }
}

// Showing a hidden window runs FormShow by way of showEvent, so the fields are loaded before the
// group is chosen. For a window already open, show does nothing and the typed values stay.
void TForm3::ShowWithGroup(int group, bool setConnType)
{
    show();
    raise();
    activateWindow();
    SelectGroup(group);
    if (setConnType) {
        // SelectGroup has already run, so the signal is held back from running it twice.
        QSignalBlocker block(cbConnType);
        cbConnType->setCurrentIndex(group);
    }
}

void TForm3::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TForm3::FormShow()
{
    RefreshPortLists();
    setFixedSize(kClientWidth, kClientHeight);
    for (QGroupBox* g : {gbTCP, gbRTU, gbUSB, gbEditor})
        g->move(0, 80);
    // 1 is success. After anything else the message is shown and the fields keep what they held,
    // rather than being filled from a record that could not be read.
    if (LoadSettings(app_.settings) != 1) {
        platform::prompts().showMessage(QStringLiteral("Не удалось считать настройки"));
        return;
    }
    FillFromSettings();
}

void TForm3::FillFromSettings()
{
    const SettingsRecord& s = app_.settings;
    // Holds back checkField while stored values go in, so a stored number above a limit raises no
    // message and is not replaced.
    filling_ = true;
    eIP0->setText(QString::number(s.ip0));
    eIP1->setText(QString::number(s.ip1));
    eIP2->setText(QString::number(s.ip2));
    eIP3->setText(QString::number(s.ip3));
    EPort_gw->setText(QString::number(s.tcpPort));
    eSlaveID->setText(QString::number(s.tcpSlaveId));
    cbTCPAutoConnect->setChecked(s.tcpAutoConnect != 0);
    // The port lists are filled, and their stored positions applied, by RefreshPortLists.
    if (s.rtuBaud >= 0 && s.rtuBaud < cbRTUBaudRate->count())
        cbRTUBaudRate->setCurrentIndex(s.rtuBaud);
    eRTUAddr->setText(QString::number(s.rtuAddr));
    // A stored position outside the list leaves the current selection alone; -1 would otherwise
    // clear it.
    if (s.rtuParity >= 0 && s.rtuParity < cbRTUParity->count())
        cbRTUParity->setCurrentIndex(s.rtuParity);
    if (s.rtuStopBits >= 0 && s.rtuStopBits < cbRTUStopBits->count())
        cbRTUStopBits->setCurrentIndex(s.rtuStopBits);
    cbRTUAutoConnect->setChecked(s.rtuAutoConnect != 0);
    cbUSBAutoConnect->setChecked(s.usbAutoConnect != 0);
    cbEditorAutoConnect->setChecked(s.editorAutoConnect != 0);
    filling_ = false;
    remembered_ = LoadPortNames();
}

void TForm3::RefreshPortLists()
{
    QStringList ports = link::EnumerateComPorts();
    // The port of the running serial link is busy for the enumeration, being held here.
    const int state = app_.link.LinkState;
    // The name is added just while the serial link is up and its port open, so a name left in
    // portInUse_ by an ended link is not offered as present.
    if ((state == link::kRtu || state == link::kUsb) && app_.link.serial().isOpen()
        && !portInUse_.isEmpty() && !ports.contains(portInUse_)) {
        ports << portInUse_;
        QCollator natural;
        // Compares digits as numbers: COM9 comes before COM10, where plain text order would put
        // COM10 first.
        natural.setNumericMode(true);
        std::sort(ports.begin(), ports.end(), natural);
    }
    const QString remembered[] = {remembered_.rtu, remembered_.usb};
    for (int i = 0; i < 2; ++i) {
        QComboBox* list = i == 0 ? cbCOMNum : cbCOMNumUSB;
        // Only a name is trusted: the stored list position may hold another device by now.
        if (portChoice_[i].isEmpty())
            portChoice_[i] = remembered[i];
        // clear and addItems change the selection, the latter to the first port; without the
        // blocker that port would be written to portChoice_ as if the user had picked it.
        QSignalBlocker block(list);
        list->clear();
        list->addItems(ports);
        // Selects nothing when the chosen port is not listed: another port at its old position
        // is not the one the user chose.
        list->setCurrentIndex(portChoice_[i].isEmpty() ? -1 : ports.indexOf(portChoice_[i]));
    }
    // The port of a running RTU link is held by this program and so not listed; its button
    // must stay to end that link.
    bRTUConn->setVisible(!ports.isEmpty() || app_.link.LinkState == link::kRtu);
}

void TForm3::rememberPort(bool usb, const QString& name)
{
    (usb ? remembered_.usb : remembered_.rtu) = name;
    SavePortNames(remembered_);
}

// With limit 255, typing 256 raises the message and puts in the replacement. setText then
// re-enters this function through textChanged, so the replacement must itself lie within the limit
// or the message would repeat. Empty text passes without a message, which lets the user clear a
// field before typing; number reads it as 0.
void TForm3::checkField(QLineEdit* e, long long limit, const QString& message,
                        const QString& replacement)
{
    if (filling_)
        return;
    bool ok = false;
    const qulonglong v = e->text().toULongLong(&ok);
    // Digits only: text that does not parse is a number too large to hold.
    const bool tooLarge = e->text().isEmpty() ? false : (!ok || v > qulonglong(limit));
    if (!tooLarge)
        return;
    platform::prompts().showMessage(message);
    e->setText(replacement);
}

bool TForm3::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonPress && watched == cbConnType)
        RefreshPortLists();  // a port plugged in since the window opened shows up
    if (e->type() == QEvent::MouseButtonPress) {
        for (QLineEdit* f : {eIP3, eIP2, eIP1, eIP0, EPort_gw, eSlaveID}) {
            if (watched == f) {
                // A click in a TCP field clears the mark of a working TCP connection and saves at
                // once, whether or not the text is changed; a successful TcpConnect sets it again.
                app_.settings.tcpLastUsed = 0;
                SaveSettings(app_.settings);
                break;
            }
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TForm3::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        bGWConnClick();
        return;
    }
    QDialog::keyPressEvent(e);
}

// --- handlers ---

void TForm3::withCheckPaused(void (TForm3::*sequence)())
{
    // A profile thread is using the link: connecting or disconnecting now would close or
    // replace its descriptor under it.
    if (app_.RefuseWhileProfileRuns())
        return;
    // The check timer is stopped so that it cannot fire between the steps of a sequence, for
    // instance while a message box is open. The sequences report failure by themselves and return
    // normally, so the timer starts again after success and failure alike.
    QTimer* check = app_.forms.Form1->tConCheck;
    check->stop();
    (this->*sequence)();
    check->start();
}

void TForm3::bGWConnClick()
{
    // The direction is chosen from the socket and not from LinkState, unlike the other three
    // buttons, so a socket still open is closed whatever LinkState says.
    withCheckPaused(app_.link.tcp().connected() ? &TForm3::TcpDisconnect : &TForm3::TcpConnect);
}

void TForm3::bRTUConnClick()
{
    withCheckPaused(app_.link.LinkState == link::kRtu ? &TForm3::RtuDisconnect : &TForm3::RtuConnect);
}

void TForm3::bUSBConnClick()
{
    withCheckPaused(app_.link.LinkState == link::kUsb ? &TForm3::UsbDisconnect : &TForm3::UsbConnect);
}

void TForm3::bEditorConClick()
{
    withCheckPaused(app_.link.LinkState == link::kEditor ? &TForm3::EditorStop : &TForm3::EditorStart);
}

// --- helpers of the sequences ---

void TForm3::wait(int ms)
{
    if (app_.link.sleep)
        app_.link.sleep(ms);
    else
        QThread::msleep(ms);
}

// onText matters just when on is true; switching off writes kDisconnected, so callers pass an
// empty string then. The panels of this window and the main window are changed together to keep
// them from disagreeing.
void TForm3::setStatus(ColorPanel* windowPanel, ColorPanel* mainPanel, bool on, const QString& onText)
{
    windowPanel->setText(on ? onText : kDisconnected);
    windowPanel->setBackground(on ? tc::LinkGreen : tc::clSilver);
    mainPanel->setBackground(on ? tc::LinkGreen : tc::clWindowFrame);
}

// LinkState holds one kind, and each ending sequence sets it to kNotConnected, so at most one
// round of the loop does any work, with 700 ms of waiting. It calls the sequences directly and not
// the button handlers, since withCheckPaused would restart the check timer in the middle of the
// outer sequence.
void TForm3::endOtherLinks(std::initializer_list<int> kinds)
{
    TForm1* main = app_.forms.Form1;
    for (int kind : kinds) {
        if (app_.link.LinkState != kind)
            continue;
        main->Image1->show();
        main->bConn->show();
        switch (kind) {
        case link::kTcp: TcpDisconnect(); break;
        case link::kRtu: RtuDisconnect(); break;
        case link::kUsb: UsbDisconnect(); break;
        case link::kEditor: EditorStop(); break;
        default: break;
        }
        wait(200);
        // A TCP disconnect leaves its own text in the status bar; it is wiped here, after 200 ms,
        // so that the report on the new link starts on an empty line.
        main->PageControl1->hide();
        main->pStatusBar->setBackground(tc::clWindowFrame);
        main->pStatusBar->setText(QString());
        wait(500);
    }
}

// eIP3 is the first octet and eIP0 the last, both here and in the host text of TcpConnect. Empty
// fields are stored as 0.
void TForm3::storeOctets()
{
    SettingsRecord& s = app_.settings;
    s.ip0 = number(eIP0);
    s.ip1 = number(eIP1);
    s.ip2 = number(eIP2);
    s.ip3 = number(eIP3);
    SaveSettings(s);
}

void TForm3::resetTcpControls()
{
    bGWConn->setText(kConnect);
    setStatus(pTCPConStatus, app_.forms.Form1->pTCPConStatus, false, QString());
}

void TForm3::resetSerialControls(bool rtu, bool usb)
{
    TForm1* main = app_.forms.Form1;
    if (rtu) {
        bRTUConn->setText(kConnect);
        setStatus(pRTUConStatus, main->pRTUConStatus, false, QString());
    }
    if (usb) {
        bUSBConn->setText(kConnect);
        setStatus(pUSBConStatus, main->pUSBConStatus, false, QString());
    }
}

// --- TCP ---

void TForm3::TcpConnect()
{
    TForm1* main = app_.forms.Form1;
    link::Link& link = app_.link;
    SettingsRecord& s = app_.settings;
    endOtherLinks({link::kUsb, link::kRtu, link::kEditor});

    const QString host = QStringLiteral("%1.%2.%3.%4")
                             .arg(number(eIP3))
                             .arg(number(eIP2))
                             .arg(number(eIP1))
                             .arg(number(eIP0));
    const auto port = static_cast<std::uint16_t>(number(EPort_gw));
    app_.LastIp = host;
    const platform::TcpError err = link.tcp().connectTo(host, port, 3000, [this](int ms) { wait(ms); });
    if (err != platform::TcpError::None) {
        // Every failure to connect is reported the same way; the link stays down.
        link.tcp().disconnect();
        resetTcpControls();
        tClose->stop();
        main->pStatusBar->setText(QString());
        main->ShowStatus(QStringLiteral("Не удалось подключиться"), 0, true);
        s.tcpLastUsed = 0;
        SaveSettings(s);
        // Set before the box below, which holds up the sequence: whatever looks at LinkState in
        // that time must find the link down.
        link.LinkState = link::kNotConnected;
        box(QStringLiteral("Не удалось подключиться. \r\nПожалуйста, проверьте настройки подключения и "
                           "состояние Шлюза ZI1"),
            QStringLiteral("Ошибка соединения TCP"));
        return;
    }

    link.tcpSlaveId = number(eSlaveID);
    // An open socket proves just that something accepted the connection; the probe shows whether a
    // device answers under this SlaveID.
    const bool answered = link.ProbeDeviceType(link.tcpSlaveId, false);
    // Raised before the two reads below, since a loss during them is recognised by LinkState no
    // longer being kTcp. The branch without an answer takes it back.
    link.LinkState = link::kTcp;
    if (answered) {
        main->gatewayPage()->bTCPReadClick();
        main->gatewayPage()->bRTUReadClick();
        if (link.LinkState != link::kTcp) {
            // The gateway dropped the link during the reads; that has been reported and undone.
            storeOctets();
            return;
        }
        bGWConn->setText(kDisconnect);
        setStatus(pTCPConStatus, main->pTCPConStatus, true, QStringLiteral("Подключен"));
        tClose->start();
        s.tcpLastUsed = 1;
        // Port and SlaveID are stored after a successful probe, while storeOctets saves the
        // address after a refused SlaveID too. A socket that failed to open leads to neither.
        s.tcpPort = number(EPort_gw);
        s.tcpSlaveId = link.tcpSlaveId;
        s.tcpAutoConnect = cbTCPAutoConnect->isChecked() ? 1 : 0;
        SaveSettings(s);
        // The serial controls are reset and the line cleared before the success is reported,
        // so the report stays readable.
        resetSerialControls(true, true);
        main->pStatusBar->setText(QString());
        main->ShowStatus(QStringLiteral("Соединение со шлюзом установлено"), 0, true);
        // endOtherLinks goes by LinkState; a port still open although LinkState named no serial
        // link is closed here.
        if (link.serial().isOpen())
            link::CloseSerialPort(link, 110);
        app_.network.NamesFromTypes = true;
    } else {
        link.tcp().disconnect();
        resetTcpControls();
        tClose->stop();
        main->pStatusBar->setText(QString());
        main->ShowStatus(QStringLiteral("Не удалось подключиться: неверный SlaveID (TCP)"), 0, true);
        s.tcpLastUsed = 0;
        SaveSettings(s);
        link.LinkState = link::kNotConnected;
        box(QStringLiteral("Введен неверный SlaveID. \n\rПожалуйста, проверьте настройки подключения "
                           "Шлюза ZI1"),
            QStringLiteral("Ошибка соединения TCP"));
    }
    storeOctets();
}

void TForm3::TcpDisconnect()
{
    // Every way of closing the link passes here: none may close it under a profile thread.
    if (app_.RefuseWhileProfileRuns())
        return;
    TForm1* main = app_.forms.Form1;
    resetTcpControls();
    app_.link.tcp().disconnect();
    tClose->stop();
    main->pStatusBar->setText(QString());
    main->ShowStatus(QStringLiteral("Шлюз отключен"), 0, true);
    app_.link.LinkState = link::kNotConnected;
    main->Timer4_gwConnStat->stop();
}

// Brings the controls in line after a link was lost; the caller passes the state that was lost, so
// this does not depend on what LinkState holds by now. The socket, the port and LinkState itself
// are not changed here.
void TForm3::LinkLost(int lostState)
{
    TForm1* main = app_.forms.Form1;
    if (lostState == link::kTcp) {
        resetTcpControls();
    } else if (lostState == link::kRtu || lostState == link::kUsb) {
        resetSerialControls(lostState == link::kRtu, lostState == link::kUsb);
        // The port is closed; a device that came back shows up in the lists again.
        RefreshPortLists();
    }
    tClose->stop();
    main->Timer4_gwConnStat->stop();
}

// --- RTU and USB ---

void TForm3::RtuConnect()
{
    link::Link& link = app_.link;
    SettingsRecord& s = app_.settings;
    endOtherLinks({link::kTcp, link::kUsb, link::kEditor});

    platform::LineSettings line;
    line.baud = link::baudFromIndex(cbRTUBaudRate->currentIndex());
    line.parity = parityFromIndex(cbRTUParity->currentIndex());
    line.stopBits = cbRTUStopBits->currentIndex() == 1 ? 2 : 1;
    // A port that does not open ends the sequence here, with no box from this function. LinkState
    // has not been raised yet, so it needs no reset.
    if (!link::OpenSerialPort(link, cbCOMNum->currentText(), line, false)) {
        s.rtuLastUsed = 0;
        SaveSettings(s);
        return;
    }
    portInUse_ = cbCOMNum->currentText();
    // Port and line settings are saved as soon as the port opens, before the probe, so they are
    // kept even if the device does not answer.
    s.rtuComPort = cbCOMNum->currentIndex();
    rememberPort(false, cbCOMNum->currentText());
    s.rtuBaud = cbRTUBaudRate->currentIndex();
    s.rtuAddr = number(eRTUAddr);
    s.rtuParity = cbRTUParity->currentIndex();
    s.rtuStopBits = cbRTUStopBits->currentIndex();
    SaveSettings(s);

    link.serialSlaveId = number(eRTUAddr);
    const bool answered = link.ProbeDeviceType(link.serialSlaveId, true);
    // Both conditions are needed: an answer from another device type is refused. In the refusal
    // below a gateway type can therefore mean just one thing, that no answer came, and the text is
    // chosen by that.
    if (answered && link::isGateway(link.DeviceTypeCode)) {
        serialConnected(false);
        return;
    }
    serialRefused(false, link::isGateway(link.DeviceTypeCode)
                             ? QStringLiteral("Шлюз не отвечает! \n\rПожалуйста, проверьте SlaveID и номер COM-порта")
                             : QStringLiteral("Неправильный тип устройства! \n\rПожалуйста, проверьте подключение"));
}

void TForm3::RtuDisconnect() { serialDisconnect(false); }

void TForm3::UsbConnect()
{
    link::Link& link = app_.link;
    SettingsRecord& s = app_.settings;
    endOtherLinks({link::kTcp, link::kRtu, link::kEditor});

    platform::LineSettings line;
    // The programmer's line settings are fixed, and its slave number is 1, so this group offers
    // just the port to choose.
    line.baud = 115200;
    line.parity = platform::Parity::None;
    line.stopBits = 1;
    if (!link::OpenSerialPort(link, cbCOMNumUSB->currentText(), line, true)) {
        s.usbLastUsed = 0;
        SaveSettings(s);
        return;
    }
    portInUse_ = cbCOMNumUSB->currentText();
    s.usbComPort = cbCOMNumUSB->currentIndex();
    SaveSettings(s);
    rememberPort(true, cbCOMNumUSB->currentText());

    link.serialSlaveId = 1;
    const bool answered = link.ProbeDeviceType(1, true);
    if (answered && link.DeviceTypeCode == link::devtype::DaliOkta) {
        serialConnected(true);
        return;
    }
    serialRefused(true, link.DeviceTypeCode == link::devtype::DaliOkta
                            ? QStringLiteral("Программатор не отвечает! \n\rПожалуйста, проверьте номер COM-порта")
                            : QStringLiteral("Неправильный тип устройства! \n\rПожалуйста, проверьте подключение"));
}

void TForm3::UsbDisconnect() { serialDisconnect(true); }

// The gateway (RTU) or the programmer (USB) answered on the port just opened: the link is up.
void TForm3::serialConnected(bool usb)
{
    TForm1* main = app_.forms.Form1;
    link::Link& link = app_.link;
    SettingsRecord& s = app_.settings;
    (usb ? bUSBConn : bRTUConn)->setText(kDisconnect);
    setStatus(usb ? pUSBConStatus : pRTUConStatus, usb ? main->pUSBConStatus : main->pRTUConStatus,
              true, QStringLiteral("Подключен"));
    tClose->start();
    (usb ? s.usbLastUsed : s.rtuLastUsed) = 1;
    (usb ? s.usbAutoConnect : s.rtuAutoConnect) =
        (usb ? cbUSBAutoConnect : cbRTUAutoConnect)->isChecked() ? 1 : 0;
    SaveSettings(s);
    // The one place where these sequences raise LinkState for a serial link; up to here an attempt
    // does not count as connected.
    link.LinkState = usb ? link::kUsb : link::kRtu;
    main->ShowStatus(usb ? QStringLiteral("Соединение с программатором установлено")
                         : QStringLiteral("Соединение со шлюзом установлено"),
                     0, true);
    // endOtherLinks ends TCP by LinkState, so a socket left open under another state can get this
    // far; the serial link replaces it.
    if (link.tcp().connected()) {
        resetTcpControls();
        link.tcp().disconnect();
    }
    app_.network.NamesFromTypes = true;
}

// Nothing fit answered on the port just opened: it is closed again and the user told why.
void TForm3::serialRefused(bool usb, const QString& why)
{
    SettingsRecord& s = app_.settings;
    // The port is closed and the settings are saved before the box opens, so the port is not held
    // while the user reads. LinkState needs no reset, as serialConnected has not run.
    link::CloseSerialPort(app_.link, 150);
    (usb ? s.usbLastUsed : s.rtuLastUsed) = 0;
    SaveSettings(s);
    box(why, usb ? QStringLiteral("Ошибка соединения USB") : QStringLiteral("Ошибка соединения RTU"));
}

void TForm3::serialDisconnect(bool usb)
{
    if (app_.RefuseWhileProfileRuns())
        return;
    TForm1* main = app_.forms.Form1;
    resetSerialControls(!usb, usb);
    tClose->stop();
    main->pStatusBar->setText(QString());
    link::CloseSerialPort(app_.link, 150);
    app_.link.LinkState = link::kNotConnected;
    RefreshPortLists();
    main->Timer4_gwConnStat->stop();
}

// --- editor ---

void TForm3::EditorStart()
{
    TForm1* main = app_.forms.Form1;
    endOtherLinks({link::kTcp, link::kRtu, link::kUsb});
    app_.link.LinkState = link::kEditor;
    // No port is opened and nothing is probed for the editor, so the type code is set by hand and
    // this sequence has no failing branch.
    app_.link.DeviceTypeCode = link::devtype::Editor;
    // Backup and network data from before are dropped; RefreshNetworkViews must follow
    // ClearNetwork, or the main window would go on showing the old network.
    app_.backup.BackupReset();
    app_.network.ClearNetwork();
    main->RefreshNetworkViews();
    bEditorCon->setText(QStringLiteral("Закрыть"));
    setStatus(pEditorConStatus, main->pEditorConStatus, true, QStringLiteral("Запущен"));
    tClose->start();
}

void TForm3::EditorStop()
{
    if (app_.RefuseWhileProfileRuns())
        return;
    app_.link.LinkState = link::kNotConnected;
    bEditorCon->setText(QStringLiteral("Запустить"));
    setStatus(pEditorConStatus, app_.forms.Form1->pEditorConStatus, false, QString());
    tClose->stop();
}

}  // namespace dalicfg::ui
