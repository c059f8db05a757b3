// The overlays that slide a hidden side pane's content in over the graph
// while the mouse rests at the window's edge, and give it back.
#include "GuiTestSupport.h"

#include "panes/VLPatternsListController.h"
#include "panes/inspector/VLInspectorController.h"
#include "panes/split/TWMainSplitViewController.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QLabel>
#include <QLayout>
#include <QSplitter>

using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

class SliderOverlay : public testing::Test {
protected:
    void SetUp() override {
        VLWindowController::setAnimationsEnabled(false);
        document = VLDocumentController::shared().newDocument();
        window = document->windowController();
        window->resize(1000, 640);
        window->show();
        pumpEvents();
        window->showSidebar(false);
        window->showInspector(false);
        pumpEvents();
        y = window->centralWidget()->geometry().top() + 100;
    }
    void TearDown() override {
        VLWindowController::cancelSliderTimer();
        VLWindowController::setAnimationsEnabled(true);
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
    }
    // The mouse rests at p: the event, then the dwell.
    bool restAt(QPoint p) {
        QCursor::setPos(window->mapToGlobal(p));
        const bool handled = window->handleSlidingSidebarsMouseMoved(p);
        pumpUntil([] { return !VLWindowController::isSliderTimerPending(); }, std::chrono::seconds(5));
        pumpEvents();
        return handled;
    }
    std::shared_ptr<VLDocument> document;
    VLWindowController* window = nullptr;
    int y = 0;
};

} // namespace

TEST_F(SliderOverlay, EmptyPanePlacesRevealNothing) {
    // The inspector's place emptied (the sidebar holds the pattern list).
    QWidget* inspector = window->inspectorController();
    window->inspectorView()->layout()->removeWidget(inspector);
    inspector->setParent(nullptr);
    EXPECT_FALSE(window->handleSlidingSidebarsMouseMoved({window->width() - 5, y}));
    EXPECT_FALSE(VLWindowController::isSliderTimerPending());
    EXPECT_FALSE(window->isSidebarSliderViewVisible());
    EXPECT_FALSE(window->isInspectorSliderViewVisible());
    window->inspectorView()->layout()->addWidget(inspector);
}

TEST_F(SliderOverlay, RestingAtTheLeftEdgeSlidesTheSidebarContentInAndLeavingSlidesItOut) {
    QWidget* content = window->patternsListOutlineViewController();
    QWidget* overlay = nullptr;

    // The lower-left corner square and points beyond the 15-point strip arm nothing.
    EXPECT_FALSE(window->handleSlidingSidebarsMouseMoved({5, window->height() - 5}));
    EXPECT_FALSE(window->handleSlidingSidebarsMouseMoved({VLWindowController::kSliderTriggerWidth + 1, y}));
    EXPECT_FALSE(VLWindowController::isSliderTimerPending());

    // A mouse that moved on after its last event in the strip reveals nothing.
    QCursor::setPos(window->mapToGlobal(QPoint(5, y)));
    EXPECT_TRUE(window->handleSlidingSidebarsMouseMoved({5, y}));
    EXPECT_TRUE(VLWindowController::isSliderTimerPending());
    QCursor::setPos(window->mapToGlobal(QPoint(300, y)));
    pumpUntil([] { return !VLWindowController::isSliderTimerPending(); }, std::chrono::seconds(5));
    EXPECT_FALSE(window->isSidebarSliderViewVisible());

    // Resting reveals: the content moves into the overlay, which covers the sidebar's place.
    EXPECT_TRUE(restAt({5, y}));
    overlay = window->sidebarSliderView();
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(window->isSidebarSliderViewVisible());
    EXPECT_FALSE(window->isInspectorSliderViewVisible());
    EXPECT_EQ(content->parentWidget(), overlay);
    const QRect place = window->destinationRectForSliderView(overlay);
    EXPECT_EQ(overlay->geometry(), place);
    EXPECT_EQ(place.left(), window->centralWidget()->geometry().left());
    EXPECT_EQ(place.top(), window->centralWidget()->geometry().top());
    EXPECT_EQ(place.height(), window->centralWidget()->height());
    EXPECT_FALSE(window->isSidebarVisible());

    // Moves inside keep it; a move out of its rectangle gives the content back.
    EXPECT_TRUE(window->handleSlidingSidebarsMouseMoved({place.width() / 2, y}));
    EXPECT_TRUE(window->isSidebarSliderViewVisible());
    EXPECT_TRUE(window->handleSlidingSidebarsMouseMoved({place.width() + 50, y}));
    EXPECT_FALSE(window->isSidebarSliderViewVisible());
    EXPECT_EQ(content->parentWidget(), window->sidebarView());

    // Showing the real pane while the overlay shows takes the content back at once.
    EXPECT_TRUE(restAt({5, y}));
    EXPECT_TRUE(window->isSidebarSliderViewVisible());
    window->togglePatternsList();
    EXPECT_TRUE(window->isSidebarVisible());
    EXPECT_FALSE(window->isSidebarSliderViewVisible());
    EXPECT_EQ(content->parentWidget(), window->sidebarView());
    EXPECT_TRUE(document->winState()->showSidebar());
    // With the pane shown its strip does nothing.
    EXPECT_FALSE(window->handleSlidingSidebarsMouseMoved({5, y}));
}

TEST_F(SliderOverlay, TheInspectorSlidesInFlushRightAndOneDwellServesAllWindows) {
    QWidget* content = window->inspectorController();
    const QPoint right(window->width() - 5, y);
    EXPECT_FALSE(window->handleSlidingSidebarsMouseMoved({window->width() - 5, window->height() - 5}));

    // Arming another window replaces the pending arm of this one.
    auto other = VLDocumentController::shared().newDocument();
    VLWindowController* second = other->windowController();
    second->resize(1000, 640);
    second->show();
    second->showInspector(false);
    pumpEvents();
    QCursor::setPos(window->mapToGlobal(right));
    EXPECT_TRUE(window->handleSlidingSidebarsMouseMoved(right));
    EXPECT_TRUE(second->handleSlidingSidebarsMouseMoved(right));
    pumpUntil([] { return !VLWindowController::isSliderTimerPending(); }, std::chrono::seconds(5));
    EXPECT_FALSE(window->isInspectorSliderViewVisible());

    EXPECT_TRUE(restAt(right));
    QWidget* overlay = window->inspectorSliderView();
    EXPECT_TRUE(window->isInspectorSliderViewVisible());
    EXPECT_EQ(content->parentWidget(), overlay);
    EXPECT_EQ(overlay->geometry().right(), window->centralWidget()->geometry().right());
    EXPECT_EQ(overlay->width(),
              std::max(window->inspectorView()->width(), window->inspectorView()->minimumWidth()));
    // The trigger strip is the outer 15 points of that place.
    const QRect strip = window->triggerRectForSliderView(overlay);
    EXPECT_EQ(strip.width(), VLWindowController::kSliderTriggerWidth);
    EXPECT_EQ(strip.right(), overlay->geometry().right());
    // While it shows, the sidebar's strip is not looked at.
    EXPECT_TRUE(window->handleSlidingSidebarsMouseMoved({5, y}));
    EXPECT_FALSE(window->isInspectorSliderViewVisible());
    EXPECT_FALSE(VLWindowController::isSliderTimerPending());
    EXPECT_EQ(content->parentWidget(), window->inspectorView());
}

// With animation the overlay slides from beyond the edge to its place and back.
TEST_F(SliderOverlay, AnimatedSlidesEndInTheirPlaces) {
    VLWindowController::setAnimationsEnabled(true);
    QWidget* content = window->patternsListOutlineViewController();
    EXPECT_TRUE(restAt({5, y}));
    QWidget* overlay = window->sidebarSliderView();
    const QRect place = window->destinationRectForSliderView(overlay);
    EXPECT_TRUE(pumpUntil([&] { return overlay->pos() == place.topLeft(); }, std::chrono::seconds(5)));
    EXPECT_EQ(content->parentWidget(), overlay);
    window->handleSlidingSidebarsMouseMoved({place.width() + 50, y});
    EXPECT_TRUE(
        pumpUntil([&] { return content->parentWidget() == window->sidebarView(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(window->isSidebarSliderViewVisible());
    EXPECT_EQ(overlay->pos(), window->offscreenOriginForSliderView(overlay));
}

// The pane commands animate: the sidebar grows from nothing to its width
// beside the centre and shrinks back; a second command ends a running slide
// at once in its final state; the window state follows at once.
TEST_F(SliderOverlay, SidePanesSlideOpenAndShut) {
    VLWindowController::setAnimationsEnabled(true);
    window->resize(1200, 640);
    pumpEvents();
    QWidget* sidebar = window->sidebarView();
    // The sidebar, hidden since the window opened, slides to its stored width.
    const int full = static_cast<int>(window->sidebarWidth());
    EXPECT_GT(full, sidebar->minimumWidth());
    const int centre = window->mainSplitView()->widget(1)->width();

    window->togglePatternsList();
    EXPECT_TRUE(window->isSidebarVisible());
    EXPECT_TRUE(document->winState()->showSidebar());
    EXPECT_LT(sidebar->width(), full);
    EXPECT_TRUE(pumpUntil([&] { return sidebar->width() == full; }, std::chrono::seconds(5)));
    pumpEvents();
    EXPECT_EQ(window->mainSplitView()->sizes().value(0), full);
    EXPECT_EQ(sidebar->minimumWidth(), TWMainSplitViewController::kSidebarMinimum);

    window->togglePatternsList();
    EXPECT_FALSE(document->winState()->showSidebar());
    EXPECT_TRUE(pumpUntil([&] { return !window->isSidebarVisible(); }, std::chrono::seconds(5)));
    EXPECT_EQ(sidebar->minimumWidth(), TWMainSplitViewController::kSidebarMinimum);

    // Shown, then hidden before the slide ends: the opening ends at once and
    // the pane shrinks from its full width.
    window->togglePatternsList();
    window->togglePatternsList();
    EXPECT_FALSE(document->winState()->showSidebar());
    EXPECT_TRUE(pumpUntil([&] { return !window->isSidebarVisible(); }, std::chrono::seconds(5)));
    EXPECT_EQ(sidebar->minimumWidth(), TWMainSplitViewController::kSidebarMinimum);
    pumpEvents();
    EXPECT_EQ(window->mainSplitView()->widget(1)->width(), centre);

    // The inspector the same way, at the right.
    window->toggleInspector();
    EXPECT_TRUE(window->isInspectorVisible());
    EXPECT_TRUE(pumpUntil(
        [&] {
            return window->inspectorView()->width() >= window->inspectorView()->minimumWidth() &&
                   window->inspectorView()->minimumWidth() > 0;
        },
        std::chrono::seconds(5)));
    EXPECT_TRUE(document->winState()->showInspector());
}
