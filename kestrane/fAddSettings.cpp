/*
 * Edits app_.settings through five number fields and four check boxes. mToolsAddSettingsClick
 * opens the dialog, reloads the record and fills the controls; bSaveClick clamps the numbers into
 * the record, saves it and lets tClose shut the dialog, while bDefaultClick writes fixed values
 * and saves at once. A pink field marks a number typed since the last opening, save or reset. The
 * helpers at the top build the panels and do the clamping.
 */
#include "kestrane/fAddSettings.h"

#include "kestrane/AppState.h"
#include "kestrane/PanelButton.h"
#include "kestrane/fMainForm.h"
#include "platform/Colors.h"
#include "platform/Prompts.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <algorithm>

namespace dalicfg::ui {

namespace tc = platform::tcolor;

namespace {

QWidget* greyPanel(QWidget* parent, const QString& title, int y, int h)
{
    auto* p = new QWidget(parent);
    p->setGeometry(8, y, 504, h);
    // A plain child widget does not paint its own background, so the grey needs this flag. Labels
    // and check boxes placed inside inherit the white WindowText from the palette.
    p->setAutoFillBackground(true);
    QPalette pal = p->palette();
    pal.setColor(QPalette::Window, platform::fromTColor(tc::clGray));
    pal.setColor(QPalette::WindowText, Qt::white);
    p->setPalette(pal);
    auto* t = new QLabel(title, p);
    t->setGeometry(8, 4, 480, 18);
    QFont f = t->font();
    f.setBold(true);
    t->setFont(f);
    return p;
}

QLineEdit* edit(QWidget* parent, const QString& name, const QString& caption, int y)
{
    auto* l = new QLabel(caption, parent);
    l->setGeometry(8, y, 412, 20);
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setGeometry(428, y, 64, 22);
    e->setAlignment(Qt::AlignCenter);
    // The pattern admits any number of digits, and an empty field, but knows nothing of the ranges
    // in the captions; clampedNumber applies those on saving.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), e));
    return e;
}

QCheckBox* check(QWidget* parent, const QString& name, const QString& caption, int y)
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    c->setGeometry(8, y, 490, 20);
    return c;
}

// Digits only, but as many as typed: a number too long for an int is still above every range.
// An emptied field is no number at all: the stored value stays.
int clampedNumber(const QLineEdit* e, int lo, int hi, int stored)
{
    const QString t = e->text();
    if (t.isEmpty())
        return stored;
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok);
    // The validator lets only digits be typed, so a failed conversion means a number beyond 64
    // bits, which counts as too large.
    if (!ok)
        return hi;
    // The upper bound is tested before narrowing to int: 4294967306 would otherwise shrink to 10
    // and pass as valid. For the range 10 to 500, 7 gives 10, 120 stays and 9999 gives 500.
    return v > qulonglong(hi) ? hi : std::max(int(v), lo);
}

void paintEdit(QLineEdit* e, int tcolor)
{
    QPalette pal = e->palette();
    pal.setColor(QPalette::Base, platform::fromTColor(tcolor));
    e->setPalette(pal);
}

}  // namespace

TForm2::TForm2(AppState& app, QWidget* parent) : QDialog(parent), app_(app)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Дополнительные настройки"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(520, 420);

    auto* title = new QLabel(QStringLiteral("Обмен данными со шлюзом"), this);
    title->setGeometry(8, 6, 504, 22);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSize(tf.pointSize() + 2);
    title->setFont(tf);

    // The panels are stacked by hand with gaps of 4: this one ends at 32 + 78 = 110 and the next
    // starts at 114. A further row means shifting all that lies below it.
    QWidget* general = greyPanel(this, QStringLiteral("Общие настройки:"), 32, 78);
    eRtryCnt = edit(general, QStringLiteral("eRtryCnt"),
                    QStringLiteral("Макс. кол-во попыток чтения регистра  (1...10)"), 26);
    eRetryWait = edit(general, QStringLiteral("eRetryWait"),
                      QStringLiteral("Интервал между повторными запросами, мс (10...500)"), 52);
    QWidget* tcp = greyPanel(this, QStringLiteral("Настройки TCP:"), 114, 52);
    eTCPTO = edit(tcp, QStringLiteral("eTCPTO"),
                  QStringLiteral("Время ожидания ответа шлюза, мс (10...800)"), 26);
    QWidget* rtu = greyPanel(this, QStringLiteral("Настройки RTU / USB (VCP):"), 170, 78);
    eRTUSendTO = edit(rtu, QStringLiteral("eRTUSendTO"),
                      QStringLiteral("Макс. время ожидания отправки пакета, мс (5...2000)"), 26);
    eRTURplyTO = edit(rtu, QStringLiteral("eRTURplyTO"),
                      QStringLiteral("Макс. время ожидания ответа шлюза, мс (20...5000)"), 52);
    QWidget* other = greyPanel(this, QStringLiteral("Другое:"), 252, 116);
    cbShowHints = check(other, QStringLiteral("cbShowHints"), QStringLiteral(" Отображать подсказки"), 26);
    cbShowCalc = check(other, QStringLiteral("cbShowCalc"),
                       QStringLiteral("Предлагать отображать калькулятор яркости"), 48);
    cbShowDALIVexa = check(other, QStringLiteral("cbShowDALIVexa"),
                           QStringLiteral("Отображать вкладку DALI VEXA"), 70);
    cbGWSettings = check(other, QStringLiteral("cbGWSettings"),
                         QStringLiteral("Отображать вкладку Настройки Шлюза (при подключении шлюза)"), 92);

    // textEdited fires for the user's typing but not for setText, so fillControls does not turn
    // the fields pink. The clicked signal used for the boxes is likewise silent on setChecked.
    for (QLineEdit* e : edits())
        connect(e, &QLineEdit::textEdited, this, [e] { paintEdit(e, tc::EditedPink); });
    for (QCheckBox* c : {cbShowHints, cbShowCalc, cbShowDALIVexa, cbGWSettings})
        connect(c, &QCheckBox::clicked, this, &TForm2::checkBoxClick);

    bDefault = new PanelButton(QStringLiteral("По умолчанию"), this, QStringLiteral("bDefault"));
    bDefault->setGeometry(8, 378, 160, 32);
    bDefault->setColors(tc::clSilver, -1, tc::clGray, tc::clSilver);
    bDefault->setTextColor(tc::clBlack);
    connect(bDefault, &PanelButton::clicked, this, &TForm2::bDefaultClick);
    bCancel = new PanelButton(QStringLiteral("Отмена"), this, QStringLiteral("bCancel"));
    bCancel->setGeometry(180, 378, 160, 32);
    bCancel->setColors(tc::clSilver, -1, tc::clGray, tc::clSilver);
    bCancel->setTextColor(tc::clBlack);
    connect(bCancel, &PanelButton::clicked, this, &TForm2::bCancelClick);
    bSave = new PanelButton(QStringLiteral("Сохранить"), this, QStringLiteral("bSave"));
    bSave->setGeometry(352, 378, 160, 32);
    bSave->setColors(tc::clMaroon, -1, tc::clGrayText, tc::clMaroon);
    connect(bSave, &PanelButton::clicked, this, &TForm2::bSaveClick);

    tClose = new QTimer(this);
    tClose->setObjectName(QStringLiteral("tClose"));
    tClose->setInterval(500);
    // A QTimer repeats by default, so it is stopped first; otherwise it would go on calling close
    // every half second, also after a later opening.
    connect(tClose, &QTimer::timeout, this, [this] {
        tClose->stop();
        close();
    });
}

// Copies the field pointers, so it is of use only once the constructor has created the fields. A
// new number field missing here would not turn pink or be whitened.
QList<QLineEdit*> TForm2::edits() const
{
    return {eRtryCnt, eRetryWait, eTCPTO, eRTUSendTO, eRTURplyTO};
}

void TForm2::setEditsWhite()
{
    for (QLineEdit* e : edits())
        paintEdit(e, tc::clWhite);
}

void TForm2::fillControls()
{
    const SettingsRecord& s = app_.settings;
    eRtryCnt->setText(QString::number(s.retryCount));
    eRetryWait->setText(QString::number(s.retryWait));
    eTCPTO->setText(QString::number(s.tcpTimeout));
    eRTUSendTO->setText(QString::number(s.rtuSendTimeout));
    eRTURplyTO->setText(QString::number(s.rtuReplyTimeout));
    cbShowHints->setChecked(s.showHints != 0);
    cbShowCalc->setChecked(s.offerCalc != 0);
    cbShowDALIVexa->setChecked(s.showVexaTab != 0);
    cbGWSettings->setChecked(s.showGwTab != 0);
}

void TForm2::mToolsAddSettingsClick()
{
    show();
    raise();
    // Loading comes before filling, so the controls show the record as LoadSettings leaves it.
    // Whitening is needed as well because setText keeps the colour, and a field left pink by a
    // cancelled edit would stay so.
    LoadSettings(app_.settings);
    fillControls();
    setEditsWhite();
}

void TForm2::bSaveClick()
{
    setEditsWhite();
    SettingsRecord& s = app_.settings;
    s.retryWait = clampedNumber(eRetryWait, 10, 500, s.retryWait);
    s.retryCount = clampedNumber(eRtryCnt, 1, 10, s.retryCount);
    s.tcpTimeout = clampedNumber(eTCPTO, 10, 800, s.tcpTimeout);
    s.rtuSendTimeout = clampedNumber(eRTUSendTO, 5, 2000, s.rtuSendTimeout);
    s.rtuReplyTimeout = clampedNumber(eRTURplyTO, 20, 5000, s.rtuReplyTimeout);
    s.showHints = cbShowHints->isChecked() ? 1 : 0;
    s.offerCalc = cbShowCalc->isChecked() ? 1 : 0;
    s.showVexaTab = cbShowDALIVexa->isChecked() ? 1 : 0;
    s.showGwTab = cbGWSettings->isChecked() ? 1 : 0;
    // The record already holds the new values here and keeps them if the write fails; the dialog
    // then stays open with the texts as typed.
    if (SaveSettings(s) != 1) {
        platform::prompts().showMessage(QStringLiteral("Не удалось сохранить параметры"));
        return;
    }
    // Shows the numbers after clamping: 9999 typed as the TCP timeout reads 800 for the half
    // second until tClose fires.
    fillControls();
    tClose->start();
}

void TForm2::bCancelClick()
{
    close();
}

// Acts without waiting for bSave, so a later cancel does not bring the old values back. The
// numbers lie inside the ranges bSaveClick enforces, so saving again keeps them: 500 for the TCP
// timeout is within 10 to 800.
void TForm2::bDefaultClick()
{
    SettingsRecord& s = app_.settings;
    s.retryWait = 20;
    s.retryCount = 3;
    s.tcpTimeout = 500;
    s.rtuReplyTimeout = 2000;
    s.rtuSendTimeout = 400;
    s.showHints = 1;
    s.offerCalc = 1;
    s.showVexaTab = 0;
    s.showGwTab = 1;
    if (SaveSettings(s) != 1)
        platform::prompts().showMessage(QStringLiteral("Не удалось сохранить параметры"));
    fillControls();
    setEditsWhite();
}

void TForm2::checkBoxClick()
{
    if (app_.forms.Form1)
        app_.forms.Form1->ApplyHints(cbShowHints->isChecked());
    SaveSettings(app_.settings);
}

}  // namespace dalicfg::ui
