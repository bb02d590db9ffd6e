#include "kestrane/AppState.h"

#include "platform/StatusSink.h"


namespace dalicfg::ui {

AppState::AppState()
{
    dali.MainDaliFlags.busFault = false;
    // The link reads N, P, T, S, R from the settings record at every transaction.
    link.timings = [this] {
        // Values outside their ranges (a record never loaded) fall back to the defaults.
        SettingsRecord r = settings;
        r.applyRanges();
        link::LinkTimings t;
        t.retryCount = r.retryCount;
        t.retryPause = r.retryWait;
        t.tcpTimeout = r.tcpTimeout;
        t.serialSendTimeout = r.rtuSendTimeout;
        t.serialReplyTimeout = r.rtuReplyTimeout;
        return t;
    };
    dali.setEditorBackend(&backup);
    CurSensor.SetProcessState = [this](bool busy, const QString& name) {
        SetProcessState(busy, name, false);
    };
    // A bus fault belongs to the link it was seen on; a new link (or none) starts without it.
    // A new link (or the editor) is another set of devices: whatever the tabs read is not theirs.
    link.LinkState.changed = [this](int, int) {
        dali.MainDaliFlags.busFault = false;
        LinkFailing = false;
        dali.NoteDeviceChange();
    };
}

AppState::~AppState()
{
    link.timings = [] { return link::LinkTimings{}; };
    link.LinkState.changed = nullptr;
}

void AppState::SetProcessState(bool busy, const QString& name, bool showIndicator)
{
    proc.showIndicator = showIndicator;
    if (busy) {
        proc.setName(name);
        proc.cancelRequested = false;
        proc.progress = 0;
        dali.MainDaliFlags.busy = true;
    } else {
        proc.setName(QString());
        dali.MainDaliFlags.busy = false;
    }
}

bool AppState::NoteLinkFailure(const dali::DaliResult& r)
{
    const bool failing = r.outcome == dali::DaliOutcome::Lost
                         || (r.outcome == dali::DaliOutcome::NotSent && r.why == dali::NotSentWhy::FrameLost);
    // An exchange the gateway took part in shows the link working again.
    if (failing || r.sent())
        LinkFailing = failing;
    return failing;
}

bool AppState::RefuseWhileProfileRuns()
{
    if (!ProfileRunning)
        return false;
    platform::ShowStatus(QStringLiteral("Дождитесь окончания сохранения или загрузки профиля сети"),
                         platform::kStatusError, true);
    return true;
}

}  // namespace dalicfg::ui
