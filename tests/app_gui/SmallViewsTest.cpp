// The overlay box's placement, the subtitle's size and the tool strip's hiding.
#include "GuiTestSupport.h"

#include "widgets/controls/TWBottomBoxView.h"
#include "widgets/controls/VLToolstripController.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QPushButton>

namespace {

TEST(SmallViews, OverlayBoxPlacement) {
    struct Case {
        const char* name;
        QSizeF parent, box;
        std::vector<QRectF> others;
        QPointF at;
    };
    // y grows downwards: 12 above the bottom is 300 − 12 − 40 = 248.
    const Case cases[] = {
        {"odd width rounds away from zero", {501, 300}, {200, 40}, {}, {151, 248}},
        {"even width", {500, 300}, {200, 40}, {}, {150, 248}},
        {"a small view near the spot sends it to the top", {500, 300}, {200, 40}, {QRectF(240, 248, 40, 20)}, {150, 12}},
        {"a view as wide as the parent never counts", {500, 300}, {200, 40}, {QRectF(0, 248, 500, 44)}, {150, 248}},
        {"a small view far away", {500, 300}, {200, 40}, {QRectF(0, 0, 40, 20)}, {150, 248}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TWBottomBoxView::placement(c.parent, c.box, c.others), c.at);
    }
    EXPECT_EQ(TWSubtitleView::sizeAroundText(QRect(8, 4, 100, 17)), QSize(116, 25));
}

TEST(SmallViews, SubtitleShowsStopsItsTimerAndHides) {
    QWidget parent;
    parent.resize(400, 200);
    TWSubtitleView subtitle;
    subtitle.setParentView(&parent);
    subtitle.setString(QStringLiteral("Recalculating"));
    subtitle.show();
    EXPECT_TRUE(subtitle.isVisible());
    subtitle.startTimer();
    EXPECT_TRUE(subtitle.isTimerActive());
    subtitle.show(); // already shown: only the timer stops
    EXPECT_FALSE(subtitle.isTimerActive());
    EXPECT_TRUE(subtitle.isVisible());
    subtitle.hide();
    EXPECT_FALSE(subtitle.isVisible());
}

TEST(SmallViews, ToolstripHidesWhatNoLongerFits) {
    const std::vector<std::pair<double, double>> laid{{0, 30}, {40, 30}, {80, 30}};
    EXPECT_EQ(ToolstripLayout::buttonSpacing(laid), 10.0);
    EXPECT_EQ(ToolstripLayout::buttonSpacing({{0, 30}, {30, 30}, {65, 30}}), 5.0);
    EXPECT_EQ(ToolstripLayout::hiddenButtons({{0, 30}, {40, 30}, {75, 30}}, 10.0), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(ToolstripLayout::hiddenButtons({{0, 30}, {35, 30}, {75, 30}}, 10.0),
              (std::vector<bool>{false, true, false}));
}

} // namespace
