#pragma once
// TForm2: the connection window — TCP to the gateway's monitor port or the USB programmer.
#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QTimer;

namespace dalicfg::mirovel {

struct MonLink;
class PanelButton;
class TForm1;

class TForm2 : public QWidget {
    Q_OBJECT
public:
    TForm2(TForm1* main, MonLink& link);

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

    QTimer* autoConnectTimer() const { return tAutoCon; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void cbConnTypeChange();
    void showKind(int kind);
    void checkOctet(QLineEdit* e);
    void checkPort();
    void usbFailed();
    static void pause(int ms);

    TForm1* Form1;
    MonLink& link_;

    QComboBox* cbConnType;
    PanelButton* pTCPConStatus;
    PanelButton* pUSBConStatus;
    QGroupBox* gbTCPCon;
    QGroupBox* gbUSBCon;
    QLineEdit* eIP0;
    QLineEdit* eIP1;
    QLineEdit* eIP2;
    QLineEdit* eIP3;
    QLineEdit* ePort;
    QCheckBox* cbTCPAutoConnect;
    QCheckBox* cbUSBAutoConnect;
    QComboBox* cbCOMNumUSB;
    PanelButton* bTCPCon;
    PanelButton* bUSBCon;
    QTimer* tAutoCon;
    QTimer* tClose;
};

}  // namespace dalicfg::mirovel
