/*
 * Makes a label act as a push button: a left press may show a second fill, and a release restores
 * color_ and may emit clicked.
 */
#include "mirovel/PanelButton.h"

#include <QMouseEvent>

namespace dalicfg::mirovel {

PanelButton::PanelButton(const QString& name, const QString& caption, QColor color,
                         QWidget* parent, QColor pressedColor)
    : QLabel(caption, parent), pressed_(pressedColor) {
    setObjectName(name);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    setColor(color);
}

void PanelButton::setColor(const QColor& c) {
    color_ = c;
    paintColor(c);
}

void PanelButton::paintColor(const QColor& c) {
    QPalette p = palette();
    p.setColor(QPalette::Window, c);
    // Dark fills get white text, light ones black.
    const int luma = (299 * c.red() + 587 * c.green() + 114 * c.blue()) / 1000;
    // The weights add up to 1000, so luma stays within 0 to 255: pure red gives 76 and white text,
    // pure yellow 225 and black text.
    p.setColor(QPalette::WindowText, luma < 128 ? Qt::white : Qt::black);
    setPalette(p);
}

void PanelButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && pressed_.isValid()) paintColor(pressed_);
    QLabel::mousePressEvent(e);
}

void PanelButton::mouseReleaseEvent(QMouseEvent* e) {
    // Done for any button and any position, so dragging off the label cancels the click without
    // leaving the pressed fill behind.
    paintColor(color_);
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
    QLabel::mouseReleaseEvent(e);
}

}  // namespace dalicfg::mirovel
