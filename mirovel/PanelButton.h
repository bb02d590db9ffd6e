#pragma once
// A coloured panel that acts as a button: click signal, its own fill colour, another colour
// while pressed.
#include <QColor>
#include <QLabel>

namespace dalicfg::mirovel {

class PanelButton : public QLabel {
    Q_OBJECT
public:
    PanelButton(const QString& name, const QString& caption, QColor color, QWidget* parent,
                QColor pressedColor = QColor());

    void setColor(const QColor& c);
    QColor color() const { return color_; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void paintColor(const QColor& c);
    QColor color_;
    QColor pressed_;
};

}  // namespace dalicfg::mirovel
