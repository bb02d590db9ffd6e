/*
 * Cuts the current text to the label area the style leaves, and uses that one result for both
 * painting and the tooltip, so the two agree on whether the text is shortened. Entry tooltips are
 * stored in the model and refreshed through its signals. The popup width is worked out again on
 * each opening.
 */
#include "widgets/ElidingComboBox.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace dalicfg::ui {

ElidingComboBox::ElidingComboBox(QWidget* parent) : QComboBox(parent)
{
    view()->setTextElideMode(Qt::ElideMiddle);
    connect(model(), &QAbstractItemModel::rowsInserted, this, &ElidingComboBox::setItemTips);
    connect(model(), &QAbstractItemModel::dataChanged, this, &ElidingComboBox::setItemTips);
}

int ElidingComboBox::textRoom() const
{
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    // The styles draw the label a little inside the field.
    return std::max(0, field.width() - 4);
}

QString ElidingComboBox::shownText() const
{
    return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, textRoom());
}

void ElidingComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    p.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    // Only this style option gets the shortened text; currentText() still returns the whole name,
    // which tipText compares against.
    opt.currentText = shownText();
    p.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

void ElidingComboBox::showPopup()
{
    int widest = 0;
    const QFontMetrics fm = view()->fontMetrics();
    // Measured in the list's font, which can differ from the box's. A widest name of 400, an x of
    // 7 and a scroll bar of 16 give 400 + 14 + 16 + 8 = 438.
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, fm.horizontalAdvance(itemText(i)));
    // Room for the item margins and a scroll bar.
    int want = widest + 2 * fm.horizontalAdvance(QLatin1Char('x'))
               + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) + 8;
    if (const QScreen* s = screen())
        want = std::min(want, s->availableGeometry().width());
    // Set before the base call, which lays out the popup.
    view()->setMinimumWidth(std::max(want, width()));
    QComboBox::showPopup();
}

QString ElidingComboBox::tipText() const
{
    // Asked when the tooltip is due, so it follows the list however it was changed.
    return shownText() != currentText() ? currentText() : toolTip();
}

bool ElidingComboBox::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        const QString tip = tipText();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), tip, this);
        return true;
    }
    return QComboBox::event(e);
}

void ElidingComboBox::setItemTips()
{
    for (int i = 0; i < count(); ++i) {
        const QString text = itemText(i);
        // setItemData raises dataChanged, which runs this method again; writing only tips that
        // differ lets the nested calls end.
        if (itemData(i, Qt::ToolTipRole).toString() != text)
            setItemData(i, text, Qt::ToolTipRole);
    }
}

}  // namespace dalicfg::ui
