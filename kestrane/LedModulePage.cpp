/*
 * Builds the tab for device type 6 and carries its dimming curve between the gear and one pair of
 * radio buttons. A read marks a button from the answer to one query, while commands() tells the
 * owner which command and value each button stands for, so nothing is sent from here on a click.
 * build has to come first, because it fills the button pointers the other methods pass on.
 */
#include "kestrane/LedModulePage.h"

#include "dali/Dali.h"
#include "dali/DaliCommands.h"
#include "kestrane/WidgetHelpers.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>

namespace dalicfg::ui {

namespace d = dali;

QWidget* LedModulePage::build(QTabWidget* tabs, const QFont& titleFont)
{
    QWidget* p = addPage(tabs, QStringLiteral("tsCGLED"), QStringLiteral("LED"));
    label(QStringLiteral("Светодиодный светильник"), p, QStringLiteral("lCGLEDTitle"), 12, 10,
          500, 24)
        ->setFont(titleFont);
    auto* led = new QGroupBox(QStringLiteral("СПЕЦИАЛЬНЫЕ ФУНКЦИИ СВЕТОДИОДНОГО СВЕТИЛЬНИКА"), p);
    led->setObjectName(QStringLiteral("gbCGLEDFeatures"));
    led->setGeometry(8, 44, 526, 124);
    curveGroup(led, QStringLiteral("gbCGDimCurve_led"), 28, &rbCGDimCrvLog_led, &rbCGDimCrvLin_led,
               QStringLiteral("led"));
    return p;
}

void LedModulePage::readAndShow(dali::Dali& dl, int addr)
{
    const auto curve = dl.DaliTypeQueryResult(addr, 6, d::QueryDimmingCurve);
    showCurve(rbCGDimCrvLog_led, rbCGDimCrvLin_led, curve);
    tellUnknown(addr, {{QStringLiteral("кривая диммирования"), curve}});
}

void LedModulePage::clear() { clearPair(rbCGDimCrvLog_led, rbCGDimCrvLin_led); }

// Both buttons share one command and differ only in the DTR0 value: 0 for the first, 1 for the
// second.
QList<LedTypePage::Command> LedModulePage::commands() const
{
    return {{rbCGDimCrvLog_led, d::Dt6SelectDimmingCurve, 0},
            {rbCGDimCrvLin_led, d::Dt6SelectDimmingCurve, 1}};
}

}  // namespace dalicfg::ui
