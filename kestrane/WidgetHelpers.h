#pragma once
// Small helpers the pages share for laying out fixed-position controls.
#include <QLabel>
#include <QString>

namespace dalicfg::ui {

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
