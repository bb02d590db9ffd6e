#include "kestrane/LedDimmerPage.h"

#include "dali/Dali.h"
#include "dali/DaliCommands.h"
#include "kestrane/WidgetHelpers.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>

namespace dalicfg::ui {

namespace d = dali;

QWidget* LedDimmerPage::build(QTabWidget* tabs, const QFont& titleFont)
{
    QWidget* p = addPage(tabs, QStringLiteral("tsCGDim"), QStringLiteral("Диммер"));
    label(QStringLiteral("Диммер"), p, QStringLiteral("lCGDimTitle"), 12, 10, 500, 24)
        ->setFont(titleFont);
    curveGroup(p, QStringLiteral("gbCGDimCurve_dimmer"), 44, &rbCGDimCrvLog_dimmer,
               &rbCGDimCrvLin_dimmer, QStringLiteral("dimmer"));
    auto* load = new QGroupBox(p);
    load->setObjectName(QStringLiteral("gbCGDimLoad"));
    load->setGeometry(10, 134, 524, 70);
    label(QStringLiteral("Среднеквадратичный ток нагрузки (RMS load current):"), load,
          QStringLiteral("lCGDim_rms_curCaption"), 10, 12, 400);
    lCGDim_rms_cur = label(QStringLiteral("--"), load, QStringLiteral("lCGDim_rms_cur"), 420, 12, 90);
    label(QStringLiteral("Ток нагрузки (Load rating):"), load,
          QStringLiteral("lCGDim_load_curCaption"), 10, 38, 400);
    lCGDim_load_cur = label(QStringLiteral("--"), load, QStringLiteral("lCGDim_load_cur"), 420, 38, 90);
    return p;
}

void LedDimmerPage::readAndShow(dali::Dali& dl, int addr)
{
    const auto curve = dl.DaliTypeQueryResult(addr, 4, d::QueryDimmingCurve);
    showCurve(rbCGDimCrvLog_dimmer, rbCGDimCrvLin_dimmer, curve);
    const auto rating = dl.DaliTypeQueryResult(addr, 4, d::Dt4QueryLoadRating);
    lCGDim_load_cur->setText(!rating.answered() ? QStringLiteral("--")
                                                : QString::number(rating.value * 150) + QStringLiteral("mA"));
    const auto rms = dl.DaliTypeQueryResult(addr, 4, d::Dt4QueryRmsLoadCurrent);
    lCGDim_rms_cur->setText(!rms.answered() ? QStringLiteral("--")
                                            : QString::number(rms.value / 2) + QStringLiteral("%"));
    tellUnknown(addr, {{QStringLiteral("кривая диммирования"), curve},
                       {QStringLiteral("ток нагрузки"), rating},
                       {QStringLiteral("среднеквадратичный ток"), rms}});
}

void LedDimmerPage::clear()
{
    clearPair(rbCGDimCrvLog_dimmer, rbCGDimCrvLin_dimmer);
    lCGDim_rms_cur->setText(QStringLiteral("--"));
    lCGDim_load_cur->setText(QStringLiteral("--"));
}

QList<LedTypePage::Command> LedDimmerPage::commands() const
{
    // Both buttons send the same command; dtr0 tells them apart.
    return {{rbCGDimCrvLog_dimmer, d::Dt4SelectDimmingCurve, 0},
            {rbCGDimCrvLin_dimmer, d::Dt4SelectDimmingCurve, 1}};
}

}  // namespace dalicfg::ui
