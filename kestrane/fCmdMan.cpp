/*
 * Sends one DALI command chosen by hand and shows the answer. The command list and the number
 * field follow each other, and applyCommandRules then fits the value field and the send-twice box
 * to the choice. bCmdSendClick turns the command, addrKind_ and the fields into 16-bit frames and
 * passes them to the bus as one exchange. A timer that runs only while the window is shown keeps
 * the send button in step with the link and the two busy flags.
 */
#include "kestrane/fCmdMan.h"

#include "kestrane/AppState.h"
#include "kestrane/PanelButton.h"
#include "dali/DaliCommands.h"
#include "platform/Colors.h"
#include "platform/Prompts.h"
#include "platform/StatusSink.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTimer>

#include <optional>
#include <vector>

namespace dalicfg::ui {

namespace tc = platform::tcolor;

namespace {

// The number shown for list entry 0, which has no command number of its own; in the code that
// entry is n = -1.
constexpr int kDirectArcPower = 999;
constexpr int kFirstSpecial = 256;
// Entry and number differ by one, so typing 275 selects entry 276 and the list has to hold at
// least 277 items.
constexpr int kLastCommand = 275;

// Empty text, or a number too large for an int, gives no value, which callers must keep apart from
// 0.
std::optional<int> number(const QLineEdit* e)
{
    bool ok = false;
    const int v = e->text().trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

bool linked(int state)
{
    return state == link::kTcp || state == link::kRtu || state == link::kUsb;
}

// Special commands whose data byte is fixed at 0.
bool specialWithoutData(int n)
{
    // The numbering continues from 256, so 259 goes out with the first byte 0xA1 + 2 * 3 = 0xA7.
    switch (n) {
    case 259: case 260: case 261: case 262: case 263: case 269: case 270: return true;
    default: return false;
    }
}

}  // namespace

TForm4::TForm4(AppState& app, QWidget* parent) : QDialog(parent), app_(app)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Менеджер команд DALI"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(470, 268);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    const QRegularExpression digits(QStringLiteral("[0-9]*"));
    auto edit = [&](QWidget* parent, const QString& name, const QString& hintText, int x, int y,
                    int w) {
        // The text is set before any change handler is connected, so building the window does not
        // choose an address kind.
        auto* e = new QLineEdit(QStringLiteral("0"), parent);
        e->setObjectName(name);
        e->setGeometry(x, y, w, 22);
        // The pattern also lets an empty field through and sets no upper limit; the change
        // handlers and bCmdSendClick deal with both.
        e->setValidator(new QRegularExpressionValidator(digits, e));
        e->setToolTip(hintText);
        return e;
    };
    auto panel = [this](const QString& text, const QString& name, int x) {
        auto* p = new ColorPanel(text, this, name);
        p->setGeometry(x, 12, 146, 58);
        p->setTextColor(tc::clBlack);
        p->setBackground(tc::clSilver);
        // The panel members are compared at the click and not here, because they are still being
        // assigned while the panels are built. Kinds are 0 for all, 1 for a group, 2 for a short
        // address.
        connect(p, &ColorPanel::clicked, this, [this, p] {
            selectAddressKind(p == pAddr1 ? 0 : p == pAddr2 ? 1 : 2);
        });
        return p;
    };
    pAddr1 = panel(QStringLiteral("Всем"), QStringLiteral("pAddr1"), 12);
    pAddr2 = panel(QString(), QStringLiteral("pAddr2"), 162);
    pAddr3 = panel(QString(), QStringLiteral("pAddr3"), 312);
    lAddr2 = new QLabel(QStringLiteral("Группе"), pAddr2);
    lAddr2->setObjectName(QStringLiteral("lAddr2"));
    lAddr2->setGeometry(6, 4, 134, 20);
    lAddr2->setAlignment(Qt::AlignCenter);
    eGNum = edit(pAddr2, QStringLiteral("eGNum"), QStringLiteral("[0...15]"), 43, 28, 60);
    lAddr3 = new QLabel(QStringLiteral("Короткому адресу"), pAddr3);
    lAddr3->setObjectName(QStringLiteral("lAddr3"));
    lAddr3->setGeometry(6, 4, 134, 20);
    lAddr3->setAlignment(Qt::AlignCenter);
    eAdrNum = edit(pAddr3, QStringLiteral("eAdrNum"), QStringLiteral("[0...63]"), 43, 28, 60);
    // A press in an edit field ends there and does not reach the panel around it, so the filter
    // has to choose the address kind.
    for (QWidget* w : std::initializer_list<QWidget*>{lAddr2, eGNum, lAddr3, eAdrNum})
        w->installEventFilter(this);
    // Typing 16 leaves 15: setText calls this handler again, which then finds a number in range.
    // Typing also chooses the group kind, except while showEvent is resetting the fields.
    connect(eGNum, &QLineEdit::textChanged, this, [this] {
        if (const auto g = number(eGNum); g && *g > 15)
            eGNum->setText(QStringLiteral("15"));
        if (!filling_)
            selectAddressKind(1);
    });
    connect(eAdrNum, &QLineEdit::textChanged, this, [this] {
        if (const auto a = number(eAdrNum); a && *a >= 64)
            eAdrNum->setText(QStringLiteral("63"));
        if (!filling_)
            selectAddressKind(2);
    });

    auto* lCmd = new QLabel(QStringLiteral("Выберите команду:"), this);
    lCmd->setGeometry(12, 80, 200, 20);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems(dali::DaliCommandList());
    ComboBox1->setMaxVisibleItems(20);
    ComboBox1->setGeometry(12, 102, 346, 24);
    // activated comes only from the user's choice, and textEdited below only from typing. The list
    // and the number field can therefore set each other without a loop.
    connect(ComboBox1, &QComboBox::activated, this, &TForm4::ComboBox1Change);
    eCmdNum = edit(this, QStringLiteral("eCmdNum"), QStringLiteral("Номер команды"), 366, 103, 92);
    connect(eCmdNum, &QLineEdit::textEdited, this, &TForm4::eCmdNumChange);

    lVal2 = new QLabel(QStringLiteral("Значение"), this);
    lVal2->setObjectName(QStringLiteral("lVal2"));
    lVal2->setGeometry(12, 140, 80, 20);
    eVal = edit(this, QStringLiteral("eVal"), QStringLiteral("Аргумент, передающися через DTR0 [0...255]"),
                96, 139, 70);
    connect(eVal, &QLineEdit::textChanged, this, &TForm4::eValChange);

    cbSendCmdTwice = new QCheckBox(this);
    cbSendCmdTwice->setObjectName(QStringLiteral("cbSendCmdTwice"));
    cbSendCmdTwice->setGeometry(12, 174, 20, 20);
    lSendCmdTwice = new QLabel(QStringLiteral("Послать команду дважды"), this);
    lSendCmdTwice->setObjectName(QStringLiteral("lSendCmdTwice"));
    lSendCmdTwice->setGeometry(34, 174, 220, 20);
    lSendCmdTwice->installEventFilter(this);

    bCmdSend = new PanelButton(QStringLiteral("Отправить"), this, QStringLiteral("bCmdSend"));
    bCmdSend->setGeometry(12, 214, 150, 34);
    bCmdSend->setColors(tc::clMaroon, -1, tc::clGrayText, tc::clMaroon);
    connect(bCmdSend, &PanelButton::clicked, this, &TForm4::bCmdSendClick);
    pReply = new ColorPanel(QString(), this, QStringLiteral("pReply"));
    pReply->setGeometry(172, 214, 286, 34);
    pReply->setToolTip(QStringLiteral("Ответ на последнюю команду (если есть)"));
    clearReply();

    // Not started here: showEvent starts it and hideEvent stops it.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TForm4::Timer1Timer);
}

QList<QWidget*> TForm4::hintControls() const
{
    return {eVal, eCmdNum, eGNum, eAdrNum, pReply};
}

// Keeps addrKind_ and the panel colours together, so the kind should be changed only through here
// once the window is in use.
void TForm4::selectAddressKind(int kind)
{
    addrKind_ = kind;
    ColorPanel* panels[3] = {pAddr1, pAddr2, pAddr3};
    for (int k = 0; k < 3; ++k)
        panels[k]->setBackground(k == kind ? tc::LinkGreen : tc::clSilver);
}

// The events are passed on after the choice, so a pressed field still gets the focus and its
// cursor.
bool TForm4::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == lAddr2 || watched == eGNum)
            selectAddressKind(1);
        else if (watched == lAddr3 || watched == eAdrNum)
            selectAddressKind(2);
    } else if (event->type() == QEvent::MouseButtonRelease && watched == lSendCmdTwice) {
        cbSendCmdTwice->toggle();
    }
    return QDialog::eventFilter(watched, event);
}

void TForm4::clearReply()
{
    pReply->setText(QString());
    pReply->setBackground(tc::clSilver);
}

// Entry 0 gives n = -1 and entry 6 gives command 5. The send-twice box gets the command's usual
// setting, but the user may change it afterwards, and sending goes by the box. The old reply is
// removed because it belongs to another command.
void TForm4::applyCommandRules()
{
    const int entry = ComboBox1->currentIndex();
    if (entry < 0)
        return;
    const int n = entry - 1;
    const bool value = dali::DaliCommandTakesValue(n);
    eVal->setVisible(value);
    lVal2->setVisible(value);
    cbSendCmdTwice->setChecked(dali::DaliCommandSentTwice(n));
    clearReply();
}

void TForm4::ComboBox1Change()
{
    const int entry = ComboBox1->currentIndex();
    if (entry < 0)
        return;
    eCmdNum->setText(entry == 0 ? QString::number(kDirectArcPower) : QString::number(entry - 1));
    applyCommandRules();
}

void TForm4::eCmdNumChange()
{
    // A typed number is a choice like one made in the list; a number without a command leaves
    // nothing chosen, so nothing can be sent by mistake.
    const auto n = number(eCmdNum);
    // 999 gives entry 0 and 5 gives entry 6; 276 or an empty field leaves -1, which bCmdSendClick
    // refuses.
    int entry = -1;
    if (n && *n == kDirectArcPower)
        entry = 0;
    else if (n && *n >= 0 && *n <= kLastCommand)
        entry = *n + 1;
    ComboBox1->setCurrentIndex(entry);
    if (entry >= 0)
        applyCommandRules();
    else
        clearReply();
}

void TForm4::eValChange()
{
    if (const auto v = number(eVal); v && *v >= 256) {
        // Corrected before the box opens. The nested call made by setText finds 255 and ends, so
        // the message appears once.
        eVal->setText(QStringLiteral("255"));
        platform::prompts().messageBox(QStringLiteral("Введите значение от 0 до 255"),
                                       QStringLiteral("Недопустимое значение"),
                                       platform::Icon::Information, platform::Buttons::Ok);
    }
}

// All input is checked before a frame is built, so a refusal sends nothing. It also clears the
// reply, lest an older answer be taken for this command's.
void TForm4::bCmdSendClick()
{
    dali::Dali& d = app_.dali;
    // The timer disables the button up to 100 ms late, so a click can still arrive while the bus
    // is in use.
    if (d.MainDaliFlags.busy || d.KorvisDaliFlags.busy)
        return;
    auto refuse = [this](const QString& why) {
        clearReply();
        platform::ShowStatus(why, platform::kStatusError, true);
    };
    const int entry = ComboBox1->currentIndex();
    if (entry < 0) {
        refuse(QStringLiteral("Команды с таким номером нет"));
        return;
    }
    const int n = entry - 1;
    // Stays empty for a command without a value, which is how the DTR0 step below knows to do
    // nothing.
    std::optional<int> value;
    if (dali::DaliCommandTakesValue(n)) {
        value = number(eVal);
        if (!value || *value > 255) {
            refuse(QStringLiteral("Введите значение от 0 до 255"));
            return;
        }
    }
    int address = 0;
    if (n >= kFirstSpecial) {
        // Special commands carry their code in the address byte, so the chosen address plays no
        // part: 256 gives 0xA1 and 257 gives 0xA3.
        address = 0xA1 + 2 * (n - kFirstSpecial);
    } else if (addrKind_ == 1) {
        const auto g = number(eGNum);
        if (!g || *g > 15) {
            refuse(QStringLiteral("Введите номер группы от 0 до 15"));
            return;
        }
        // Group 5 gives 0x8B. The low bit, set here as in the other forms, marks the data byte as
        // a command.
        address = 2 * *g + 0x81;
    } else if (addrKind_ == 2) {
        const auto a = number(eAdrNum);
        if (!a || *a > 63) {
            refuse(QStringLiteral("Введите короткий адрес от 0 до 63"));
            return;
        }
        // Short address 10 gives 0x15.
        address = 2 * *a + 1;
    } else {
        address = 0xFF;
    }
    int data = n & 0xFF;
    // A special number that specialWithoutData does not list must be one that
    // DaliCommandTakesValue accepts, since value is read here without a test.
    if (n >= kFirstSpecial)
        data = specialWithoutData(n) ? 0 : *value;
    // Direct arc power: clearing the low bit makes the data byte a light level, so short address
    // 10 changes from 0x15 to 0x14 and broadcast from 0xFF to 0xFE. This must follow the address
    // steps, which set that bit.
    if (n < 0) {
        address &= 0xFE;
        data = *value;
    }

    // One exchange from DTR0 to the answer: nothing else may put a frame between them, and a
    // frame that did not go out leaves no answer to show (the answer registers still hold the
    // previous exchange's).
    std::vector<std::uint16_t> frames;
    // The address goes in the high byte: 0x15 and 5 make 0x1505.
    auto add = [&frames](int a, int b) { frames.push_back(std::uint16_t((a & 0xFF) << 8 | (b & 0xFF))); };
    if (n >= 0 && n < kFirstSpecial && value)  // storing commands take their value from DTR0
        add(dali::SpecialDtr0, *value);
    add(address, data);
    // Only the command is repeated; DTR0 keeps its value between the two frames.
    if (cbSendCmdTwice->isChecked())
        add(address, data);
    // Whatever was sent by hand may have changed a device the tabs have read.
    d.NoteDeviceChange();
    const auto r = d.DaliExchange(frames, dali::Listen::once(), d.KorvisDaliFlags);
    if (!r.answered()) {
        clearReply();
        // Silence after frames that went out is an ordinary result, as many DALI commands have no
        // answer, so it clears the reply without a status message.
        if (!r.sent())
            platform::ShowStatus(QStringLiteral("Команда не отправлена: ") + dali::DaliNotSentReason(r.why),
                                 platform::kStatusError, true);
        else if (r.outcome != dali::DaliOutcome::NoAnswer)
            // Not the devices' silence: an answer may have come and been lost on the way.
            platform::ShowStatus(QStringLiteral("Ответ неизвестен: ") + dali::DaliFailureText(r),
                                 platform::kStatusError, true);
        return;
    }
    pReply->setText(QStringLiteral("Ответ: ") + QString::number(r.value));
    pReply->setBackground(tc::clGrayText);
}

// Visibility follows the link and enabling follows the busy flags; each is set only when it
// differs from the present state.
void TForm4::Timer1Timer()
{
    const bool shown = linked(app_.link.LinkState);
    if (bCmdSend->isVisible() != shown)
        bCmdSend->setVisible(shown);
    const bool free = !app_.dali.MainDaliFlags.busy && !app_.dali.KorvisDaliFlags.busy;
    if (bCmdSend->isEnabled() != free)
        bCmdSend->setEnabled(free);
}

void TForm4::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    selectAddressKind(addrKind_ == 4 ? 0 : addrKind_);
    const bool shown = linked(app_.link.LinkState);
    bCmdSend->setVisible(shown);
    pReply->setVisible(shown);
    // Without the flag, resetting a field that held another number would choose its address kind
    // and override the one kept from the last time.
    filling_ = true;
    eGNum->setText(QStringLiteral("0"));
    eAdrNum->setText(QStringLiteral("0"));
    eVal->setText(QStringLiteral("0"));
    filling_ = false;
    // The list and the number field agree: entry 0 is number 999.
    ComboBox1->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, so the handler is called by hand; it fills in 999,
    // applies the command's rules and clears the old reply.
    ComboBox1Change();
    // Called once directly so that the button is right before the first tick.
    Timer1Timer();
    Timer1->start();
}

void TForm4::hideEvent(QHideEvent* e)
{
    Timer1->stop();
    QDialog::hideEvent(e);
}

}  // namespace dalicfg::ui
