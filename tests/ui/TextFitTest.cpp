// What the user reads: every window of both programs shows its captions whole in the shipped UI
// font, texts that vary by nature are elided with the whole text in the tooltip, and Qt's own
// dialog texts are in Russian.
//   KES_SCREENSHOT_DIR=<folder> also saves every window as a PNG for review.
#include "TextFit.h"

#include "kestrane/PanelButton.h"
#include "mirovel/FormAnalyser.h"
#include "mirovel/FormStats.h"
#include "mirovel/Unit1.h"
#include "mirovel/Unit2.h"
#include "mirovel/Unit3.h"
#include "kestrane/fCon.h"
#include "widgets/ElidingComboBox.h"
#include "platform/UiLook.h"
#include "tests/kestrane/ShellFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <functional>
#include <QTest>
#include <QTemporaryDir>

#include <pty.h>
#include <unistd.h>

using namespace dalicfg;
using dalicfg::testing::CutText;

namespace {

QString report(const std::vector<CutText>& cuts)
{
    QStringList lines;
    for (const CutText& c : cuts)
        lines << QStringLiteral("%1 \"%2\": needs %3x%4, has %5x%6")
                     .arg(c.where, c.text)
                     .arg(c.need.width())
                     .arg(c.need.height())
                     .arg(c.room.width())
                     .arg(c.room.height());
    return lines.join(QLatin1Char('\n'));
}

void grabTo(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Checks a shown window; with screenshots on, saves it first (the connected tabs are in
// bench/kestrane's screenshot tool).
std::vector<CutText> checkWindow(QWidget* w, const QString& shotName)
{
    if (!w->isVisible())
        w->show();
    QCoreApplication::processEvents();
    grabTo(w, shotName);
    return dalicfg::testing::cutTexts(w);
}

}  // namespace

class TextFit : public dalicfg::testing::ShellFixture {};

TEST_F(TextFit, EveryWindowUsesTheShippedFont)
{
    start();
    const QString family = platform::uiFontFamily();
    for (QWidget* w : app_->windows())
        EXPECT_EQ(QFontInfo(w->font()).family(), family) << w->objectName().toStdString();
    mirovel::TForm1 monitor;
    EXPECT_EQ(QFontInfo(monitor.font()).family(), family);
}

TEST_F(TextFit, KestraneWindowsShowEveryCaptionWhole)
{
    start();
    show();
    std::vector<CutText> cuts;
    for (QWidget* w : app_->windows()) {
        auto c = checkWindow(w, QStringLiteral("kestrane-") + w->objectName());
        cuts.insert(cuts.end(), c.begin(), c.end());
        if (w != &main())
            w->hide();
    }
    EXPECT_TRUE(cuts.empty()) << report(cuts).toStdString();
}

TEST_F(TextFit, MirovelWindowsShowEveryCaptionWhole)
{
    start();  // only for the data folder and the scripted prompts
    mirovel::TForm1 monitor;
    monitor.show();
    QCoreApplication::processEvents();
    std::vector<CutText> cuts = checkWindow(&monitor, QStringLiteral("mirovel-main"));
    mirovel::TForm2* con = monitor.connectionWindow();
    auto* kind = con->findChild<QComboBox*>(QStringLiteral("cbConnType"));
    ASSERT_NE(kind, nullptr);
    const char* names[] = {"mirovel-connection-tcp", "mirovel-connection-usb"};
    for (int k : {0, 1}) {
        kind->setCurrentIndex(k);
        auto c = checkWindow(con, QString::fromLatin1(names[k]));
        cuts.insert(cuts.end(), c.begin(), c.end());
    }
    auto c = checkWindow(monitor.aboutWindow(), QStringLiteral("mirovel-about"));
    cuts.insert(cuts.end(), c.begin(), c.end());
    mirovel::TFormAnalyser* analyser = monitor.analyser();
    c = checkWindow(analyser, QStringLiteral("mirovel-analyser"));
    cuts.insert(cuts.end(), c.begin(), c.end());
    c = checkWindow(analyser->statsWindow(), QStringLiteral("mirovel-stats"));
    cuts.insert(cuts.end(), c.begin(), c.end());
    EXPECT_TRUE(cuts.empty()) << report(cuts).toStdString();
}

TEST_F(TextFit, StandardButtonsAreInRussian)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Kestrane"),
                    QStringLiteral("Сохранить изменения в профиле сети?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(dalicfg::testing::textfit::plain(box.button(QMessageBox::Yes)->text()), QStringLiteral("Да"));
    EXPECT_EQ(dalicfg::testing::textfit::plain(box.button(QMessageBox::No)->text()), QStringLiteral("Нет"));
    EXPECT_EQ(dalicfg::testing::textfit::plain(box.button(QMessageBox::Cancel)->text()),
              QStringLiteral("Отмена"));
    QDialogButtonBox buttons(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
    EXPECT_EQ(dalicfg::testing::textfit::plain(buttons.button(QDialogButtonBox::Open)->text()),
              QStringLiteral("Открыть"));
    box.show();
    QCoreApplication::processEvents();
    grabTo(&box, QStringLiteral("message-box"));
    EXPECT_TRUE(dalicfg::testing::cutTexts(&box).empty()) << report(dalicfg::testing::cutTexts(&box)).toStdString();
}

// Names and port names vary by nature: a long one is elided in its fixed place, and the whole
// text is the tooltip; a short one shows as it is.
TEST_F(TextFit, VariableTextsAreElidedWithTheWholeTextInTheTooltip)
{
    start();
    show();
    mirovel::TForm1 monitor;
    monitor.show();
    QCoreApplication::processEvents();
    auto* status = monitor.findChild<ui::ColorPanel*>(QStringLiteral("pConStatus"));
    ASSERT_NE(status, nullptr);
    const QString port = QStringLiteral(
        "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0-with-a-long-tail");
    const QString longText = QStringLiteral("Подключен по USB (Virtual ") + port + QLatin1Char(')');
    monitor.setConStatus(longText, Qt::green);
    EXPECT_NE(status->text(), longText);
    EXPECT_TRUE(status->text().startsWith(QStringLiteral("Подключен по USB"))) << status->text().toStdString();
    EXPECT_TRUE(status->text().endsWith(QStringLiteral("tail)"))) << status->text().toStdString();
    EXPECT_EQ(status->toolTip(), longText);
    monitor.setConStatus(QStringLiteral("Отключен"), Qt::gray);
    EXPECT_EQ(status->text(), QStringLiteral("Отключен"));
    EXPECT_TRUE(status->toolTip().isEmpty());

    // A group named by the user, in the network tab's group panel.
    state().network.group_list.group_name[0] = QString(60, QChar(u'Ж'));
    main().RefreshNetworkViews();
    auto* group = main().findChild<QLabel*>(QStringLiteral("lDLGName"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->toolTip(), state().network.group_list.group_name[0]);
    EXPECT_TRUE(group->text().endsWith(QChar(0x2026))) << group->text().toStdString();
    // The same name in the group selector: cut with an ellipsis, whole in the tooltip.
    auto* selector = main().findChild<ui::ElidingComboBox*>(QStringLiteral("cbDLGNum"));
    ASSERT_NE(selector, nullptr);
    selector->setCurrentIndex(0);
    ASSERT_TRUE(selector->currentText().contains(state().network.group_list.group_name[0]));
    EXPECT_NE(selector->shownText(), selector->currentText());
    EXPECT_EQ(selector->tipText(), selector->currentText());
    std::vector<CutText> selectorCut;
    EXPECT_FALSE(dalicfg::testing::textfit::checkComboBox(selector, selectorCut)) << report(selectorCut).toStdString();

    // Status messages vary too: the longest the tabs show still fits the fixed status panel.
    const QString busy = QStringLiteral("Обновление сведений о светильнике. Пожалуйста, подождите...");
    main().ShowStatus(busy, 0, false);
    EXPECT_EQ(main().pStatusBar->text(), busy);
    std::vector<CutText> statusCut;
    EXPECT_FALSE(dalicfg::testing::textfit::checkLabel(main().pStatusBar, statusCut)) << report(statusCut).toStdString();
    const QString huge = busy + busy;
    main().ShowStatus(huge, 0, false);
    EXPECT_EQ(main().pStatusBar->toolTip(), huge) << "what cannot fit is whole in the tooltip";
    main().ShowStatus(QStringLiteral("Готово"), 0, false);
    EXPECT_NE(main().pStatusBar->toolTip(), huge);

    // Port names: a long one (a by-id path) is cut in the middle in both programs' port lists,
    // whole in the tooltip.
    QTemporaryDir ports;
    int master = -1, slave = -1;
    char dev[256] = {};
    ASSERT_EQ(openpty(&master, &slave, dev, nullptr, nullptr), 0);
    ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(dev), ports.filePath(port.section(QLatin1Char('/'), -1))));
    const QString longPort = ports.filePath(port.section(QLatin1Char('/'), -1));
    qputenv("KES_SERIAL_LINKS", QFile::encodeName(longPort));
    mirovel::TForm2* monCon = monitor.connectionWindow();
    monCon->show();
    monCon->findChild<QComboBox*>(QStringLiteral("cbConnType"))->setCurrentIndex(1);  // lists the ports
    auto* monPorts = monCon->findChild<ui::ElidingComboBox*>(QStringLiteral("cbCOMNumUSB"));
    ASSERT_NE(monPorts, nullptr);
    ui::TForm3& kesCon = *state().forms.Form3;
    kesCon.show();
    kesCon.RefreshPortLists();
    QList<QComboBox*> lists{monPorts, kesCon.cbCOMNum, kesCon.cbCOMNumUSB};
    for (QComboBox* list : lists) {
        SCOPED_TRACE(list->objectName().toStdString());
        list->setCurrentIndex(list->findText(longPort));
        ASSERT_EQ(list->currentText(), longPort);
        auto* e = qobject_cast<ui::ElidingComboBox*>(list);
        ASSERT_NE(e, nullptr);
        EXPECT_NE(e->shownText(), longPort);
        EXPECT_EQ(e->tipText(), longPort);
        std::vector<CutText> cut;
        EXPECT_FALSE(dalicfg::testing::textfit::checkComboBox(list, cut)) << report(cut).toStdString();
    }
    kesCon.SelectGroup(1);
    grabTo(&kesCon, QStringLiteral("kestrane-connection-long-port"));
    grabTo(monCon, QStringLiteral("mirovel-connection-long-port"));
    std::vector<CutText> cuts = dalicfg::testing::cutTexts(monCon);
    auto kc = dalicfg::testing::cutTexts(&kesCon);
    cuts.insert(cuts.end(), kc.begin(), kc.end());
    qunsetenv("KES_SERIAL_LINKS");
    ::close(slave);
    ::close(master);

    auto mc = dalicfg::testing::cutTexts(&monitor);
    cuts.insert(cuts.end(), mc.begin(), mc.end());
    auto k = dalicfg::testing::cutTexts(&main());
    cuts.insert(cuts.end(), k.begin(), k.end());
    EXPECT_TRUE(cuts.empty()) << report(cuts).toStdString();
}

// The check itself: each kind of caption is found cut in a place too small for it, and whole in
// one large enough, so the window checks above cannot pass for want of looking.
TEST_F(TextFit, EveryKindOfCaptionIsMeasured)
{
    const QString text = QStringLiteral("Подключаться при запуске");
    struct Case {
        const char* kind;
        std::function<QWidget*(QWidget*)> make;
    };
    const Case cases[] = {
        {"label", [&](QWidget* p) { return new QLabel(text, p); }},
        {"wrapped label",
         [&](QWidget* p) {
             auto* l = new QLabel(text, p);
             l->setWordWrap(true);
             return l;
         }},
        {"push button", [&](QWidget* p) { return new QPushButton(text, p); }},
        {"check box", [&](QWidget* p) { return new QCheckBox(text, p); }},
        {"radio button", [&](QWidget* p) { return new QRadioButton(text, p); }},
        {"group box", [&](QWidget* p) { return new QGroupBox(text, p); }},
        {"panel-button", [&](QWidget* p) { return new ui::PanelButton(text, p); }},
    };
    const int whole = QFontMetrics(QApplication::font()).horizontalAdvance(text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        QWidget window;
        window.resize(600, 200);
        QWidget* w = c.make(&window);
        window.show();
        // Wrapped: room for one line only, and narrower than the text.
        w->setGeometry(10, 10, whole * 2 / 3, 24);
        EXPECT_EQ(dalicfg::testing::cutTexts(&window).size(), 1u);
        w->setGeometry(10, 10, whole + 60, 40);
        EXPECT_TRUE(dalicfg::testing::cutTexts(&window).empty())
            << report(dalicfg::testing::cutTexts(&window)).toStdString();
    }
}
