/*
 * Draws two scalable icons and runs a dialog that shows six identity texts of a sensor. The
 * constructor builds the caption and value rows from a table and centres the window on the primary
 * screen; Fill copies the texts out of a sensor record and Clear puts the placeholders back. The
 * dialog keeps no link to the record, so a later change in it shows only after another Fill.
 */
#include "kestrane/fAboutKV.h"

#include "kestrane/AppState.h"
#include "kestrane/PanelButton.h"
#include "kestrane/WidgetHelpers.h"
#include "korvis/Korvis.h"
#include "platform/Colors.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace dalicfg::ui {

QPixmap KorvisSensorPicture(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Held as qreal so that divisions keep their fractions: at size 96 the pen is 2.4 wide, where
    // integers would give 2. The shapes are fractions of s, so the picture scales with size.
    const qreal s = size;
    // A round ceiling housing with the lens dome and the two windows of the light channel.
    p.setPen(QPen(QColor(0xA0, 0xA0, 0xA4), s / 40));
    p.setBrush(QColor(0xF4, 0xF4, 0xF4));
    p.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
    p.setBrush(QColor(0xE6, 0xE6, 0xE6));
    p.drawEllipse(QRectF(s * 0.28, s * 0.28, s * 0.44, s * 0.44));
    p.setPen(Qt::NoPen);
    QRadialGradient dome(QPointF(s * 0.45, s * 0.42), s * 0.2);
    dome.setColorAt(0, Qt::white);
    dome.setColorAt(1, QColor(0xC8, 0xC8, 0xC8));
    p.setBrush(dome);
    p.drawEllipse(QRectF(s * 0.34, s * 0.34, s * 0.32, s * 0.32));
    p.setBrush(QColor(0x80, 0x00, 0x00));
    p.drawEllipse(QRectF(s * 0.47, s * 0.15, s * 0.06, s * 0.06));
    p.setBrush(QColor(0x40, 0x40, 0x40));
    p.drawEllipse(QRectF(s * 0.47, s * 0.79, s * 0.06, s * 0.06));
    return pm;
}

QPixmap LocatePicture(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // A speaker with sound waves: the sensor is beeping.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x80, 0x00, 0x00));
    QPolygonF speaker;
    speaker << QPointF(s * 0.1, s * 0.35) << QPointF(s * 0.3, s * 0.35) << QPointF(s * 0.55, s * 0.12)
            << QPointF(s * 0.55, s * 0.88) << QPointF(s * 0.3, s * 0.65) << QPointF(s * 0.1, s * 0.65);
    p.drawPolygon(speaker);
    p.setPen(QPen(QColor(0x80, 0x00, 0x00), s / 12));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: start -60
    // and span 120 give an arc from -60 to 60 degrees, bulging right, away from the speaker.
    p.drawArc(QRectF(s * 0.45, s * 0.3, s * 0.3, s * 0.4), -60 * 16, 120 * 16);
    p.drawArc(QRectF(s * 0.45, s * 0.15, s * 0.5, s * 0.7), -60 * 16, 120 * 16);
    return pm;
}

TForm6::TForm6(AppState& app, QWidget* parent) : QDialog(parent), app_(app)
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("  О датчике Korvis"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(360, 260);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    iKVg = new QLabel(this);
    iKVg->setObjectName(QStringLiteral("iKVg"));
    iKVg->setGeometry(16, 20, 96, 96);
    iKVg->setPixmap(KorvisSensorPicture(96));

    // target points at the member that receives the value label, so a row here is enough to create
    // and name it; Clear and Fill still list the labels by hand.
    const struct { const char* caption; const char* name; QLabel** target; } rows[] = {
        {"Модель:", "lModel", &lModel},
        {"Модификация", "lModif", &lModif},
        {"Версия бутлоадера:", "lBootVer", &lBootVer},
        {"Версия прошивки:", "lFWVer", &lFWVer},
        {"Версия ИМ:", "lIMVer", &lIMVer},
        {"Серийный номер:", "lSN", &lSN},
    };
    int y = 20;
    for (const auto& r : rows) {
        label(QString::fromUtf8(r.caption), this, QString(), 124, y, 220);
        *r.target = label(QStringLiteral("--"), this, QString::fromLatin1(r.name), 124, y + 16, 220);
        (*r.target)->setStyleSheet(QStringLiteral("font-weight:bold;"));
        // A row takes 36 pixels, caption above value: the sixth starts at 20 + 5 * 36 = 200, and
        // its value runs from 216 to 234 of the 260 available.
        y += 36;
    }
    // The six rows need the height; the two last sit under the picture's column too.
    bOk = new PanelButton(QStringLiteral("Ok"), this, QStringLiteral("bOk"));
    bOk->setGeometry(16, 222, 96, 26);
    bOk->setColors(platform::tcolor::clMaroon, platform::tcolor::clGray, platform::tcolor::clSilver,
                   platform::tcolor::clMaroon);
    connect(bOk, &PanelButton::clicked, this, &QDialog::close);

    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void TForm6::Clear()
{
    for (QLabel* l : {lModel, lModif, lBootVer, lFWVer, lIMVer, lSN})
        l->setText(QStringLiteral("--"));
}

void TForm6::Fill(const korvis::KorvisClass& sensor)
{
    // Texts are taken as they are, so an empty one leaves its row blank instead of showing the
    // placeholder.
    lModel->setText(sensor.Model);
    lModif->setText(sensor.Modif);
    lBootVer->setText(sensor.BootVer);
    lFWVer->setText(sensor.FWVer);
    lIMVer->setText(sensor.IMVer);
    lSN->setText(sensor.SN);
}

}  // namespace dalicfg::ui
