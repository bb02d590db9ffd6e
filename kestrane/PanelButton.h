#pragma once
// A panel used as a button: a coloured label that reacts to click, hover and press with colour
// changes, as the configurator's flat buttons do.
#include <QColor>
#include <QLabel>

namespace dalicfg::ui {

// A plain coloured panel (status-bar fields, indicators) with centred text.
class ColorPanel : public QLabel {
    Q_OBJECT
public:
    explicit ColorPanel(const QString& text, QWidget* parent = nullptr,
                        const QString& objectName = {});
    void setBackground(int tcolor);
    int background() const { return bg_; }
    void setTextColor(int tcolor);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void restyle();
    bool greyWhenDisabled_ = false;

private:
    int bg_ = 0;
    int fg_ = 0xFFFFFF;
};

// A panel used as a button: a coloured panel that reacts to hover and press with colour
// changes, as the configurator's flat buttons do, and greys its text while disabled.
class PanelButton : public ColorPanel {
    Q_OBJECT
public:
    explicit PanelButton(const QString& caption, QWidget* parent = nullptr,
                         const QString& objectName = {});

    // TColor values; -1 leaves that state's colour unchanged.
    void setColors(int normal, int hover = -1, int pressed = -1, int released = -1);

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    int normal_ = 0;
    int hover_ = -1;
    int pressed_ = -1;
    int released_ = -1;
};

}  // namespace dalicfg::ui
