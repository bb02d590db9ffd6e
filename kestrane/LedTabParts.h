#pragma once
// Helpers the luminaire tab's files share (the tab is LedPage*.cpp and its device-type pages):
// status-line lists, the values a read could not get, and the pink background of values not yet
// written or not known.
#include "dali/Dali.h"
#include "platform/Colors.h"

#include <QApplication>
#include <QCheckBox>
#include <QPalette>
#include <QStringList>
#include <QWidget>

#include <utility>
#include <vector>

namespace dalicfg::ui::ledtab {

// A list of value names short enough for the status line.
inline QString shortList(const QStringList& names)
{
    constexpr int kShown = 3;
    if (names.size() <= kShown)
        return names.join(QStringLiteral(", "));
    return names.mid(0, kShown - 1).join(QStringLiteral(", ")) +
           QStringLiteral(" и ещё %1").arg(names.size() - (kShown - 1));
}

// What one read of a luminaire could not get: the values the gear was silent on (shown as the
// byte 255, as the gear's silence always was) and those whose exchange failed on the way, which
// are not known at all, each with the words of its failure.
class ReadGaps {
public:
    // Notes what the result of the value `what` means (every value read, answered or not); true
    // when the value is not known.
    bool note(const QString& what, const dali::DaliResult& r)
    {
        ++asked_;
        if (r.answered())
            return false;
        if (r.outcome == dali::DaliOutcome::NoAnswer) {
            silent << what;
            return false;
        }
        ++unknownCount_;
        const QString why = dali::DaliFailureText(r);
        for (auto& [reason, names] : unknown_)
            if (reason == why) {
                names << what;
                return true;
            }
        unknown_.push_back({why, {what}});
        return true;
    }
    bool empty() const { return silent.isEmpty() && unknown_.empty(); }
    bool anyUnknown() const { return !unknown_.empty(); }
    // The single reason every unknown value shares, or empty.
    QString onlyReason() const { return unknown_.size() == 1 ? unknown_.front().first : QString(); }
    // For the status line, the reason before the names (the fields show which values are not
    // known; a line too long for the panel keeps its start): "A0 не считан: <why>" when nothing
    // was known, else "A0: не считано — <why>: ..." for each reason, then "Нет ответа от A0: ...".
    QString text(int addr, bool withSilent = true) const
    {
        if (unknownCount_ == asked_ && unknown_.size() == 1)
            return QStringLiteral("A%1 не считан: %2").arg(addr).arg(unknown_.front().first);
        QStringList parts;
        for (const auto& [why, names] : unknown_)
            parts << QStringLiteral("A%1: не считано — %2: %3").arg(addr).arg(why, shortList(names));
        if (withSilent && !silent.isEmpty())
            parts << QStringLiteral("Нет ответа от A%1: %2").arg(addr).arg(shortList(silent));
        return parts.join(QStringLiteral(". "));
    }

    QStringList silent;

private:
    int asked_ = 0;
    int unknownCount_ = 0;
    std::vector<std::pair<QString, QStringList>> unknown_;
};

inline constexpr QPalette::ColorRole kBackgroundRoles[] = {QPalette::Base, QPalette::Button,
                                                           QPalette::Window};

inline void paintBackground(QWidget* w, int tcolor)
{
    QPalette p = w->palette();
    for (QPalette::ColorRole role : kBackgroundRoles)
        p.setColor(role, platform::fromTColor(tcolor));
    w->setPalette(p);
    if (qobject_cast<QCheckBox*>(w))
        w->setAutoFillBackground(true);
}

// Back to the usual background; the text colour (grey scenes) stays.
inline void restoreBackground(QWidget* w)
{
    const QPalette usual = QApplication::palette(w);
    QPalette p = w->palette();
    for (QPalette::ColorRole role : kBackgroundRoles)
        p.setColor(role, usual.color(role));
    w->setPalette(p);
    if (qobject_cast<QCheckBox*>(w))
        w->setAutoFillBackground(false);
}

}  // namespace dalicfg::ui::ledtab
