// The tool strip under the toolbar and the list panes' strips in a real
// window, offscreen: the strip's buttons act through the window's commands
// and show the state they switch whichever road changed it (the strip, the
// menus, the keys, Undo); View ▸ Hide Tools hides it; a strip that no longer
// fits hides its last buttons instead of cutting them or widening the window.
#include "GuiTestSupport.h"

#include "document/UndoManager.h"
#include "document/VLUndoController.h"
#include "panes/display/VLDisplayController.h"
#include "panes/inspector/VLInspectorController.h"
#include "panes/peaks/VLPeaksController.h"
#include "pattern/VLPlotSpecs.h"
#include "pattern/VLWindowState.h"
#include "views/graph/VLDiffractionView.h"
#include "widgets/controls/StripLayout.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowCommands.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

class Toolstrip : public testing::Test {
protected:
    void SetUp() override {
        window_ = velmora::test::newActiveWindowWithSidebar(document_, 1000, 680);
        ASSERT_TRUE(window_);
        document_->setContents({velmora::test::smallMeasuredPattern("Measured")});
        window_->loadDocumentPatternsIntoDiffractionViewFromSessionFile(false);
        // The first snapshot: the state Undo goes back to.
        window_->saveUndoLevel();
        ASSERT_TRUE(
            pumpUntil([&] { return window_->undoController() && window_->undoController()->curBufferURL(); },
                      std::chrono::seconds(5)));
        settle();
    }
    void TearDown() override {
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
    }
    void settle() {
        VLUndoController* undo = window_->undoController();
        ASSERT_TRUE(pumpUntil([&] { return !undo->isTimerPending() && !undo->isWriting(); },
                              std::chrono::seconds(10)));
        pumpEvents();
    }
    QWidget* strip() const { return window_->commands().toolstripBar()->findChild<QWidget*>("toolstrip"); }
    QToolButton* button(const char* name) const {
        QToolButton* b = strip()->findChild<QToolButton*>(name);
        EXPECT_TRUE(b) << name;
        return b;
    }
    void click(QToolButton* b) {
        QTest::mouseClick(b, Qt::LeftButton);
        pumpEvents();
    }
    void menu(const char* action) {
        QAction* item = window_->menuBar()->findChild<QAction*>(action);
        ASSERT_TRUE(item) << action;
        if (auto* m = qobject_cast<QMenu*>(item->parent())) Q_EMIT m->aboutToShow();
        item->trigger();
        pumpEvents();
    }
    QString menuTitle(const char* action) {
        QAction* item = window_->menuBar()->findChild<QAction*>(action);
        if (auto* m = qobject_cast<QMenu*>(item->parent())) Q_EMIT m->aboutToShow();
        return item->text();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        window_->activateWindow();
        ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == window_; }));
        QTest::keyClick(window_, k, modifiers);
        pumpEvents();
    }
    std::shared_ptr<VLPlotSpecs> specs() const { return document_->plotSpecs(); }

    std::shared_ptr<VLDocument> document_;
    VLWindowController* window_ = nullptr;
};

// The visible controls of a strip lie inside it, whole, one beside the other.
void expectWholeAndApart(QWidget* strip) {
    std::vector<QRect> shown;
    for (QWidget* w : strip->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->isHidden() || w->width() == 0) continue;
        EXPECT_GE(w->x(), 0) << w->objectName().toStdString();
        EXPECT_LE(w->geometry().right(), strip->width() - 1) << w->objectName().toStdString();
        if (qobject_cast<QAbstractButton*>(w)) {
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
        }
        for (const QRect& other : shown) EXPECT_FALSE(other.intersects(w->geometry())) << w->objectName().toStdString();
        shown.push_back(w->geometry());
    }
}

TEST_F(Toolstrip, SitsUnderTheToolbarWithEveryButtonAtTheDefaultSize) {
    QToolBar* bar = window_->commands().toolstripBar();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(window_->isToolstripVisible());
    EXPECT_GE(bar->geometry().top(), window_->commands().toolbar()->geometry().bottom());
    EXPECT_LE(bar->geometry().bottom(), window_->centralWidget()->geometry().top());
    EXPECT_GE(bar->width(), window_->width() - 8);
    int shown = 0;
    for (QToolButton* b : strip()->findChildren<QToolButton*>()) shown += b->isVisible();
    EXPECT_EQ(shown, 12);
    expectWholeAndApart(strip());

    // View ▸ Hide Tools, and back; the graph takes the room.
    EXPECT_EQ(menuTitle("toggleToolstrip:"), "Hide Tools");
    const int graphHeight = window_->centralWidget()->height();
    menu("toggleToolstrip:");
    EXPECT_FALSE(window_->isToolstripVisible());
    EXPECT_GT(window_->centralWidget()->height(), graphHeight);
    EXPECT_EQ(menuTitle("toggleToolstrip:"), "Show Tools");
    menu("toggleToolstrip:");
    EXPECT_TRUE(window_->isToolstripVisible());
    // The strip's visibility is the window's: the document's layout keeps its own flag.
    EXPECT_TRUE(document_->winState()->showToolstrip());
}

// Each switch shows the state it switches, whichever road changed it.
TEST_F(Toolstrip, ButtonsFollowTheStripMenusKeysAndUndo) {
    // The strip: the cursor, as the menu and the Display pane show it.
    const std::size_t levels = window_->undoManager().undoCount();
    click(button("cursorToggled:"));
    settle();
    EXPECT_EQ(window_->undoManager().undoCount(), levels + 1);
    EXPECT_TRUE(specs()->showCursor());
    EXPECT_TRUE(button("cursorToggled:")->isChecked());
    EXPECT_EQ(menuTitle("toggleCursor:"), "Hide Cursor");
    // Undo and Redo.
    key(Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_FALSE(document_->plotSpecs()->showCursor());
    EXPECT_FALSE(button("cursorToggled:")->isChecked());
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_TRUE(document_->plotSpecs()->showCursor());
    EXPECT_TRUE(button("cursorToggled:")->isChecked());

    // The menu: gridlines and the legend.
    const bool grid = specs()->showGrid();
    menu("toggleGrids:");
    EXPECT_EQ(button("gridToggled:")->isChecked(), !grid);
    menu("toggleLegend:");
    EXPECT_EQ(button("toggleLegend:")->isChecked(), specs()->showLegend());
    // In film mode there are no gridlines to switch.
    menu("doFilmMode:");
    EXPECT_FALSE(button("gridToggled:")->isEnabled());
    menu("doGraphMode:");
    EXPECT_TRUE(button("gridToggled:")->isEnabled());

    // The screen tools: the strip and the menu choose the same tool; one is pressed.
    click(button("chooseScreenToolFromMenuItem:2"));
    EXPECT_EQ(specs()->screenTool(), 2);
    for (int tool = 1; tool <= 4; ++tool) {
        const std::string name = "chooseScreenToolFromMenuItem:" + std::to_string(tool);
        EXPECT_EQ(button(name.c_str())->isChecked(), tool == 2) << tool;
    }
    for (QAction* item : window_->menuBar()->findChildren<QAction*>("chooseScreenToolFromMenuItem:"))
        if (item->data().toInt() == 4) item->trigger();
    ASSERT_TRUE(pumpUntil([&] { return button("chooseScreenToolFromMenuItem:4")->isChecked(); }));
    EXPECT_FALSE(button("chooseScreenToolFromMenuItem:2")->isChecked());
    // A tool key over the graph.
    window_->diffractionView()->setFocus();
    QTest::keyClick(window_->diffractionView(), Qt::Key_H);
    ASSERT_TRUE(pumpUntil([&] { return button("chooseScreenToolFromMenuItem:1")->isChecked(); }));
    EXPECT_EQ(specs()->screenTool(), 1);

    // The list pane follows its pane.
    const bool listShown = window_->isReflexionsListVisible();
    click(button("reflexionsListToggled:"));
    EXPECT_EQ(window_->isReflexionsListVisible(), !listShown);
    EXPECT_EQ(button("reflexionsListToggled:")->isChecked(), !listShown);
    key(Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(window_->isReflexionsListVisible(), listShown);
    EXPECT_EQ(button("reflexionsListToggled:")->isChecked(), listShown);
}

// A strip too narrow for its buttons hides the last ones, whole, and shows
// them again when it widens; the strip never widens the window.
TEST_F(Toolstrip, NarrowWindowHidesTheLastButtonsAndWidensNothing) {
    window_->showInspector(false);
    window_->showSidebar(false);
    // The panes' room goes back to the window once they have closed.
    ASSERT_TRUE(pumpUntil([&] {
        window_->resize(300, 680);
        return window_->width() <= 310;
    }));
    pumpEvents();
    QWidget* s = strip();
    expectWholeAndApart(s);
    int hidden = 0;
    for (QToolButton* b : s->findChildren<QToolButton*>()) hidden += StripLayout::isHiddenByStrip(b);
    EXPECT_GT(hidden, 0);
    EXPECT_TRUE(button("chooseScreenToolFromMenuItem:1")->isVisible());
    window_->resize(1000, 680);
    pumpEvents();
    for (QToolButton* b : s->findChildren<QToolButton*>()) EXPECT_TRUE(b->isVisible()) << b->objectName().toStdString();
}

// The peaks pane's strip at the default size with the sidebar shown: every
// control it shows is whole and apart from the title, and showing the pane
// leaves the window's width as it was.
TEST_F(Toolstrip, PeaksPaneStripFitsAndLeavesTheWindowsWidth) {
    window_->selectPatterns({document_->contents().front()});
    window_->patternSelectionChanged();
    pumpEvents();
    const int width = window_->width();
    window_->commands().perform("findPeaksFromMenu:");
    VLPeaksController* peaks = window_->peaksController();
    ASSERT_TRUE(pumpUntil([&] { return peaks->isVisible(); }));
    pumpEvents();
    EXPECT_EQ(window_->width(), width);
    QWidget* s = peaks->findChild<QWidget*>("controlStrip");
    ASSERT_TRUE(s);
    expectWholeAndApart(s);
    EXPECT_GT(peaks->findChild<QWidget*>("peaksTitle")->width(), 0);
    EXPECT_TRUE(peaks->findChild<QToolButton*>("showPeaks")->isChecked());
}

} // namespace
