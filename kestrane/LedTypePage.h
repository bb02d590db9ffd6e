#pragma once
// One device-type page of the luminaire tab: the features a device type adds to the general
// parameters (a dimmer's load data, a converter's output range, a dimming curve). The tab shows
// the page of the luminaire read and asks it to query the luminaire whenever it is opened; each
// page is its own class so a new device type is added beside the others without touching them.
#include "dali/Dali.h"

#include <QFont>
#include <QList>
#include <QPair>
#include <QString>

class QRadioButton;
class QTabWidget;
class QWidget;

namespace dalicfg::ui {

class LedTypePage {
public:
    // A button whose click sends a device-type command to the luminaire read: the command and
    // the DTR0 value sent before it (-1 for none). Only a user's click sends.
    struct Command {
        QRadioButton* button;
        int cmd;
        int dtr0;
    };

    virtual ~LedTypePage() = default;

    // The DALI device type whose features the page shows.
    virtual int deviceType() const = 0;
    // Adds the page as a tab (title font for its heading) and builds its widgets.
    virtual QWidget* build(QTabWidget* tabs, const QFont& titleFont) = 0;
    // Queries the luminaire's features and shows the answers; an unanswered one shows unknown.
    virtual void readAndShow(dali::Dali& dl, int addr) = 0;
    // Shows every feature as unknown: before a luminaire is read or after another was chosen.
    virtual void clear() = 0;
    // What the page writes: the buttons that send a command when clicked.
    virtual QList<Command> commands() const = 0;

    QWidget* page() const { return page_; }

protected:
    // The tab page with its heading.
    QWidget* addPage(QTabWidget* tabs, const QString& objectName, const QString& tabTitle);
    // The "КРИВАЯ ДИММИРОВАНИЯ" box: logarithmic and linear, the buttons' names ending in suffix.
    static void curveGroup(QWidget* parent, const QString& name, int y, QRadioButton** log,
                           QRadioButton** lin, const QString& suffix);
    // Marks the curve answered (0 logarithmic, else linear); without an answer neither.
    static void showCurve(QRadioButton* log, QRadioButton* lin, const dali::DaliResult& r);
    // Says on the status line which of the page's values of the luminaire at addr are not known
    // and why (a silent gear has had its box from the DALI layer already).
    static void tellUnknown(int addr, const QList<QPair<QString, dali::DaliResult>>& values);
    // Unchecks both buttons of a pair, which an exclusive pair does not allow by itself.
    static void clearPair(QRadioButton* a, QRadioButton* b);

    QWidget* page_ = nullptr;
};

}  // namespace dalicfg::ui
