/*
 * Shows what the program is connected to, reading it afresh at each show event instead of once at
 * construction. The constructor only lays out labels with placeholder texts; showEvent then calls
 * FormShow, which has the gateway page refresh, reads the type code and register image from
 * app_.link and fills the labels. For the editor type it shows two fixed words and hides the
 * version rows.
 */
#include "kestrane/fAboutDev.h"

#include "kestrane/AppState.h"
#include "kestrane/GatewayPage.h"
#include "kestrane/PanelButton.h"
#include "kestrane/fMainForm.h"
#include "link/Registers.h"
#include "platform/Colors.h"

#include <QLabel>

namespace dalicfg::ui {

TForm16::TForm16(AppState& app, QWidget* parent) : QDialog(parent), app_(app)
{
    setObjectName(QStringLiteral("Form16"));
    setWindowTitle(QStringLiteral(" Об устройстве"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(300, 190);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    QFont big = font();
    big.setPointSize(12);
    big.setBold(true);
    lDevType = new QLabel(QStringLiteral("--"), this);
    lDevType->setObjectName(QStringLiteral("lDevType"));
    lDevType->setGeometry(16, 12, 270, 24);
    lDevType->setFont(big);
    lDevName = new QLabel(QStringLiteral("--"), this);
    lDevName->setObjectName(QStringLiteral("lDevName"));
    lDevName->setGeometry(16, 40, 270, 24);
    lDevName->setFont(big);
    lSWVerCaption = new QLabel(QStringLiteral("Версия прошивки:"), this);
    lSWVerCaption->setObjectName(QStringLiteral("lSWVerCaption"));
    lSWVerCaption->setGeometry(16, 78, 140, 20);
    lSWVer = new QLabel(QStringLiteral("--"), this);
    lSWVer->setObjectName(QStringLiteral("lSWVer"));
    lSWVer->setGeometry(160, 78, 120, 20);
    lDevVerCaption = new QLabel(QStringLiteral("Версия платы:"), this);
    lDevVerCaption->setObjectName(QStringLiteral("lDevVerCaption"));
    lDevVerCaption->setGeometry(16, 102, 140, 20);
    lDevVer = new QLabel(QStringLiteral("--"), this);
    lDevVer->setObjectName(QStringLiteral("lDevVer"));
    lDevVer->setGeometry(160, 102, 120, 20);
    bOk = new PanelButton(QStringLiteral("Ok"), this, QStringLiteral("bOk"));
    bOk->setGeometry(200, 146, 84, 30);
    bOk->setColors(platform::tcolor::clMaroon, -1, platform::tcolor::clGray,
                   platform::tcolor::clMaroon);
    connect(bOk, &PanelButton::clicked, this, &QDialog::close);
}

void TForm16::showEvent(QShowEvent* e)
{
    // The base class gets the event first, so QDialog's own work on showing is kept.
    QDialog::showEvent(e);
    FormShow();
}

void TForm16::FormShow()
{
    // The refresh comes before the reads below, so whatever it changes in the link state is
    // already in the texts. With no main form the labels show the state as it stands.
    if (app_.forms.Form1)
        app_.forms.Form1->gatewayPage()->RefreshGatewayInfo();
    const int type = app_.link.DeviceTypeCode;
    const bool editor = type == link::devtype::Editor;
    // The version labels keep their former texts in this branch; they are not seen, because the
    // loop below hides them.
    if (editor) {
        lDevType->setText(QStringLiteral("Оффлайн"));
        lDevName->setText(QStringLiteral("редактор"));
    } else {
        lSWVer->setText(link::firmwareVersionText(app_.link.RegisterImage[link::reg::FirmwareVersion]));
        lDevVer->setText(link::hardwareVersionText(app_.link.RegisterImage[link::reg::HardwareVersion]));
        lDevType->setText(link::deviceKindText(type));
        lDevName->setText(link::deviceNameText(type));
    }
    // Visibility is set on both paths, so the rows come back when a device follows an editor
    // session.
    for (QLabel* l : {lSWVerCaption, lSWVer, lDevVerCaption, lDevVer})
        l->setVisible(!editor);
}

}  // namespace dalicfg::ui
