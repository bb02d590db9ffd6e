/*
 * Builds the emergency lighting page, fills it from one snapshot of a gear read over DALI, and
 * sends that gear its settings and test commands. A read goes through readFrom(), which hands the
 * snapshot to present(); gear_ changes only there, and the write and command handlers take the
 * address and the old values from it. A started test is remembered in followed_, and while that is
 * set present() leaves the test line alone, so that sendCommand() and tEmPollTimer() can write it.
 * The handlers do nothing while MainDaliFlags reports the bus busy.
 */
#include "kestrane/EmergencyPage.h"

#include "dali/DaliCommands.h"
#include "kestrane/AppState.h"
#include "kestrane/PanelButton.h"
#include "kestrane/WidgetHelpers.h"
#include "platform/Colors.h"
#include "platform/StatusSink.h"

#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

namespace dalicfg::ui {

namespace tc = platform::tcolor;
namespace dt1 = dali::dt1;

namespace {

// Distance between the lines of the label tables. The state box holds four, at 22, 44, 66 and 88
// of its 116 pixels; the battery box holds five, the last at 110 of 136.
constexpr int kRowHeight = 22;

QLabel* valueLabel(QWidget* parent, const QString& name, int x, int y, int w)
{
    QLabel* l = label(QStringLiteral("неизвестно"), parent, name, x, y, w);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// The range starts at -1, one below the real values, because QSpinBox shows its special text
// exactly when the value equals the minimum. Moving the minimum moves the "?" with it, and
// present() uses that for the level.
QSpinBox* spin(QWidget* parent, const QString& name, int x, int y, int max)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setGeometry(x, y, 70, 20);
    s->setRange(-1, max);
    s->setSpecialValueText(QStringLiteral("?"));  // -1: not known
    s->setValue(-1);
    return s;
}

}  // namespace

EmergencyPage::EmergencyPage(AppState& app, QWidget* parent) : QWidget(parent), app_(app)
{
    setObjectName(QStringLiteral("tsCGEmergency"));
    QLabel* title = label(QStringLiteral("Аварийное освещение"), this,
                          QStringLiteral("lCGEmergencyTitle"), 12, 10, 500, 24);
    QFont big = title->font();
    big.setPointSize(12);
    big.setBold(true);
    title->setFont(big);
    buildState();
    buildBattery();
    buildSettings();
    buildTests();
    tEmPoll = new QTimer(this);
    tEmPoll->setObjectName(QStringLiteral("tEmPoll"));
    // The timer repeats until it is stopped. It is not started here: sendCommand() starts it when
    // there is a test to watch.
    tEmPoll->setInterval(1000);
    connect(tEmPoll, &QTimer::timeout, this, &EmergencyPage::tEmPollTimer);
    // Must stay last: it stops tEmPoll and writes to the labels and spin boxes created above.
    clear();
}

void EmergencyPage::buildState()
{
    auto* box = new QGroupBox(QStringLiteral("СОСТОЯНИЕ"), this);
    box->setObjectName(QStringLiteral("gbEmState"));
    box->setGeometry(8, 40, 526, 116);
    // Each row holds the address of a label member, so the loop creates the label and sets the
    // member in one go. The captions are UTF-8 because they are Cyrillic; the object names are
    // plain Latin.
    const struct { const char* caption; QLabel** value; const char* name; } rows[] = {
        {"Режим:", &lEmMode, "lEmMode"},
        {"Состояние:", &lEmStatus, "lEmStatus"},
        {"Отказы:", &lEmFailures, "lEmFailures"},
        {"Тест:", &lEmTest, "lEmTest"},
    };
    int y = 22;
    for (const auto& r : rows) {
        label(QString::fromUtf8(r.caption), box, QString(), 10, y, 90);
        *r.value = valueLabel(box, QString::fromLatin1(r.name), 100, y, 416);
        y += kRowHeight;
    }
}

void EmergencyPage::buildBattery()
{
    auto* box = new QGroupBox(QStringLiteral("БАТАРЕЯ И ЛАМПА"), this);
    box->setObjectName(QStringLiteral("gbEmBattery"));
    box->setGeometry(8, 160, 258, 136);
    const struct { const char* caption; QLabel** value; const char* name; } rows[] = {
        {"Заряд:", &lEmBattery, "lEmBattery"},
        {"Номинальное время:", &lEmRated, "lEmRated"},
        {"Последний тест:", &lEmLastDuration, "lEmLastDuration"},
        {"Лампа (авар.):", &lEmLampTime, "lEmLampTime"},
        {"Лампа (всего):", &lEmTotalTime, "lEmTotalTime"},
    };
    int y = 22;
    for (const auto& r : rows) {
        label(QString::fromUtf8(r.caption), box, QString(), 10, y, 126);
        *r.value = valueLabel(box, QString::fromLatin1(r.name), 136, y, 116);
        y += kRowHeight;
    }
    // Set after the loop, because the member is null until its row has been built.
    lEmLastDuration->setToolTip(QStringLiteral("Продолжительность последнего теста продолжительности"));
}

void EmergencyPage::buildSettings()
{
    auto* box = new QGroupBox(QStringLiteral("НАСТРОЙКИ"), this);
    box->setObjectName(QStringLiteral("gbEmSettings"));
    box->setGeometry(272, 160, 262, 136);
    label(QStringLiteral("Аварийный уровень:"), box, QString(), 10, 22, 150);
    // The upper limit of 254 is provisional: present() replaces the range with the gear's own
    // limits once they are known and the level can be adjusted.
    seEmLevel = spin(box, QStringLiteral("seEmLevel"), 182, 20, 254);
    lEmLevelRange = label(QString(), box, QStringLiteral("lEmLevelRange"), 10, 42, 240);
    lEmLevelRange->setStyleSheet(QStringLiteral("color: #6d6d6d"));
    label(QStringLiteral("Функц. тест, дней:"), box, QString(), 10, 62, 150);
    seEmFunctionInterval = spin(box, QStringLiteral("seEmFunctionInterval"), 182, 60, 255);
    label(QStringLiteral("Тест продолж., недель:"), box, QString(), 10, 84, 170);
    seEmDurationInterval = spin(box, QStringLiteral("seEmDurationInterval"), 182, 82, 97);
    label(QStringLiteral("Ожидание теста, дней:"), box, QString(), 10, 106, 170);
    seEmTimeout = spin(box, QStringLiteral("seEmTimeout"), 182, 104, 255);
    seEmFunctionInterval->setToolTip(QStringLiteral("0 - автоматический тест выключен"));
    seEmDurationInterval->setToolTip(QStringLiteral("0 - автоматический тест выключен"));
    seEmTimeout->setToolTip(QStringLiteral(
        "Сколько ждать возможности провести тест, прежде чем считать его просроченным (0 - 15 мин)"));
}

void EmergencyPage::buildTests()
{
    auto* box = new QGroupBox(QStringLiteral("ТЕСТЫ"), this);
    box->setObjectName(QStringLiteral("gbEmTests"));
    box->setGeometry(8, 300, 526, 112);
    lEmNextTests = label(QString(), box, QStringLiteral("lEmNextTests"), 10, 20, 506);
    // A cmd of 0 or more is sent as it stands by the common handler. The negative values are no
    // commands: they mark the two buttons that get handlers of their own below the loop.
    struct Button { PanelButton** b; const char* caption; const char* name; int cmd; const char* what; };
    const Button buttons[] = {
        {&bEmFunctionTest, "Функц. тест", "bEmFunctionTest", dt1::StartFunctionTest, "функциональный тест"},
        {&bEmDurationTest, "Тест продолж.", "bEmDurationTest", dt1::StartDurationTest, "тест продолжительности"},
        {&bEmStopTest, "Остановить тест", "bEmStopTest", dt1::StopTest, "остановка теста"},
        {&bEmIdentify, "Идентификация", "bEmIdentify", dt1::StartIdentification, "идентификация"},
        {&bEmInhibit, "Запрет", "bEmInhibit", dt1::Inhibit, "запрет"},
        {&bEmRelight, "Снять запрет", "bEmRelight", dt1::ReLightResetInhibit, "снятие запрета"},
        {&bEmResetFlags, "Сбросить флаги", "bEmResetFlags", -1, "сброс флагов тестов"},
        {&bEmWrite, "Записать", "bEmWrite", -2, ""},
    };
    int i = 0;
    // Four buttons to a row. The sixth has i = 5, so column 1 and row 1, which puts it at x = 138,
    // y = 76.
    for (const Button& b : buttons) {
        *b.b = new PanelButton(QString::fromUtf8(b.caption), box, QString::fromLatin1(b.name));
        (*b.b)->setGeometry(10 + (i % 4) * 128, 44 + (i / 4) * 32, 120, 26);
        (*b.b)->setColors(tc::clMaroon, -1, tc::clGray, tc::clMaroon);
        bus_.append(*b.b);
        // Copied so that the lambda can hold them by value: the table is local and is gone when a
        // button is clicked.
        const int cmd = b.cmd;
        const QString what = QString::fromUtf8(b.what);
        if (cmd >= 0)
            connect(*b.b, &PanelButton::clicked, this, [this, cmd, what] { sendCommand(cmd, what); });
        ++i;
    }
    // Each test has its own done flag and its own reset command. Each call reports its own failure
    // and reads the gear again.
    connect(bEmResetFlags, &PanelButton::clicked, this, [this] {
        sendCommand(dt1::ResetFunctionTestDoneFlag, QStringLiteral("сброс флагов тестов"));
        sendCommand(dt1::ResetDurationTestDoneFlag, QStringLiteral("сброс флагов тестов"));
    });
    connect(bEmWrite, &PanelButton::clicked, this, &EmergencyPage::bEmWriteClick);
    bEmWrite->setToolTip(QStringLiteral("Записать аварийный уровень и настройки тестов"));
    for (QWidget* w : {static_cast<QWidget*>(seEmLevel), static_cast<QWidget*>(seEmFunctionInterval),
                       static_cast<QWidget*>(seEmDurationInterval), static_cast<QWidget*>(seEmTimeout)})
        bus_.append(w);
}

// followed_ is emptied before present(), which would otherwise leave the text of the old test on
// the test line. The timer is stopped first so that no further tick asks for the gear.
void EmergencyPage::clear()
{
    tEmPoll->stop();
    followed_.clear();
    present(model::EmergencyGear {});
}

// Shows whatever was answered, even when the read is incomplete, and reports the gap in the status
// line afterwards. It sets no process state itself; bEmWriteClick() and tEmPollTimer() do that
// around the call.
void EmergencyPage::readFrom(int addr)
{
    const model::EmergencyGear g = model::ReadEmergencyGear(app_.dali, addr, app_.dali.MainDaliFlags);
    present(g);
    // The lists follow what the gear just said (a failure found by a test, a test now pending).
    model::MarkFromRead(app_.network, g);
    // The callback is optional, so it is tested first. It runs after the marks have been updated,
    // so a listener sees the new ones.
    if (app_.EmergencyMarksChanged)
        app_.EmergencyMarksChanged();
    if (!g.complete())
        platform::ShowStatus(QStringLiteral("Аварийный светильник A%1: не все значения считаны").arg(addr),
                             platform::kStatusError, true);
}

// Takes over the snapshot and redraws every value from it. An empty optional means that the gear
// gave no answer, which is kept apart from an answer of zero throughout.
void EmergencyPage::present(const model::EmergencyGear& g)
{
    gear_ = g;
    lEmMode->setText(model::EmergencyModeText(g.mode));
    setElidedText(lEmStatus, g.status ? model::EmergencyStatusTexts(*g.status).join(QStringLiteral(", "))
                                      : QStringLiteral("неизвестно"));
    const QStringList failures = g.failure ? model::EmergencyFailureTexts(*g.failure) : QStringList();
    // Three cases: no answer, an answer without failures, and a list of failures. Only the last
    // turns the text red.
    setElidedText(lEmFailures, !g.failure ? QStringLiteral("неизвестно")
                                   : failures.isEmpty() ? QStringLiteral("нет")
                                                        : failures.join(QStringLiteral(", ")));
    lEmFailures->setStyleSheet(failures.isEmpty() ? QString() : QStringLiteral("color: #c00000; font-weight: bold"));
    // Bits 0x30 of the mode say that a test is running. They are masked out before the text is
    // made, so the line names the test and not the rest of the mode.
    if (followed_.isEmpty())
        lEmTest->setText(!g.mode ? QStringLiteral("неизвестно")
                         : (*g.mode & 0x30) ? model::EmergencyModeText(*g.mode & 0x30)
                                            : QStringLiteral("не идёт"));
    lEmBattery->setText(model::EmergencyBatteryText(g));
    lEmRated->setText(model::EmergencyMinutesText(g.ratedDuration));
    // A duration of 0 is ambiguous, so the done flag 0x04 decides: when it is clear the test has
    // not been made. An unanswered duration does not compare equal to 0 and goes on to the
    // ordinary text.
    lEmLastDuration->setText(g.status && !(*g.status & 0x04) && g.durationResult == 0
                                 ? QStringLiteral("не проводился")
                                 : model::EmergencyMinutesText(g.durationResult));
    lEmLampTime->setText(g.lampEmergencyHours ? QStringLiteral("%1 ч").arg(*g.lampEmergencyHours)
                                              : QStringLiteral("неизвестно"));
    // The counter runs in steps of four hours: 250 is shown as 1000 ч.
    lEmTotalTime->setText(g.lampTotalTime ? QStringLiteral("%1 ч").arg(*g.lampTotalTime * 4)
                                          : QStringLiteral("неизвестно"));
    const bool adjustable = g.features && (*g.features & 0x10) && g.minLevel && g.maxLevel;
    // The minimum lies one below the lowest real level to make room for the "?". With limits of 10
    // and 200 the range is 9 to 200, and 9 is displayed as "?". The range must be set before the
    // value, because setValue() clamps to the range in force.
    seEmLevel->setRange(adjustable ? *g.minLevel - 1 : -1, adjustable ? *g.maxLevel : 254);
    seEmLevel->setValue(g.level && adjustable ? *g.level : seEmLevel->minimum());
    // Needed besides the value: the "?" of an adjustable level can be a number above 0, such as 9,
    // so the value alone does not tell bEmWriteClick() that nothing was read.
    seEmLevel->setProperty("known", bool(g.level) && adjustable);
    lEmLevelRange->setText(g.minLevel && g.maxLevel
                               ? QStringLiteral("от %1 до %2%3")
                                     .arg(*g.minLevel)
                                     .arg(*g.maxLevel)
                                     .arg(adjustable ? QString() : QStringLiteral(", не настраивается"))
                               : QStringLiteral("пределы неизвестны"));
    // Gear without feature bit 0x08 gets "?" in all three test settings, even if it answered, and
    // they are marked as not known so that a write passes them over.
    const bool autoTests = g.features && (*g.features & 0x08);
    const struct { QSpinBox* s; std::optional<int> v; } settings[] = {
        {seEmFunctionInterval, g.functionInterval},
        {seEmDurationInterval, g.durationInterval},
        {seEmTimeout, g.executionTimeout},
    };
    for (const auto& s : settings) {
        s.s->setValue(s.v && autoTests ? *s.v : -1);
        s.s->setProperty("known", s.v.has_value() && autoTests);
    }
    lEmNextTests->setText(
        QStringLiteral("Следующий функциональный тест: %1; тест продолжительности: %2")
            .arg(model::EmergencyNextTestText(g.nextFunction, g.functionInterval),
                 model::EmergencyNextTestText(g.nextDuration, g.durationInterval)));
    // Without a gear read nothing can be sent to it.
    setEnabled(g.address >= 0);
}

// Collects the changed values, stores them one by one, reads the gear again and compares. For
// example, a level read as 100 and set to 120 is sent as 120; if the gear then reports 110, the
// level is listed as not accepted.
void EmergencyPage::bEmWriteClick()
{
    if (gear_.address < 0 || app_.dali.MainDaliFlags.busy)
        return;
    // The pointer to member lets one table serve both the old value before the write and the new
    // value after the read-back.
    struct Item { QSpinBox* s; std::optional<int> model::EmergencyGear::*field; int cmd; const char* what; };
    const Item items[] = {
        {seEmLevel, &model::EmergencyGear::level, dt1::StoreDtrAsEmergencyLevel, "аварийный уровень"},
        {seEmFunctionInterval, &model::EmergencyGear::functionInterval, dt1::StoreFunctionTestInterval,
         "интервал функционального теста"},
        {seEmDurationInterval, &model::EmergencyGear::durationInterval, dt1::StoreDurationTestInterval,
         "интервал теста продолжительности"},
        {seEmTimeout, &model::EmergencyGear::executionTimeout, dt1::StoreTestExecutionTimeout,
         "ожидание теста"},
    };
    const int addr = gear_.address;
    // The values are gathered before anything is sent, because readFrom() below refills the spin
    // boxes. The stored pointers lead into items, which lives until the end of the method.
    std::vector<std::pair<const Item*, int>> wanted;
    for (const Item& i : items) {
        // A value never read is not written: its "?" is not a setting.
        const std::optional<int> was = gear_.*i.field;
        if (i.s->property("known").toBool() && i.s->value() >= 0 && was && i.s->value() != *was)
            wanted.emplace_back(&i, i.s->value());
    }
    if (wanted.empty())
        return;
    app_.SetProcessState(true, QStringLiteral("Сохранение параметров"), false);
    QStringList failed;
    for (const auto& [item, value] : wanted) {
        const dali::DaliResult r = model::StoreEmergencySetting(app_.dali, addr, item->cmd, value,
                                                                app_.dali.MainDaliFlags);
        if (!r.sent())
            failed << QStringLiteral("%1 (%2)").arg(QString::fromUtf8(item->what), dali::DaliFailureText(r));
    }
    readFrom(addr);
    app_.SetProcessState(false, QStringLiteral("Сохранение параметров"), false);
    // The read-back says whether the gear took what was sent.
    QStringList notTaken;
    for (const auto& [item, value] : wanted) {
        // An empty optional differs from any number, so a setting that gives no answer in the
        // read-back also counts as not accepted.
        const std::optional<int> now = gear_.*item->field;
        if (now != value)
            notTaken << QString::fromUtf8(item->what);
    }
    // A setting that was not sent will usually fail the comparison too, so the sending failures
    // are reported first, with their reasons.
    if (!failed.isEmpty())
        platform::ShowStatus(QStringLiteral("Не отправлено: %1").arg(failed.join(QStringLiteral(", "))),
                             platform::kStatusError, true);
    else if (!notTaken.isEmpty())
        platform::ShowStatus(QStringLiteral("Светильник A%1 не принял: %2")
                                 .arg(addr)
                                 .arg(notTaken.join(QStringLiteral(", "))),
                             platform::kStatusError, true);
    else
        platform::ShowStatus(QStringLiteral("Настройки аварийного светильника A%1 записаны").arg(addr),
                             platform::kStatusInfo, true);
}

// Sends one command and then looks at the gear at once. The text in what is shown to the user and,
// for the two tests, also becomes followed_, from which tEmPollTimer() later tells the kind of
// test.
void EmergencyPage::sendCommand(int cmd, const QString& what)
{
    if (gear_.address < 0 || app_.dali.MainDaliFlags.busy)
        return;
    app_.SetProcessState(true, what, false);
    const dali::DaliResult r = model::SendEmergencyCommand(app_.dali, gear_.address, cmd,
                                                           app_.dali.MainDaliFlags);
    app_.SetProcessState(false, what, false);
    if (!r.sent()) {
        platform::ShowStatus(QStringLiteral("Команда не отправлена (%1): %2").arg(what, dali::DaliFailureText(r)),
                             platform::kStatusError, true);
        return;
    }
    if (cmd == dt1::StartFunctionTest || cmd == dt1::StartDurationTest) {
        followed_ = what;
        followedSince_ = QDateTime::currentDateTime();
        lEmTest->setText(QStringLiteral("%1: запуск...").arg(what));
    } else if (cmd == dt1::StopTest) {
        // With nothing followed any more, the read below writes the plain state and no verdict on
        // the stopped test.
        followed_.clear();
    }
    // The state after the command, then every second while a test runs or waits.
    tEmPollTimer();
    // The direct call above has already refreshed gear_, and it empties followed_ if the test is
    // over. Polling starts if a test is still followed, or if the gear reports one that this page
    // did not start.
    if (!followed_.isEmpty() || testRunningOrPending())
        tEmPoll->start();
}

// The mode bits stand for a running test, the status bits for one that waits to begin. Without an
// answer the corresponding half counts as no.
bool EmergencyPage::testRunningOrPending() const
{
    return (gear_.mode && (*gear_.mode & 0x30)) || (gear_.status && (*gear_.status & 0x30));
}

void EmergencyPage::tEmPollTimer()
{
    if (gear_.address < 0) {
        tEmPoll->stop();
        return;
    }
    if (app_.dali.MainDaliFlags.busy)
        return;  // other bus work first; the next tick looks again
    app_.SetProcessState(true, QStringLiteral("Обновление информации"), false);
    readFrom(gear_.address);
    app_.SetProcessState(false, QStringLiteral("Обновление информации"), false);
    // Both values are dereferenced further down, so a missing one must end the tick here.
    if (!gear_.mode || !gear_.status) {
        lEmTest->setText(QStringLiteral("состояние теста неизвестно (нет ответа)"));
        return;  // keeps polling: an answer may come again
    }
    if (testRunningOrPending()) {
        const qint64 s = followedSince_.isValid() ? followedSince_.secsTo(QDateTime::currentDateTime()) : 0;
        // Some test is running or waiting at this point; if the mode bits are clear, it is the
        // status bits that say so, and the test is waiting.
        const bool pending = !(*gear_.mode & 0x30);
        lEmTest->setText(pending ? QStringLiteral("%1 ожидает возможности начаться").arg(
                                       followed_.isEmpty() ? QStringLiteral("тест") : followed_)
                                 : QStringLiteral("%1, %2 с").arg(model::EmergencyModeText(*gear_.mode & 0x30)).arg(s));
        return;
    }
    tEmPoll->stop();
    if (followed_.isEmpty())
        return;
    // The kind of test is recognised by the beginning of its name. The names given in buildTests()
    // must therefore keep "функц" for the function test and must not use it for the duration test.
    const bool function = followed_.startsWith(QStringLiteral("функц"));
    const bool failed = gear_.failure && (*gear_.failure & (function ? 0x40 : 0x80));
    // The done flag separates a finished test from a stopped one. A duration test with status 0x04
    // and failure 0x80 reads "не пройден"; with failure 0 it reads "пройден". The measured time in
    // brackets is taken from the label that present() has just filled.
    const bool done = *gear_.status & (function ? 0x02 : 0x04);
    lEmTest->setText(QStringLiteral("%1 %2 в %3%4")
                         .arg(followed_,
                              done ? (failed ? QStringLiteral("не пройден") : QStringLiteral("пройден"))
                                   : QStringLiteral("остановлен"),
                              QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")),
                              done && !function ? QStringLiteral(" (%1)").arg(lEmLastDuration->text()) : QString()));
    lEmTest->setStyleSheet(failed ? QStringLiteral("color: #c00000; font-weight: bold") : QString());
    // Cleared last, since the name is used in the text above. The verdict stays until the next
    // read, when present() writes this line again.
    followed_.clear();
}

// --- on the luminaire tab ------------------------------------------------------------------------

QWidget* LedEmergencyPage::build(QTabWidget* tabs, const QFont&)
{
    // The page is created without a parent; addTab() hands it to the tab widget. The two methods
    // below use panel_, so build() has to run before them.
    panel_ = new EmergencyPage(app_);
    page_ = panel_;
    tabs->addTab(panel_, QStringLiteral("Аварийное освещение"));
    return panel_;
}

void LedEmergencyPage::readAndShow(dali::Dali&, int addr)
{
    panel_->readFrom(addr);
}

void LedEmergencyPage::clear()
{
    panel_->clear();
}

}  // namespace dalicfg::ui
