#pragma once
// TForm3: the about window.
#include "mirovel/Panels.h"

#include <QWidget>

class QLabel;

namespace dalicfg::mirovel {

class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent);
    // Sets the version label and shows the window.
    void open(const QString& version);

    static constexpr const char* kMakerSite = "https://dali-mirovel.example/";

private:
    QLabel* lProgVer;
    PanelButton* bOk;
};

}  // namespace dalicfg::mirovel
