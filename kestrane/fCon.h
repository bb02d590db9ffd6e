#pragma once
// The connection window: TCP, RTU, USB and editor groups at one spot, the connect and
// disconnect sequences and the settings they store.
#include "kestrane/Settings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QTimer;

namespace dalicfg::ui {

class AppState;
class ColorPanel;
class PanelButton;

class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(AppState& app, QWidget* parent = nullptr);

    static constexpr int kClientWidth = 256;
    static constexpr int kClientHeight = 389;

    // Shows the window with the given group (0 TCP, 1 RTU, 2 USB, 3 editor).
    void ShowWithGroup(int group, bool setConnType);
    void SelectGroup(int group);
    // Fills the fields from the settings record in memory.
    void FillFromSettings();
    // Re-lists the serial ports in both port lists, keeping the chosen ports by name: a chosen
    // port that is gone leaves its list without a selection, and so does a list without a
    // chosen or remembered port (its stored position may name another device by now). The port
    // of a running RTU or USB link is listed although this program holds it. With no port at
    // all the RTU connect button gives way to the panel "COM-порты заняты".
    void RefreshPortLists();

    void bGWConnClick();
    void bRTUConnClick();
    void bUSBConnClick();
    void bEditorConClick();

    // The sequences (also run by the automatic connection).
    void TcpConnect();
    void TcpDisconnect();
    // Brings the window and the main window's indicators in line after the link layer ended a
    // dropped link (lostState: the LinkState it had, TCP, RTU or USB); the connection watch then
    // returns the connect face.
    void LinkLost(int lostState);
    void RtuConnect();
    void RtuDisconnect();
    void UsbConnect();
    void UsbDisconnect();
    void EditorStart();
    void EditorStop();

    QComboBox* cbConnType = nullptr;
    QGroupBox* gbTCP = nullptr;
    QGroupBox* gbRTU = nullptr;
    QGroupBox* gbUSB = nullptr;
    QGroupBox* gbEditor = nullptr;
    QLineEdit* eIP3 = nullptr;
    QLineEdit* eIP2 = nullptr;
    QLineEdit* eIP1 = nullptr;
    QLineEdit* eIP0 = nullptr;
    QLineEdit* EPort_gw = nullptr;
    QLineEdit* eSlaveID = nullptr;
    QCheckBox* cbTCPAutoConnect = nullptr;
    QComboBox* cbCOMNum = nullptr;
    QLineEdit* eRTUAddr = nullptr;
    QComboBox* cbRTUBaudRate = nullptr;
    QComboBox* cbRTUParity = nullptr;
    QComboBox* cbRTUStopBits = nullptr;
    QCheckBox* cbRTUAutoConnect = nullptr;
    QComboBox* cbCOMNumUSB = nullptr;
    QCheckBox* cbUSBAutoConnect = nullptr;
    QCheckBox* cbEditorAutoConnect = nullptr;
    ColorPanel* pTCPConStatus = nullptr;
    ColorPanel* pRTUConStatus = nullptr;
    ColorPanel* pUSBConStatus = nullptr;
    ColorPanel* pEditorConStatus = nullptr;
    PanelButton* bGWConn = nullptr;
    PanelButton* bRTUConn = nullptr;
    ColorPanel* pCOMBusy = nullptr;
    PanelButton* bUSBConn = nullptr;
    PanelButton* bEditorCon = nullptr;
    QTimer* tClose = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void FormShow();
    void checkField(QLineEdit* e, long long limit, const QString& message, const QString& replacement);
    void setStatus(ColorPanel* windowPanel, ColorPanel* mainPanel, bool on, const QString& onText);
    // Ends every active link of another kind, in the order given.
    void endOtherLinks(std::initializer_list<int> kinds);
    void wait(int ms);
    void withCheckPaused(void (TForm3::*sequence)());
    void storeOctets();
    // Stores the name of the port just opened, beside the settings file.
    void rememberPort(bool usb, const QString& name);
    void resetTcpControls();
    void resetSerialControls(bool rtu, bool usb);
    // The halves the RTU and the USB link share.
    void serialConnected(bool usb);
    void serialRefused(bool usb, const QString& why);
    void serialDisconnect(bool usb);

    AppState& app_;
    bool filling_ = false;
    // The port chosen in each list (RTU, USB), by name; empty until one is chosen or
    // remembered from the last connection.
    QString portChoice_[2];
    // The ports last connected to (RTU, USB), as stored beside the settings file.
    PortNames remembered_;
    // The port the running serial link holds.
    QString portInUse_;
};

}  // namespace dalicfg::ui
