// A Qt generic plugin the install test loads into the installed programs (QT_PLUGIN_PATH and
// QT_QPA_GENERIC_PLUGINS=kesprobe) to act as their user. In Kestrane it picks "Монитор сети
// DALI" from the main menu (with KES_PROBE_LIST set it reports the device list instead, once it
// fills); in Mirovel it notes which file was started. Each line goes to the file named by
// KES_PROBE_REPORT, then the program ends.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

namespace {

void report(const QString& line)
{
    QFile f(qEnvironmentVariable("KES_PROBE_REPORT"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write((line + QLatin1Char('\n')).toUtf8());
}

template <class T>
T* findAnywhere(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (T* t = w->findChild<T*>(name))
            return t;
    }
    return nullptr;
}

class Probe : public QObject {
public:
    Probe()
    {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &Probe::tick);
        timer->start(100);
    }

private:
    void tick()
    {
        const QString program = QCoreApplication::applicationName();
        if (program == QLatin1String("Mirovel")) {
            report(QStringLiteral("mirovel started: ") + QCoreApplication::applicationFilePath());
            ::_exit(0);
        }
        // Kestrane: a box in answer to the menu item is the failure to report.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            report(QStringLiteral("kestrane box: ") + box->text());
            ::_exit(1);
        }
        if (qEnvironmentVariableIsSet("KES_PROBE_LIST")) {
            auto* list = findAnywhere<QListWidget>(QStringLiteral("lbDevList"));
            if (!list || list->count() == 0)
                return;
            for (int i = 0; i < list->count(); ++i)
                report(QStringLiteral("kestrane lists: ") + list->item(i)->text());
            ::_exit(0);
        }
        if (triggered_)
            return;
        QAction* item = findAnywhere<QAction>(QStringLiteral("DALI1"));
        if (!item)
            return;
        triggered_ = true;
        // Outside this tick, so that the tick can see a box the item may open.
        QTimer::singleShot(0, item, [item] {
            item->trigger();
            auto* status = findAnywhere<QLabel>(QStringLiteral("pStatusBar"));
            report(QStringLiteral("kestrane status: ") + (status ? status->text() : QString()));
            ::_exit(0);
        });
    }

    bool triggered_ = false;
};

}  // namespace

class KesProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "kesprobe.json")
public:
    QObject* create(const QString& key, const QString&) override
    {
        return key == QLatin1String("kesprobe") ? new Probe : nullptr;
    }
};

#include "ProbePlugin.moc"
