#pragma once
// Helpers the luminaire tab's files share (the tab is LedPage*.cpp): status-line lists and the
// pink background of values not yet written.
#include "platform/Colors.h"

#include <QApplication>
#include <QCheckBox>
#include <QPalette>
#include <QStringList>
#include <QWidget>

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
