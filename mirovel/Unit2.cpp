/*
 * Opens and closes the monitor's link, TCP or USB, and tries to get a lost gateway back. One link
 * is live at a time: connecting one kind first ends the other, and MonLinkState tells Form1 which
 * source to scan. A dial by the user and a successful retry both end in tcpConnected; retries go
 * from Waiting to Dialling and back until one succeeds or stopReconnect ends them. Form1 stops
 * receiving before a socket closes. Dials and pauses run the event loop, so timers and other
 * events can arrive while a method here has not yet returned.
 */
#include "mirovel/Unit2.h"

#include "mirovel/Colors.h"
#include "mirovel/MonLink.h"
#include "mirovel/Unit1.h"
#include "platform/Prompts.h"
#include "widgets/ElidingComboBox.h"

#include <QCheckBox>
#include <QCollator>
#include <QCoreApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace dalicfg::mirovel {

namespace {
const QString kConnect = QStringLiteral("Подключиться");
const QString kDisconnect = QStringLiteral("Отключиться");
const QString kOff = QStringLiteral("Отключен");
const QString kOn = QStringLiteral("Подключен");
const QString kReconnecting = QStringLiteral("Переподключение…");

// The monitor only listens, so a gateway that vanished without closing the connection (power
// cut, cable pulled) would go unnoticed for good; keep-alive probes (no data) find it out.
void watchPeer(int fd) {
    if (fd < 0) return;
    // Probing begins after 5 quiet seconds and repeats every 2; three unanswered probes end the
    // connection, so a dead gateway is noticed after about 5 + 3 * 2 = 11 seconds.
    const int on = 1, idle = 5, interval = 2, probes = 3;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

QString lostText(platform::TcpError why) {
    switch (why) {
    case platform::TcpError::Closed: return QStringLiteral("Монитор отключен: шлюз закрыл соединение");
    case platform::TcpError::Reset: return QStringLiteral("Монитор отключен: шлюз сбросил соединение");
    default: return QStringLiteral("Монитор отключен: ошибка чтения, связь со шлюзом потеряна");
    }
}

QLineEdit* digitField(QWidget* parent, const char* name, int maxLen, const QRect& g) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    // Only digits or an empty field get through, so the value is never negative. The upper limit
    // is left to checkOctet and checkPort.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    e->setMaxLength(maxLen);
    e->setGeometry(g);
    return e;
}
}  // namespace

TForm2::TForm2(TForm1* main, MonLink& link) : QWidget(main, Qt::Tool), Form1(main), link_(link) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Подключение к монитору"));
    setFixedSize(250, 265);

    cbConnType = new QComboBox(this);
    cbConnType->setObjectName(QStringLiteral("cbConnType"));
    cbConnType->addItems({QStringLiteral("ZI1: Modbus-TCP"), QStringLiteral("DALI-OKTA")});
    cbConnType->setGeometry(10, 10, 230, 24);

    pTCPConStatus = makePanel("pTCPConStatus", kOff, colors::Silver, this);
    // The two status panels, group boxes and buttons share the same places; showKind makes one set
    // visible.
    pUSBConStatus = makePanel("pUSBConStatus", kOff, colors::Silver, this);
    pTCPConStatus->setGeometry(10, 40, 230, 24);
    pUSBConStatus->setGeometry(10, 40, 230, 24);

    gbTCPCon = new QGroupBox(QStringLiteral("Подключение к шлюзу по TCP"), this);
    gbTCPCon->setObjectName(QStringLiteral("gbTCPCon"));
    gbTCPCon->setGeometry(10, 70, 230, 135);
    (new QLabel(QStringLiteral("IP-адрес:"), gbTCPCon))->setGeometry(10, 22, 100, 18);
    eIP3 = digitField(gbTCPCon, "eIP3", 3, QRect(10, 42, 42, 22));
    eIP2 = digitField(gbTCPCon, "eIP2", 3, QRect(64, 42, 42, 22));
    eIP1 = digitField(gbTCPCon, "eIP1", 3, QRect(118, 42, 42, 22));
    eIP0 = digitField(gbTCPCon, "eIP0", 3, QRect(172, 42, 42, 22));
    for (int x : {54, 108, 162}) (new QLabel(QStringLiteral("."), gbTCPCon))->setGeometry(x, 46, 8, 18);
    (new QLabel(QStringLiteral("Порт:"), gbTCPCon))->setGeometry(10, 76, 40, 18);
    ePort = digitField(gbTCPCon, "ePort", 5, QRect(64, 74, 70, 22));
    cbTCPAutoConnect = new QCheckBox(QStringLiteral("Подключаться при запуске"), gbTCPCon);
    cbTCPAutoConnect->setObjectName(QStringLiteral("cbTCPAutoConnect"));
    cbTCPAutoConnect->setGeometry(10, 104, 210, 22);

    gbUSBCon = new QGroupBox(QStringLiteral("Подключение к программатору по USB"), this);
    gbUSBCon->setObjectName(QStringLiteral("gbUSBCon"));
    gbUSBCon->setGeometry(10, 70, 230, 135);
    (new QLabel(QStringLiteral("COM-порт:"), gbUSBCon))->setGeometry(10, 22, 100, 18);
    cbCOMNumUSB = new ui::ElidingComboBox(gbUSBCon);
    cbCOMNumUSB->setObjectName(QStringLiteral("cbCOMNumUSB"));
    cbCOMNumUSB->setGeometry(10, 42, 210, 24);
    cbUSBAutoConnect = new QCheckBox(QStringLiteral("Подключаться при запуске"), gbUSBCon);
    cbUSBAutoConnect->setObjectName(QStringLiteral("cbUSBAutoConnect"));
    cbUSBAutoConnect->setGeometry(10, 104, 210, 22);

    bTCPCon = makeButton("bTCPCon", kConnect, colors::Maroon, this, colors::Gray);
    bUSBCon = makeButton("bUSBCon", kConnect, colors::Maroon, this, colors::Gray);
    bTCPCon->setGeometry(10, 215, 230, 38);
    bUSBCon->setGeometry(10, 215, 230, 38);

    // tAutoCon puts the start-up connection off until the windows are up, and tClose hides this
    // window half a second after a success. Both fire once, while tReconnect repeats each second
    // to drive the countdown.
    tAutoCon = new QTimer(this);
    tAutoCon->setObjectName(QStringLiteral("tAutoCon"));
    tAutoCon->setSingleShot(true);
    tAutoCon->setInterval(200);
    tClose = new QTimer(this);
    tClose->setObjectName(QStringLiteral("tClose"));
    tClose->setSingleShot(true);
    tClose->setInterval(500);
    tReconnect = new QTimer(this);
    tReconnect->setObjectName(QStringLiteral("tReconnect"));
    tReconnect->setInterval(1000);

    connect(cbConnType, &QComboBox::currentIndexChanged, this, [this] { cbConnTypeChange(); });
    connect(bTCPCon, &PanelButton::clicked, this, &TForm2::bTCPConClick);
    connect(bUSBCon, &PanelButton::clicked, this, &TForm2::bUSBConClick);
    for (QLineEdit* e : {eIP0, eIP1, eIP2, eIP3}) {
        // textChanged also fires when the program sets the text, so values filled in by showEvent
        // pass the same check.
        connect(e, &QLineEdit::textChanged, this, [this, e] { checkOctet(e); });
        connect(e, &QLineEdit::returnPressed, this, &TForm2::bTCPConClick);
    }
    connect(ePort, &QLineEdit::textChanged, this, [this] { checkPort(); });
    connect(ePort, &QLineEdit::returnPressed, this, &TForm2::bTCPConClick);
    // clicked comes from the user only; the setChecked calls in showEvent do not emit it and so
    // save nothing.
    connect(cbTCPAutoConnect, &QCheckBox::clicked, this, [this](bool on) {
        link_.MonSettings.TCPAutoConnect = on ? 1 : 0;
        SaveMonSettings(link_.MonSettings);
    });
    connect(cbUSBAutoConnect, &QCheckBox::clicked, this, [this](bool on) {
        link_.MonSettings.USBAutoConnect = on ? 1 : 0;
        SaveMonSettings(link_.MonSettings);
    });
    connect(tAutoCon, &QTimer::timeout, this, &TForm2::tAutoConTimer);
    connect(tClose, &QTimer::timeout, this, &TForm2::tCloseTimer);
    connect(tReconnect, &QTimer::timeout, this, &TForm2::tReconnectTimer);
    // A port picked by the user is kept by name while the list is rebuilt.
    connect(cbCOMNumUSB, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 means that nothing is selected, and the name remembered earlier is kept.
        if (index >= 0) portChoice_ = cbCOMNumUSB->itemText(index);
    });

    showKind(0);
}

void TForm2::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (QWidget* p = parentWidget(); p && p->isVisible())
        move(p->geometry().center() - QPoint(width() / 2, height() / 2));
    else if (const QScreen* s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    // The fields are filled anew on each show, so edits that were not used for connecting give way
    // to the saved values.
    const MonSettingsRecord& s = link_.MonSettings;
    eIP0->setText(QString::number(s.IP0));
    eIP1->setText(QString::number(s.IP1));
    eIP2->setText(QString::number(s.IP2));
    eIP3->setText(QString::number(s.IP3));
    ePort->setText(QString::number(s.Port));
    cbTCPAutoConnect->setChecked(s.TCPAutoConnect != 0);
    cbUSBAutoConnect->setChecked(s.USBAutoConnect != 0);
    // Comes before showKind, which hides the USB button when the list is empty.
    ListCOMPorts();
    const int kind = link_.MonLinkState == kLinkUsb ? 1 : 0;
    cbConnType->setCurrentIndex(kind);
    // Called directly as well, since setting the index the box already has emits no signal.
    showKind(kind);
}

void TForm2::showKind(int kind) {
    const bool tcp = kind == 0;
    gbTCPCon->setVisible(tcp);
    pTCPConStatus->setVisible(tcp);
    bTCPCon->setVisible(tcp);
    gbUSBCon->setVisible(!tcp);
    pUSBConStatus->setVisible(!tcp);
    bUSBCon->setVisible(!tcp && cbCOMNumUSB->count() > 0);
}

void TForm2::cbConnTypeChange() {
    if (cbConnType->currentIndex() == 1) ListCOMPorts();
    showKind(cbConnType->currentIndex());
}

void TForm2::checkOctet(QLineEdit* e) {
    // Three digits allow up to 999, so 256 and above are caught here; an empty field counts as 0.
    // Setting 255 runs this check once more through textChanged, and that pass ends it.
    if (e->text().toLongLong() >= 256) {
        platform::prompts().showMessage(QStringLiteral("Введите корректное значение: 0...255"));
        e->setText(QStringLiteral("255"));
    }
}

void TForm2::checkPort() {
    // Five digits reach 99999 at most, far from overflowing, and an empty field counts as 0. A
    // value too large is replaced by 5000, which passes the check when textChanged brings it back
    // here.
    if (ePort->text().toLongLong() >= 65536) {
        platform::prompts().showMessage(QStringLiteral("Введите корректное значение: 0...65535"));
        ePort->setText(QStringLiteral("5000"));
    }
}

void TForm2::ListCOMPorts() {
    // A port this program holds open is busy, like any other; keep showing it while connected.
    QStringList ports = platform::enumerateSerialPorts();
    if (link_.MonLinkState == kLinkUsb && !ports.contains(link_.usbPortName)) {
        ports << link_.usbPortName;
        // Numeric order puts a name ending in 2 before one ending in 10, where plain text order
        // would do the reverse.
        QCollator natural;
        natural.setNumericMode(true);
        std::sort(ports.begin(), ports.end(), natural);
    }
    // Only a name is trusted: COMIndex may point at another device by now. With no port picked
    // or remembered, or the remembered one gone, nothing is selected.
    if (portChoice_.isEmpty()) portChoice_ = link_.COMName;
    {
        // Without the blocker, filling the emptied box would select its first entry, and the
        // signal would store that port in portChoice_ as if the user had picked it.
        const QSignalBlocker block(cbCOMNumUSB);
        cbCOMNumUSB->clear();
        cbCOMNumUSB->addItems(ports);
        // indexOf gives -1 for a port that is gone, which leaves the box without a selection.
        // portChoice_ keeps the name, so the port is selected again once it is back.
        cbCOMNumUSB->setCurrentIndex(portChoice_.isEmpty() ? -1 : int(ports.indexOf(portChoice_)));
    }
    const bool usbKind = cbConnType->currentIndex() == 1;
    if (usbKind) bUSBCon->setVisible(!ports.isEmpty());
}

void TForm2::bTCPConClick() {
    // While the connection is being got back the button reads "Отключиться" and stops that;
    // nothing else starts before a running dial has returned.
    if (reconnect_ != Reconnect::Off || dialling_) {
        // Does nothing if the retry was already cancelled; the click is then simply used up until
        // the running dial has returned.
        stopReconnect();
        return;
    }
    if (link_.MonLinkState == kLinkTcp || link_.tcp.connected()) MonDisconnectTCP();
    else MonConnectTCP();
}

void TForm2::bUSBConClick() {
    // No other link starts while an attempt to get the gateway back is dialling.
    if (dialling_) {
        // The first click cancels the retry; USB can be connected by a click after the dial has
        // returned.
        stopReconnect();
        return;
    }
    if (link_.MonLinkState == kLinkUsb) MonDisconnectUSB();
    else MonConnectUSB();
}

void TForm2::pause(int ms) {
    // Let the windows repaint during the wait, without handling input.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        // Timers and queued calls still run here, so callers cannot count on everything being as
        // it was before the wait.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        QThread::msleep(5);
    }
}

void TForm2::MonConnectTCP() {
    // A connection asked for by hand takes the place of waiting retries.
    stopReconnect();
    if (link_.MonLinkState == kLinkUsb) {
        MonDisconnectUSB();
        pause(200);
    }
    MonSettingsRecord& s = link_.MonSettings;
    // An empty field gives 0. The range needs no test here, since the checks on each change have
    // already limited it.
    s.IP0 = eIP0->text().toInt();
    s.IP1 = eIP1->text().toInt();
    s.IP2 = eIP2->text().toInt();
    s.IP3 = eIP3->text().toInt();
    s.Port = ePort->text().toInt();
    // Saved before the dial, so the address typed is kept even when connecting fails.
    SaveMonSettings(s);
    // Built from the numbers, not the typed text: the resolver reads "010" as octal.
    const QString address = QStringLiteral("%1.%2.%3.%4").arg(s.IP3).arg(s.IP2).arg(s.IP1).arg(s.IP0);

    Form1->stopReceiving();  // the old socket, if any, closes in the dial
    // The dial may take the whole time-out; the windows keep painting meanwhile.
    const platform::TcpError err =
        link_.tcp.connectTo(address, std::uint16_t(s.Port), 3000, [](int ms) { pause(ms); });
    if (err == platform::TcpError::None && link_.tcp.connected()) {
        // Kept with the address for tReconnectTimer, which dials the gateway last connected to,
        // whatever the fields or settings hold by then.
        lastPort_ = std::uint16_t(s.Port);
        tcpConnected(address);
        return;
    }
    if (err == platform::TcpError::TimedOut)
        platform::prompts().showMessage(QStringLiteral("Не удалось подключиться.\r\nПроверьте настройки подклчения к Монитору."));
    // A failed attempt ends with everything off: socket, display and link state.
    link_.tcp.disconnect();
    showTcpOff();
    tClose->stop();
    // Keeps the next start from dialling by itself a gateway that did not answer this time.
    s.TCPLastOk = 0;
    SaveMonSettings(s);
    link_.MonLinkState = kLinkNone;
}

void TForm2::tcpConnected(const QString& address) {
    MonSettingsRecord& s = link_.MonSettings;
    lastAddress_ = address;
    // The options belong to the socket, so each new connection, a regained one included, needs
    // them set again.
    watchPeer(link_.tcp.descriptor());
    // The new socket watch is enough to start the scan timer here. Its first tick needs the event
    // loop and so comes after this method has set MonLinkState, by which ScanReceived picks the
    // socket.
    Form1->startReceiving();
    bTCPCon->setText(kDisconnect);
    pTCPConStatus->setText(kOn);
    pTCPConStatus->setBackground(platform::toTColor(colors::Connected));
    tClose->start();
    Form1->setConStatus(QStringLiteral("Подключен по TCP ") + QLatin1Char('(') + address + QLatin1Char(')'),
                        colors::Connected);
    Form1->AddMonRow(QStringLiteral("Монитор работает"));
    s.TCPLastOk = 1;
    SaveMonSettings(s);
    link_.MonLinkState = kLinkTcp;
}

// Changes only the display; the callers look after the socket and MonLinkState themselves.
void TForm2::showTcpOff() {
    bTCPCon->setText(kConnect);
    pTCPConStatus->setText(kOff);
    pTCPConStatus->setBackground(platform::toTColor(colors::Silver));
    Form1->setConStatus(kOff, colors::Silver);
}

void TForm2::MonDisconnectTCP() {
    bTCPCon->setText(kConnect);
    pTCPConStatus->setText(kOff);
    pTCPConStatus->setBackground(platform::toTColor(colors::Silver));
    // Has to run while the state is still kLinkTcp and the socket is open. Should this scan find
    // the peer gone, it only sets tcpLost_; the timer is stopped next, so no loss is reported on
    // top of the disconnect, and startReceiving clears the flag.
    if (link_.MonLinkState == kLinkTcp) Form1->ScanReceived();  // what has already arrived
    Form1->stopReceiving();
    tClose->stop();
    link_.tcp.disconnect();
    Form1->setConStatus(kOff, colors::Silver);
    link_.MonLinkState = kLinkNone;
    // Added last, so that it stands below the rows just taken from the socket.
    Form1->AddMonRow(QStringLiteral("Монитор отключен"));
}

void TForm2::MonTcpLinkLost(platform::TcpError why) {
    // Only a live TCP link can be lost; a call that comes after a disconnect changes nothing.
    if (link_.MonLinkState != kLinkTcp) return;
    Form1->stopReceiving();
    link_.tcp.disconnect();
    link_.MonLinkState = kLinkNone;
    tClose->stop();
    Form1->AddMonRow(lostText(why));
    // TCPLastOk keeps the result of the last attempt the user (or the start) made.
    if (link_.MonSettings.TCPAutoConnect) waitToReconnect();
    else showTcpOff();
}

// Entered after a loss and again after each failed retry, with a full countdown every time. The
// number of attempts has no limit; they end with a success or with stopReconnect.
void TForm2::waitToReconnect() {
    reconnect_ = Reconnect::Waiting;
    reconnectIn_ = kReconnectSeconds;
    bTCPCon->setText(kDisconnect);
    pTCPConStatus->setText(kReconnecting);
    pTCPConStatus->setBackground(platform::toTColor(colors::Orange));
    showReconnectCountdown();
    tReconnect->start();
}

void TForm2::showReconnectCountdown() {
    Form1->setConStatus(QStringLiteral("Нет связи со шлюзом, повтор через %1 с").arg(reconnectIn_), colors::Orange);
}

void TForm2::tReconnectTimer() {
    // A tick that finds the retry cancelled or already dialling only stops the timer.
    if (reconnect_ != Reconnect::Waiting) {
        tReconnect->stop();
        return;
    }
    // Counting down from 3, for example, shows 3, 2 and 1, and the third tick goes on to dial.
    if (--reconnectIn_ > 0) {
        showReconnectCountdown();
        return;
    }
    // The dial's waiting loop handles timers too, so the countdown has to stand still until it is
    // known how the dial ended.
    tReconnect->stop();
    reconnect_ = Reconnect::Dialling;
    dialCancelled_ = false;
    // Stays set until connectTo has returned, even when stopReconnect has put reconnect_ to Off
    // meanwhile. Both connect buttons test it, so no second connection starts inside this one.
    dialling_ = true;
    Form1->setConStatus(QStringLiteral("Подключение к шлюзу…"), colors::Orange);
    // The windows stay usable for the whole dial (the gateway may be down for minutes); a
    // click on "Отключиться" or closing the monitor cancels it.
    const platform::TcpError err = link_.tcp.connectTo(lastAddress_, lastPort_, 3000, [](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
            QThread::msleep(2);
        }
    });
    dialling_ = false;
    if (dialCancelled_) {
        // stopReconnect has already reset the state and the display, so only the socket is left to
        // close, even if the dial succeeded after the cancelling.
        link_.tcp.disconnect();
        return;
    }
    if (err == platform::TcpError::None && link_.tcp.connected()) {
        // Reset first, so that the button, which now ends the live link, is not taken as a wish to
        // stop retrying.
        reconnect_ = Reconnect::Off;
        tcpConnected(lastAddress_);
        return;
    }
    // Not yet back: no box, the status shows the next attempt.
    link_.tcp.disconnect();
    waitToReconnect();
}

void TForm2::stopReconnect() {
    // Leaves before showTcpOff, so calls made as a precaution do not overwrite the display of a
    // live link.
    if (reconnect_ == Reconnect::Off) return;
    tReconnect->stop();
    // The dial is still running further up the call stack and uses the socket, so it is only
    // marked here; tReconnectTimer closes the socket when connectTo returns.
    if (reconnect_ == Reconnect::Dialling) dialCancelled_ = true;
    reconnect_ = Reconnect::Off;
    showTcpOff();
}

void TForm2::usbFailed() {
    // Closes the port as well, since a failure in the set-up steps comes after it was opened. The
    // cleared USBLastOk keeps the next start from trying USB by itself.
    link_.closeSerial();
    link_.MonSettings.USBLastOk = 0;
    SaveMonSettings(link_.MonSettings);
}

void TForm2::MonConnectUSB() {
    stopReconnect();
    if (link_.MonLinkState == kLinkTcp) {
        MonDisconnectTCP();
        pause(200);
    }
    const QString port = cbCOMNumUSB->currentText();
    platform::SerialDevice& dev = link_.serial;
    // An empty name is not passed to open; it leads straight to the general message.
    if (port.isEmpty() || !dev.open(port)) {
        // Lacking the rights, the user is told which group grants them rather than a bare failure.
        const QString denied = port.isEmpty() ? QString() : platform::serialPermissionMessage(port);
        platform::prompts().messageBox(
            !denied.isEmpty() ? denied
                : QStringLiteral("Не удалось открыть порт! \n\rПожалуйста, проверьте настройки соединения"),
            QStringLiteral("Ошибка соединения USB"), platform::Icon::Error, platform::Buttons::Ok);
        usbFailed();
        return;
    }
    const char* failure = nullptr;
    // Each step runs only if the one before succeeded, so the code shown names the first that
    // failed: reading the settings, applying 115200 baud without parity and with one stop bit, or
    // purging.
    if (!dev.readSettings()) failure = "0x01";
    else if (!dev.applySettings({115200, platform::Parity::None, 1})) failure = "0x02";
    else if (!dev.purge(true, true)) failure = "0x03";
    if (failure) {
        platform::prompts().showMessage(QStringLiteral("Ошибка настройки COM-порта (Код: %1)").arg(QLatin1String(failure)));
        usbFailed();
        return;
    }
    dev.purge(false, true);
    // Emptied before the reader exists, so bytes left from an earlier connection do not turn up as
    // new rows.
    link_.RxBuf.clear();
    dev.purge(true, false);
    // The reader is given the device and RxBuf to work with, which is why MonDisconnectUSB ends it
    // before closing the port.
    link_.reader = std::make_unique<ReadThread>(dev, link_.RxBuf);
    // This name keeps the open port in the list while connected; COMName, saved below, is the one
    // looked for at the next start.
    link_.usbPortName = port;

    MonSettingsRecord& s = link_.MonSettings;
    s.COMIndex = cbCOMNumUSB->currentIndex();
    SaveMonSettings(s);
    link_.COMName = port;
    SaveMonPortName(port);
    bUSBCon->setText(kDisconnect);
    pUSBConStatus->setText(kOn);
    pUSBConStatus->setBackground(platform::toTColor(colors::Connected));
    tClose->start();
    Form1->setConStatus(QStringLiteral("Подключен по USB (Virtual ") + port + QLatin1Char(')'), colors::Connected);
    Form1->AddMonRow(QStringLiteral("Монитор работает"));
    s.USBLastOk = 1;
    s.USBAutoConnect = cbUSBAutoConnect->isChecked() ? 1 : 0;
    SaveMonSettings(s);
    // Must be set before startReceiving: USB has no socket watch, so wakeScan starts the timer
    // only if the state names a link. A report the reader posted earlier is queued and runs after
    // this.
    link_.MonLinkState = kLinkUsb;
    Form1->startReceiving();
}

void TForm2::MonDisconnectUSB() {
    bUSBCon->setText(kConnect);
    pUSBConStatus->setText(kOff);
    pUSBConStatus->setBackground(platform::toTColor(colors::Silver));
    Form1->setConStatus(kOff, colors::Silver);
    // The reader is stopped and joined before the port closes; bytes it already stored are shown.
    if (link_.reader) link_.reader->requestStop();
    link_.reader.reset();
    // The reader is gone, so one take gets all that is left. The state must still be kLinkUsb, or
    // the scan would not look at RxBuf.
    if (link_.MonLinkState == kLinkUsb) Form1->ScanReceived();
    link_.serial.close();
    link_.MonLinkState = kLinkNone;
    // With the state reset, the port is listed only if the system still reports it, so an
    // unplugged one disappears.
    ListCOMPorts();
    Form1->stopReceiving();
    Form1->AddMonRow(QStringLiteral("Монитор отключен"));
}

void TForm2::startAutoConnect() { tAutoCon->start(); }

void TForm2::tAutoConTimer() {
    tAutoCon->stop();
    const MonSettingsRecord& s = link_.MonSettings;
    // TCP goes first: when its option is on, USB is not tried, whatever the last TCP result was.
    if (s.TCPAutoConnect) {
        if (s.TCPLastOk) MonConnectTCP();
    } else if (s.USBAutoConnect && s.USBLastOk) {
        cbConnType->setCurrentIndex(1);
        showKind(1);
        // Rebuilds the list from the ports present now. If the remembered one is missing nothing
        // is selected, and the comparison below fails.
        ListCOMPorts();
        // Only the port connected to last time, found by its name; never another one.
        if (!link_.COMName.isEmpty() && cbCOMNumUSB->currentText() == link_.COMName) MonConnectUSB();
    }
}

void TForm2::tCloseTimer() {
    // Only a connection that lasted the half second gets here by itself: disconnecting or losing
    // TCP stops this timer, and the window then stays open.
    tClose->stop();
    close();
}

}  // namespace dalicfg::mirovel
