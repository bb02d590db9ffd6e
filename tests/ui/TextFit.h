#pragma once
// Finds texts a window does not show whole: every label (panel-buttons are labels), push button,
// check box, radio button and group-box title is measured with its own font against the room
// its style gives the text. Widgets are found generically, so windows that gain controls stay
// checked without changes here.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QTabWidget>
#include <QTextDocument>

#include "widgets/ElidingComboBox.h"

#include <climits>
#include <vector>

namespace dalicfg::testing {

struct CutText {
    QString where;  // window / object path
    QString text;
    QSize need;
    QSize room;
};

inline QString widgetPath(const QWidget* w)
{
    QStringList parts;
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        QString n = p->objectName();
        if (n.isEmpty())
            n = QString::fromLatin1(p->metaObject()->className());
        parts.prepend(n);
        if (p->isWindow())
            break;
    }
    return parts.join(QLatin1Char('/'));
}

namespace textfit {

inline QString plain(const QString& s)
{
    QString t = s;
    t.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    t.remove(QLatin1Char('&'));
    t.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return t;
}

// The font's full line height includes a row below the descenders; one pixel less still shows
// every glyph whole.
inline bool tooShort(QSize need, QSize room) { return need.height() > room.height() + 1; }

// Size a plain one- or multi-line text takes; wrapped at `width` when width > 0.
inline QSize textSize(const QFontMetrics& fm, const QString& text, int width, int flags)
{
    if (width > 0)
        return fm.boundingRect(QRect(0, 0, width, INT_MAX / 2), flags | Qt::TextWordWrap, text)
            .size();
    return fm.boundingRect(QRect(0, 0, INT_MAX / 2, INT_MAX / 2), flags, text).size();
}

inline bool checkLabel(QLabel* l, std::vector<CutText>& out)
{
    QString text = l->text();
    if (text.isEmpty() || !l->pixmap().isNull())
        return false;
    QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    const QFontMetrics fm(l->font());
    int indent = l->indent();
    if (indent < 0 && l->frameWidth() > 0)
        indent = fm.horizontalAdvance(QLatin1Char('x')) / 2;
    if (indent > 0 && (l->alignment() & (Qt::AlignLeft | Qt::AlignRight)))
        room.setWidth(room.width() - indent);
    const bool rich = l->textFormat() == Qt::RichText ||
                      (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    QSize need;
    if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(l->font());
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        if (l->wordWrap())
            doc.setTextWidth(room.width());
        need = QSize(qCeil(doc.idealWidth()), qCeil(doc.size().height()));
        text = doc.toPlainText();
    } else {
        need = textSize(fm, text, l->wordWrap() ? room.width() : 0,
                        int(l->alignment()) | Qt::TextExpandTabs);
    }
    if (l->wordWrap()) {
        // Wrapped text is laid out line by line; the label itself knows the height that takes.
        need.setHeight(l->heightForWidth(l->width()));
        room.setHeight(l->height());
    }
    if (need.width() > room.width() || tooShort(need, room.size())) {
        out.push_back({widgetPath(l), text, need, room.size()});
        return true;
    }
    return false;
}

inline bool checkButton(QAbstractButton* b, std::vector<CutText>& out)
{
    const QString text = plain(b->text());
    if (text.isEmpty())
        return false;
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    QRect room = b->rect();
    QStyle* st = b->style();
    if (qobject_cast<QCheckBox*>(b))
        room = st->subElementRect(QStyle::SE_CheckBoxContents, &opt, b);
    else if (qobject_cast<QRadioButton*>(b))
        room = st->subElementRect(QStyle::SE_RadioButtonContents, &opt, b);
    else if (qobject_cast<QPushButton*>(b))
        room = st->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    if (!opt.icon.isNull())
        room.setWidth(room.width() - opt.iconSize.width() - 4);
    const QSize need = textSize(QFontMetrics(b->font()), text, 0, Qt::AlignLeft);
    if (need.width() > room.width() || tooShort(need, room.size())) {
        out.push_back({widgetPath(b), text, need, room.size()});
        return true;
    }
    return false;
}

inline bool checkGroupBox(QGroupBox* g, std::vector<CutText>& out)
{
    if (g->title().isEmpty())
        return false;
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.lineWidth = 1;
    opt.textAlignment = g->alignment();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (g->isCheckable())
        opt.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (g->isFlat())
        opt.features |= QStyleOptionFrame::Flat;
    const QRect label =
        g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    const QSize need = QFontMetrics(g->font()).size(Qt::TextShowMnemonic, opt.text);
    // The title is clipped at the box's edge; the style sizes its label to the text.
    const QSize room(g->width() - std::max(label.left(), 0), label.height());
    if (need.width() > room.width()) {
        out.push_back({widgetPath(g), plain(opt.text), need, room});
        return true;
    }
    return false;
}

// The closed combo box shows its current entry whole, or (a list of names that vary, such as
// serial ports) cut with an ellipsis and the whole entry as its tooltip. Used for the lists whose
// entries vary by nature.
inline bool checkComboBox(QComboBox* c, std::vector<CutText>& out)
{
    const QString text = c->currentText();
    if (text.isEmpty())
        return false;
    QString shown = text;
    QString tip = c->toolTip();
    if (auto* e = qobject_cast<ui::ElidingComboBox*>(c)) {
        shown = e->shownText();
        tip = e->tipText();
    }
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    opt.currentText = shown;
    const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    const QSize need = QFontMetrics(c->font()).size(0, shown);
    const bool fits = need.width() <= field.width();
    const bool explained = shown == text || (shown.contains(QChar(0x2026)) && tip == text);
    if (!fits || !explained) {
        out.push_back({widgetPath(c), text, need, field.size()});
        return true;
    }
    return false;
}

// Shows every page of every tab widget / stack inside `window` once, so that pages managed by
// layouts get their geometry, then makes the pages current that were before.
inline void layOutAllPages(QWidget* window)
{
    const auto stacks = window->findChildren<QStackedWidget*>();
    std::vector<std::pair<QStackedWidget*, QWidget*>> before;
    for (QStackedWidget* s : stacks)
        before.emplace_back(s, s->currentWidget());
    for (QStackedWidget* s : stacks) {
        for (int i = 0; i < s->count(); ++i) {
            QWidget* page = s->widget(i);
            // Make every enclosing page current and every hidden container visible.
            std::vector<QWidget*> shown;
            std::vector<std::pair<QTabWidget*, int>> hiddenTabs;
            for (QWidget* w = page; w && w != window; w = w->parentWidget()) {
                auto* st = qobject_cast<QStackedWidget*>(w->parentWidget());
                if (st) {
                    auto* tw = qobject_cast<QTabWidget*>(st->parentWidget());
                    if (tw) {
                        const int k = tw->indexOf(w);
                        if (!tw->isTabVisible(k)) {
                            tw->setTabVisible(k, true);
                            hiddenTabs.emplace_back(tw, k);
                        }
                        tw->setCurrentIndex(k);
                    } else {
                        st->setCurrentWidget(w);
                    }
                } else if (w->isHidden() && w != page) {
                    w->show();
                    shown.push_back(w);
                }
            }
            QCoreApplication::processEvents();
            for (auto [tw, k] : hiddenTabs)
                tw->setTabVisible(k, false);
            for (QWidget* w : shown)
                w->hide();
        }
    }
    for (auto [s, page] : before) {
        if (auto* tw = qobject_cast<QTabWidget*>(s->parentWidget()))
            tw->setCurrentWidget(page);
        else
            s->setCurrentWidget(page);
    }
    QCoreApplication::processEvents();
}

}  // namespace textfit

// Every cut text of the window's captions. A control counts when it was given a size (by its
// window's code or a layout), whether or not it is visible now: controls shown only in some
// state keep their place and must fit there too.
inline std::vector<CutText> cutTexts(QWidget* window, QStringList* unsized = nullptr)
{
    textfit::layOutAllPages(window);
    std::vector<CutText> out;
    const auto all = window->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (w->window() != window)
            continue;
        auto* l = qobject_cast<QLabel*>(w);
        auto* b = qobject_cast<QAbstractButton*>(w);
        auto* g = qobject_cast<QGroupBox*>(w);
        const bool hasText = (l && !l->text().isEmpty()) || (b && !b->text().isEmpty()) ||
                             (g && !g->title().isEmpty());
        if (!hasText)
            continue;
        // Never given a size: created for a later state that sizes it then.
        if (!w->testAttribute(Qt::WA_Resized)) {
            if (unsized)
                *unsized << widgetPath(w);
            continue;
        }
        w->ensurePolished();  // style-sheet fonts and paddings of controls never shown yet
        if (l)
            textfit::checkLabel(l, out);
        else if (b)
            textfit::checkButton(b, out);
        else
            textfit::checkGroupBox(g, out);
    }
    return out;
}

}  // namespace dalicfg::testing
