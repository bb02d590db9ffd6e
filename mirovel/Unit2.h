#pragma once
// TForm2: the connection window — TCP to the gateway's monitor port or the USB programmer.
#include "mirovel/Panels.h"
#include "platform/TcpClient.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QTimer;

namespace dalicfg::ui {
class ElidingComboBox;
}

namespace dalicfg::mirovel {

struct MonLink;
class TForm1;

class TForm2 : public QWidget {
    Q_OBJECT
public:
    TForm2(TForm1* main, MonLink& link);

    // Seconds between two attempts to get a dropped gateway connection back.
    static constexpr int kReconnectSeconds = 3;

    void ListCOMPorts();
    void MonConnectTCP();
    void MonDisconnectTCP();
    void MonConnectUSB();
    void MonDisconnectUSB();
    void startAutoConnect();
    void tAutoConTimer();
    void tCloseTimer();
    void bTCPConClick();
    void bUSBConClick();

    // The gateway closed or reset the connection, or reading it failed: the link ends, a row
    // says why, and with "Подключаться при запуске" set the connection is tried again every
    // kReconnectSeconds until it is back or the user disconnects.
    void MonTcpLinkLost(platform::TcpError why);
    bool reconnecting() const { return reconnect_ != Reconnect::Off; }
    // Stops trying to get the connection back (the user disconnected or closed the monitor).
    void stopReconnect();

    QTimer* autoConnectTimer() const { return tAutoCon; }
    QTimer* reconnectTimer() const { return tReconnect; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    enum class Reconnect { Off, Waiting, Dialling };

    void cbConnTypeChange();
    void showKind(int kind);
    void checkOctet(QLineEdit* e);
    void checkPort();
    void usbFailed();
    void tcpConnected(const QString& address);
    void showTcpOff();
    void waitToReconnect();
    void tReconnectTimer();
    void showReconnectCountdown();
    static void pause(int ms);

    TForm1* Form1;
    MonLink& link_;
    // The port picked in the list, or the one remembered from the last connection, by name.
    QString portChoice_;
    // The gateway the lost connection went to; the attempts to get it back go there.
    QString lastAddress_;
    std::uint16_t lastPort_ = 0;
    Reconnect reconnect_ = Reconnect::Off;
    int reconnectIn_ = 0;     // seconds to the next attempt
    int reconnectTries_ = 0;  // attempts since the connection dropped
    bool dialCancelled_ = false;
    bool dialling_ = false;  // a reconnection dial runs (the event loop turns meanwhile)

    QComboBox* cbConnType;
    ColorPanel* pTCPConStatus;
    ColorPanel* pUSBConStatus;
    QGroupBox* gbTCPCon;
    QGroupBox* gbUSBCon;
    QLineEdit* eIP0;
    QLineEdit* eIP1;
    QLineEdit* eIP2;
    QLineEdit* eIP3;
    QLineEdit* ePort;
    QCheckBox* cbTCPAutoConnect;
    QCheckBox* cbUSBAutoConnect;
    ui::ElidingComboBox* cbCOMNumUSB;
    PanelButton* bTCPCon;
    PanelButton* bUSBCon;
    QTimer* tAutoCon;
    QTimer* tClose;
    QTimer* tReconnect;
};

}  // namespace dalicfg::mirovel
