/*
 * Builds a small non-modal window with two halves, one offering a full network collection and the
 * other an extension of the existing network. Each half shows a diagram that NetworkPicture paints
 * at run time, so no image files are needed. A start button calls the network page of the main
 * form and then closes the window, which does no bus work of its own. The main form is reached
 * through the shared application state.
 */
#include "kestrane/fNetCompilation.h"

#include "kestrane/AppState.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/WidgetHelpers.h"
#include "kestrane/fMainForm.h"
#include "platform/Colors.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace dalicfg::ui {

namespace tc = platform::tcolor;

namespace {

// These are TColor numbers with blue in the high byte and red in the low one: 0x1399F2 means red
// F2, green 99, blue 13. They must pass through fromTColor before Qt draws with them, or red and
// blue would be swapped.
constexpr int kOrange = 1284594;       // 0x1399F2
constexpr int kLightOrange = 3779316;  // 0x39AAF4
constexpr int kRightHalf = 15987699;   // light grey

}  // namespace

// Vertical positions hang from the bus line, 18 pixels above the bottom edge. The lamp shades
// reach 56 pixels above that line, so a height under 74 would cut them off. Lamps with an index of
// `lit` or more are drawn as added ones.
QPixmap NetworkPicture(int w, int h, int lit, int extra)
{
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor maroon(0x80, 0x00, 0x00);
    const QColor grey(0xA0, 0xA0, 0xA0);
    const QColor orange = platform::fromTColor(kOrange);
    const int busY = h - 18;
    p.setPen(QPen(grey, 3));
    p.drawLine(10, busY, w - 10, busY);
    p.setPen(Qt::NoPen);
    p.setBrush(maroon);
    p.drawRoundedRect(12, busY - 30, 34, 44, 5, 5);
    const int n = lit + extra;
    // The lamps share the width left after 70 pixels for the gateway box and 10 at the right edge.
    // With w = 280 and 3 + 2 lamps the step is 200 / 5 = 40, giving centres at 90, 130, 170, 210
    // and 250. The max avoids a division by zero when there are no lamps.
    const int step = (w - 80) / std::max(1, n);
    for (int i = 0; i < n; ++i) {
        const int x = 70 + step / 2 + i * step;
        p.setPen(QPen(grey, 2));
        p.drawLine(x, busY, x, busY - 30);
        const bool added = i >= lit;
        p.setPen(added ? QPen(orange, 2, Qt::DashLine) : Qt::NoPen);
        p.setBrush(added ? QColor(Qt::white) : QColor(0xFF, 0xE6, 0xA0));
        p.drawEllipse(QPoint(x, busY - 44), 11, 11);
        p.setPen(Qt::NoPen);
        p.setBrush(added ? orange : maroon);
        // The shade is painted after the bulb and covers its upper half, so swapping the two would
        // show a full circle in front of the shade.
        QPainterPath shade;
        shade.moveTo(x - 14, busY - 44);
        shade.lineTo(x + 14, busY - 44);
        shade.lineTo(x + 8, busY - 56);
        shade.lineTo(x - 8, busY - 56);
        shade.closeSubpath();
        p.drawPath(shade);
    }
    return pm;
}

namespace {

QLabel* picture(QWidget* parent, const QPixmap& pm, int x, int y)
{
    // The label belongs to its parent and takes the size of the pixmap, so the picture is shown
    // unscaled and uncropped.
    auto* l = new QLabel(parent);
    l->setPixmap(pm);
    l->setGeometry(x, y, pm.width(), pm.height());
    return l;
}

PanelButton* startButton(const QString& caption, QWidget* parent, const QString& name)
{
    auto* b = new PanelButton(caption, parent, name);
    b->setColors(tc::clGray, kOrange, kLightOrange, kOrange);
    return b;
}

}  // namespace

TForm8::TForm8(AppState& app, QWidget* parent) : QDialog(parent), app_(app)
{
    setObjectName(QStringLiteral("Form8"));
    setWindowTitle(QStringLiteral("  Менеджер сбора сети"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(640, 360);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    setModal(false);

    const QString title = QStringLiteral("font-size:14pt;font-weight:bold;color:#800000;");
    label(QStringLiteral("Сбор сети"), this, QStringLiteral("lNetCompTitle"), 20, 14, 280, 26)
        ->setStyleSheet(title);
    picture(this, NetworkPicture(280, 110, 4, 0), 20, 46);
    const struct { const char* text; const char* name; int y; } left[] = {
        {"При сборе сети каждому устройству ", "lNetComp1", 166},
        {"присваивается уникальный короткий  адрес", "lNetComp2", 186},
        {"ВНИМАНИЕ!!!", "lNetComp3", 214},
        {"Существующая сеть будет разрушена!", "lNetComp4", 234},
    };
    for (const auto& l : left)
        label(QString::fromUtf8(l.text), this, QString::fromLatin1(l.name), 20, l.y, 290);
    // The name must match an entry of the table above: findChild returns null for an unknown name,
    // and the result is used directly.
    findChild<QLabel*>(QStringLiteral("lNetComp3"))
        ->setStyleSheet(QStringLiteral("font-weight:bold;color:") + platform::fromTColor(kOrange).name()
                        + QLatin1Char(';'));
    bNetComp = startButton(QStringLiteral("Начать сбор сети"), this, QStringLiteral("bNetComp"));
    bNetComp->setGeometry(20, 270, 200, 32);

    auto* right = new QWidget(this);
    right->setObjectName(QStringLiteral("pNetExt"));
    right->setGeometry(320, 0, 320, 360);
    QPalette rp = right->palette();
    rp.setColor(QPalette::Window, platform::fromTColor(kRightHalf));
    right->setPalette(rp);
    // A plain child widget does not paint its own background by default; without this the white of
    // the dialog would show instead of the grey.
    right->setAutoFillBackground(true);
    label(QStringLiteral("Расширение сети"), right, QStringLiteral("lNetExtTitle"), 20, 14, 280, 26)
        ->setStyleSheet(title);
    picture(right, NetworkPicture(280, 110, 3, 2), 20, 46);
    label(QStringLiteral("При расширении сети в нее будут "), right, QStringLiteral("lNetExt1"), 20,
          166, 290);
    label(QStringLiteral("добавлены новые устройства"), right, QStringLiteral("lNetExt2"), 20, 186,
          290);
    // The parent is the right panel, so coordinates are relative to it: x = 20 here is x = 340 in
    // the window.
    bNetExt = startButton(QStringLiteral("Начать расширение сети"), right, QStringLiteral("bNetExt"));
    bNetExt->setGeometry(20, 270, 200, 32);

    bOk = new PanelButton(QStringLiteral("Ok"), right, QStringLiteral("bOk"));
    bOk->setGeometry(220, 318, 80, 28);
    bOk->setColors(kOrange, -1, tc::clGray, kOrange);

    connect(bNetComp, &PanelButton::clicked, this, &TForm8::bNetCompClick);
    connect(bNetExt, &PanelButton::clicked, this, &TForm8::bNetExtClick);
    connect(bOk, &PanelButton::clicked, this, &TForm8::bOkClick);

    // There may be no primary screen, and then the window system chooses the position. The
    // available geometry leaves out taskbars and docks.
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TForm8::bNetCompClick()
{
    // Without a main form the click just closes the window.
    if (app_.forms.Form1)
        app_.forms.Form1->networkPage()->StartFullCompilation();
    close();
}

void TForm8::bNetExtClick()
{
    if (app_.forms.Form1)
        app_.forms.Form1->networkPage()->StartExtension();
    close();
}

void TForm8::bOkClick()
{
    close();
}

}  // namespace dalicfg::ui
