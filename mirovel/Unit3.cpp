/*
 * Builds a small fixed-size about window once, in its constructor, and reuses it. open() fills in
 * the version, centres the window over its parent and brings it to the front, and the button just
 * closes it. The emblem is painted in code, so it needs no image resource.
 */
#include "mirovel/Unit3.h"

#include "mirovel/Colors.h"
#include "mirovel/Panels.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace dalicfg::mirovel {

namespace {
// A small drawn emblem: a bus line with a few frames on it.
QPixmap emblem() {
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colors::Maroon);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(2, 2, 60, 60, 10, 10);
    p.setPen(QPen(colors::Orange, 3));
    QPolygon wave;
    int x = 8;
    // Each level adds a flat run 4 pixels long. The next run starts at the x where the last one
    // ended, so a change of level draws as a vertical edge. The twelve runs go from x = 8 to x =
    // 56, inside the 64-pixel pixmap.
    for (int level : {44, 44, 22, 22, 44, 44, 22, 44, 22, 22, 44, 44}) {
        wave << QPoint(x, level) << QPoint(x + 4, level);
        x += 4;
    }
    p.drawPolyline(wave);
    return pm;
}
}  // namespace

TForm3::TForm3(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("О программе"));
    setFixedSize(300, 170);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* pic = new QLabel(this);
    pic->setPixmap(emblem());
    pic->setGeometry(12, 12, 64, 64);
    auto* name = new QLabel(QStringLiteral("Mirovel"), this);
    QFont f = name->font();
    f.setPointSize(f.pointSize() + 6);
    f.setBold(true);
    name->setFont(f);
    name->setGeometry(90, 12, 180, 30);
    auto* verCaption = new QLabel(QStringLiteral("Версия программы:"), this);
    verCaption->setGeometry(90, 48, verCaption->sizeHint().width(), 18);
    lProgVer = new QLabel(this);
    lProgVer->setObjectName(QStringLiteral("lProgVer"));
    lProgVer->setGeometry(90 + verCaption->sizeHint().width() + 6, 48, 50, 18);
    (new QLabel(QStringLiteral("Сайт разработчика:"), this))->setGeometry(90, 72, 180, 18);
    auto* link = new QLabel(this);
    link->setObjectName(QStringLiteral("lSite"));
    link->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(QLatin1String(kMakerSite)));
    link->setTextFormat(Qt::RichText);
    link->setOpenExternalLinks(true);
    link->setGeometry(90, 90, 185, 18);

    bOk = makeButton("bOk", QStringLiteral("Ok"), colors::Orange, this, colors::Gray);
    constexpr int kOkWidth = 80;
    bOk->setGeometry((width() - kOkWidth) / 2, 126, kOkWidth, 30);
    connect(bOk, &PanelButton::clicked, this, &QWidget::close);
}

void TForm3::open(const QString& version) {
    lProgVer->setText(version);
    // Qt::Tool makes this a window of its own, so move() takes screen coordinates. The parent's
    // geometry() matches them only while the parent is itself a top-level window.
    if (QWidget* p = parentWidget())
        move(p->geometry().center() - QPoint(width() / 2, height() / 2));
    show();
    raise();
}

}  // namespace dalicfg::mirovel
