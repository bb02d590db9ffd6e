/*
 * Gives pages a white background and keeps each hint's wording in a dynamic property apart from
 * the live tooltip, so hints can be switched off and on again without losing their text.
 */
#include "kestrane/MainPage.h"

#include <QVariant>

namespace dalicfg::ui {

namespace {
constexpr const char* kHintText = "kesHint";
constexpr const char* kHintOff = "kesHintOff";
}  // namespace

MainPage::MainPage(AppState& app, const QString& objectName, QWidget* parent)
    : QWidget(parent), app_(app)
{
    setObjectName(objectName);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

void MainPage::hint(QWidget* w, const QString& text)
{
    SetHint(w, text);
    hints_.append(w);
}

void SetHint(QWidget* w, const QString& text)
{
    w->setProperty(kHintText, text);
    // A control that was never passed to ApplyHints has no off flag; that reads as false, so its
    // hint shows.
    w->setToolTip(w->property(kHintOff).toBool() ? QString() : text);
}

void ApplyHints(const QList<QWidget*>& controls, bool on)
{
    for (QWidget* w : controls) {
        if (!w)
            continue;
        QVariant stored = w->property(kHintText);
        // An empty hint that was stored still counts as valid and is kept.
        if (!stored.isValid()) {
            // A hint set directly on the control by its page is taken over as its hint text.
            stored = w->toolTip();
            w->setProperty(kHintText, stored);
        }
        w->setProperty(kHintOff, !on);
        w->setToolTip(on ? stored.toString() : QString());
    }
}

}  // namespace dalicfg::ui
