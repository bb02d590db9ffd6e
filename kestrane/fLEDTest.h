#pragma once
// Luminaire test: drives one luminaire by hand, one forward frame per button.
#include "model/Colour.h"

#include <QDialog>

#include <array>

class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;

namespace dalicfg::ui {

class AppState;
class PanelButton;

class TForm11 : public QDialog {
    Q_OBJECT
public:
    explicit TForm11(AppState& app, QWidget* parent = nullptr);

    // bLEDTestClick of the luminaire tab: the luminaire and its level as last read there.
    void OpenFor(int address, int level);

    // Colour gear: the window grows by the "Цвет" box, which sets the colour in force (temporary
    // colour and ACTIVATE); features and Tc limits are read from the gear. Other gear: hidden.
    void ShowColourFor(bool colourGear);

    // The short address under test, fixed while the window is open.
    unsigned char TestAddress = 0;

    PanelButton* bOn = nullptr;
    PanelButton* bOff = nullptr;
    PanelButton* bMax = nullptr;
    PanelButton* bUp = nullptr;
    PanelButton* bStepUp = nullptr;
    PanelButton* bStepDown = nullptr;
    PanelButton* bDown = nullptr;
    PanelButton* bMin = nullptr;
    PanelButton* bS[16] = {};
    QSlider* tbBr = nullptr;
    QLineEdit* eBr = nullptr;
    QLabel* lReal = nullptr;
    PanelButton* bSetBr = nullptr;
    QGroupBox* gbColour = nullptr;
    QSlider* tbColTc = nullptr;   // kelvin
    QLabel* lColTc = nullptr;
    std::array<QSpinBox*, 6> seCol{};
    QDoubleSpinBox* seColX = nullptr;  // xy gear without channels: the coordinates 0..1
    QDoubleSpinBox* seColY = nullptr;
    PanelButton* bSetColour = nullptr;
    void bSetColourClick();

    // The command buttons and scenes: the command to the luminaire under test.
    void SendCommand(int command);
    void bSetBrClick();
    void eBrChange();
    void tbBrChange();

    // Closing hands back to the luminaire tab, which reads the luminaire again.
    void done(int r) override;

private:
    // One forward frame, unless a bus process runs or the bus reports a fault.
    bool sendFrame(int addressByte, int dataByte);

    AppState& app_;
    model::ColourGear colour_;
};

}  // namespace dalicfg::ui
