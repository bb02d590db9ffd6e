#pragma once
// The luminaire tab's page for colour control gear (device type 8): the colour features, the
// colour in force with the controls that set it ("применить": temporary colour and ACTIVATE),
// the colour temperature limits, and the colours stored with the power-on, system-failure and
// scene levels, which the tab's save writes with those levels (kelvin for tunable white; a table
// of x, y or channel levels for xy and RGBWAF gear). What got no answer reads "неизвестно" or "?"
// and is never written back.
#include "kestrane/LedTypePage.h"
#include "model/Colour.h"
#include "model/LedSettings.h"

#include <QList>
#include <QWidget>

#include <array>
#include <functional>

class QGroupBox;
class QLabel;
class QSlider;
class QTableWidget;
class QSpinBox;
class QDoubleSpinBox;

namespace dalicfg::ui {

class AppState;
class PanelButton;

class ColourPage : public QWidget {
    Q_OBJECT
public:
    explicit ColourPage(AppState& app, QWidget* parent = nullptr);

    // actualFailure, when given, receives why the colour in force is not known (an answer when
    // it is).
    void readFrom(int addr, dali::DaliResult* actualFailure = nullptr);
    void clear();
    int address() const { return gear_.address; }
    const model::ColourGear& gear() const { return gear_; }
    const QList<QWidget*>& busControls() const { return bus_; }

    // The colours to store with the levels of the gear at addr, as the page shows them; read
    // from the gear first when the page holds another gear. Unknown ones stay nullopt.
    model::LEDColours storedColours(int addr);

    QLabel* lClFeatures = nullptr;
    QLabel* lClActual = nullptr;
    QLabel* lClStatus = nullptr;
    QSlider* tbClTc = nullptr;        // kelvin, between the set limits
    QLabel* lClTc = nullptr;
    std::array<QSpinBox*, 6> seClChannel{};  // R G B W A F
    QDoubleSpinBox* seClX = nullptr;
    QDoubleSpinBox* seClY = nullptr;
    PanelButton* bClApply = nullptr;
    PanelButton* bClCooler = nullptr;
    PanelButton* bClWarmer = nullptr;
    QLabel* lClPhysLimits = nullptr;
    QSpinBox* seClCoolest = nullptr;  // kelvin
    QSpinBox* seClWarmest = nullptr;
    PanelButton* bClLimits = nullptr;
    QSpinBox* seClPowerOn = nullptr;  // kelvin, 0 none, -1 unknown
    QSpinBox* seClSysFailure = nullptr;
    std::array<QSpinBox*, 16> seClScene{};
    QLabel* lClStoredNote = nullptr;
    // xy and RGBWAF gear: a row a level (power on, system failure, scenes 0..15); column 0 ticks
    // whether the level has a colour (partly ticked: not known), then x, y and R G B W A F.
    static constexpr int kStoredRows = 18;
    QGroupBox* gbClStored = nullptr;
    QTableWidget* twClStored = nullptr;
    std::array<QDoubleSpinBox*, kStoredRows> seClStoredX{}, seClStoredY{};  // "?" below 0
    std::array<std::array<QSpinBox*, 6>, kStoredRows> seClStoredChannel{};  // "?" -1, "MASK" 255

    void bClApplyClick();
    void bClLimitsClick();
    void step(int cmd);

private:
    void buildColour();
    void buildLimits();
    void buildStored();
    void present(const model::ColourGear& g);
    void showStored(QSpinBox* s, const model::MaybeColour& c);
    model::MaybeColour storedOf(QSpinBox* s, const model::MaybeColour& read) const;
    model::MaybeColour readStored(int row) const;
    void showStoredRow(int row, const model::MaybeColour& c);
    model::MaybeColour storedRow(int row) const;
    void storedRowEdited(int row, model::ColourValue::Kind kind);
    void enableStoredRow(int row);
    bool storedComplete() const;
    std::optional<model::ColourValue> wanted() const;
    // What a command came to, from the page read again: the words and whether the gear holds
    // what was asked. No words: not known (the colour in force could not be read).
    struct Outcome {
        QString text;
        bool done = false;
    };
    // After a command: the page read again, and the status line saying what the gear holds
    // now, never only what was sent (confirm turns the read into the words).
    void afterWrite(int addr, const dali::DaliResult& sent,
                    const std::function<Outcome(const dali::DaliResult& actualFailure)>& confirm);

    AppState& app_;
    model::ColourGear gear_;
    QList<QWidget*> bus_;
    // Shown only for gear with that kind of control (captions with their fields).
    QList<QWidget*> tcOnly_, xyOnly_;
    QList<QWidget*> tcStored_;  // the kelvin cells of the stored levels with their captions
    QGroupBox* gbClLimits_ = nullptr;
    bool loading_ = false;        // the page itself is filling its controls
    bool storedEdited_ = false;   // the user changed a stored colour since the read
    std::array<bool, kStoredRows> rowEdited_{};
    std::array<model::ColourValue::Kind, kStoredRows> rowKind_{};
    std::array<QList<QWidget*>, 6> channelOnly_{};
};

// Device type 8 on the luminaire tab.
class LedColourPage : public LedTypePage {
public:
    explicit LedColourPage(AppState& app) : app_(app) {}
    int deviceType() const override { return 8; }
    QWidget* build(QTabWidget* tabs, const QFont& titleFont) override;
    void readAndShow(dali::Dali& dl, int addr) override;
    void clear() override;
    QList<Command> commands() const override { return {}; }

    ColourPage* panel() const { return panel_; }

private:
    AppState& app_;
    ColourPage* panel_ = nullptr;
};

}  // namespace dalicfg::ui
