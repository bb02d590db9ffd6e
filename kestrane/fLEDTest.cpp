/*
 * Drives a single luminaire by hand from a small tool window. Command and scene buttons go through
 * SendCommand, and the brightness button through bSetBrClick, both ending in sendFrame; colours go
 * to model::ApplyColour instead. All of them use TestAddress, so OpenFor must set it before
 * ShowColourFor reads the gear's colour features into colour_. The brightness edit and slider
 * follow each other through their change handlers without sending anything. Closing the window
 * notifies the luminaire page.
 */
#include "kestrane/fLEDTest.h"

#include "dali/Brightness.h"
#include "dali/DaliCommands.h"
#include "kestrane/AppState.h"
#include "kestrane/LedPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/WidgetHelpers.h"
#include "kestrane/fMainForm.h"
#include "platform/Colors.h"
#include "platform/StatusSink.h"

#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

namespace dalicfg::ui {

namespace tc = platform::tcolor;
namespace d = dali;

namespace {

constexpr int kSceneColor = 8404992;

PanelButton* button(const QString& caption, QWidget* parent, const QString& name, int x, int y,
                    int w, int h, int color)
{
    auto* b = new PanelButton(caption, parent, name);
    b->setGeometry(x, y, w, h);
    b->setColors(color, -1, tc::clGrayText, color);
    return b;
}

}  // namespace

TForm11::TForm11(AppState& app, QWidget* parent) : QDialog(parent), app_(app)
{
    setObjectName(QStringLiteral("Form11"));
    setWindowTitle(QStringLiteral("Тест светильника DALI"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(481, 250);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, platform::fromTColor(platform::tcolor::clSilver));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* commands = new QGroupBox(QStringLiteral("Команды"), this);
    commands->setObjectName(QStringLiteral("gbCommands"));
    commands->setGeometry(6, 4, 170, 240);
    // Each row holds the address of a button member, so the loop can create the button and store
    // it in one go. col and row are grid places: bStepDown at column 1, row 3 lands at x = 8 + 79
    // = 87 and y = 24 + 156 = 180. On and MAX send the same command.
    const struct { PanelButton** b; const char* caption; const char* name; int col; int row; int cmd; }
        cmds[] = {
            {&bOn, "On", "bOn", 0, 0, d::RecallMaxLevel},
            {&bOff, "Off", "bOff", 1, 0, d::Off},
            {&bMax, "MAX", "bMax", 0, 1, d::RecallMaxLevel},
            {&bMin, "MIN", "bMin", 1, 1, d::RecallMinLevel},
            {&bUp, "UP", "bUp", 0, 2, d::Up},
            {&bDown, "DOWN", "bDown", 1, 2, d::Down},
            {&bStepUp, "Step UP", "bStepUp", 0, 3, d::StepUp},
            {&bStepDown, "Step DOWN", "bStepDown", 1, 3, d::StepDown},
        };
    for (const auto& c : cmds) {
        *c.b = button(QString::fromLatin1(c.caption), commands, QString::fromLatin1(c.name),
                      8 + c.col * 79, 24 + c.row * 52, 75, 46, tc::clMaroon);
        // The command is copied into the lambda, because the table is gone once the constructor
        // returns.
        connect(*c.b, &PanelButton::clicked, this, [this, cmd = c.cmd] { SendCommand(cmd); });
    }

    auto* scenes = new QGroupBox(QStringLiteral("Сцены"), this);
    scenes->setObjectName(QStringLiteral("gbScenes"));
    scenes->setGeometry(182, 4, 150, 240);
    for (int n = 0; n < 16; ++n) {
        // Four buttons to a row: scene 6 is in column 2, row 1, so x = 8 + 68 = 76 and y = 24 + 52
        // = 76.
        bS[n] = button(QString::number(n), scenes, QStringLiteral("bS%1").arg(n), 8 + (n % 4) * 34,
                       24 + (n / 4) * 52, 32, 46, kSceneColor);
        // Relies on the sixteen scene commands having consecutive codes from GoToScene0.
        connect(bS[n], &PanelButton::clicked, this, [this, n] { SendCommand(d::GoToScene0 + n); });
    }

    auto* level = new QGroupBox(QStringLiteral("Яркость"), this);
    level->setObjectName(QStringLiteral("gbBrightness"));
    level->setGeometry(338, 4, 137, 240);
    tbBr = new QSlider(Qt::Vertical, level);
    tbBr->setObjectName(QStringLiteral("tbBr"));
    tbBr->setRange(0, 254);
    // Position 0 at the top, which is level 254.
    tbBr->setInvertedAppearance(true);
    // Positions run against the level, so the controls are inverted too: Page Up or turning the
    // wheel up lowers the position and thereby raises the brightness.
    tbBr->setInvertedControls(true);
    fillFromBottom(tbBr);
    tbBr->setGeometry(10, 22, 26, 210);
    eBr = new QLineEdit(QStringLiteral("254"), level);
    eBr->setObjectName(QStringLiteral("eBr"));
    eBr->setGeometry(44, 26, 85, 26);
    // Lets only digits through, so no sign can be typed. An empty field and numbers above 254
    // still pass and are handled in eBrChange and bSetBrClick.
    eBr->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), eBr));
    lReal = label(QStringLiteral("100%"), level, QStringLiteral("lReal"), 44, 60, 85, 22);
    lReal->setAlignment(Qt::AlignCenter);
    bSetBr = button(QStringLiteral("Установить"), level, QStringLiteral("bSetBr"), 44, 186, 85, 46,
                    tc::clMaroon);

    // Connected only after the starting values are in place. These already agree: slider position
    // 0, text 254 and 100%.
    connect(eBr, &QLineEdit::textChanged, this, [this] { eBrChange(); });
    connect(tbBr, &QSlider::valueChanged, this, [this] { tbBrChange(); });
    connect(bSetBr, &PanelButton::clicked, this, &TForm11::bSetBrClick);

    gbColour = new QGroupBox(QStringLiteral("Цвет"), this);
    gbColour->setObjectName(QStringLiteral("gbColour"));
    gbColour->setGeometry(6, 248, 469, 58);
    // The Tc slider, the channel boxes and the xy boxes share the same area of the group, and
    // ShowColourFor makes at most one of these sets visible. The sixth channel box ends at 10 + 5
    // * 56 + 52 = 342, just short of the button at 350.
    tbColTc = new QSlider(Qt::Horizontal, gbColour);
    tbColTc->setObjectName(QStringLiteral("tbColTc"));
    tbColTc->setGeometry(10, 24, 250, 22);
    tbColTc->setRange(2700, 6500);
    lColTc = label(QString(), gbColour, QStringLiteral("lColTc"), 266, 26, 70, 18);
    connect(tbColTc, &QSlider::valueChanged, this, [this](int k) { lColTc->setText(QStringLiteral("%1 K").arg(k)); });
    static const char* const channels[6] = {"R", "G", "B", "W", "A", "F"};
    for (int i = 0; i < 6; ++i) {
        auto* sp = new QSpinBox(gbColour);
        sp->setObjectName(QStringLiteral("seCol%1").arg(QLatin1String(channels[i])));
        sp->setGeometry(10 + i * 56, 24, 52, 22);
        sp->setRange(0, 254);
        sp->setPrefix(QString::fromLatin1(channels[i]) + QLatin1Char(' '));
        sp->setButtonSymbols(QAbstractSpinBox::NoButtons);
        seCol[std::size_t(i)] = sp;
    }
    for (int i = 0; i < 2; ++i) {
        auto* sp = new QDoubleSpinBox(gbColour);
        sp->setObjectName(i == 0 ? QStringLiteral("seColX") : QStringLiteral("seColY"));
        sp->setGeometry(10 + i * 100, 24, 92, 22);
        sp->setDecimals(4);
        sp->setRange(0.0, 0.9999);
        sp->setSingleStep(0.001);
        sp->setPrefix(i == 0 ? QStringLiteral("x ") : QStringLiteral("y "));
        (i == 0 ? seColX : seColY) = sp;
    }
    bSetColour = button(QStringLiteral("Установить"), gbColour, QStringLiteral("bSetColour"), 350, 18,
                        110, 32, tc::clMaroon);
    connect(bSetColour, &PanelButton::clicked, this, &TForm11::bSetColourClick);
    gbColour->hide();
}

// colour_ is reset first, so nothing read from the luminaire tested before can be used for this
// one. When another process has the bus, nothing is read and colour_ keeps its defaults.
void TForm11::ShowColourFor(bool colourGear)
{
    colour_ = model::ColourGear{};
    if (colourGear && !app_.dali.MainDaliFlags.busy)
        colour_ = model::ReadColourGear(app_.dali, TestAddress, app_.dali.MainDaliFlags, false);
    const bool shown = colourGear && colour_.typeFeatures;
    gbColour->setVisible(shown);
    // 312 is the group's top of 248 plus its height of 58 and a margin of 6.
    setFixedSize(481, shown ? 312 : 250);
    if (!shown)
        return;
    const bool tcGear = colour_.tcCapable();
    // Mirek is a million divided by kelvin, so the warmest limit is the larger mirek but the
    // smaller kelvin value: 370 mirek is about 2700 K, 153 about 6500 K. A limit the gear did not
    // give falls back to the end of the usual range.
    const int warm = colour_.warmest ? model::KelvinFromMirek(*colour_.warmest) : 2700;
    const int cool = colour_.coolest ? model::KelvinFromMirek(*colour_.coolest) : 6500;
    // Sorted because the limits come from the gear and may arrive in either order.
    tbColTc->setRange(std::min(warm, cool), std::max(warm, cool));
    const bool tcNow = colour_.actual && colour_.actual->kind == model::ColourValue::Tc;
    // If the present colour is not a colour temperature, the slider starts at the lower end.
    tbColTc->setValue(tcNow ? model::KelvinFromMirek(colour_.actual->tc) : tbColTc->minimum());
    // Set directly as well, because valueChanged is not emitted when the slider already had this
    // value.
    lColTc->setText(QStringLiteral("%1 K").arg(tbColTc->value()));
    tbColTc->setVisible(tcGear);
    lColTc->setVisible(tcGear);
    const bool rgbNow = colour_.actual && colour_.actual->kind == model::ColourValue::Rgbwaf;
    for (int i = 0; i < 6; ++i) {
        seCol[std::size_t(i)]->setVisible(!tcGear && i < colour_.channels());
        // A negative channel value means there is none to show, and the box then starts at 0.
        const int v = rgbNow ? colour_.actual->rgbwaf[std::size_t(i)] : -1;
        seCol[std::size_t(i)]->setValue(v < 0 ? 0 : v);
    }
    // The order is Tc, then channels, then xy. bSetColourClick decides in the same order; if one
    // changes, the other must too, or the colour sent would not come from the visible controls.
    const bool xyGear = !tcGear && colour_.channels() == 0 && colour_.xyCapable();
    const bool xyNow = colour_.actual && colour_.actual->kind == model::ColourValue::Xy;
    seColX->setVisible(xyGear);
    seColY->setVisible(xyGear);
    // Coordinates are stored in units of 1/65536: 20480 is shown as 0.3125. A negative one is
    // shown as 0.
    seColX->setValue(xyNow && colour_.actual->x >= 0 ? colour_.actual->x / 65536.0 : 0.0);
    seColY->setValue(xyNow && colour_.actual->y >= 0 ? colour_.actual->y / 65536.0 : 0.0);
}

void TForm11::bSetColourClick()
{
    dali::DaliBusState& flags = app_.dali.MainDaliFlags;
    if (!colour_.typeFeatures)
        return;
    if (flags.busy) {
        platform::ShowStatus(QStringLiteral("Команда не отправлена: шина занята другим процессом"),
                             platform::kStatusError, true);
        return;
    }
    model::ColourValue c;
    if (colour_.tcCapable()) {
        c = model::ColourValue::temperature(model::MirekFromKelvin(tbColTc->value()));
    } else if (colour_.channels() > 0) {
        c.kind = model::ColourValue::Rgbwaf;
        // Only channels the gear has are filled in; the others keep what a new ColourValue holds.
        for (int i = 0; i < colour_.channels() && i < 6; ++i)
            c.rgbwaf[std::size_t(i)] = seCol[std::size_t(i)]->value();
    } else if (colour_.xyCapable()) {
        c.kind = model::ColourValue::Xy;
        // The reverse of the scaling in ShowColourFor: 0.3125 becomes 20480. The cap keeps out
        // 0xFFFF, which DALI reserves as MASK. The box's maximum of 0.9999 gives 65529, so the cap
        // takes effect only if that range is widened.
        c.x = std::min(int(std::lround(seColX->value() * 65536)), 0xFFFE);
        c.y = std::min(int(std::lround(seColY->value() * 65536)), 0xFFFE);
    } else {
        return;
    }
    const dali::DaliResult r = model::ApplyColour(app_.dali, TestAddress, c, flags);
    if (!r.sent())
        platform::ShowStatus(flags.busFault ? QStringLiteral("Команда не отправлена: неисправность шины DALI")
                                            : QStringLiteral("Команда не отправлена: ") + dali::DaliNotSentReason(r.why),
                             platform::kStatusError, true);
}

void TForm11::OpenFor(int address, int level)
{
    TestAddress = static_cast<unsigned char>(address);
    // Brings a level outside the slider's range into it, for example 255 to 254.
    level = std::clamp(level, 0, 254);
    setWindowTitle(QStringLiteral("Тест светильника DALI (A%1)").arg(address));
    // A changed text already moves the slider and label through the handlers; setting both below
    // makes the result independent of that. No frame is sent by opening the window.
    eBr->setText(QString::number(level));
    tbBr->setValue(254 - level);
    lReal->setText(QString::number(d::LevelToPercent(level)) + QLatin1Char('%'));
    show();
    raise();
}

bool TForm11::sendFrame(int addressByte, int dataByte)
{
    dali::DaliBusState& flags = app_.dali.MainDaliFlags;
    if (flags.busy) {
        platform::ShowStatus(QStringLiteral("Команда не отправлена: шина занята другим процессом"),
                             platform::kStatusError, true);
        return false;
    }
    // The flags are passed along so that a bus fault can be told from a failed write afterwards.
    if (app_.dali.DaliSendFrame(addressByte, dataByte, flags))
        return true;
    // A failed write has reported itself already.
    if (flags.busFault)
        platform::ShowStatus(QStringLiteral("Команда не отправлена: неисправность шины DALI"),
                             platform::kStatusError, true);
    return false;
}

// In DALI an odd address byte marks the data byte as a command: for A5 the byte is 11, while the
// brightness frame uses 10.
void TForm11::SendCommand(int command) { sendFrame(2 * TestAddress + 1, command); }

void TForm11::bSetBrClick()
{
    bool ok = false;
    const int level = eBr->text().toInt(&ok);
    // Mostly catches the empty field, which eBrChange leaves alone and toInt rejects.
    if (!ok || level < 0 || level > 254) {
        platform::ShowStatus(QStringLiteral("Введите уровень яркости от 0 до 254"),
                             platform::kStatusError, true);
        return;
    }
    // The direct arc power command: the even address byte carries the level.
    sendFrame(2 * TestAddress, level & 0xFF);
}

// The edit and slider update each other, and this ends because Qt emits no change signal for an
// equal value. Typing 100 moves the slider to 154, whose handler writes 100 again, and nothing
// further happens. An empty field is left alone so that the user can clear it before typing.
void TForm11::eBrChange()
{
    const QString text = eBr->text();
    if (text.isEmpty())
        return;
    bool ok = false;
    const int level = text.toInt(&ok);
    // Too large, or too many digits to be a number at all.
    if (!ok || level > 254) {
        // This calls the method again with 254, and that inner call moves the slider, so the outer
        // one just returns.
        eBr->setText(QStringLiteral("254"));
        return;
    }
    tbBr->setValue(254 - level);
}

// Updates the display only; the level goes out when bSetBr is clicked.
void TForm11::tbBrChange()
{
    const int level = 254 - tbBr->value();
    eBr->setText(QString::number(level));
    lReal->setText(QString::number(d::LevelToPercent(level)) + QLatin1Char('%'));
}

void TForm11::done(int r)
{
    // Read before QDialog::done, which hides the window. Without it, a call on a window already
    // closed would notify the page again.
    const bool wasOpen = isVisible();
    QDialog::done(r);
    TForm1* main = app_.forms.Form1;
    // The page is told only while the main window exists and is visible, and only after this
    // window has closed.
    if (wasOpen && main && main->isVisible())
        main->ledPage()->TestWindowClosed();
}

}  // namespace dalicfg::ui
