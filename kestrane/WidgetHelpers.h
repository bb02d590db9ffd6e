#pragma once
// Small helpers the pages share for laying out fixed-position controls.
#include <QFontMetrics>
#include <QLabel>
#include <QSlider>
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

// A vertical level slider whose bar fills from the bottom up to the handle, so level 0 looks
// empty whichever end the slider's positions start from. (Qt's own styles fill from the
// minimum position, which is at the top when the appearance is inverted.)
inline void fillFromBottom(QSlider* s)
{
    s->setStyleSheet(QStringLiteral(
        "QSlider::groove:vertical { background: #c8c8c8; width: 8px; border-radius: 3px; }"
        "QSlider::sub-page:vertical { background: #c8c8c8; width: 8px; border-radius: 3px; }"
        "QSlider::add-page:vertical { background: #308cc6; width: 8px; border-radius: 3px; }"
        "QSlider::handle:vertical { background: #f0f0f0; border: 1px solid #707070; height: 12px;"
        " margin: 0 -7px; border-radius: 3px; }"
        "QSlider::handle:vertical:disabled { background: #e0e0e0; border-color: #a0a0a0; }"
        "QSlider::add-page:vertical:disabled { background: #a0a0a0; }"));
}

}  // namespace dalicfg::ui
