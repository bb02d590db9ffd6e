/*
 * Gives the device-type pages their shared widgets and their way of showing answers. The buttons
 * made by curveGroup are the ones showCurve later sets from a DALI result, falling back to
 * clearPair when there was no answer, while tellUnknown puts failed reads on the status line.
 */
#include "kestrane/LedTypePage.h"

#include "kestrane/LedTabParts.h"
#include "platform/StatusSink.h"

#include <QGroupBox>
#include <QRadioButton>
#include <QTabWidget>

namespace dalicfg::ui {

QWidget* LedTypePage::addPage(QTabWidget* tabs, const QString& objectName, const QString& tabTitle)
{
    // Created without a parent: addTab hands it to the tab widget, which then owns it, so page_
    // must not be deleted here.
    page_ = new QWidget;
    page_->setObjectName(objectName);
    tabs->addTab(page_, tabTitle);
    return page_;
}

void LedTypePage::curveGroup(QWidget* parent, const QString& name, int y, QRadioButton** log,
                             QRadioButton** lin, const QString& suffix)
{
    auto* box = new QGroupBox(QStringLiteral("КРИВАЯ ДИММИРОВАНИЯ"), parent);
    box->setObjectName(name);
    box->setGeometry(10, y, 240, 80);
    *log = new QRadioButton(QStringLiteral("Логарифмическая"), box);
    (*log)->setObjectName(QStringLiteral("rbCGDimCrvLog_") + suffix);
    (*log)->setGeometry(12, 24, 220, 22);
    *lin = new QRadioButton(QStringLiteral("Линейная"), box);
    (*lin)->setObjectName(QStringLiteral("rbCGDimCrvLin_") + suffix);
    (*lin)->setGeometry(12, 48, 220, 22);
}

void LedTypePage::showCurve(QRadioButton* log, QRadioButton* lin, const dali::DaliResult& r)
{
    if (!r.answered()) {
        clearPair(log, lin);
        return;
    }
    (r.value != 0 ? lin : log)->setChecked(true);
}

void LedTypePage::tellUnknown(int addr, const QList<QPair<QString, dali::DaliResult>>& values)
{
    // ReadGaps sorts the results; passing false to text leaves out values the gear was merely
    // silent on.
    ledtab::ReadGaps gaps;
    for (const auto& [what, r] : values)
        gaps.note(what, r);
    if (gaps.anyUnknown())
        platform::ShowStatus(gaps.text(addr, false), platform::kStatusError, true);
}

void LedTypePage::clearPair(QRadioButton* a, QRadioButton* b)
{
    // Qt refuses to uncheck the checked button of an exclusive group, so exclusivity is off for
    // both until both are cleared.
    for (QRadioButton* r : {a, b}) {
        r->setAutoExclusive(false);
        r->setChecked(false);
    }
    a->setAutoExclusive(true);
    b->setAutoExclusive(true);
}

}  // namespace dalicfg::ui
