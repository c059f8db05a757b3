// The overlay box's placement, the subtitle's size and the tool strip's hiding.
#include "GuiTestSupport.h"

#include "widgets/controls/TWBottomBoxView.h"
#include "widgets/controls/StripLayout.h"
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

// A strip's row: natural widths from the left; the title takes what is over or
// gives up width first; a button past the edge is pushed back inside it, over
// its neighbour, where the hiding rule takes it; a divider before it takes no room.
TEST(SmallViews, StripRowPlacement) {
    const StripItem b{30, 0, false, true}, title{50, 40, true}, divider{2}, gap{8, 0, false, false, true};
    struct Case {
        const char* name;
        std::vector<StripItem> items;
        int available;
        std::vector<StripPlace> places;
        std::vector<bool> hidden; // of the buttons, by the hiding rule
    };
    const Case cases[] = {
        {"room to spare", {b, b, b}, 200, {{0, 30}, {40, 30}, {80, 30}}, {false, false, false}},
        {"the title takes what is over", {b, title, b}, 200, {{0, 30}, {40, 120}, {170, 30}}, {false, false}},
        {"the title gives up width first", {b, title, b}, 125, {{0, 30}, {40, 45}, {95, 30}}, {false, false}},
        {"then a button no longer fits", {b, title, b}, 100, {{0, 30}, {40, 40}, {70, 30}}, {false, true}},
        {"a spacer adds room", {b, gap, b}, 200, {{0, 30}, {40, 8}, {58, 30}}, {false, false}},
        {"the buttons past the edge pile at it",
         {b, b, divider, b, b},
         100,
         {{0, 30}, {40, 30}, {80, 0}, {70, 30}, {70, 30}},
         {false, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<StripPlace> places = stripPlacement(c.items, c.available, 10);
        EXPECT_EQ(places, c.places);
        // The rule runs over the controls that take room (the title too); only buttons hide.
        std::vector<std::pair<double, double>> controls;
        std::vector<bool> isButton;
        for (std::size_t i = 0; i < places.size(); ++i)
            if (!c.items[i].spacer && (c.items[i].button || places[i].width > 0)) {
                controls.emplace_back(places[i].x, places[i].width);
                isButton.push_back(c.items[i].button);
            }
        const std::vector<bool> hidden = ToolstripLayout::hiddenButtons(controls, 10.0);
        std::vector<bool> hiddenButtons;
        for (std::size_t i = 0; i < hidden.size(); ++i)
            if (isButton[i]) hiddenButtons.push_back(hidden[i]);
        EXPECT_EQ(hiddenButtons, c.hidden);
    }
}

} // namespace
