/*
 * Compares the DALI bus with a saved profile and moves new gear to the addresses where the profile
 * expects a device but none answers. Execute and bProfileClick choose the profile, and Survey
 * builds rep_ from it, questions the bus and fills both lists. The combo boxes then hold the
 * user's choice, which bReplaceClick reads through ChosenPlan, has checked by rep_ and runs. A
 * survey that fails or does not fit, and a finished replacement, drop rep_, so the next
 * replacement needs a new survey. working_ is set during both bus runs and turns away clicks that
 * arrive meanwhile.
 */
#include "kestrane/fDevReplace.h"

#include "kestrane/AppState.h"
#include "kestrane/PanelButton.h"
#include "kestrane/WidgetHelpers.h"
#include "kestrane/fDevName.h"
#include "korvis/KorvisVocab.h"
#include "model/ProfileJson.h"
#include "platform/Colors.h"
#include "platform/Prompts.h"
#include "platform/StatusSink.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QThread>

#include <memory>

namespace dalicfg::ui {

namespace tc = platform::tcolor;
using platform::Answer;
using platform::Buttons;
using platform::Icon;
using platform::prompts;

namespace {

const QString kProcess = QStringLiteral("Замена устройства");

}  // namespace

TForm20::TForm20(AppState& app, QWidget* parent) : QDialog(parent), app_(app)
{
    setObjectName(QStringLiteral("Form20"));
    setWindowTitle(QStringLiteral("  Замена устройства"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(640, 500);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    label(QStringLiteral("Профиль:"), this, QStringLiteral("lProfileCaption"), 16, 16, 70);
    lProfile = label(QString(), this, QStringLiteral("lProfile"), 90, 16, 414);
    bProfile = new PanelButton(QStringLiteral("Выбрать..."), this, QStringLiteral("bProfile"));
    bProfile->setGeometry(514, 10, 110, 28);
    bProfile->setColors(tc::clGray, -1, tc::clSilver, tc::clGray);

    lMissing = label(QStringLiteral("Нет ответа по адресам профиля:"), this,
                     QStringLiteral("lMissing"), 16, 50, 290);
    lbMissing = new QListWidget(this);
    lbMissing->setObjectName(QStringLiteral("lbMissing"));
    lbMissing->setGeometry(16, 72, 290, 160);
    lbMissing->setSelectionMode(QAbstractItemView::NoSelection);

    lNew = label(QStringLiteral("Новые устройства и их адреса:"), this, QStringLiteral("lNew"), 318,
                 50, 306);
    sgNew = new QTableWidget(0, 2, this);
    sgNew->setObjectName(QStringLiteral("sgNew"));
    sgNew->setGeometry(318, 72, 306, 160);
    sgNew->setHorizontalHeaderLabels({QStringLiteral("Новое устройство"), QStringLiteral("Заменяет")});
    sgNew->verticalHeader()->setVisible(false);
    sgNew->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    sgNew->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    sgNew->setColumnWidth(1, 110);
    sgNew->setSelectionMode(QAbstractItemView::NoSelection);
    sgNew->setEditTriggers(QAbstractItemView::NoEditTriggers);

    lState = label(QString(), this, QStringLiteral("lState"), 16, 240, 608, 40);
    lState->setWordWrap(true);
    lState->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    label(QStringLiteral("Результат замены:"), this, QStringLiteral("lReport"), 16, 284, 300);
    mReport = new QPlainTextEdit(this);
    mReport->setObjectName(QStringLiteral("mReport"));
    mReport->setGeometry(16, 306, 608, 136);
    mReport->setReadOnly(true);

    bSurvey = new PanelButton(QStringLiteral("Обновить"), this, QStringLiteral("bSurvey"));
    bSurvey->setGeometry(16, 456, 110, 30);
    bSurvey->setColors(tc::clGray, -1, tc::clSilver, tc::clGray);
    bReplace = new PanelButton(QStringLiteral("Заменить"), this, QStringLiteral("bReplace"));
    bReplace->setGeometry(398, 456, 110, 30);
    bReplace->setColors(tc::clMaroon, -1, tc::clGray, tc::clMaroon);
    bClose = new PanelButton(QStringLiteral("Закрыть"), this, QStringLiteral("bClose"));
    bClose->setGeometry(514, 456, 110, 30);
    bClose->setColors(tc::clGray, -1, tc::clSilver, tc::clGray);
    // Stays disabled until fillLists has found both new gear and a missing address.
    bReplace->setEnabled(false);

    connect(bProfile, &PanelButton::clicked, this, &TForm20::bProfileClick);
    connect(bSurvey, &PanelButton::clicked, this, &TForm20::Survey);
    connect(bReplace, &PanelButton::clicked, this, &TForm20::bReplaceClick);
    connect(bClose, &PanelButton::clicked, this, [this] {
        if (!working_)
            close();
    });
}

// The lists are emptied before the window appears, so results of an earlier session do not show.
// Survey runs last because it works synchronously: the window is already up and can display the
// progress texts.
void TForm20::Execute(const QString& profilePath, std::function<void()> refreshViews)
{
    // Kept for bReplaceClick, which calls it after a run. An empty function is allowed, since it
    // is tested there.
    refreshViews_ = std::move(refreshViews);
    profilePath_ = profilePath;
    setElidedText(lProfile, profilePath_.isEmpty() ? QStringLiteral("не выбран") : profilePath_,
                  Qt::ElideMiddle);
    mReport->clear();
    clearLists();
    CentreOnMainWindow(this, app_);
    show();
    raise();
    activateWindow();
    if (profilePath_.isEmpty())
        setState(QStringLiteral("Выберите профиль сети, с которым сравнить шину"), false);
    else
        Survey();
}

void TForm20::bProfileClick()
{
    if (working_)
        return;
    const QString path = prompts().openFileName(QStringLiteral("Открыть профиль сети DALI"),
                                                QFileInfo(profilePath_).absolutePath(),
                                                QStringLiteral("Профиль сети DALI (*.dnp)"));
    // Cancelling the file dialog keeps the present profile, lists and report.
    if (path.isEmpty())
        return;
    profilePath_ = path;
    setElidedText(lProfile, profilePath_, Qt::ElideMiddle);
    mReport->clear();
    Survey();
}

// Only checks and tells the user why not; it reserves nothing. Survey and bReplaceClick therefore
// call it directly before they set working_ and report the process as started.
bool TForm20::busFree()
{
    const int s = app_.link.LinkState;
    if (s != link::kTcp && s != link::kRtu && s != link::kUsb) {
        prompts().messageBox(QStringLiteral("Замена устройства возможна только при подключении к шлюзу"),
                             QStringLiteral("Предупреждение"), Icon::Information, Buttons::Ok);
        return false;
    }
    if (app_.RefuseWhileProfileRuns())
        return false;
    if (app_.dali.MainDaliFlags.busy) {
        setState(QStringLiteral("Шина занята другим процессом, повторите позже"), true);
        return false;
    }
    return true;
}

void TForm20::setState(const QString& text, bool error)
{
    lState->setText(text);
    QPalette p = lState->palette();
    p.setColor(QPalette::WindowText, error ? platform::fromTColor(tc::clMaroon) : QColor(Qt::black));
    lState->setPalette(p);
    // repaint draws at once, whereas update would wait for the event loop. Survey sets progress
    // texts in the middle of its run, and they would otherwise appear late or not at all.
    lState->repaint();
}

// Disabling bReplace belongs here, because an empty table offers nothing to replace. rep_ is not
// touched: Survey and bReplaceClick reset it themselves.
void TForm20::clearLists()
{
    lbMissing->clear();
    sgNew->setRowCount(0);
    bReplace->setEnabled(false);
}

// The type alone decides whether the Korvis naming applies. An empty name gives way to the default
// for the type, which is how new gear gets its text, as fillLists has no name for it.
QString TForm20::deviceText(int addr, int type, const QString& name) const
{
    const bool korvis = model::IsKorvisType(type);
    return model::NetworkRowText(addr, type, korvis,
                                 name.isEmpty() ? model::DefaultDeviceName(type, korvis) : name);
}

// The file is read again on each call, so a profile changed on disk is picked up. Everything that
// can fail without the bus comes first, and the bus is asked for only once the profile has parsed.
void TForm20::Survey()
{
    if (working_)
        return;
    clearLists();
    // Dropped before the first check, so that whichever early return follows, bReplaceClick finds
    // no rep_ and does nothing.
    rep_.reset();
    if (profilePath_.isEmpty()) {
        setState(QStringLiteral("Выберите профиль сети, с которым сравнить шину"), true);
        return;
    }
    const auto bytes = model::profile::ReadWhole(profilePath_);
    if (!bytes) {
        setState(QStringLiteral("Не удалось открыть файл профиля %1").arg(profilePath_), true);
        return;
    }
    model::ProfileParse parsed = model::ParseProfileFile(*bytes);
    if (!parsed.profile) {
        setState(parsed.error, true);
        return;
    }
    if (!busFree())
        return;

    // From here until working_ is cleared there must be no return: the process state and working_
    // would stay set and block later surveys. Errors are therefore collected in strings and shown
    // afterwards.
    working_ = true;
    app_.SetProcessState(true, kProcess, true);
    model::ReplacementHooks hooks;
    // Uses the link's own sleep when one is installed; otherwise the calling thread is simply
    // blocked.
    hooks.sleepMs = [this](int ms) {
        if (app_.link.sleep)
            app_.link.sleep(ms);
        else
            QThread::msleep(static_cast<unsigned long>(ms));
    };
    hooks.progress = [this](const QString& phase) { setState(phase, false); };
    // A sensor whose partner question was lost on the way has no known partner, which is not
    // the same as none: the survey is not used then.
    auto partnerUnknown = std::make_shared<QString>();
    // The text is held by a shared pointer captured by value, so it stays valid as long as the
    // hook exists, even after Survey has returned.
    hooks.partnerOf = [this, partnerUnknown](int addr) {
        const auto r = app_.dali.DaliAsk(addr, korvis::sns::Partner, dali::Listen::resend(),
                                         app_.dali.MainDaliFlags);
        // An answer gives the partner's value and silence gives -1, meaning none. Other failures
        // also return -1 but leave a text behind, by which Survey later tells them from silence.
        // Only the first such text is kept.
        if (!r.answered() && r.outcome != dali::DaliOutcome::NoAnswer && partnerUnknown->isEmpty())
            *partnerUnknown = QStringLiteral("Не удалось опросить датчик A%1: %2").arg(addr).arg(dali::DaliFailureText(r));
        return r.answered() ? r.value : -1;
    };
    rep_ = std::make_unique<model::Replacement>(app_.dali, app_.dali.MainDaliFlags,
                                                std::move(*parsed.profile), hooks);
    QString error;
    QString mismatch;
    bool ok = rep_->Survey(&error);
    if (ok)
        mismatch = rep_->Mismatch();
    // Addressing changes the gear on the bus, so it is done only when the survey succeeded, the
    // profile fits this bus and at least one address is missing. With a wrong profile the new gear
    // stays as it was.
    if (ok && mismatch.isEmpty() && !rep_->survey().missing.isEmpty())
        ok = rep_->AddressNewGear(&error);
    // Turns an otherwise successful run into a failure. If the run already failed, its own error
    // is the one shown.
    if (ok && !partnerUnknown->isEmpty()) {
        ok = false;
        error = *partnerUnknown;
    }
    app_.SetProcessState(false, kProcess, false);
    working_ = false;

    if (!ok) {
        setState(error, true);
        rep_.reset();
        return;
    }
    // A mismatch leaves ok true, because the survey itself worked, so it needs its own branch.
    // rep_ goes as well, since its results must not be used for a replacement.
    if (!mismatch.isEmpty()) {
        setState(mismatch, true);
        rep_.reset();
        return;
    }
    fillLists();
    const auto& s = rep_->survey();
    if (s.missing.isEmpty())
        setState(QStringLiteral("Все устройства профиля отвечают: заменять нечего"), false);
    else if (s.newGear.isEmpty())
        setState(QStringLiteral("Новых устройств на шине нет. Установите новое устройство и "
                                "нажмите «Обновить»"),
                 false);
    else
        setState(QStringLiteral("Выберите для каждого нового устройства адрес, который оно займёт, "
                                "и нажмите «Заменить»"),
                 false);
}

// Needs rep_ with a completed survey. Each row and list item carries its address in Qt::UserRole,
// so later code need not parse the displayed text.
void TForm20::fillLists()
{
    const model::ReplacementSurvey& s = rep_->survey();
    for (int a : s.missing) {
        // An address without a profile record is still listed, with type -1 and no name.
        const model::ProfileRecord* r = rep_->record(a);
        auto* item = new QListWidgetItem(deviceText(a, r ? r->type : -1, r ? r->name : QString()));
        item->setData(Qt::UserRole, a);
        lbMissing->addItem(item);
    }
    std::vector<model::ReplacementAssignment> proposal = rep_->Propose();
    // One missing device and one new gear: proposed whatever the type (the run asks then).
    if (proposal.empty() && s.missing.size() == 1 && s.newGear.size() == 1)
        proposal.push_back({s.newGear.first(), s.missing.first()});
    sgNew->setRowCount(static_cast<int>(s.newGear.size()));
    int row = 0;
    // For example, with A3 and A7 missing and new gear at A12, the row gets the box cbTarget12
    // with the entries —, A3 and A7, carrying -1, 3 and 7. A proposal from 12 to 7 preselects the
    // third entry.
    for (int a : s.newGear) {
        auto* item = new QTableWidgetItem(deviceText(a, s.busType[a], QString()));
        item->setData(Qt::UserRole, a);
        sgNew->setItem(row, 0, item);
        auto* cb = new QComboBox(sgNew);
        cb->setObjectName(QStringLiteral("cbTarget%1").arg(a));
        // Added first, so it is the current entry when nothing is proposed. Its -1 makes
        // ChosenPlan leave the row out.
        cb->addItem(QStringLiteral("—"), -1);
        for (int m : s.missing)
            cb->addItem(QStringLiteral("A%1").arg(m), m);
        for (const auto& p : proposal)
            if (p.from == a)
                cb->setCurrentIndex(cb->findData(p.to));
        sgNew->setCellWidget(row, 1, cb);
        ++row;
    }
    // Looks only at whether a replacement is possible, not at whether an address has been picked
    // in a box.
    bReplace->setEnabled(!s.newGear.isEmpty() && !s.missing.isEmpty());
}

// The name must be built exactly as in fillLists, because findChild matches on it.
QComboBox* TForm20::targetBox(int newAddr) const
{
    return sgNew->findChild<QComboBox*>(QStringLiteral("cbTarget%1").arg(newAddr));
}

// Rows left at — are skipped. Two rows may name the same missing address; the plan is passed on
// like that, and judging it is left to CheckPlan.
std::vector<model::ReplacementAssignment> TForm20::ChosenPlan() const
{
    std::vector<model::ReplacementAssignment> plan;
    for (int row = 0; row < sgNew->rowCount(); ++row) {
        const int from = sgNew->item(row, 0)->data(Qt::UserRole).toInt();
        const auto* cb = qobject_cast<QComboBox*>(sgNew->cellWidget(row, 1));
        const int to = cb ? cb->currentData().toInt() : -1;
        // Address 0 is a valid target, so the test is against -1 and not against zero.
        if (to >= 0)
            plan.push_back({from, to});
    }
    return plan;
}

// Refusals and the question about types come before the bus is touched, so leaving at either point
// keeps the lists and choices for another try.
void TForm20::bReplaceClick()
{
    if (working_ || !rep_)
        return;
    const model::Replacement::Check check = rep_->CheckPlan(ChosenPlan());
    if (!check.refusals.isEmpty()) {
        prompts().messageBox(check.refusals.join(QStringLiteral("\n\r")),
                             QStringLiteral("Замена невозможна"), Icon::Error, Buttons::Ok);
        return;
    }
    if (!check.otherTypes.isEmpty()
        && prompts().messageBox(QStringLiteral("Тип нового устройства отличается от типа в профиле:\n\r")
                                    + check.otherTypes.join(QStringLiteral("\n\r"))
                                    + QStringLiteral("\n\rВсё равно заменить?"),
                                QStringLiteral("Предупреждение"), Icon::Warning, Buttons::YesNo)
               != Answer::Yes)
        return;
    // Asked last, since the link or the bus may have changed while the question was open.
    if (!busFree())
        return;

    working_ = true;
    app_.SetProcessState(true, kProcess, true);
    const model::ReplacementReport report = rep_->Run(check.plan);
    // Also called when only part of the plan took; the report tells it what happened. It has to
    // precede refreshViews_, which rebuilds the views.
    model::ApplyReplacementToNetwork(app_.network, report, rep_->profile());
    app_.SetProcessState(false, kProcess, false);
    working_ = false;
    if (refreshViews_)
        refreshViews_();

    mReport->setPlainText(report.Lines().join(QLatin1Char('\n')));
    // Lists and rep_ describe the bus before the replacement, so both go. The report text stays,
    // and a later Survey does not clear it either.
    clearLists();
    rep_.reset();
    const bool done = report.allDone();
    const QString text = done ? QStringLiteral("Замена выполнена: настройки записаны и проверены")
                              : QStringLiteral("Замена выполнена не полностью, подробности ниже");
    setState(text, !done);
    platform::ShowStatus(text, done ? 0 : platform::kStatusError, true);
}

}  // namespace dalicfg::ui
