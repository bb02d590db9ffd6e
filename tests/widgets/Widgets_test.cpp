// The widgets both programs share: how a panel-button looks enabled and disabled, and how the
// port list shows a name longer than its box.
#include "platform/Colors.h"
#include "widgets/ElidingComboBox.h"
#include "widgets/PanelButton.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <memory>

using namespace dalicfg;
using ui::ColorPanel;
using ui::PanelButton;
namespace tc = platform::tcolor;

namespace {

class QtApp : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char arg0[] = "widgets-test";
        static char* argv[] = {arg0, nullptr};
        if (!QApplication::instance())
            app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};
const auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtApp);

QColor painted(QWidget& w)
{
    // What the user sees: the pixel in the panel's middle, off the caption.
    const QImage img = w.grab().toImage();
    return img.pixelColor(3, img.height() / 2);
}

// A button that does nothing looks grey, fill and caption, whatever its colours; enabled
// again it has them back. Plain panels (indicators) keep their colour.
TEST(PanelButton, DisabledLooksGreyWhateverItsColour)
{
    struct Case {
        const char* what;
        int fill;
        int text;
        bool disableParent;  // the gating disables a group box holding the button
    };
    const Case cases[] = {
        {"maroon connect button", tc::clMaroon, tc::clWhite, false},
        {"maroon button in a disabled group", tc::clMaroon, tc::clWhite, true},
        {"silver button with black text", tc::clSilver, tc::clBlack, false},
        {"orange button, text after the fill", 0x24B6FF, ColorPanel::kAutoText, false},
    };
    const QColor grey = platform::fromTColor(PanelButton::kDisabledFill);
    const QColor greyText = platform::fromTColor(PanelButton::kDisabledText);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        auto* group = new QWidget(&window);
        group->setGeometry(0, 0, 200, 60);
        auto* b = new PanelButton(QStringLiteral("Поиск"), group);
        b->setGeometry(10, 10, 120, 30);
        b->setColors(c.fill, tc::clGray, tc::clSilver, c.fill);
        b->setTextColor(c.text);
        window.show();
        const QColor fill = platform::fromTColor(c.fill);
        EXPECT_EQ(b->shownBackground(), fill);
        EXPECT_EQ(painted(*b), fill);
        const QColor enabledText = b->shownText();

        (c.disableParent ? group : static_cast<QWidget*>(b))->setEnabled(false);
        EXPECT_EQ(b->shownBackground(), grey);
        EXPECT_EQ(b->shownText(), greyText);
        EXPECT_EQ(painted(*b), grey);
        EXPECT_EQ(b->background(), c.fill) << "the button's own colour is kept for later";

        (c.disableParent ? group : static_cast<QWidget*>(b))->setEnabled(true);
        EXPECT_EQ(painted(*b), fill);
        EXPECT_EQ(b->shownText(), enabledText);
    }

    QWidget window;
    auto* indicator = new ColorPanel(QStringLiteral("TCP"), &window);
    indicator->setGeometry(0, 0, 60, 20);
    indicator->setBackground(tc::LinkGreen);
    window.show();
    indicator->setEnabled(false);
    EXPECT_EQ(painted(*indicator), platform::fromTColor(tc::LinkGreen)) << "an indicator keeps its state colour";
}

// Automatic text colour: dark fills get white text, light ones black.
TEST(PanelButton, AutomaticTextFollowsTheFill)
{
    const struct {
        int fill;
        QColor text;
    } cases[] = {{tc::clMaroon, Qt::white}, {0x0018C6, Qt::white}, {tc::clSilver, Qt::black}, {0x09CEA2, Qt::black}};
    for (const auto& c : cases) {
        ColorPanel p(QStringLiteral("x"));
        p.setTextColor(ColorPanel::kAutoText);
        p.setBackground(c.fill);
        EXPECT_EQ(p.shownText(), c.text) << std::hex << c.fill;
    }
}

// A port name longer than the box is cut in the middle with an ellipsis, both ends kept, and
// shown whole as the tooltip and in the opened list; a short one shows as it is.
TEST(ElidingComboBox, LongNamesAreElidedWithTheWholeNameInTheTooltip)
{
    const QString longName = QStringLiteral(
        "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    const QString shortName = QStringLiteral("/dev/ttyUSB0");
    QWidget window;
    auto* box = new ui::ElidingComboBox(&window);
    box->setGeometry(10, 10, 122, 24);
    box->addItems({shortName, longName});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    box->setCurrentIndex(0);
    EXPECT_EQ(box->shownText(), shortName);
    EXPECT_TRUE(box->tipText().isEmpty());

    box->setCurrentIndex(1);
    const QString shown = box->shownText();
    EXPECT_NE(shown, longName);
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/dev/"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("port0"))) << shown.toStdString();
    EXPECT_LE(box->fontMetrics().horizontalAdvance(shown), box->width());
    EXPECT_EQ(box->tipText(), longName);
    EXPECT_EQ(box->itemData(1, Qt::ToolTipRole).toString(), longName);

    // The tooltip the user gets on hovering.
    QHelpEvent help(QEvent::ToolTip, QPoint(20, 10), box->mapToGlobal(QPoint(20, 10)));
    QCoreApplication::sendEvent(box, &help);
    EXPECT_EQ(QToolTip::text(), longName);

    // The opened list is wide enough for the whole name.
    box->showPopup();
    QWidget* list = box->view();
    EXPECT_GE(list->width(), box->view()->fontMetrics().horizontalAdvance(longName));
    if (const QString dir = qEnvironmentVariable("KES_SCREENSHOT_DIR"); !dir.isEmpty()) {
        window.grab().save(dir + QStringLiteral("/port-list-closed.png"));
        list->window()->grab().save(dir + QStringLiteral("/port-list-open.png"));
    }
    box->hidePopup();
}

}  // namespace
