#pragma once
// The monitor's panels and panel-buttons: the shared widgets, raised, with the text colour
// following the fill.
#include "platform/Colors.h"
#include "widgets/PanelButton.h"

#include <QColor>

namespace dalicfg::mirovel {

using ui::ColorPanel;
using ui::PanelButton;

inline void raise(ColorPanel* p)
{
    p->setFrameShape(QFrame::Panel);
    p->setFrameShadow(QFrame::Raised);
    p->setTextColor(ColorPanel::kAutoText);
}

inline ColorPanel* makePanel(const char* name, const QString& caption, const QColor& fill, QWidget* parent)
{
    auto* p = new ColorPanel(caption, parent, QString::fromLatin1(name));
    raise(p);
    p->setBackground(platform::toTColor(fill));
    return p;
}

// Turns `pressed` while held down (when given), back to its fill when let go.
inline void recolor(PanelButton* b, const QColor& fill, const QColor& pressed = QColor())
{
    const int t = platform::toTColor(fill);
    b->setColors(t, -1, pressed.isValid() ? platform::toTColor(pressed) : -1, t);
}

inline PanelButton* makeButton(const char* name, const QString& caption, const QColor& fill, QWidget* parent,
                               const QColor& pressed = QColor())
{
    auto* b = new PanelButton(caption, parent, QString::fromLatin1(name));
    raise(b);
    recolor(b, fill, pressed);
    return b;
}

}  // namespace dalicfg::mirovel
