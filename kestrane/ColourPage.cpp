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
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>
#include <cmath>

namespace dalicfg::ui {

namespace tc = platform::tcolor;
namespace dt8 = dali::dt8;
using model::ColourValue;

namespace {

constexpr int kMaxKelvin = 20000;
constexpr int kDefaultWarm = 2700, kDefaultCool = 6500;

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

int kelvinOf(const std::optional<int>& mirek, int fallback)
{
    return mirek && *mirek > 0 ? model::KelvinFromMirek(*mirek) : fallback;
}

}  // namespace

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
        s->setRange(-1, 254);
        s->setSpecialValueText(QStringLiteral("?"));
        seClChannel[std::size_t(i)] = s;
        channelOnly_[std::size_t(i)] << s;
        bus_.append(s);
    }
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

void ColourPage::buildLimits()
{
    auto* box = new QGroupBox(QStringLiteral("ПРЕДЕЛЫ ЦВЕТОВОЙ ТЕМПЕРАТУРЫ, K"), this);
    box->setObjectName(QStringLiteral("gbClLimits"));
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

void ColourPage::buildStored()
{
    auto* box = new QGroupBox(QStringLiteral("ЦВЕТ СОХРАНЁННЫХ УРОВНЕЙ, K (0 - без цвета)"), this);
    box->setObjectName(QStringLiteral("gbClStored"));
    box->setGeometry(8, 298, 526, 112);
    struct Cell { QString caption; QSpinBox** spin; QString name; };
    std::vector<Cell> cells = {{QStringLiteral("Вкл."), &seClPowerOn, QStringLiteral("seClPowerOn")},
                               {QStringLiteral("Сбой"), &seClSysFailure, QStringLiteral("seClSysFailure")}};
    for (int n = 0; n < 16; ++n)
        cells.push_back({QStringLiteral("С%1").arg(n), &seClScene[std::size_t(n)],
                         QStringLiteral("seClScene%1").arg(n)});
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const int x = 10 + int(i % 6) * 84, y = 20 + int(i / 6) * 26;
        label(cells[i].caption, box, QString(), x, y + 1, 32);
        QSpinBox* s = kelvinSpin(box, cells[i].name, x + 32, y, 48);
        s->setButtonSymbols(QAbstractSpinBox::NoButtons);
        *cells[i].spin = s;
    }
    lClStoredNote = label(QString(), box, QStringLiteral("lClStoredNote"), 10, 98 - 8, 506);
    lClStoredNote->setStyleSheet(QStringLiteral("color: #6d6d6d"));
}

void ColourPage::clear()
{
    present(model::ColourGear{});
}

void ColourPage::readFrom(int addr)
{
    const model::ColourGear g = model::ReadColourGear(app_.dali, addr, app_.dali.MainDaliFlags);
    present(g);
    bool complete = g.typeFeatures && g.status && g.actual && g.powerOn && g.systemFailure;
    for (const auto& s : g.scenes)
        complete = complete && s.has_value();
    if (g.tcCapable())
        complete = complete && g.coolest && g.warmest && g.physicalCoolest && g.physicalWarmest;
    if (!complete)
        platform::ShowStatus(QStringLiteral("Цветной светильник A%1: не все значения считаны").arg(addr),
                             platform::kStatusError, true);
}

void ColourPage::showStored(QSpinBox* s, const model::MaybeColour& c)
{
    s->setToolTip(model::ColourText(c));
    if (!c) {
        s->setValue(-1);
        return;
    }
    s->setValue(c->kind == ColourValue::Tc ? model::KelvinFromMirek(c->tc)
                : c->kind == ColourValue::None ? 0 : -1);
}

void ColourPage::present(const model::ColourGear& g)
{
    gear_ = g;
    const bool tcGear = g.tcCapable();
    lClFeatures->setText(model::ColourFeaturesText(g.typeFeatures));
    lClActual->setText(model::ColourText(g.actual));
    lClStatus->setText(g.status && (*g.status & dt8::StatusTcOutOfRange)
                           ? QStringLiteral("Tc вне пределов") : QString());

    const int warm = kelvinOf(g.warmest, kDefaultWarm), cool = kelvinOf(g.coolest, kDefaultCool);
    tbClTc->setRange(std::min(warm, cool), std::max(warm, cool));
    const bool tcNow = g.actual && g.actual->kind == ColourValue::Tc;
    tbClTc->setValue(tcNow ? model::KelvinFromMirek(g.actual->tc) : tbClTc->minimum());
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

    const auto range = [](const std::optional<int>& coolest, const std::optional<int>& warmest) {
        if (!coolest || !warmest)
            return QStringLiteral("неизвестно");
        return QStringLiteral("%1 - %2 K").arg(model::KelvinFromMirek(*warmest)).arg(model::KelvinFromMirek(*coolest));
    };
    lClPhysLimits->setText(tcGear ? range(g.physicalCoolest, g.physicalWarmest) : QStringLiteral("нет"));
    // The set limits stay within the physical ones.
    const int physWarm = kelvinOf(g.physicalWarmest, 1), physCool = kelvinOf(g.physicalCoolest, kMaxKelvin);
    for (QSpinBox* s : {seClCoolest, seClWarmest})
        s->setRange(-1, kMaxKelvin);
    seClCoolest->setValue(g.coolest ? model::KelvinFromMirek(*g.coolest) : -1);
    seClWarmest->setValue(g.warmest ? model::KelvinFromMirek(*g.warmest) : -1);
    if (g.physicalCoolest && g.physicalWarmest) {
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
    for (QSpinBox* s : {seClPowerOn, seClSysFailure})
        s->setEnabled(tcGear);
    for (QSpinBox* s : seClScene)
        s->setEnabled(tcGear);
    lClStoredNote->setText(g.address < 0 ? QString()
                           : tcGear      ? QStringLiteral("Записываются вместе с уровнями кнопкой сохранения вкладки")
                                         : QStringLiteral("Цвет уровней сохраняется как прочитан (подсказка над полем)"));
}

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

void ColourPage::afterWrite(int addr, const QString& what, bool sent)
{
    readFrom(addr);
    app_.SetProcessState(false, QStringLiteral("Сохранение параметров"), false);
    if (!sent)
        platform::ShowStatus(QStringLiteral("Не отправлено: %1").arg(what), platform::kStatusError, true);
    else
        platform::ShowStatus(QStringLiteral("Светильник A%1: %2").arg(addr).arg(what), platform::kStatusInfo, true);
}

void ColourPage::bClApplyClick()
{
    const int addr = gear_.address;
    const auto c = wanted();
    if (addr < 0 || !c || app_.dali.MainDaliFlags.busy)
        return;
    app_.SetProcessState(true, QStringLiteral("Сохранение параметров"), false);
    const bool sent = model::ApplyColour(app_.dali, addr, *c, app_.dali.MainDaliFlags).sent();
    afterWrite(addr, QStringLiteral("цвет установлен"), sent);
}

void ColourPage::step(int cmd)
{
    const int addr = gear_.address;
    if (addr < 0 || !gear_.tcCapable() || app_.dali.MainDaliFlags.busy)
        return;
    app_.SetProcessState(true, QStringLiteral("Сохранение параметров"), false);
    const bool sent = model::StepColourTemperature(app_.dali, addr, cmd, app_.dali.MainDaliFlags).sent();
    afterWrite(addr, cmd == dt8::ColourTemperatureStepCooler ? QStringLiteral("холоднее")
                                                             : QStringLiteral("теплее"), sent);
}

void ColourPage::bClLimitsClick()
{
    const int addr = gear_.address;
    if (addr < 0 || !gear_.tcCapable() || app_.dali.MainDaliFlags.busy)
        return;
    // A limit never read is not written: its "?" is not a setting.
    struct Limit { QSpinBox* s; std::optional<int> was; int which; };
    const Limit limits[] = {{seClCoolest, gear_.coolest, dt8::LimitCoolest},
                            {seClWarmest, gear_.warmest, dt8::LimitWarmest}};
    bool any = false, sent = true;
    app_.SetProcessState(true, QStringLiteral("Сохранение параметров"), false);
    for (const Limit& l : limits) {
        if (l.s->value() <= 0 || !l.was)
            continue;
        const int mirek = model::MirekFromKelvin(l.s->value());
        if (mirek == *l.was)
            continue;
        any = true;
        sent = model::StoreColourTemperatureLimit(app_.dali, addr, l.which, mirek, app_.dali.MainDaliFlags).sent() && sent;
    }
    if (!any) {
        app_.SetProcessState(false, QStringLiteral("Сохранение параметров"), false);
        return;
    }
    afterWrite(addr, QStringLiteral("пределы цветовой температуры записаны"), sent);
}

model::MaybeColour ColourPage::storedOf(QSpinBox* s, const model::MaybeColour& read) const
{
    if (!gear_.tcCapable())
        return read;  // kept as read
    if (s->value() < 0)
        return std::nullopt;
    if (s->value() == 0)
        return ColourValue{};
    return ColourValue::temperature(model::MirekFromKelvin(s->value()));
}

model::LEDColours ColourPage::storedColours(int addr)
{
    if (gear_.address != addr)
        readFrom(addr);
    model::LEDColours c;
    if (gear_.address != addr)
        return c;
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

void LedColourPage::readAndShow(dali::Dali&, int addr)
{
    panel_->readFrom(addr);
}

void LedColourPage::clear()
{
    panel_->clear();
}

}  // namespace dalicfg::ui
