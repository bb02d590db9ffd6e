/*
 * Gathers what the program holds about the DALI network and writes it to a file the user picks.
 * SaveNetworkReport starts from the tables in AppState. In editor mode it adds the settings of the
 * working backup, and on a live link the connection text and a freshly read gateway identity. A
 * missing link or a cancelled dialog returns false without a message, while a refused file name or
 * a failed write also shows an error box.
 */
#include "kestrane/ReportMenu.h"

#include "kestrane/AppState.h"
#include "model/ProfileJson.h"
#include "platform/Prompts.h"
#include "platform/StatusSink.h"
#include "report/Report.h"

#include <QFileInfo>

namespace dalicfg::ui {

namespace {

const QString kCaption = QStringLiteral("Ошибка сохранения");

QString connectionText(AppState& app)
{
    // The link state is loaded again here, so a link that has closed since the caller's own test
    // gives an empty text.
    switch (app.link.LinkState.load()) {
    case link::kTcp:
        return QStringLiteral("Modbus-TCP %1").arg(app.LastIp);
    case link::kRtu:
        return QStringLiteral("Modbus-RTU %1").arg(app.link.serial().port.path());
    case link::kUsb:
        return QStringLiteral("USB %1").arg(app.link.serial().port.path());
    default:
        return {};
    }
}

}  // namespace

bool SaveNetworkReport(AppState& app)
{
    // One copy, taken before the dialog opens, decides which branch below runs.
    const int state = app.link.LinkState;
    if (state == link::kNotConnected)
        return false;
    platform::Prompts& prompts = platform::prompts();
    const QString path = prompts.saveFileName(QStringLiteral("Сохранить отчёт о сети"),
        QStringLiteral("report"),
        QStringLiteral("Отчёт HTML (*.html);;Отчёт PDF (*.pdf);;Таблица CSV (*.csv)"),
        QStringLiteral("html"));
    if (path.isEmpty())
        return false;
    // The extension is checked before any data is gathered, so a name that cannot be used costs no
    // gateway read.
    if (!report::FormatOf(path)) {
        prompts.messageBox(QStringLiteral("Не удалось сохранить отчёт о сети:\n\r")
                + report::UnknownFormatMessage(path),
            kCaption, platform::Icon::Error, platform::Buttons::Ok);
        return false;
    }

    report::Network network = report::FromTables(app.network);
    if (state == link::kEditor) {
        // The working backup holds every setting of the edited network.
        network.source = QStringLiteral("Редактор профилей");
        // A backup that cannot be read or parsed does not stop the report; it then holds the
        // tables without the settings.
        if (const auto bytes = model::profile::ReadWhole(app.backup.activePath())) {
            const model::ProfileParse parsed = model::ParseProfileFile(*bytes);
            if (parsed.profile)
                report::AddSettings(network, *parsed.profile);
        }
    } else {
        // The identity is read afresh, as the gateway page does: an old image may be another
        // gateway's.
        network.source = connectionText(app);
        if (app.link.ReadRegisterImage())
            network.gateway = report::IdentityFromRegisters(
                app.link.DeviceTypeCode, app.link.RegisterImage, network.source);
        else
            network.source += QStringLiteral(" (сведения о шлюзе не считаны)");
    }
    // Only the last extension is dropped: "site.v2.pdf" gives the title "site.v2".
    network.title = QFileInfo(path).completeBaseName();

    QString error;
    if (!report::WriteReport(path, network, &error)) {
        prompts.messageBox(QStringLiteral("Не удалось сохранить отчёт о сети:\n\r") + error,
            kCaption, platform::Icon::Error, platform::Buttons::Ok);
        return false;
    }
    platform::ShowStatus(
        QStringLiteral("Отчёт о сети сохранён: %1").arg(path), platform::kStatusInfo, true);
    return true;
}

}  // namespace dalicfg::ui
