/*
 * Converts between a DALI level and a brightness percentage with two linked vertical sliders. Each
 * slider's handler turns the position into a value, shows it, converts it with the dali functions
 * and sets the other slider, whose own handler may then run in turn. Positions count down from the
 * top, so the starting position 0 stands for 254 on one slider and 100 on the other, matching the
 * label texts given at construction.
 */
#include "kestrane/fBrightCalc.h"

#include "dali/Brightness.h"
#include "kestrane/AppState.h"
#include "kestrane/PanelButton.h"
#include "kestrane/WidgetHelpers.h"
#include "platform/Colors.h"

#include <QGroupBox>
#include <QLabel>
#include <QSlider>

namespace dalicfg::ui {

namespace tc = platform::tcolor;

TForm15::TForm15(AppState& app, QWidget* parent) : QDialog(parent), app_(app)
{
    setObjectName(QStringLiteral("Form15"));
    setWindowTitle(QStringLiteral("Калькулятор яркости DALI"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(300, 320);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    // Builds one titled column and hands its label and slider back through the double pointers, so
    // the same code fills both pairs of members.
    auto column = [this](const QString& title, const QString& name, int x, const QString& range,
                         const QString& valueName, const QString& value, const QString& sliderName,
                         int maximum, QLabel** valueLabel, QSlider** slider) {
        auto* box = new QGroupBox(title, this);
        box->setObjectName(name);
        box->setGeometry(x, 8, 136, 252);
        label(range, box, name + QStringLiteral("Range"), 10, 24, 116, 20)->setAlignment(Qt::AlignCenter);
        *valueLabel = label(value, box, valueName, 10, 46, 116, 24);
        QFont big = (*valueLabel)->font();
        big.setPointSize(big.pointSize() + 4);
        big.setBold(true);
        (*valueLabel)->setFont(big);
        (*valueLabel)->setAlignment(Qt::AlignCenter);
        *slider = new QSlider(Qt::Vertical, box);
        (*slider)->setObjectName(sliderName);
        (*slider)->setRange(0, maximum);
        // Position 0 at the top: the highest value.
        (*slider)->setInvertedAppearance(true);
        (*slider)->setInvertedControls(true);
        fillFromBottom((*slider));
        (*slider)->setGeometry(54, 76, 28, 168);
    };
    column(QStringLiteral("Яркость DALI:"), QStringLiteral("gbRel"), 10, QStringLiteral("0...254"),
           QStringLiteral("lRel"), QStringLiteral("254"), QStringLiteral("tbRel"), 254, &lRel, &tbRel);
    column(QStringLiteral("Реальная яркость:"), QStringLiteral("gbReal"), 154,
           QStringLiteral("0...100%"), QStringLiteral("lReal"), QStringLiteral("100"),
           QStringLiteral("tbReal"), 100, &lReal, &tbReal);

    bOk = new PanelButton(QStringLiteral("Ok"), this, QStringLiteral("bOk"));
    bOk->setGeometry(100, 272, 100, 36);
    bOk->setColors(642722, -1, tc::clGray, 642722);

    // A position set by one handler fires the other's as a user's move does; the pair comes to
    // rest once a conversion changes nothing.
    connect(tbRel, &QSlider::valueChanged, this, &TForm15::tbRelChange);
    connect(tbReal, &QSlider::valueChanged, this, &TForm15::tbRealChange);
    connect(bOk, &PanelButton::clicked, this, &TForm15::bOkClick);
}

void TForm15::tbRelChange()
{
    // Mirrors the position: 0 at the top is level 254, 54 is level 200 and 254 at the bottom is
    // level 0.
    const int level = 254 - tbRel->value();
    lRel->setText(QString::number(level));
    // If the percentage moves, tbRealChange runs before this call returns. There are more levels
    // than whole percentages, so some levels share one, and that nested call may shift tbRel to
    // the level PercentToLevel picks.
    tbReal->setValue(100 - dali::LevelToPercent(level));
}

void TForm15::tbRealChange()
{
    const int percent = 100 - tbReal->value();
    lReal->setText(QString::number(percent));
    // When the result equals the present position, setValue emits nothing, and that ends the
    // exchange between the two handlers.
    tbRel->setValue(254 - dali::PercentToLevel(percent));
}

// Closing only hides: the sliders stay where they are for the next opening.
void TForm15::bOkClick() { close(); }

}  // namespace dalicfg::ui
