/*
 * Shows and edits the colour settings of one DALI lamp: the colour in force, the colour
 * temperature limits and the colour kept with each stored level. A read builds a ColourGear, and
 * present copies it into gear_ and into every widget; gear_ then stays the reference that edits
 * are compared with. Each button marks the bus busy, sends its command and passes the result to
 * afterWrite, which reads the lamp again and lets the caller's confirm function judge the new
 * gear_. Stored colours are not sent from here: storedColours hands them out, with cells the user
 * left alone returned as they were read. While present fills the widgets, loading_ keeps their
 * signals from counting as user edits. LedColourPage puts the panel on a tab and forwards reads
 * and clears to it.
 */
#include "kestrane/ColourPage.h"

#include "dali/DaliCommands.h"
#include "kestrane/AppState.h"
#include "kestrane/PanelButton.h"
#include "kestrane/WidgetHelpers.h"
#include "platform/Colors.h"
#include "platform/StatusSink.h"

#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QHeaderView>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>
#include <cmath>

namespace dalicfg::ui {

namespace tc = platform::tcolor;
namespace dt8 = dali::dt8;
using model::ColourValue;

namespace {

constexpr int kMaxKelvin = 20000;
// Ends of the temperature slider when the lamp gives no limits of its own.
constexpr int kDefaultWarm = 2700, kDefaultCool = 6500;

// Makes a kelvin cell in which -1 means not known. Qt shows the special text only at the minimum,
// so whoever changes the range later must keep the minimum at -1 or the "?" disappears.
QSpinBox* kelvinSpin(QWidget* parent, const QString& name, int x, int y, int w)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setGeometry(x, y, w, 20);
    s->setRange(-1, kMaxKelvin);
    s->setSpecialValueText(QStringLiteral("?"));  // -1: not known
    s->setValue(-1);
    return s;
}

// Kelvin is 1,000,000 divided by mirek, so a mirek of 0 or less has no kelvin value and takes the
// fallback, as a missing one does.
int kelvinOf(const std::optional<int>& mirek, int fallback)
{
    return mirek && *mirek > 0 ? model::KelvinFromMirek(*mirek) : fallback;
}

// A channel level: -1 not known, 255 MASK (the channel keeps what it has).
class ChannelSpin : public QSpinBox {
public:
    explicit ChannelSpin(QWidget* parent) : QSpinBox(parent)
    {
        setRange(-1, 255);
        setSpecialValueText(QStringLiteral("?"));
        setButtonSymbols(QAbstractSpinBox::NoButtons);
        setFrame(false);
    }

protected:
    // Value 255 is displayed as MASK; valueFromText turns the word back into 255, in either case
    // and with spaces around it, so the two must stay a matching pair.
    QString textFromValue(int v) const override
    {
        return v == 255 ? QStringLiteral("MASK") : QSpinBox::textFromValue(v);
    }
    int valueFromText(const QString& text) const override
    {
        return text.trimmed().compare(QLatin1String("MASK"), Qt::CaseInsensitive) == 0
                   ? 255 : QSpinBox::valueFromText(text);
    }
    // Lets the word be typed letter by letter: "M", "MA" and "MAS" are intermediate and "MASK" is
    // acceptable. The base class would reject letters. Empty text is left to the base class,
    // because every string starts with an empty one.
    QValidator::State validate(QString& text, int& pos) const override
    {
        if (QStringLiteral("MASK").startsWith(text.trimmed(), Qt::CaseInsensitive) && !text.trimmed().isEmpty())
            return text.trimmed().size() == 4 ? QValidator::Acceptable : QValidator::Intermediate;
        return QSpinBox::validate(text, pos);
    }
};

// Table columns: 0 is the check box, 1 and 2 the coordinates, and 3 to 8 the six channels, so
// channel i sits in column kColumnR + i.
constexpr int kColumnX = 1, kColumnY = 2, kColumnR = 3;

}  // namespace

// The three build steps must come before clear, because present writes to widgets of all three
// groups without testing the pointers.
ColourPage::ColourPage(AppState& app, QWidget* parent) : QWidget(parent), app_(app)
{
    setObjectName(QStringLiteral("tsCGColour"));
    QLabel* title = label(QStringLiteral("Цвет"), this, QStringLiteral("lCGColourTitle"), 12, 10, 500, 24);
    QFont big = title->font();
    big.setPointSize(12);
    big.setBold(true);
    title->setFont(big);
    buildColour();
    buildLimits();
    buildStored();
    clear();
}

// Builds the controls for the colour in force. Those that suit one kind of colour are also put
// into tcOnly_, channelOnly_ or xyOnly_, the lists present goes through to show what the lamp
// supports; a new control missing from its list would stay visible for every lamp.
void ColourPage::buildColour()
{
    auto* box = new QGroupBox(QStringLiteral("ЦВЕТ"), this);
    box->setObjectName(QStringLiteral("gbClColour"));
    box->setGeometry(8, 40, 526, 176);
    label(QStringLiteral("Возможности:"), box, QString(), 10, 22, 100);
    lClFeatures = label(QString(), box, QStringLiteral("lClFeatures"), 110, 22, 406);
    label(QStringLiteral("Текущий цвет:"), box, QString(), 10, 44, 100);
    lClActual = label(QString(), box, QStringLiteral("lClActual"), 110, 44, 250);
    lClStatus = label(QString(), box, QStringLiteral("lClStatus"), 366, 44, 150);
    lClStatus->setStyleSheet(QStringLiteral("color: #c00000"));

    tcOnly_ << label(QStringLiteral("Температура:"), box, QString(), 10, 70, 100);
    tbClTc = new QSlider(Qt::Horizontal, box);
    tbClTc->setObjectName(QStringLiteral("tbClTc"));
    tbClTc->setGeometry(110, 68, 300, 22);
    tbClTc->setRange(kDefaultWarm, kDefaultCool);
    tbClTc->setSingleStep(50);
    tbClTc->setPageStep(500);
    lClTc = label(QString(), box, QStringLiteral("lClTc"), 420, 70, 96);
    connect(tbClTc, &QSlider::valueChanged, this,
            [this](int k) { lClTc->setText(QStringLiteral("%1 K").arg(k)); });

    static const char* const names[6] = {"R", "G", "B", "W", "A", "F"};
    for (int i = 0; i < 6; ++i) {
        channelOnly_[std::size_t(i)] << label(QString::fromLatin1(names[i]), box, QString(), 10 + i * 86, 98, 16);
        auto* s = new QSpinBox(box);
        s->setObjectName(QStringLiteral("seCl%1").arg(QLatin1String(names[i])));
        s->setGeometry(26 + i * 86, 96, 62, 20);
        // -1 shows as "?" and, when applied, leaves that channel as it is. Unlike the stored table
        // there is no MASK entry here, so the range ends at 254.
        s->setRange(-1, 254);
        s->setSpecialValueText(QStringLiteral("?"));
        seClChannel[std::size_t(i)] = s;
        channelOnly_[std::size_t(i)] << s;
        bus_.append(s);
    }
    // Makes one coordinate field with its caption. Four decimals and a maximum of 0.9999 keep the
    // value under 1, so multiplying by 65536 gives at most 65529, which fits 16 bits.
    auto coord = [&](const char* caption, const char* name, int x) {
        xyOnly_ << label(QString::fromLatin1(caption), box, QString(), x, 124, 16);
        auto* s = new QDoubleSpinBox(box);
        s->setObjectName(QString::fromLatin1(name));
        s->setGeometry(x + 16, 122, 80, 20);
        s->setDecimals(4);
        s->setRange(0.0, 0.9999);
        s->setSingleStep(0.001);
        xyOnly_ << s;
        bus_.append(s);
        return s;
    };
    seClX = coord("x", "seClX", 10);
    seClY = coord("y", "seClY", 112);

    struct Button { PanelButton** b; const char* caption; const char* name; int x; int w; };
    const Button buttons[] = {
        {&bClApply, "применить", "bClApply", 10, 120},
        {&bClCooler, "холоднее", "bClCooler", 140, 110},
        {&bClWarmer, "теплее", "bClWarmer", 260, 110},
    };
    for (const Button& b : buttons) {
        *b.b = new PanelButton(QString::fromUtf8(b.caption), box, QString::fromLatin1(b.name));
        (*b.b)->setGeometry(b.x, 144, b.w, 26);
        (*b.b)->setColors(tc::clMaroon, -1, tc::clGray, tc::clMaroon);
        bus_.append(*b.b);
    }
    bClApply->setToolTip(QStringLiteral("Установить выбранный цвет (временный цвет и ACTIVATE)"));
    connect(bClApply, &PanelButton::clicked, this, &ColourPage::bClApplyClick);
    connect(bClCooler, &PanelButton::clicked, this, [this] { step(dt8::ColourTemperatureStepCooler); });
    connect(bClWarmer, &PanelButton::clicked, this, [this] { step(dt8::ColourTemperatureStepWarmer); });
    bus_.append(tbClTc);
    tcOnly_ << tbClTc << lClTc << bClCooler << bClWarmer;
}

// The limit cells go into tcOnly_ with their captions, while the box itself is kept in gbClLimits_
// because present hides it whole when the stored table needs its place.
void ColourPage::buildLimits()
{
    auto* box = new QGroupBox(QStringLiteral("ПРЕДЕЛЫ ЦВЕТОВОЙ ТЕМПЕРАТУРЫ, K"), this);
    box->setObjectName(QStringLiteral("gbClLimits"));
    gbClLimits_ = box;
    box->setGeometry(8, 220, 526, 74);
    label(QStringLiteral("Физические:"), box, QString(), 10, 22, 100);
    lClPhysLimits = label(QString(), box, QStringLiteral("lClPhysLimits"), 110, 22, 250);
    tcOnly_ << label(QStringLiteral("Холодная:"), box, QString(), 10, 48, 80);
    seClCoolest = kelvinSpin(box, QStringLiteral("seClCoolest"), 90, 46, 80);
    tcOnly_ << label(QStringLiteral("Тёплая:"), box, QString(), 186, 48, 70);
    seClWarmest = kelvinSpin(box, QStringLiteral("seClWarmest"), 256, 46, 80);
    bClLimits = new PanelButton(QStringLiteral("записать пределы"), box, QStringLiteral("bClLimits"));
    bClLimits->setGeometry(356, 43, 160, 26);
    bClLimits->setColors(tc::clMaroon, -1, tc::clGray, tc::clMaroon);
    connect(bClLimits, &PanelButton::clicked, this, &ColourPage::bClLimitsClick);
    bus_ << seClCoolest << seClWarmest << bClLimits;
    tcOnly_ << seClCoolest << seClWarmest << bClLimits;
}

// Builds two editors for the same 18 stored colours: kelvin cells for tunable white, and a table
// for xy and channel lamps. present fills both and shows one of them, and storedColours reads from
// the one that fits the lamp.
void ColourPage::buildStored()
{
    auto* box = new QGroupBox(this);
    gbClStored = box;
    box->setObjectName(QStringLiteral("gbClStored"));
    box->setGeometry(8, 298, 526, 112);
    struct Cell { QString caption; QSpinBox** spin; QString name; };
    std::vector<Cell> cells = {{QStringLiteral("Вкл."), &seClPowerOn, QStringLiteral("seClPowerOn")},
                               {QStringLiteral("Сбой"), &seClSysFailure, QStringLiteral("seClSysFailure")}};
    for (int n = 0; n < 16; ++n)
        cells.push_back({QStringLiteral("С%1").arg(n), &seClScene[std::size_t(n)],
                         QStringLiteral("seClScene%1").arg(n)});
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // Six cells to a row, 84 pixels apart and 26 down. Scene 5 is cell 7, after the two
        // special levels, so it lands at x = 10 + 1 * 84 = 94 and y = 20 + 1 * 26 = 46.
        const int x = 10 + int(i % 6) * 84, y = 20 + int(i / 6) * 26;
        tcStored_ << label(cells[i].caption, box, QString(), x, y + 1, 32);
        QSpinBox* s = kelvinSpin(box, cells[i].name, x + 32, y, 48);
        s->setButtonSymbols(QAbstractSpinBox::NoButtons);
        // Filling the cells from a read also emits valueChanged. Without the loading_ test each
        // read would look like user work, and storedColours would no longer retry an incomplete
        // one.
        connect(s, &QSpinBox::valueChanged, this, [this] {
            if (!loading_)
                storedEdited_ = true;
        });
        *cells[i].spin = s;
        tcStored_ << s;
    }
    lClStoredNote = label(QString(), box, QStringLiteral("lClStoredNote"), 10, 98 - 8, 506);
    lClStoredNote->setStyleSheet(QStringLiteral("color: #6d6d6d"));

    // xy and RGBWAF gear: one row a level, its colour in the gear's own terms.
    twClStored = new QTableWidget(kStoredRows, 9, box);
    twClStored->setObjectName(QStringLiteral("twClStored"));
    twClStored->setHorizontalHeaderLabels({QStringLiteral("Цвет"), QStringLiteral("x"), QStringLiteral("y"),
                                           QStringLiteral("R"), QStringLiteral("G"), QStringLiteral("B"),
                                           QStringLiteral("W"), QStringLiteral("A"), QStringLiteral("F")});
    QStringList rows = {QStringLiteral("Вкл."), QStringLiteral("Сбой")};
    for (int n = 0; n < 16; ++n)
        rows << QStringLiteral("Сцена %1").arg(n);
    twClStored->setVerticalHeaderLabels(rows);
    twClStored->verticalHeader()->setDefaultSectionSize(22);
    twClStored->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    twClStored->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    twClStored->setColumnWidth(0, 44);
    twClStored->setColumnWidth(kColumnX, 70);
    twClStored->setColumnWidth(kColumnY, 70);
    for (int i = 0; i < 6; ++i)
        twClStored->setColumnWidth(kColumnR + i, 54);
    twClStored->setSelectionMode(QAbstractItemView::NoSelection);
    twClStored->setToolTip(QStringLiteral("Цвет каждого уровня: x и y от 0 до 1 либо уровни каналов "
                                          "0..254 (MASK - канал не меняется)"));
    for (int r = 0; r < kStoredRows; ++r) {
        auto* item = new QTableWidgetItem;
        // Without the user-tristate flag a click on a partly checked box checks it, so the user
        // can turn an unknown colour into a set one but cannot click back to unknown.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        twClStored->setItem(r, 0, item);
        auto coord = [&](int column, const QString& name) {
            auto* s = new QDoubleSpinBox;
            s->setObjectName(name);
            s->setDecimals(4);
            // The minimum lies one step of the last decimal below zero so that "?" has a value of
            // its own and 0.0000 remains a real coordinate. Setting -1 is clamped to this minimum
            // and so shows "?".
            s->setRange(-0.0001, 0.9999);
            s->setSingleStep(0.001);
            s->setSpecialValueText(QStringLiteral("?"));
            s->setButtonSymbols(QAbstractSpinBox::NoButtons);
            s->setFrame(false);
            twClStored->setCellWidget(r, column, s);
            connect(s, &QDoubleSpinBox::valueChanged, this,
                    [this, r] { storedRowEdited(r, ColourValue::Xy); });
            return s;
        };
        seClStoredX[std::size_t(r)] = coord(kColumnX, QStringLiteral("seClStoredX%1").arg(r));
        seClStoredY[std::size_t(r)] = coord(kColumnY, QStringLiteral("seClStoredY%1").arg(r));
        for (int i = 0; i < 6; ++i) {
            // Created without a parent because setCellWidget passes ownership to the table.
            auto* s = new ChannelSpin(nullptr);
            s->setObjectName(QStringLiteral("seClStoredCh%1_%2").arg(r).arg(i));
            twClStored->setCellWidget(r, kColumnR + i, s);
            connect(s, &QSpinBox::valueChanged, this,
                    [this, r] { storedRowEdited(r, ColourValue::Rgbwaf); });
            seClStoredChannel[std::size_t(r)][std::size_t(i)] = s;
        }
    }
    // itemChanged fires for a new tooltip as well as for a new check state, and showStoredRow sets
    // both, hence the loading_ test. A user's click marks the row edited but leaves rowKind_ as it
    // was, so a newly checked row gets the kind chosen when it was shown.
    connect(twClStored, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (loading_ || item->column() != 0)
            return;
        rowEdited_[std::size_t(item->row())] = true;
        storedEdited_ = true;
        enableStoredRow(item->row());
    });
    bus_ << twClStored;
}

// Fixes the row order shared by the table and storedColours: 0 is power-on, 1 is system failure,
// and row 2 + n is scene n. A row outside 0 to 17 would index past the scenes.
model::MaybeColour ColourPage::readStored(int row) const
{
    if (row == 0)
        return gear_.powerOn;
    if (row == 1)
        return gear_.systemFailure;
    return gear_.scenes[std::size_t(row - 2)];
}

// Cells can be edited only while the box is fully checked; both an unknown colour (partly checked)
// and no colour (unchecked) lock them.
void ColourPage::enableStoredRow(int row)
{
    const bool on = twClStored->item(row, 0)->checkState() == Qt::Checked;
    for (int c = 1; c < twClStored->columnCount(); ++c)
        twClStored->cellWidget(row, c)->setEnabled(on);
}

// Shows one colour as read. Expects loading_ to be set, since the setters below emit the same
// signals as typing does.
void ColourPage::showStoredRow(int row, const model::MaybeColour& c)
{
    const std::size_t r = std::size_t(row);
    const bool xy = c && c->kind == ColourValue::Xy, rgb = c && c->kind == ColourValue::Rgbwaf;
    // Partly checked means the colour is unknown, checked means xy or channels, unchecked means
    // anything else. A colour temperature thus shows unchecked, yet it is not lost: the tooltip
    // names it and storedRow returns an unedited row as read.
    twClStored->item(row, 0)->setCheckState(!c ? Qt::PartiallyChecked : xy || rgb ? Qt::Checked : Qt::Unchecked);
    twClStored->item(row, 0)->setToolTip(model::ColourText(c));
    // Coordinates are held in units of 1/65536, so 32768 shows as 0.5. A missing one is set to -1,
    // which the field clamps to its "?" value.
    seClStoredX[r]->setValue(xy && c->x >= 0 ? c->x / 65536.0 : -1);
    seClStoredY[r]->setValue(xy && c->y >= 0 ? c->y / 65536.0 : -1);
    // Two different gaps: in a channel colour a negative level is a channel left alone and shows
    // as MASK, whereas in a row with no channel colour the cells show "?".
    for (std::size_t i = 0; i < 6; ++i)
        seClStoredChannel[r][i]->setValue(!rgb ? -1 : c->rgbwaf[i] < 0 ? 255 : c->rgbwaf[i]);
    // A row without a usable colour still needs a kind in case the user checks it: channels if the
    // lamp has them, otherwise xy.
    rowKind_[r] = xy ? ColourValue::Xy : rgb ? ColourValue::Rgbwaf
                : gear_.channels() > 0   ? ColourValue::Rgbwaf : ColourValue::Xy;
    rowEdited_[r] = false;
    enableStoredRow(row);
}

// The last cell touched decides the kind. On a lamp with both, typing a red level and then an x
// makes the row an xy colour, and its channel cells are ignored by storedRow.
void ColourPage::storedRowEdited(int row, ColourValue::Kind kind)
{
    if (loading_)
        return;
    rowEdited_[std::size_t(row)] = true;
    rowKind_[std::size_t(row)] = kind;
    storedEdited_ = true;
}

// Gives the colour to store for a table row. The edited flag matters because the cells are
// rounded: an x of 20000 shows as 0.3052, which would convert back to 20002, so an untouched row
// must not be rebuilt from its cells.
model::MaybeColour ColourPage::storedRow(int row) const
{
    const std::size_t r = std::size_t(row);
    if (!rowEdited_[r])
        return readStored(row);  // untouched: exactly as read, unknown included
    const Qt::CheckState state = twClStored->item(row, 0)->checkState();
    if (state == Qt::PartiallyChecked)
        return std::nullopt;
    ColourValue c;
    // A default ColourValue means the level carries no colour, which differs from the empty
    // optional returned above for an unknown one.
    if (state == Qt::Unchecked)
        return c;
    c.kind = rowKind_[r];
    if (c.kind == ColourValue::Xy) {
        auto coord = [](const QDoubleSpinBox* s) {
            // "?" is below zero and becomes -1; 0.5 becomes 32768. The cap keeps the result from
            // reaching 0xFFFF.
            return s->value() < 0 ? -1 : std::min(int(std::lround(s->value() * 65536)), 0xFFFE);
        };
        c.x = coord(seClStoredX[r]);
        c.y = coord(seClStoredY[r]);
    } else {
        for (std::size_t i = 0; i < 6; ++i) {
            const int v = seClStoredChannel[r][i]->value();
            // "?" (-1), MASK (255) and channels the lamp does not have all become -1, the value
            // showStoredRow displays as MASK.
            c.rgbwaf[i] = v < 0 || v > 254 || int(i) >= gear_.channels() ? -1 : v;
        }
    }
    return c;
}

// True when power-on, system failure and all 16 scenes are known. A level known to carry no colour
// counts as known.
bool ColourPage::storedComplete() const
{
    bool complete = gear_.powerOn && gear_.systemFailure;
    for (const auto& s : gear_.scenes)
        complete = complete && s.has_value();
    return complete;
}

// Showing a default gear also replaces gear_ and drops pending edits, so nothing of the previous
// lamp is left to be written.
void ColourPage::clear()
{
    present(model::ColourGear{});
}

// Reads the lamp and shows whatever came back, even if partial; missing values appear as unknown.
// Any edits on the page are lost, since present resets them. The failure handed out concerns the
// colour in force, and afterWrite passes it to the confirm functions.
void ColourPage::readFrom(int addr, dali::DaliResult* actualFailure)
{
    dali::DaliResult failure;
    const model::ColourGear g = model::ReadColourGear(app_.dali, addr, app_.dali.MainDaliFlags, true,
                                                      &failure);
    if (actualFailure)
        *actualFailure = failure;
    present(g);
    bool complete = g.typeFeatures && g.status && g.actual && g.powerOn && g.systemFailure;
    for (const auto& s : g.scenes)
        complete = complete && s.has_value();
    // The limits count as missing only for a lamp that supports colour temperature; others would
    // be reported incomplete at every read.
    if (g.tcCapable())
        complete = complete && g.coolest && g.warmest && g.physicalCoolest && g.physicalWarmest;
    if (!complete) {
        // The colour in force is the one failure whose words are known; a lost one is the link's.
        const bool lost = !failure.answered() && failure.outcome != dali::DaliOutcome::NoAnswer;
        platform::ShowStatus(QStringLiteral("Цветной светильник A%1: не все значения считаны").arg(addr)
                                 + (lost ? QStringLiteral(" (%1)").arg(dali::DaliFailureText(failure)) : QString()),
                             platform::kStatusError, true);
    }
}

namespace {

// The kelvin cell of a stored colour: -1 unknown (or a colour not given in kelvin), 0 none.
int kelvinCell(const model::MaybeColour& c)
{
    if (!c)
        return -1;
    return c->kind == ColourValue::Tc ? model::KelvinFromMirek(c->tc) : c->kind == ColourValue::None ? 0 : -1;
}

}  // namespace

void ColourPage::showStored(QSpinBox* s, const model::MaybeColour& c)
{
    // The cell can hold only kelvin, so the tooltip carries the full colour, including one of
    // another kind that the cell shows as "?".
    s->setToolTip(model::ColourText(c));
    s->setValue(kelvinCell(c));
}

// Makes g the page's reference and refreshes every widget from it. loading_ has to be set before
// the first setter and cleared after the last one; a setter outside that span would mark stored
// colours as edited.
void ColourPage::present(const model::ColourGear& g)
{
    loading_ = true;
    gear_ = g;
    storedEdited_ = false;
    const bool tcGear = g.tcCapable();
    lClFeatures->setText(model::ColourFeaturesText(g.typeFeatures));
    lClActual->setText(model::ColourText(g.actual));
    lClStatus->setText(g.status && (*g.status & dt8::StatusTcOutOfRange)
                           ? QStringLiteral("Tc вне пределов") : QString());

    // Each missing limit is replaced on its own: with the warmest unknown and the coolest at 4000
    // K the slider runs from 2700 to 4000. min and max keep the range in order when a known limit
    // falls beyond the other default, such as a coolest of 2000 K.
    const int warm = kelvinOf(g.warmest, kDefaultWarm), cool = kelvinOf(g.coolest, kDefaultCool);
    tbClTc->setRange(std::min(warm, cool), std::max(warm, cool));
    const bool tcNow = g.actual && g.actual->kind == ColourValue::Tc;
    tbClTc->setValue(tcNow ? model::KelvinFromMirek(g.actual->tc) : tbClTc->minimum());
    // Must follow setValue, whose signal writes a number into this label even when the temperature
    // is unknown. The number comes from the slider, so a colour outside its range shows as the
    // nearest end.
    lClTc->setText(tcNow ? QStringLiteral("%1 K").arg(tbClTc->value()) : QStringLiteral("неизвестно"));
    const bool all = g.address < 0;  // nothing read: the page shows its whole layout
    for (QWidget* w : std::as_const(tcOnly_))
        w->setVisible(tcGear || all);

    const int channels = g.channels();
    for (int i = 0; i < 6; ++i) {
        QSpinBox* s = seClChannel[std::size_t(i)];
        const bool rgbNow = g.actual && g.actual->kind == ColourValue::Rgbwaf;
        s->setValue(rgbNow ? g.actual->rgbwaf[std::size_t(i)] : -1);
        for (QWidget* w : std::as_const(channelOnly_[std::size_t(i)]))
            w->setVisible(i < channels || all);
    }
    const bool xyNow = g.actual && g.actual->kind == ColourValue::Xy;
    seClX->setValue(xyNow && g.actual->x >= 0 ? g.actual->x / 65536.0 : 0.0);
    seClY->setValue(xyNow && g.actual->y >= 0 ? g.actual->y / 65536.0 : 0.0);
    for (QWidget* w : std::as_const(xyOnly_))
        w->setVisible(g.xyCapable() || all);

    // The arguments are in mirek, coolest first, but the text starts with the warmest, which is
    // the lower kelvin figure, so the range reads upwards.
    const auto range = [](const std::optional<int>& coolest, const std::optional<int>& warmest) {
        if (!coolest || !warmest)
            return QStringLiteral("неизвестно");
        return QStringLiteral("%1 - %2 K").arg(model::KelvinFromMirek(*warmest)).arg(model::KelvinFromMirek(*coolest));
    };
    lClPhysLimits->setText(tcGear ? range(g.physicalCoolest, g.physicalWarmest) : QStringLiteral("нет"));
    // The set limits stay within the physical ones.
    const int physWarm = kelvinOf(g.physicalWarmest, 1), physCool = kelvinOf(g.physicalCoolest, kMaxKelvin);
    // Opens the range before the values are set; otherwise the maximum left by the previous lamp
    // would clamp this lamp's limits.
    for (QSpinBox* s : {seClCoolest, seClWarmest})
        s->setRange(-1, kMaxKelvin);
    seClCoolest->setValue(g.coolest ? model::KelvinFromMirek(*g.coolest) : -1);
    seClWarmest->setValue(g.warmest ? model::KelvinFromMirek(*g.warmest) : -1);
    if (g.physicalCoolest && g.physicalWarmest) {
        // The minimum remains -1 so that an unread limit can still show "?".
        for (QSpinBox* s : {seClCoolest, seClWarmest}) {
            s->setMinimum(-1);
            s->setMaximum(physCool);
        }
        seClCoolest->setToolTip(QStringLiteral("от %1 до %2 K").arg(physWarm).arg(physCool));
        seClWarmest->setToolTip(seClCoolest->toolTip());
    }

    showStored(seClPowerOn, g.powerOn);
    showStored(seClSysFailure, g.systemFailure);
    for (int n = 0; n < 16; ++n)
        showStored(seClScene[std::size_t(n)], g.scenes[std::size_t(n)]);
    for (int r = 0; r < kStoredRows; ++r)
        showStoredRow(r, readStored(r));

    // Tunable white keeps the kelvin cells under its limits; xy and RGBWAF gear have no limits and
    // take the room for the table of their own terms.
    const bool table = !tcGear && !all;
    gbClLimits_->setVisible(!table);
    for (QWidget* w : std::as_const(tcStored_))
        w->setVisible(!table);
    twClStored->setVisible(table);
    twClStored->setColumnHidden(kColumnX, !g.xyCapable());
    twClStored->setColumnHidden(kColumnY, !g.xyCapable());
    for (int i = 0; i < 6; ++i)
        twClStored->setColumnHidden(kColumnR + i, i >= g.channels());
    // A cell widget hidden with its column does not come back by itself when the column does.
    for (int r = 0; r < kStoredRows; ++r)
        for (int column = 1; column < twClStored->columnCount(); ++column)
            twClStored->cellWidget(r, column)->setVisible(!twClStored->isColumnHidden(column));
    twClStored->doItemsLayout();
    if (table) {
        gbClStored->setTitle(QStringLiteral("ЦВЕТ СОХРАНЁННЫХ УРОВНЕЙ"));
        // Starts at y 220, where the hidden limits box was; the other branch must restore the
        // lower position or the box would cover the limits.
        gbClStored->setGeometry(8, 220, 526, 196);
        twClStored->setGeometry(10, 20, 506, 150);
        lClStoredNote->move(10, 174);
    } else {
        gbClStored->setTitle(QStringLiteral("ЦВЕТ СОХРАНЁННЫХ УРОВНЕЙ, K (0 - без цвета)"));
        gbClStored->setGeometry(8, 298, 526, 112);
        lClStoredNote->move(10, 90);
    }
    lClStoredNote->setText(g.address < 0 ? QString()
                                          : QStringLiteral("Записываются вместе с уровнями кнопкой сохранения вкладки"));
    // From here on a change in a stored cell counts as the user's.
    loading_ = false;
}

// Builds the colour to apply from the controls. A lamp supporting several kinds gets one of them:
// temperature first, then channels, then xy. An empty result means no supported kind is known, and
// bClApplyClick then does nothing.
std::optional<ColourValue> ColourPage::wanted() const
{
    if (gear_.tcCapable())
        return ColourValue::temperature(model::MirekFromKelvin(tbClTc->value()));
    if (gear_.channels() > 0) {
        ColourValue c;
        c.kind = ColourValue::Rgbwaf;
        for (int i = 0; i < gear_.channels(); ++i)
            c.rgbwaf[std::size_t(i)] = seClChannel[std::size_t(i)]->value();  // -1 keeps a channel
        return c;
    }
    if (gear_.xyCapable()) {
        ColourValue c;
        c.kind = ColourValue::Xy;
        c.x = int(std::lround(seClX->value() * 65536));
        c.y = int(std::lround(seClY->value() * 65536));
        return c;
    }
    return std::nullopt;
}

// Common end of every write. The caller must already have marked the bus busy, and both ways out
// clear it. confirm runs after readFrom has replaced gear_, so it compares the lamp's new state
// with values the caller saved beforehand.
void ColourPage::afterWrite(int addr, const dali::DaliResult& sent,
                            const std::function<Outcome(const dali::DaliResult&)>& confirm)
{
    // Nothing reached the bus (bus fault, no link): the gear holds what the page shows.
    if (!sent.sent() && sent.why != dali::NotSentWhy::FrameLost) {
        app_.SetProcessState(false, QStringLiteral("Сохранение параметров"), false);
        platform::ShowStatus(QStringLiteral("Светильник A%1: не выполнено, %2").arg(addr).arg(dali::DaliFailureText(sent)),
                             platform::kStatusError, true);
        return;
    }
    // Otherwise read back whatever happened: a command cut short on the link may still have
    // reached the gear, and one that went out may have been ignored.
    dali::DaliResult actualFailure;
    readFrom(addr, &actualFailure);
    const Outcome o = confirm(actualFailure);
    // Cleared after confirm rather than before it, because confirm may itself query the lamp, as
    // bClApplyClick does for the fade time.
    app_.SetProcessState(false, QStringLiteral("Сохранение параметров"), false);
    QString text = o.text;
    // confirm returns an empty outcome when it has no colour to judge by, and the reason for the
    // failed read is reported instead.
    if (text.isEmpty())
        text = QStringLiteral("Светильник A%1: не подтверждено, текущий цвет не считан (%2)")
                   .arg(addr)
                   .arg(dali::DaliFailureText(actualFailure));
    // An unsent command gets this far only when its frame was lost. Even if the read-back matches,
    // the message keeps this prefix and the error style.
    if (!sent.sent())
        text = QStringLiteral("Команда прервана на линии связи. ") + text;
    platform::ShowStatus(text, o.done && sent.sent() ? platform::kStatusInfo : platform::kStatusError, true);
}

void ColourPage::bClApplyClick()
{
    const int addr = gear_.address;
    const auto c = wanted();
    if (addr < 0 || !c || app_.dali.MainDaliFlags.busy)
        return;
    app_.SetProcessState(true, QStringLiteral("Сохранение параметров"), false);
    const auto sent = model::ApplyColour(app_.dali, addr, *c, app_.dali.MainDaliFlags);
    // Saved now because the read inside afterWrite replaces gear_, and the comparison should use
    // the channel count the colour was built with.
    const int channels = gear_.channels();
    afterWrite(addr, sent, [&](const dali::DaliResult& failure) -> Outcome {
        if (!gear_.actual || !failure.answered())
            return {};
        const QString now = model::ColourText(gear_.actual);
        if (model::ColourMatches(*c, *gear_.actual, channels))
            return {QStringLiteral("Светильник A%1: цвет установлен (%2)").arg(addr).arg(now), true};
        // A lamp that held the temperature to its own limits did obey the command, so this counts
        // as done although the colours differ.
        if (c->kind == ColourValue::Tc && gear_.actual->kind == ColourValue::Tc && gear_.status
            && (*gear_.status & dt8::StatusTcOutOfRange))
            return {QStringLiteral("Светильник A%1: цвет ограничен пределами светильника (%2)").arg(addr).arg(now), true};
        // The colour may still be on its way with the gear's fade time.
        const auto fade = app_.dali.DaliQueryWithResendResult(addr, dali::QueryFadeTimeFadeRate,
                                                              app_.dali.MainDaliFlags);
        // The answer carries the fade time in its upper four bits and the fade rate in the lower
        // four: 0x47 gives 4, so the colour may still be moving, while 0x07 gives 0 and the
        // mismatch is final. With no answer a fade cannot be ruled out.
        if (!fade.answered() || (fade.value >> 4) != 0)
            return {QStringLiteral("Светильник A%1: цвет пока не установлен, сейчас %2 (возможно, ещё меняется "
                                   "со временем затухания)").arg(addr).arg(now)};
        return {QStringLiteral("Светильник A%1 не принял цвет: сейчас %2").arg(addr).arg(now)};
    });
}

// Moves the colour temperature one step. The target is not known in advance, so success is judged
// by comparing the colour before and after.
void ColourPage::step(int cmd)
{
    const int addr = gear_.address;
    if (addr < 0 || !gear_.tcCapable() || app_.dali.MainDaliFlags.busy)
        return;
    const model::MaybeColour before = gear_.actual;
    app_.SetProcessState(true, QStringLiteral("Сохранение параметров"), false);
    const auto sent = model::StepColourTemperature(app_.dali, addr, cmd, app_.dali.MainDaliFlags);
    afterWrite(addr, sent, [&](const dali::DaliResult& failure) -> Outcome {
        if (!gear_.actual || !failure.answered())
            return {};
        const QString now = model::ColourText(gear_.actual);
        // An unchanged colour is reported as not done. If the earlier colour was unknown there is
        // nothing to compare with, and the colour now read is reported as the result.
        if (before && *before == *gear_.actual)
            return {QStringLiteral("Светильник A%1: цвет не изменился (%2)").arg(addr).arg(now)};
        return {QStringLiteral("Светильник A%1: %2, сейчас %3")
                    .arg(addr)
                    .arg(cmd == dt8::ColourTemperatureStepCooler ? QStringLiteral("холоднее") : QStringLiteral("теплее"), now),
                true};
    });
}

void ColourPage::bClLimitsClick()
{
    const int addr = gear_.address;
    if (addr < 0 || !gear_.tcCapable() || app_.dali.MainDaliFlags.busy)
        return;
    // A limit never read is not written: its "?" is not a setting.
    struct Limit { QSpinBox* s; std::optional<int> was; int which; };
    // Copies the limits as read, so the loop compares each cell with the value it was filled from.
    const Limit limits[] = {{seClCoolest, gear_.coolest, dt8::LimitCoolest},
                            {seClWarmest, gear_.warmest, dt8::LimitWarmest}};
    bool any = false;
    dali::DaliResult sent{dali::DaliOutcome::NoAnswer, dali::NotSentWhy::None, -1, -1};
    std::optional<int> askedCoolest, askedWarmest;
    app_.SetProcessState(true, QStringLiteral("Сохранение параметров"), false);
    for (const Limit& l : limits) {
        // Skips "?" and 0, neither of which is a temperature.
        if (l.s->value() <= 0 || !l.was)
            continue;
        const int mirek = model::MirekFromKelvin(l.s->value());
        // Compared in mirek, the unit that is stored: 6500 K and 6510 K are 153.8 and 153.6 mirek,
        // the same whole number, so such a change writes nothing.
        if (mirek == *l.was)
            continue;
        any = true;
        (l.which == dt8::LimitCoolest ? askedCoolest : askedWarmest) = mirek;
        const auto r = model::StoreColourTemperatureLimit(app_.dali, addr, l.which, mirek, app_.dali.MainDaliFlags);
        // Keeps the first result that was not sent; once it is held, later ones do not replace it,
        // and afterWrite reports that first cause.
        if (!r.sent() && sent.sent())
            sent = r;
    }
    // Nothing differed, so there is no read-back to do, but the busy mark set before the loop
    // still has to be cleared.
    if (!any) {
        app_.SetProcessState(false, QStringLiteral("Сохранение параметров"), false);
        return;
    }
    afterWrite(addr, sent, [&](const dali::DaliResult&) -> Outcome {
        // Also guards the comparison further down, which dereferences a limit that was asked for
        // without testing it again.
        if ((askedCoolest && !gear_.coolest) || (askedWarmest && !gear_.warmest))
            return {QStringLiteral("Светильник A%1: пределы цветовой температуры не подтверждены, не считаны")
                        .arg(addr)};
        const QString range = QStringLiteral("%1 - %2 K")
                                  .arg(gear_.warmest ? model::KelvinFromMirek(*gear_.warmest) : 0)
                                  .arg(gear_.coolest ? model::KelvinFromMirek(*gear_.coolest) : 0);
        if ((askedCoolest && *askedCoolest != *gear_.coolest) || (askedWarmest && *askedWarmest != *gear_.warmest))
            return {QStringLiteral("Светильник A%1: пределы ограничены светильником (%2)").arg(addr).arg(range), true};
        return {QStringLiteral("Светильник A%1: пределы цветовой температуры записаны (%2)").arg(addr).arg(range), true};
    });
}

// Turns a kelvin cell into the colour to store. The comparison with the cell's original value
// avoids a round trip through whole kelvin, and it preserves an xy or channel colour that the cell
// can show only as "?".
model::MaybeColour ColourPage::storedOf(QSpinBox* s, const model::MaybeColour& read) const
{
    // A cell as read gives the colour read, exactly, whatever its kind.
    if (!gear_.tcCapable() || s->value() == kelvinCell(read))
        return read;
    if (s->value() < 0)
        return std::nullopt;
    // 0 is the entry for a level without colour, as the group title tells the user.
    if (s->value() == 0)
        return ColourValue{};
    // For example, an entry of 4000 K is stored as 250 mirek.
    return ColourValue::temperature(model::MirekFromKelvin(s->value()));
}

// Supplies the colours to store together with the levels of lamp addr. It may use the bus and
// refill the page. For another lamp it reads regardless of edits, which belonged to the lamp shown
// before.
model::LEDColours ColourPage::storedColours(int addr)
{
    // A read that left stored colours unknown is tried again unless the user has worked on them.
    if (gear_.address != addr || (!storedComplete() && !storedEdited_))
        readFrom(addr);
    model::LEDColours c;
    // If the page still does not hold this lamp after the read, an unfilled set is returned rather
    // than the colours of another lamp.
    if (gear_.address != addr)
        return c;
    if (!gear_.tcCapable()) {
        c.powerOn = storedRow(0);
        c.sysFailure = storedRow(1);
        for (int n = 0; n < 16; ++n)
            c.scenes[std::size_t(n)] = storedRow(2 + n);
        return c;
    }
    c.powerOn = storedOf(seClPowerOn, gear_.powerOn);
    c.sysFailure = storedOf(seClSysFailure, gear_.systemFailure);
    for (int n = 0; n < 16; ++n)
        c.scenes[std::size_t(n)] = storedOf(seClScene[std::size_t(n)], gear_.scenes[std::size_t(n)]);
    return c;
}

// --- on the luminaire tab ------------------------------------------------------------------------

QWidget* LedColourPage::build(QTabWidget* tabs, const QFont&)
{
    panel_ = new ColourPage(app_);
    page_ = panel_;
    tabs->addTab(panel_, QStringLiteral("Цвет"));
    return panel_;
}

// The Dali argument is not used; the panel reads through the one in app_, the same object its
// buttons write through.
void LedColourPage::readAndShow(dali::Dali&, int addr)
{
    panel_->readFrom(addr);
}

void LedColourPage::clear()
{
    panel_->clear();
}

}  // namespace dalicfg::ui
