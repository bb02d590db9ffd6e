/*
 * Keeps colours as TColor integers and turns them into palette entries of a label. The setters
 * store a value and call restyle, which asks for the colours to show now and writes them to the
 * palette. The button's mouse handlers pick a stored fill and pass it to setBackground; the
 * disabled grey is chosen only on reading, so the stored fill survives.
 */
#include "widgets/PanelButton.h"

#include "platform/Colors.h"

#include <QEvent>
#include <QMouseEvent>

namespace dalicfg::ui {

namespace {
QColor textFor(int fg, const QColor& fill)
{
    if (fg != ColorPanel::kAutoText)
        return platform::fromTColor(fg);
    // The weights add up to 1000, so luma stays within 0 to 255. Fill 0x0018C6 has red 198, green
    // 24, blue 0: 73290 / 1000 = 73, so white text.
    const int luma = (299 * fill.red() + 587 * fill.green() + 114 * fill.blue()) / 1000;
    return luma < 128 ? QColor(Qt::white) : QColor(Qt::black);
}
}  // namespace

ColorPanel::ColorPanel(const QString& text, QWidget* parent, const QString& objectName)
    : QLabel(text, parent)
{
    setObjectName(objectName);
    setAlignment(Qt::AlignCenter);
    // Without this the label would not paint the Window colour that restyle sets.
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

QColor ColorPanel::shownBackground() const
{
    if (greyWhenDisabled_ && !isEnabled())
        return platform::fromTColor(PanelButton::kDisabledFill);
    return platform::fromTColor(bg_);
}

QColor ColorPanel::shownText() const
{
    if (greyWhenDisabled_ && !isEnabled())
        return platform::fromTColor(PanelButton::kDisabledText);
    return textFor(fg_, platform::fromTColor(bg_));
}

// Colours go through the palette: cheap enough for indicators repainted many times a second.
void ColorPanel::restyle()
{
    const QColor b = shownBackground();
    const QColor f = shownText();
    QPalette pal = palette();
    if (pal.color(QPalette::Window) == b && pal.color(QPalette::WindowText) == f)
        return;
    pal.setColor(QPalette::Window, b);
    pal.setColor(QPalette::WindowText, f);
    setPalette(pal);
}

void ColorPanel::mouseReleaseEvent(QMouseEvent* e)
{
    QLabel::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
}

PanelButton::PanelButton(const QString& caption, QWidget* parent, const QString& objectName)
    : ColorPanel(caption, parent, objectName)
{
    // Set before setColors, so a button created in a disabled parent turns grey at once.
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
    if (hover_ >= 0 && isEnabled())
        setBackground(hover_);
    ColorPanel::enterEvent(e);
}

void PanelButton::leaveEvent(QEvent* e)
{
    // No enabled check, unlike enterEvent: a button disabled under the pointer must still drop its
    // hover fill, or it would return when enabled again.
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
    // Runs before the base call emits clicked(), so colours set by a click handler are not
    // overwritten here.
    if (e->button() == Qt::LeftButton && released_ >= 0)
        setBackground(released_);
    ColorPanel::mouseReleaseEvent(e);
}

void PanelButton::changeEvent(QEvent* e)
{
    // Also arrives when a parent is enabled or disabled, so the grey follows the whole group.
    if (e->type() == QEvent::EnabledChange)
        restyle();
    ColorPanel::changeEvent(e);
}

}  // namespace dalicfg::ui
