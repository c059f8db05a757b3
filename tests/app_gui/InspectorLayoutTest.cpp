// The inspector at the window's default size, offscreen: every tab with every
// group open shows each of its controls whole inside the pane's width, so
// that vertical scrolling alone reaches it; a new window opens the groups its
// layout names; the refinement outline keeps each row's name, value, box and
// button in view; and the wheel over a pane scrolls the pane, not the slider
// or field under the pointer.
#include "GuiTestSupport.h"

#include "panes/display/DisplaySettingsEditor.h"
#include "panes/display/VLDisplayController.h"
#include "panes/inspector/VLInspectorController.h"
#include "panes/simulation/VLSimulationController.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "pattern/VLWindowState.h"
#include "platform/Files.h"
#include "refinement/ui/RefinementParametersModel.h"
#include "refinement/ui/VLRefinementController.h"
#include "refinement/ui/VLRefinementParametersView.h"
#include "widgets/disclosure/TWListDisclosureButton.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QWheelEvent>

#include <cstring>

using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

class InspectorLayout : public testing::Test {
protected:
    void SetUp() override {
        VLWindowController::setAnimationsEnabled(false);
        const std::string path = velmora::test::freshRockSaltCif(platform::temporaryDirectory() + "/inspector-layout");
        document_ = VLDocumentController::shared().openDocumentWithContentsOfURL(path);
        ASSERT_TRUE(document_);
        window_ = document_->windowController();
        ASSERT_TRUE(window_);
        // The window as it opens: its default size, the inspector at its own width.
        window_->show();
        window_->showInspector(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        crystal_ = document_->crystalPatterns().front();
        // A measured pattern on the crystal's range, a little off its peaks.
        VLPattern::PointList points;
        for (int i = 0; i <= 400; ++i) points.push_back({10.0 + 0.2 * i, 10.0 + (i % 37 == 0 ? 200.0 : 0.0)});
        measured_ = std::make_shared<VLObservedPattern>(std::make_shared<const VLPattern::PointList>(points),
                                                        "Measured");
        measured_->setVisible(true);
        window_->addPattern(measured_);
        pumpEvents();
    }
    void TearDown() override {
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
        VLWindowController::setAnimationsEnabled(true);
    }
    void select(const VLPattern::PatternList& patterns) {
        window_->selectPatterns(patterns);
        window_->updatePatternSelection();
        window_->patternSelectionChanged();
        pumpEvents();
    }
    VLInspectorController* inspector() const { return window_->inspectorController(); }

    std::shared_ptr<VLDocument> document_;
    VLWindowController* window_ = nullptr;
    VLPattern::Ptr crystal_;
    std::shared_ptr<VLObservedPattern> measured_;
};

// Every control of the scroll area that shows lies whole inside its viewport's width.
void expectEveryControlReachable(QScrollArea* pane, const char* what) {
    pumpEvents();
    QWidget* viewport = pane->viewport();
    ASSERT_GT(viewport->width(), 100) << what;
    EXPECT_FALSE(pane->horizontalScrollBar()->isVisible()) << what;
    int seen = 0;
    for (QWidget* w : pane->widget()->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                             qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSlider*>(w) ||
                             (qobject_cast<QLineEdit*>(w) && !qobject_cast<QAbstractSpinBox*>(w->parentWidget()) &&
                              !qobject_cast<QComboBox*>(w->parentWidget()));
        if (!control || !w->isVisibleTo(pane)) continue;
        ++seen;
        const QRect r(w->mapTo(viewport, QPoint(0, 0)), w->size());
        const std::string name = w->objectName().toStdString() + " (" + w->metaObject()->className() + ")";
        EXPECT_GE(r.left(), 0) << what << ": " << name;
        EXPECT_LE(r.right(), viewport->width() - 1) << what << ": " << name;
        // A button shows its whole title.
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) {
            EXPECT_GE(b->width(), b->minimumSizeHint().width()) << what << ": " << name;
        }
    }
    EXPECT_GT(seen, 5) << what;
}

TEST_F(InspectorLayout, EveryTabWithEveryGroupOpenFitsTheDefaultWidth) {
    ASSERT_EQ(window_->size(), QSize(1000, 680));
    ASSERT_NEAR(window_->inspectorView()->width(), VLInspectorController::kWidth, 2);
    struct Case {
        const char* what;
        int tab; // 1 display, 2 simulation
        bool crystal, measured;
    };
    const Case cases[] = {
        {"display, both kinds", 1, true, true},   {"display, nothing", 1, false, false},
        {"simulation, crystal", 2, true, false},   {"simulation, measured", 2, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VLPattern::PatternList selection;
        if (c.crystal) selection.push_back(crystal_);
        if (c.measured) selection.push_back(measured_);
        select(selection);
        if (c.tab == 1) {
            inspector()->displayTabClicked();
        } else {
            inspector()->simulationTabClicked();
        }
        pumpEvents();
        inspector()->expandAllDisclosureGroups();
        pumpEvents();
        QWidget* view = c.tab == 1 ? static_cast<QWidget*>(inspector()->displayController())
                                   : window_->simulationController()->view();
        auto* pane = qobject_cast<QScrollArea*>(view);
        if (!pane) pane = view->findChild<QScrollArea*>();
        ASSERT_TRUE(pane);
        // The pane scrolls: a vertical scroll bar takes part of its width.
        EXPECT_TRUE(pane->verticalScrollBar()->isVisible());
        expectEveryControlReachable(pane, c.what);
    }
}

// A window with factory settings opens the Display pane's groups titled
// "Film" and "Graph" (the graph one outside film mode).
TEST_F(InspectorLayout, FactoryLayoutOpensTheGraphGroup) {
    const std::vector<std::string> open = VLWindowState().visibleInspectorPanes();
    EXPECT_EQ(open, (std::vector<std::string>{"Film", "Graph"}));
    inspector()->displayTabClicked();
    pumpEvents();
    VLDisplayController* display = inspector()->displayController();
    EXPECT_EQ(display->sectionButton(velmora::DisplaySection::Plot)->title(), "Graph");
    EXPECT_EQ(display->sectionButton(velmora::DisplaySection::Film)->title(), "Film");
    EXPECT_TRUE(display->sectionButton(velmora::DisplaySection::Plot)->contentVisible());
}

// With the parameters loaded and every group expanded, each row's cells lie
// inside the outline's width: the name (elided), value, include box and button.
TEST_F(InspectorLayout, RefinementRowsFitThePane) {
    select({measured_, crystal_});
    inspector()->refinementTabClicked();
    pumpEvents();
    VLRefinementParametersView* view = window_->refinementController()->parametersView();
    ASSERT_TRUE(view->loadButton()->isEnabled());
    QTest::mouseClick(view->loadButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return view->pendingTasks() == 0 && view->model()->rowCount() > 0; },
                          std::chrono::seconds(60)));
    QTreeView* outline = view->outlineView();
    outline->expandAll();
    pumpEvents();
    EXPECT_FALSE(outline->horizontalScrollBar()->isVisible());
    const int width = outline->viewport()->width();
    QHeaderView* header = outline->header();
    using M = RefinementParametersModel;
    EXPECT_GE(header->sectionSize(M::NameColumn), 40);
    EXPECT_GE(header->sectionSize(M::RefineColumn), 16);
    EXPECT_GE(header->sectionSize(M::LimitsColumn), 16);
    EXPECT_LE(header->sectionViewportPosition(M::LimitsColumn) + header->sectionSize(M::LimitsColumn), width);
    int rows = 0;
    for (QModelIndex i = view->model()->index(0, 0); i.isValid(); i = outline->indexBelow(i)) {
        ++rows;
        for (int column : {int(M::NameColumn), int(M::ValueColumn), int(M::RefineColumn), int(M::LimitsColumn)}) {
            const QRect cell = outline->visualRect(i.siblingAtColumn(column));
            EXPECT_LE(cell.right(), width) << rows << " " << column;
        }
    }
    EXPECT_GT(rows, 10);
}

// The wheel over the simulation pane scrolls it past the width slider; the
// slider takes the wheel once it has the keyboard focus.
TEST_F(InspectorLayout, WheelScrollsThePaneUnlessTheControlHasTheFocus) {
    select({crystal_});
    inspector()->simulationTabClicked();
    inspector()->expandAllDisclosureGroups();
    pumpEvents();
    auto* pane = qobject_cast<QScrollArea*>(window_->simulationController()->view());
    ASSERT_TRUE(pane);
    QSlider* slider = pane->findChild<QSlider*>("peakWidthSliderCW");
    ASSERT_TRUE(slider && slider->isVisible());
    pane->ensureWidgetVisible(slider, 0, 200);
    pumpEvents();
    const int value = slider->value(), scrolled = pane->verticalScrollBar()->value();
    const double width = document_->plotSpecs()->peakWidthTTH();
    // The wheel as the window system delivers it: to the widget under the
    // pointer, then to each parent in turn while the event is left unaccepted.
    const auto wheel = [&](int delta) {
        QPoint local = slider->rect().center();
        for (QWidget* w = slider; w; w = w->parentWidget()) {
            QWheelEvent event(local, w->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            const bool taken = QApplication::sendEvent(w, &event);
            if ((taken && event.isAccepted()) || w->isWindow()) break;
            local += w->pos();
        }
        pumpEvents();
    };
    wheel(-120);
    EXPECT_EQ(slider->value(), value);
    EXPECT_DOUBLE_EQ(document_->plotSpecs()->peakWidthTTH(), width);
    EXPECT_NE(pane->verticalScrollBar()->value(), scrolled);
    EXPECT_FALSE(slider->hasFocus());
    // With the focus the slider is the user's to turn.
    window_->activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == window_; }));
    slider->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return slider->hasFocus(); }));
    wheel(120);
    EXPECT_NE(slider->value(), value);
}

} // namespace
