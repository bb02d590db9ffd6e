#include "kestrane/LedConverterPage.h"

#include "dali/Dali.h"
#include "dali/DaliCommands.h"
#include "kestrane/WidgetHelpers.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>

namespace dalicfg::ui {

namespace d = dali;

QWidget* LedConverterPage::build(QTabWidget* tabs, const QFont& titleFont)
{
    QWidget* p = addPage(tabs, QStringLiteral("tsCGDC"), QStringLiteral("DC конвертер"));
    lCG_dev_type2 = label(QStringLiteral("DC-конвертер"), p, QStringLiteral("lCG_dev_type2"),
                          12, 10, 500, 24);
    lCG_dev_type2->setFont(titleFont);
    auto* dcc = new QGroupBox(QStringLiteral("СПЕЦИАЛЬНЫЕ ФУНКЦИИ DC-КОНВЕРТЕРА"), p);
    dcc->setObjectName(QStringLiteral("gbCGDCFeatures"));
    dcc->setGeometry(8, 44, 526, 124);
    curveGroup(dcc, QStringLiteral("gbCGDimCurve_dcc"), 28, &rbCGDimCrvLog_dcc, &rbCGDimCrvLin_dcc,
               QStringLiteral("dcc"));
    // Radio buttons exclude each other within one parent. A box of its own keeps a choice of range
    // from unmarking the chosen curve.
    auto* range = new QGroupBox(QStringLiteral("ДИАПАЗОН ВЫХОДНОГО НАПРЯЖЕНИЯ"), dcc);
    range->setObjectName(QStringLiteral("gbCGOutputRange"));
    range->setGeometry(260, 28, 256, 80);
    rbCG_OR010 = new QRadioButton(QStringLiteral("0-10V"), range);
    rbCG_OR010->setObjectName(QStringLiteral("rbCG_OR010"));
    rbCG_OR010->setGeometry(12, 24, 200, 22);
    rbCG_OR110 = new QRadioButton(QStringLiteral("1-10V"), range);
    rbCG_OR110->setObjectName(QStringLiteral("rbCG_OR110"));
    rbCG_OR110->setGeometry(12, 48, 200, 22);
    return p;
}

void LedConverterPage::readAndShow(dali::Dali& dl, int addr)
{
    const auto curve = dl.DaliTypeQueryResult(addr, 5, d::QueryDimmingCurve);
    showCurve(rbCGDimCrvLog_dcc, rbCGDimCrvLin_dcc, curve);
    tellUnknown(addr, {{QStringLiteral("кривая диммирования"), curve}});
}

void LedConverterPage::clear()
{
    clearPair(rbCG_OR010, rbCG_OR110);
    clearPair(rbCGDimCrvLog_dcc, rbCGDimCrvLin_dcc);
}

QList<LedTypePage::Command> LedConverterPage::commands() const
{
    // The curve choice travels in dtr0, 0 for logarithmic and 1 for linear, with the same command.
    // For the range the command itself is the choice, so dtr0 is -1.
    return {{rbCGDimCrvLog_dcc, d::Dt5SelectDimmingCurve, 0},
            {rbCGDimCrvLin_dcc, d::Dt5SelectDimmingCurve, 1},
            {rbCG_OR010, d::Dt5SetOutputRange0To10V, -1},
            {rbCG_OR110, d::Dt5SetOutputRange1To10V, -1}};
}

}  // namespace dalicfg::ui
