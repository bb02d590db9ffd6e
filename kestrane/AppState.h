#pragma once
// The application object: the link, the DALI layer, the settings record, the process record and
// the state the windows share. main() creates one; each test creates a fresh one.
#include "dali/Dali.h"
#include "kestrane/ProcessRecord.h"
#include "kestrane/Settings.h"
#include "korvis/Korvis.h"
#include "link/Lexic.h"
#include "model/Dali_backup.h"
#include "model/Network.h"

#include <QList>
#include <QString>
#include <atomic>
#include <functional>

namespace dalicfg::ui {

class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm6;
class TForm7;
class TForm8;
class TForm11;
class TForm12;
class TForm13;
class TForm14;
class TForm15;
class TForm16;
class TForm17;
class TForm18;
class TForm19;
class TfDevDia;

// The windows, filled in as they are created (in start-up order) and never replaced.
struct Forms {
    TForm1* Form1 = nullptr;
    TForm2* Form2 = nullptr;
    TForm3* Form3 = nullptr;
    TForm4* Form4 = nullptr;
    TForm7* Form7 = nullptr;
    TForm11* Form11 = nullptr;
    TForm12* Form12 = nullptr;
    TForm13* Form13 = nullptr;
    TForm14* Form14 = nullptr;
    TForm15* Form15 = nullptr;
    TfDevDia* fDevDia = nullptr;
    TForm17* Form17 = nullptr;
    TForm18* Form18 = nullptr;
    TForm19* Form19 = nullptr;
    TForm16* Form16 = nullptr;
    TForm6* Form6 = nullptr;
    TForm8* Form8 = nullptr;
};

class AppState {
public:
    AppState();
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    link::Link link;
    dali::Dali dali{link};
    SettingsRecord settings;
    dali_proc_struct proc;
    model::NetworkModel network;
    // The sensor selected on the Korvis tab, for the tab and the sensor windows.
    korvis::KorvisClass CurSensor{dali};
    // The working backup answers the DALI primitives in editor mode.
    model::Backup backup{model::Backup::defaultPath()};
    Forms forms;

    QString LastEvent;
    bool ProfileChanged = false;
    // The last-used IP text of the connection window.
    QString LastIp = QStringLiteral("10.0.6.1");

    // SetProcessState(busy, name, showIndicator): brackets every bus process.
    void SetProcessState(bool busy, const QString& name, bool showIndicator);

    // Filled by the Korvis unit: whether sensors are left in setup mode, and re-activating them.
    // ActivateSensors returns the sensors that could not be re-activated.
    std::function<bool()> SensorsInSetupMode;
    std::function<QList<int>()> ActivateSensors;
    // Filled by the network page: paints the lists' emergency marks again from the network model.
    std::function<void()> EmergencyMarksChanged;
    // Filled by the profiles code: saves the profile as the menu item does; returns when done,
    // true when the profile file was written. While it is empty there is nothing to save with,
    // and the close does not ask.
    std::function<bool()> SaveProfile;

    // A profile save or load owns the bus from before its thread starts until it has ended:
    // the connection window, menus and timers that use the link are refused meanwhile.
    std::atomic<bool> ProfileRunning{false};
    // The refusal, said on the status line; true when refused.
    bool RefuseWhileProfileRuns();

    // The gateway stopped replying on a link that is still open (a pulled cable keeps a TCP
    // connection up): set by the window's bus work when an exchange or the bus-fault watch's
    // read was lost on the link, cleared by a read that succeeds and by any change of link.
    // Polling stops meanwhile, so the window is not held in one time-out after another.
    std::atomic<bool> LinkFailing{false};
    // True (and LinkFailing set) when the result shows the link failing rather than the device
    // or the bus: the exchange's frames or its answer were lost between here and the gateway.
    // An exchange that went through clears LinkFailing.
    bool NoteLinkFailure(const dali::DaliResult& r);
};

}  // namespace dalicfg::ui
