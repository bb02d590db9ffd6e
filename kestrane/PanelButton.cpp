/*
 * Implements a coloured label and a button built on it, both drawn through the widget palette. The
 * label stores a background and a text colour, and each change goes through restyle to paint. The
 * button picks a stored colour for each mouse state, then passes the event to its base, which
 * emits clicked.
 */
#include "kestrane/PanelButton.h"

#include "platform/Colors.h"

#include <QEvent>
#include <QMouseEvent>

namespace dalicfg::ui {

namespace {
// Colours go through the palette: cheap enough for indicators repainted many times a second.
void paint(QLabel* l, int bg, int fg, bool enabled)
{
    QPalette pal = l->palette();
    const QColor b = platform::fromTColor(bg);
    const QColor f = enabled ? platform::fromTColor(fg) : QColor(0xB0, 0xB0, 0xB0);
    // Setting a palette triggers a change event and a repaint, so unchanged colours stop here.
    if (pal.color(QPalette::Window) == b && pal.color(QPalette::WindowText) == f)
        return;
    pal.setColor(QPalette::Window, b);
    pal.setColor(QPalette::WindowText, f);
    l->setPalette(pal);
}
}  // namespace

ColorPanel::ColorPanel(const QString& text, QWidget* parent, const QString& objectName)
    : QLabel(text, parent)
{
    setObjectName(objectName);
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);
    setBackground(platform::tcolor::clWindowFrame);
}

void ColorPanel::setBackground(int tcolor)
{
    bg_ = tcolor;
    restyle();
}

void ColorPanel::setTextColor(int tcolor)
{
    fg_ = tcolor;
    restyle();
}

void ColorPanel::restyle()
{
    paint(this, bg_, fg_, !greyWhenDisabled_ || isEnabled());
}

void ColorPanel::mouseReleaseEvent(QMouseEvent* e)
{
    QLabel::mouseReleaseEvent(e);
    // Releasing outside the label cancels the click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
}

PanelButton::PanelButton(const QString& caption, QWidget* parent, const QString& objectName)
    : ColorPanel(caption, parent, objectName)
{
    // Set before setColors, whose restyle reads it.
    greyWhenDisabled_ = true;
    setCursor(Qt::PointingHandCursor);
    setColors(platform::tcolor::clMaroon);
}

void PanelButton::setColors(int normal, int hover, int pressed, int released)
{
    normal_ = normal;
    hover_ = hover;
    pressed_ = pressed;
    released_ = released;
    setBackground(normal);
}

void PanelButton::enterEvent(QEnterEvent* e)
{
    // A negative colour means that state leaves the background as it is.
    if (hover_ >= 0 && isEnabled())
        setBackground(hover_);
    ColorPanel::enterEvent(e);
}

void PanelButton::leaveEvent(QEvent* e)
{
    // Unlike enterEvent this ignores the enabled state, so a button disabled under the pointer
    // still loses its hover colour.
    if (hover_ >= 0)
        setBackground(normal_);
    ColorPanel::leaveEvent(e);
}

void PanelButton::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && pressed_ >= 0)
        setBackground(pressed_);
    ColorPanel::mousePressEvent(e);
}

void PanelButton::mouseReleaseEvent(QMouseEvent* e)
{
    // Painted before the base class emits clicked, so colours set by a click handler are not
    // overwritten.
    if (e->button() == Qt::LeftButton && released_ >= 0)
        setBackground(released_);
    ColorPanel::mouseReleaseEvent(e);
}

void PanelButton::changeEvent(QEvent* e)
{
    // Repaints because the text colour depends on the enabled state.
    if (e->type() == QEvent::EnabledChange)
        restyle();
    ColorPanel::changeEvent(e);
}

}  // namespace dalicfg::ui
