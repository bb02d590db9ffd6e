/*
 * Builds a small fixed-size about box with a drawn logo, the product name, the version and a
 * clickable site link. The constructor lays everything out once and nothing here changes the texts
 * later, so a caller only needs ShowCentredOn, which places the window and brings it to the front.
 * siteUrl feeds both the link target and the visible host name.
 */
#include "kestrane/fAbout.h"

#include "kestrane/AppState.h"
#include "kestrane/PanelButton.h"
#include "platform/Colors.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPainter>
#include <QUrl>

namespace dalicfg::ui {

namespace tc = platform::tcolor;

namespace {
QPixmap logo()
{
    // A new pixmap holds undefined pixels, so without the transparent fill the corners outside the
    // disc would show garbage.
    QPixmap pm(72, 72);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x80, 0x00, 0x00));
    p.drawEllipse(4, 4, 64, 64);
    p.setBrush(QColor(0xFF, 0xF0, 0xC4));
    p.drawEllipse(22, 16, 28, 28);
    p.setBrush(Qt::white);
    p.drawRect(28, 46, 16, 10);
    return pm;
}
}  // namespace

TForm14::TForm14(AppState& app, QWidget* parent) : QDialog(parent), app_(app)
{
    setObjectName(QStringLiteral("Form14"));
    setWindowTitle(QStringLiteral("О программе"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(360, 200);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(logo());
    picture->setGeometry(16, 16, 72, 72);
    auto* name = new QLabel(QStringLiteral("Kestrane"), this);
    name->setObjectName(QStringLiteral("lProductName"));
    QFont f = name->font();
    f.setPointSize(16);
    f.setBold(true);
    name->setFont(f);
    name->setGeometry(104, 16, 240, 32);
    auto* vcap = new QLabel(QStringLiteral("Версия программы:"), this);
    vcap->setGeometry(104, 58, 140, 20);
    lVersion = new QLabel(QStringLiteral("v3.09"), this);
    lVersion->setObjectName(QStringLiteral("lVersion"));
    lVersion->setGeometry(246, 58, 100, 20);
    auto* scap = new QLabel(QStringLiteral("Сайт разработчика:"), this);
    scap->setGeometry(104, 84, 140, 20);
    lSite = new QLabel(this);
    lSite->setObjectName(QStringLiteral("lSite"));
    // The label shows the host alone, while the href carries the full address that linkActivated
    // hands to the lambda.
    lSite->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(siteUrl(), QUrl(siteUrl()).host()));
    lSite->setGeometry(104, 106, 240, 20);
    lSite->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(lSite, &QLabel::linkActivated, this,
            [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
    bOk = new PanelButton(QStringLiteral("Ok"), this, QStringLiteral("bOk"));
    bOk->setGeometry(260, 156, 84, 30);
    bOk->setColors(tc::clMaroon, -1, tc::clGray, tc::clMaroon);
    connect(bOk, &PanelButton::clicked, this, &QDialog::close);
}

QString TForm14::siteUrl()
{
    return QStringLiteral("https://zavevu.example/");
}

void TForm14::ShowCentredOn(QWidget* owner)
{
    // Half the box's size is taken off the centre of the owner: for a centre at 500, 400 the 360
    // by 200 box goes to 320, 300. Without an owner no position is set.
    if (owner)
        move(owner->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    show();
    // show() does nothing for a box that is already open, perhaps behind another window, so
    // raise() is what brings it forward.
    raise();
}

}  // namespace dalicfg::ui
