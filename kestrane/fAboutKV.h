#pragma once
// About a Korvis sensor: model, versions and serial number.
#include <QDialog>
#include <QPixmap>

class QLabel;

namespace dalicfg::korvis {
class KorvisClass;
}

namespace dalicfg::ui {

class AppState;
class PanelButton;

// The sensor's picture, drawn at the given size (square), and the small locate icon.
QPixmap KorvisSensorPicture(int size);
QPixmap LocatePicture(int size);

class TForm6 : public QDialog {
    Q_OBJECT
public:
    explicit TForm6(AppState& app, QWidget* parent = nullptr);

    QLabel* lModel = nullptr;
    QLabel* lModif = nullptr;
    QLabel* lBootVer = nullptr;
    QLabel* lFWVer = nullptr;
    QLabel* lIMVer = nullptr;
    QLabel* lSN = nullptr;
    QLabel* iKVg = nullptr;
    PanelButton* bOk = nullptr;

    // Every text back to "--".
    void Clear();
    // The six texts of the sensor record.
    void Fill(const korvis::KorvisClass& sensor);

protected:
    AppState& app_;
};

}  // namespace dalicfg::ui
