#pragma once
// Small helpers the pages share for laying out fixed-position controls.
#include <QFontMetrics>
#include <QLabel>
#include <QString>

namespace dalicfg::ui {

// Shows a text that varies by nature (a name) in a fixed-size label: elided when it does not
// fit, with the whole text as the label's tooltip.
inline void setElidedText(QLabel* l, const QString& text, Qt::TextElideMode mode = Qt::ElideRight)
{
    const QFontMetrics fm = l->fontMetrics();
    const int room = l->contentsRect().width() - 2 * l->margin();
    const QString shown = fm.elidedText(text, mode, room);
    l->setText(shown);
    l->setToolTip(shown == text ? QString() : text);
}

// A label with its object name, placed at a fixed spot as the window layouts require.
inline QLabel* label(const QString& text, QWidget* parent, const QString& name, int x, int y,
                     int w, int h = 18)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(x, y, w, h);
    return l;
}

}  // namespace dalicfg::ui
