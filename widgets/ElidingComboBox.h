#pragma once
// A combo box for names that can be far longer than its box (serial port paths such as
// /dev/serial/by-id/...): the closed box shows the chosen name cut in the middle with an
// ellipsis and the whole name as its tooltip; the opened list is as wide as the longest name
// (at most the screen's width) and each entry has its whole name as tooltip.
#include <QComboBox>

namespace dalicfg::ui {

class ElidingComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ElidingComboBox(QWidget* parent = nullptr);

    // What the closed box shows of the current text.
    QString shownText() const;
    // The tooltip of the closed box: the whole current text when the box shows it cut.
    QString tipText() const;
    void showPopup() override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int textRoom() const;
    void setItemTips();
};

}  // namespace dalicfg::ui
