#pragma once
// Panels used as buttons, shared by both programs: a coloured label that reacts to click, hover
// and press with colour changes. Colours are TColor integers (0x00BBGGRR). The shared widgets
// live in the windows' namespace, ui, where the configurator's windows have always named them.
#include <QColor>
#include <QLabel>

namespace dalicfg::ui {

// A plain coloured panel (status fields, indicators) with centred text; clickable.
class ColorPanel : public QLabel {
    Q_OBJECT
public:
    // Text colour that follows the fill: black on light fills, white on dark ones.
    static constexpr int kAutoText = -1;

    explicit ColorPanel(const QString& text, QWidget* parent = nullptr,
                        const QString& objectName = {});
    void setBackground(int tcolor);
    int background() const { return bg_; }
    void setTextColor(int tcolor);

    // The colours the panel is painted with now (a disabled button shows grey ones).
    QColor shownBackground() const;
    QColor shownText() const;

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

// A panel used as a button. While disabled it is drawn grey, fill and text, whatever its
// colours, so that a button that does nothing does not look as if it would.
class PanelButton : public ColorPanel {
    Q_OBJECT
public:
    explicit PanelButton(const QString& caption, QWidget* parent = nullptr,
                         const QString& objectName = {});

    // TColor values; -1 leaves that state without a colour change.
    void setColors(int normal, int hover = -1, int pressed = -1, int released = -1);

    static constexpr int kDisabledFill = 0xD8D8D8;
    static constexpr int kDisabledText = 0x8C8C8C;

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
