#pragma once
// A tab page of the main window. Each page hands the main window the controls that use the bus
// (enabled only while no bus process runs and the bus is healthy), the controls that show hints,
// and the pop-up menu items that editor mode hides.
#include <QList>
#include <QWidget>

class QAction;

namespace dalicfg::ui {

class AppState;

class MainPage : public QWidget {
    Q_OBJECT
public:
    MainPage(AppState& app, const QString& objectName, QWidget* parent = nullptr);

    const QList<QWidget*>& busControls() const { return bus_; }
    const QList<QWidget*>& hintControls() const { return hints_; }
    const QList<QAction*>& editorHiddenItems() const { return editorHidden_; }

protected:
    AppState& app_;
    // The control is enabled exactly when the bus is free.
    void gate(QWidget* w) { bus_.append(w); }
    // The control's hint text, switched on and off by ApplyHints.
    void hint(QWidget* w, const QString& text);
    // The menu item is hidden in editor mode.
    void hideInEditor(QAction* a) { editorHidden_.append(a); }

private:
    QList<QWidget*> bus_;
    QList<QWidget*> hints_;
    QList<QAction*> editorHidden_;
};

// Shows or hides the hints of the given controls; the text itself is kept either way.
void ApplyHints(const QList<QWidget*>& controls, bool on);
// Sets a control's hint text, respecting whether hints are currently off for it.
void SetHint(QWidget* w, const QString& text);

}  // namespace dalicfg::ui
