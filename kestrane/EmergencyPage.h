#pragma once
// The luminaire tab's page for emergency gear (device type 1): mode, status and failures in
// words, battery and lamp times, the emergency level and test settings, and the test buttons. A
// running test is followed by polling its state, skipped while other bus work runs, until its
// result is in. What got no answer reads "неизвестно" and is never written back.
#include "kestrane/LedTypePage.h"
#include "model/Emergency.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

class QLabel;
class QSpinBox;
class QTimer;

namespace dalicfg::ui {

class AppState;
class PanelButton;

class EmergencyPage : public QWidget {
    Q_OBJECT
public:
    explicit EmergencyPage(AppState& app, QWidget* parent = nullptr);

    // Reads the gear at addr and shows it (the caller's bus process brackets it when it has one).
    void readFrom(int addr);
    // Nothing known: every value unknown, nothing to write or test.
    void clear();
    int address() const { return gear_.address; }
    const model::EmergencyGear& gear() const { return gear_; }
    // Controls that use the bus: enabled only while it is free.
    const QList<QWidget*>& busControls() const { return bus_; }

    QLabel* lEmMode = nullptr;
    QLabel* lEmStatus = nullptr;
    QLabel* lEmFailures = nullptr;
    QLabel* lEmTest = nullptr;
    QLabel* lEmBattery = nullptr;
    QLabel* lEmRated = nullptr;
    QLabel* lEmLastDuration = nullptr;
    QLabel* lEmLampTime = nullptr;
    QLabel* lEmTotalTime = nullptr;
    QLabel* lEmLevelRange = nullptr;
    QLabel* lEmNextTests = nullptr;
    QSpinBox* seEmLevel = nullptr;
    QSpinBox* seEmFunctionInterval = nullptr;
    QSpinBox* seEmDurationInterval = nullptr;
    QSpinBox* seEmTimeout = nullptr;
    PanelButton* bEmFunctionTest = nullptr;
    PanelButton* bEmDurationTest = nullptr;
    PanelButton* bEmStopTest = nullptr;
    PanelButton* bEmIdentify = nullptr;
    PanelButton* bEmInhibit = nullptr;
    PanelButton* bEmRelight = nullptr;
    PanelButton* bEmResetFlags = nullptr;
    PanelButton* bEmWrite = nullptr;
    QTimer* tEmPoll = nullptr;

    void bEmWriteClick();
    // One of the commands of the test buttons (ENABLE DEVICE TYPE 1, the command twice).
    void sendCommand(int cmd, const QString& what);
    void tEmPollTimer();

private:
    void buildState();
    void buildBattery();
    void buildSettings();
    void buildTests();
    void present(const model::EmergencyGear& g);
    bool testRunningOrPending() const;

    AppState& app_;
    model::EmergencyGear gear_;
    QList<QWidget*> bus_;
    QString followed_;         // the test being followed ("" when none)
    QDateTime followedSince_;
};

// Device type 1 on the luminaire tab: the emergency page as one of the tab's type pages. Its
// buttons send by themselves (ENABLE DEVICE TYPE 1 and the command twice), so it lists no
// radio-button commands; the tab gates them with its other bus controls.
class LedEmergencyPage : public LedTypePage {
public:
    explicit LedEmergencyPage(AppState& app) : app_(app) {}
    int deviceType() const override { return 1; }
    QWidget* build(QTabWidget* tabs, const QFont& titleFont) override;
    void readAndShow(dali::Dali& dl, int addr) override;
    void clear() override;
    QList<Command> commands() const override { return {}; }

    EmergencyPage* panel() const { return panel_; }

private:
    AppState& app_;
    EmergencyPage* panel_ = nullptr;
};

}  // namespace dalicfg::ui
