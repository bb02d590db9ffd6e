// The luminaire tab's settings tools: its pop-up menu, copying and pasting settings between
// luminaires, settings files, the factory settings, and applying the tab's settings to all.
#include "kestrane/LedPage.h"

#include "kestrane/AppState.h"
#include "kestrane/LedTabParts.h"
#include "kestrane/NetworkPage.h"
#include "kestrane/fMainForm.h"
#include "model/LedSettings.h"
#include "platform/Colors.h"
#include "platform/Prompts.h"
#include "platform/StatusSink.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QSlider>
#include <QTimer>

#include <algorithm>

namespace dalicfg::ui {

namespace tc = platform::tcolor;
using ledtab::paintBackground;
using ledtab::restoreBackground;
using ledtab::shortList;

namespace {

// Both file dialogs use this filter, and SaveLEDSettingsFile appends the same .bls ending by hand,
// so a changed extension has to be changed there too.
const QString kSettingsFilter = QStringLiteral("Настройки светильника (*.bls)");

}  // namespace

// Only creates the items and gives them object names; connectActionsMenu attaches the handlers. It
// has to run first, because the connections use the action pointers stored here.
void LedPage::buildActionsMenu()
{
    pumLEDActions = new QMenu(this);
    pumLEDActions->setObjectName(QStringLiteral("pumLEDActions"));
    // The captions are Cyrillic and need UTF-8 decoding, while the object names are plain ASCII.
    // The menu is the parent of each action, so the actions are deleted with it.
    auto item = [](QMenu* menu, const char* text, const char* name) {
        QAction* a = menu->addAction(QString::fromUtf8(text));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    N24 = item(pumLEDActions, "Обновить", "N24");
    QAction* sepAfterRefresh = pumLEDActions->addSeparator();
    N28 = item(pumLEDActions, "Найти светильник", "N28");
    QAction* sepAfterLocate = pumLEDActions->addSeparator();
    N25 = item(pumLEDActions, "Сохранить", "N25");
    // The two separators are registered along with their items; otherwise editor mode would hide
    // the items and leave the lines at the top of the menu.
    for (QAction* a : {N24, sepAfterRefresh, N28, sepAfterLocate})
        hideInEditor(a);
    pumLEDActions->addSeparator();
    MenuItem1 = item(pumLEDActions, "Скопировать настройки ", "MenuItem1");
    mPasteMenu = pumLEDActions->addMenu(QStringLiteral("Вставить"));
    mPasteMenu->setObjectName(QStringLiteral("mPasteMenu"));
    mpuPasteLEDSettings = item(mPasteMenu, "Все настройки светильника", "mpuPasteLEDSettings");
    N16 = item(mPasteMenu, "Основные параметры", "N16");
    N17 = item(mPasteMenu, "Группы", "N17");
    N18 = item(mPasteMenu, "Сцены", "N18");
    pumLEDActions->addSeparator();
    N8 = item(pumLEDActions, "Сохранить настройки в файл", "N8");
    mLoadMenu = pumLEDActions->addMenu(QStringLiteral("Загрузить из файла"));
    mLoadMenu->setObjectName(QStringLiteral("mLoadMenu"));
    N12 = item(mLoadMenu, "Все настройки", "N12");
    N20 = item(mLoadMenu, "Основные параметры", "N20");
    N21 = item(mLoadMenu, "Группы", "N21");
    N22 = item(mLoadMenu, "Сцены", "N22");
    pumLEDActions->addSeparator();
    N14 = item(pumLEDActions, "Установить текущие настройки всем", "N14");
    N13 = item(pumLEDActions, "Установить заводские настройки", "N13");
}

// Needs the actions of buildActionsMenu, the list and both timers to exist already. It should run
// once: a second call would connect every handler twice and run each command twice per click.
void LedPage::connectActionsMenu()
{
    connect(N24, &QAction::triggered, this, &LedPage::bLEDRefreshClick);
    connect(N25, &QAction::triggered, this, &LedPage::bLEDSaveClick);
    connect(N28, &QAction::triggered, this, &LedPage::bLEDLocateClick);
    // Qt emits this signal only while the list's context menu policy is CustomContextMenu. The
    // position it carries is dropped, as the handler opens the menu at the cursor.
    connect(lbLEDList, &QWidget::customContextMenuRequested, this,
            [this] { lbLEDListContextPopup(); });
    connect(MenuItem1, &QAction::triggered, this, [this] { CopyLEDSettings(); });
    connect(mpuPasteLEDSettings, &QAction::triggered, this, &LedPage::PasteLEDSettings);
    connect(N16, &QAction::triggered, this, &LedPage::PasteLEDLevels);
    connect(N17, &QAction::triggered, this, &LedPage::PasteLEDGroups);
    connect(N18, &QAction::triggered, this, &LedPage::PasteLEDScenes);
    connect(N8, &QAction::triggered, this, &LedPage::SaveLEDSettingsFile);
    // Each load item is paired with the paste that follows it. The file always fills the whole
    // buffer; the paste method decides which part of it reaches the tab, so N21 reads everything
    // but shows only the groups.
    const struct { QAction* a; void (LedPage::*paste)(); } loads[] = {
        {N12, &LedPage::PasteLEDSettings}, {N20, &LedPage::PasteLEDLevels},
        {N21, &LedPage::PasteLEDGroups}, {N22, &LedPage::PasteLEDScenes},
    };
    // The member pointer is captured by value because the table is local and gone by the time an
    // item is clicked.
    for (const auto& l : loads)
        connect(l.a, &QAction::triggered, this, [this, paste = l.paste] {
            // A cancelled dialog or a rejected file ends here, with the tab and the buffer as they
            // were.
            if (!LoadLEDSettingsFile())
                return;
            (this->*paste)();
            // Comes after the paste, which reports its own result, so the message about the file
            // is the last one given.
            platform::ShowStatus(QStringLiteral("Настройки светильника загружены из файла"), 0, true);
        });
    connect(N14, &QAction::triggered, this, &LedPage::N14Click);
    connect(N13, &QAction::triggered, this, &LedPage::LoadFactoryLEDSettings);
    connect(tLEDSaveOther, &QTimer::timeout, this, &LedPage::tLEDSaveOtherTimer);
    connect(tResetColorLEDSettings, &QTimer::timeout, this, &LedPage::tResetColorLEDSettingsTimer);
}

// The menu's copy command needs a selected row. ApplyLEDSettingsToAll calls copyTab directly
// instead, so it depends only on a luminaire having been read.
bool LedPage::CopyLEDSettings()
{
    if (selectedRow() < 0)
        return false;
    return copyTab();
}

// Takes the values from the tab's controls, not from the luminaire, so edits not yet saved are
// copied too. A negative readAddr_ means there is no luminaire whose values the tab could hold.
bool LedPage::copyTab()
{
    if (readAddr_ < 0)
        return false;
    // Collected in a local first: if tabSettings fails, the buffer keeps its earlier copy intact.
    model::LEDSettings values;
    if (!tabSettings(values))
        return false;
    LEDSettingsBuffer.values = values;
    // Values the luminaire never answered for travel as unknown: they are never pasted, filed
    // or written.
    LEDSettingsBuffer.known = writableFields();
    LEDSettingsBuffer.empty = false;
    platform::ShowStatus(QStringLiteral("Настройки светильника скопированы"), 0, true);
    return true;
}

// The flags stand for levels, groups and scenes in that order. All four methods draw on the same
// LEDSettingsBuffer and leave it unchanged, so one copy can be pasted repeatedly and into several
// luminaires.
void LedPage::PasteLEDSettings() { pasteParts(true, true, true); }
void LedPage::PasteLEDLevels() { pasteParts(true, false, false); }
void LedPage::PasteLEDGroups() { pasteParts(false, true, false); }
void LedPage::PasteLEDScenes() { pasteParts(false, false, true); }

// Fills the tab's controls from the buffer and marks the fields in edited_; the luminaire itself
// changes only when the tab is saved. Without a selected row, a luminaire read and a filled buffer
// it does nothing.
void LedPage::pasteParts(bool levels, bool groups, bool scenes)
{
    if (selectedRow() < 0 || readAddr_ < 0 || LEDSettingsBuffer.empty)
        return;
    const model::LEDSettingsBuffer& b = LEDSettingsBuffer;
    const model::LEDSettings& v = b.values;
    // Starts with every field set, and take clears only fields that were asked for but are
    // unknown. Parts left out of the paste are therefore not reported as missing: with groups
    // alone pasted and group 3 unknown, just that one name is listed.
    model::LEDFieldMask pasted = model::allLEDFields();
    // A pasted value is the user's change: a save writes it even where this luminaire gave no
    // answer.
    auto take = [&](int f) {
        if (!b.known[std::size_t(f)]) {
            pasted[std::size_t(f)] = false;
            return false;
        }
        edited_[std::size_t(f)] = true;
        return true;
    };
    QList<QWidget*> paint;
    // The sliders show the values themselves, as after a read: the ordering rule of the minimum
    // and maximum is for the user's moves.
    loading_ = true;
    if (levels) {
        if (take(FadeTime))
            cbLEDFadeTime->setCurrentIndex(v.fadeTime);
        // The combo box starts at rate 1, so the index is one less than the rate: a fade rate of 7
        // selects index 6. The fade time above starts at 0 and needs no shift.
        if (take(FadeRate))
            cbLEDFadeRate->setCurrentIndex(v.fadeRate - 1);
        // A level not pasted keeps its label: "--" for one not known stays so.
        const struct { int field; QSlider* s; QLabel* l; int value; } levels[] = {
            {MaxLevel, tbMaxLevel, lLEDMax, v.maxLevel}, {MinLevel, tbMinLevel, lLEDMin, v.minLevel},
            {SysFailureLevel, tbSysFailureLevel, lLEDFail, v.sysFailureLevel},
            {PowerOnLevel, tbPowerOnLevel, lLEDPOn, v.powerOnLevel}};
        for (const auto& l : levels) {
            if (!take(l.field))
                continue;
            // The label is taken from the slider rather than from the buffer, because QSlider
            // limits a value to its range and the two must agree.
            l.s->setValue(l.value);
            setLevelLabel(l.l, l.s->value());
        }
        paint << cbLEDFadeTime << cbLEDFadeRate;
    }
    if (groups) {
        for (int g = 0; g < 16; ++g) {
            if (take(Group0 + g)) {
                // An unknown group can be shown as a third state; with tristate off, the user's
                // clicks switch only between member and not member.
                cbG[g]->setTristate(false);
                cbG[g]->setChecked(v.groups[std::size_t(g)]);
            }
            // Added whether or not the value was taken, so the whole pasted part is highlighted
            // until the timer fires.
            paint << cbG[g];
        }
    }
    if (scenes) {
        for (int n = 0; n < 16; ++n) {
            if (take(Scene0 + n))
                eScene[n]->setText(QString::number(v.scenes[std::size_t(n)]));
            paint << eScene[n];
        }
    }
    loading_ = false;
    if (levels)
        ShowBrCalcOffer(true);

    // A widget is listed once in painted_ even if a second paste comes before the colours are
    // reset.
    for (QWidget* w : paint) {
        paintBackground(w, tc::EditedPink);
        if (!painted_.contains(w))
            painted_ << w;
    }
    // Starting a running QTimer restarts it, so after a repeated paste the highlight lasts a full
    // interval again.
    tResetColorLEDSettings->start();
    // fieldNames lists the fields whose bit is not set, here the requested values that the buffer
    // did not know.
    const QStringList missing = fieldNames(pasted);
    if (missing.isEmpty())
        platform::ShowStatus(QStringLiteral("Настройки светильника загружены"), 0, true);
    else
        platform::ShowStatus(QStringLiteral("Настройки светильника загружены. Не вставлено "
                                            "(не прочитано): ") +
                                 shortList(missing),
                             platform::kStatusError, true);
}

// Ends the highlight of a paste. Restoring the usual background also strips the mark from fields
// still unknown, so paintUnknownFields has to come last.
void LedPage::tResetColorLEDSettingsTimer()
{
    tResetColorLEDSettings->stop();
    for (QWidget* w : std::as_const(painted_))
        restoreBackground(w);
    painted_.clear();
    paintUnknownFields();
}

// A default-constructed LEDSettings holds the factory values. They go through the buffer with
// every field known, replacing an earlier copy, and then take the normal paste path, so they too
// reach the luminaire only with a save.
void LedPage::LoadFactoryLEDSettings()
{
    if (selectedRow() < 0 || readAddr_ < 0)
        return;
    LEDSettingsBuffer = model::LEDSettingsBuffer{model::LEDSettings{}, model::allLEDFields(), false};
    PasteLEDSettings();
    platform::ShowStatus(QStringLiteral("Настройки светильника скопированы"), 0, true);
}

// Asks for the name first and reads the tab afterwards, so the file gets the values present when
// the dialog closed. Cancelling the dialog is reported as a failed save, and the buffer is
// untouched in that case.
void LedPage::SaveLEDSettingsFile()
{
    if (selectedRow() < 0 || readAddr_ < 0)
        return;
    const QString failed = QStringLiteral("Не удалось сохранить настройки светильника");
    QString name = platform::prompts().saveFileName(
        QStringLiteral("Сохранить настройки светильника"), QStringLiteral("led_settings"),
        kSettingsFilter, QString());
    if (name.isEmpty()) {
        platform::ShowStatus(failed, platform::kStatusError, true);
        return;
    }
    // The check is case-sensitive: "hall" becomes "hall.bls", and "hall.BLS" becomes
    // "hall.BLS.bls".
    if (!name.endsWith(QLatin1String(".bls"), Qt::CaseSensitive))
        name += QStringLiteral(".bls");
    if (!CopyLEDSettings())
        return;
    // After a save to a file there is nothing to paste until the next copy or load.
    LEDSettingsBuffer.empty = true;
    // The empty flag only blocks pasting; values and known still hold the fresh copy and are used
    // below. A file must be complete because LoadLEDSettingsFile marks every field as known, so a
    // gap would come back as a real value.
    if (const QStringList unknown = fieldNames(LEDSettingsBuffer.known); !unknown.isEmpty()) {
        platform::prompts().messageBox(
            QStringLiteral("Значения светильника не считаны: %1.\n\rФайл не сохранен, "
                           "обновите сведения о светильнике и повторите.")
                .arg(shortList(unknown)),
            QStringLiteral("Ошибка сохранения"), platform::Icon::Warning, platform::Buttons::Ok);
        platform::ShowStatus(failed, platform::kStatusError, true);
        return;
    }
    QString why;
    if (!model::SaveLEDSettingsFile(name, LEDSettingsBuffer.values, &why)) {
        platform::prompts().messageBox(
            QStringLiteral("Не удалось сохранить настройки светильника в файл\n\r%1\n\r%2")
                .arg(name, why),
            QStringLiteral("Ошибка сохранения"), platform::Icon::Error, platform::Buttons::Ok);
        platform::ShowStatus(failed, platform::kStatusError, true);
        return;
    }
    platform::ShowStatus(QStringLiteral("Настройки светильника сохранены в файл"), 0, true);
}

// Fills the buffer only, and returns true only when it did; the caller then pastes the part
// wanted. The buffer is replaced after a successful parse, so a bad file does not cost the user an
// earlier copy.
bool LedPage::LoadLEDSettingsFile()
{
    if (selectedRow() < 0 || readAddr_ < 0)
        return false;
    const QString name = platform::prompts().openFileName(
        QStringLiteral("Загрузить настройки светильника"), QString(), kSettingsFilter);
    if (name.isEmpty())
        return false;
    model::LEDSettingsFileParse r;
    QFile f(name);
    // One byte more than the limit is requested, so an oversized file reaches the parser visibly
    // too long instead of cut to an acceptable length, and a huge one is not read whole. If
    // opening fails, only the error text is set and r.ok keeps its initial value.
    if (!f.open(QIODevice::ReadOnly))
        r.error = QStringLiteral("файл не открывается (%1)").arg(f.errorString());
    else
        r = model::ParseLEDSettingsFile(f.read(model::kLEDSettingsFileMaxBytes + 1));
    if (!r.ok) {
        platform::prompts().messageBox(
            QStringLiteral("Не удалось загрузить настройки светильника из файла\n\r%1\n\r%2.\n\r"
                           "Настройки не изменены.")
                .arg(name, r.error),
            QStringLiteral("Ошибка загрузки"), platform::Icon::Warning, platform::Buttons::Ok);
        return false;
    }
    LEDSettingsBuffer = model::LEDSettingsBuffer{r.settings, model::allLEDFields(), false};
    return true;
}

// A running timer counts as busy because its bus work is already due, even though the busy flag
// may not be set yet.
bool LedPage::busBusy() const
{
    return app_.dali.MainDaliFlags.busy || tLEDUpdate->isActive() || tLEDSave->isActive() ||
           tLEDSaveOther->isActive();
}

// Checks and asks, then leaves the writing to the timer. Returning to the event loop first gives
// the overlay a chance to be drawn before the long loop in ApplyLEDSettingsToAll.
void LedPage::N14Click()
{
    if (selectedRow() < 0 || readAddr_ < 0)
        return;
    auto refuse = [] {
        platform::ShowStatus(QStringLiteral("Шина занята другим процессом. Повторите позже"),
                             platform::kStatusError, true);
    };
    if (busBusy()) {
        refuse();
        return;
    }
    const auto answer = platform::prompts().messageBox(
        QStringLiteral("Вы уверены, что хотите установить всем светильникам аналогичные настройки?"),
        QStringLiteral("Предупреждение"), platform::Icon::Warning, platform::Buttons::OkCancel);
    if (answer != platform::Answer::Ok)
        return;
    // Timers kept running while the question was open.
    if (busBusy()) {
        refuse();
        return;
    }
    beginOverlay(QStringLiteral("Сохранение параметров светильников. Пожалуйста, подождите..."));
    // Busy from here on, so nothing else starts in the timer's interval.
    app_.SetProcessState(true, QStringLiteral("Сохранение параметров"), false);
    tLEDSaveOther->start();
}

// Stopped before the work, so one confirmation leads to one pass.
void LedPage::tLEDSaveOtherTimer()
{
    tLEDSaveOther->stop();
    ApplyLEDSettingsToAll();
}

// Writes the tab's known values to the listed luminaires in row order, the one they came from
// included. The pass ends early when the link state changes or a write fails; luminaires already
// written keep their new settings. The copy it takes also replaces what the user had in the
// buffer.
void LedPage::ApplyLEDSettingsToAll()
{
    const QString process = QStringLiteral("Сохранение параметров");
    app_.SetProcessState(true, process, false);
    // N14Click has already shown the overlay and set the busy state, so this exit must undo both
    // or the window would stay blocked.
    if (!copyTab()) {
        hideOverlay();
        app_.SetProcessState(false, process, false);
        return;
    }
    // A copy of its own, so every luminaire gets the same values even if the shared buffer changes
    // during the pass.
    const model::LEDSettingsBuffer b = LEDSettingsBuffer;
    const auto& rows = app_.network.led_devices;
    // The smaller of the two counts keeps the row index valid for both the list and the device
    // table.
    const int count = std::min(lbLEDList->count(), int(rows.count));
    // Whole-number division: 3 luminaires give steps of 33 and 64 give steps of 1, so the steps
    // alone stop short of 100 and the bar is filled after the loop. The condition avoids dividing
    // by zero for an empty list.
    const int step = count > 0 ? 100 / count : 0;
    link::Link& l = app_.link;
    // The state at the start is the reference: any change of it, not just one particular value,
    // ends the loop before the next luminaire.
    const int state = l.LinkState;
    int done = 0;
    bool healthy = true;
    QStringList heldBack;  // colour gear with levels left unwritten
    for (int row = 0; row < count && l.LinkState == state; ++row) {
        pbLEDUpdate->setValue(std::min(100, pbLEDUpdate->value() + step));
        const int addr = rows.short_addr[std::size_t(row)];
        // Colour gear keeps its own colours with the levels it is given: they are read first and
        // stored with the new levels. A level whose colour got no answer is not written.
        std::optional<model::LEDColours> colours;
        if (rows.dev_type[std::size_t(row)] == 8) {
            const model::ColourGear g = model::ReadColourGear(app_.dali, addr, app_.dali.MainDaliFlags);
            colours = model::LEDColours{g.systemFailure, g.powerOn, g.scenes};
            const model::LEDFieldMask known = model::FieldsWithKnownColour(*colours);
            // Only levels that would otherwise be written count as held back; those unknown in the
            // buffer are reported separately. The break lists an address once, however many of its
            // levels are affected.
            for (std::size_t f = 0; f < known.size(); ++f)
                if (b.known[f] && !known[f]) {
                    heldBack << QStringLiteral("A%1").arg(addr);
                    break;
                }
        }
        // Gear without colours passes a null pointer here. A false result is treated as a fault of
        // the whole bus, so the remaining luminaires are not tried.
        if (!model::WriteLEDSettings(app_.dali, app_.dali.MainDaliFlags, addr, b.values, b.known,
                                     {}, nullptr, colours ? &*colours : nullptr)) {
            healthy = false;
            break;
        }
        ++done;
        // The sleep hook may be unset, in which case the luminaires follow one another without a
        // pause.
        if (l.sleep)
            l.sleep(50);
    }
    pbLEDUpdate->setValue(100);
    if (l.sleep)
        l.sleep(50);
    hideOverlay();
    app_.SetProcessState(false, process, false);

    const QString written = QStringLiteral("настройки записаны %1 из %2 светильников").arg(done).arg(count);
    const QStringList unknown = fieldNames(b.known);
    // The most serious outcome wins: a bus fault, then a lost link, then values left out, then
    // full success. If the link changes after 4 of 10 luminaires, done is 4 and the second branch
    // reports 4 of 10.
    if (!healthy)
        platform::ShowStatus(QStringLiteral("Неисправность шины DALI: ") + written,
                             platform::kStatusError, true);
    else if (done < count)
        platform::ShowStatus(QStringLiteral("Нет связи: ") + written, platform::kStatusError, true);
    else if (!unknown.isEmpty() || !heldBack.isEmpty()) {
        QStringList notes;
        if (!unknown.isEmpty())
            notes << QStringLiteral("Не записано (не прочитано): ") + shortList(unknown);
        if (!heldBack.isEmpty())
            notes << QStringLiteral("Не записаны уровни (цвет не считан): ") + shortList(heldBack);
        platform::ShowStatus(notes.join(QStringLiteral(". ")), platform::kStatusError, true);
    }
    else
        platform::ShowStatus(QStringLiteral("Настройки записаны всем светильникам (%1)").arg(count),
                             0, true);
}

// Without a selected row, the network page's menu opens instead, provided the window is a TForm1.
void LedPage::lbLEDListContextPopup()
{
    // A pending save must not meet a paste or a load.
    if (tLEDSave->isActive())
        return;
    if (selectedRow() < 0) {
        if (auto* main = qobject_cast<TForm1*>(window()))
            main->networkPage()->pumUpd->popup(QCursor::pos());
        return;
    }
    // Only the paste items depend on the buffer. Loading a file and the factory settings fill it
    // themselves, so they stay available.
    const bool canPaste = !LEDSettingsBuffer.empty;
    for (QAction* a : {mpuPasteLEDSettings, N16, N17, N18})
        a->setEnabled(canPaste);
    pumLEDActions->popup(QCursor::pos());
}


}  // namespace dalicfg::ui
