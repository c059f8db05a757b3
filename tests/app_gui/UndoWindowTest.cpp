// The document window driven as a user would, through its menus and keys:
// a new crystal pattern made and edited in its sheet, the x axis changed,
// the steps taken back and forward with Undo and Redo, the document saved
// and opened again; new measured data and the plot-range sheet.
#include "GuiTestSupport.h"
#include "widgets/binding/VLBindings.h"

#include "core/PlotCodes.h"
#include "crystal/VLCrystal.h"
#include "document/UndoManager.h"
#include "document/VLUndoController.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Files.h"
#include "sheets/VLCrystalController.h"
#include "sheets/VLObservedController.h"
#include "sheets/VLRangeController.h"
#include "views/graph/VLDiffractionView.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

class UndoWindow : public testing::Test {
protected:
    void SetUp() override { savedPanel_ = VLDocumentController::shared().savePanel; }
    void TearDown() override {
        VLDocumentController::shared().savePanel = savedPanel_;
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
    }

    // A new document in an active window whose undo controller is running.
    VLWindowController* newWindow() {
        document_ = VLDocumentController::shared().newDocument();
        VLWindowController* window = document_->windowController();
        window->resize(900, 600);
        window->activateWindow();
        EXPECT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == window; }));
        EXPECT_TRUE(pumpUntil([&] { return window->undoController() != nullptr; }, std::chrono::seconds(5)));
        return window;
    }
    // The pause after an edit has ended and its snapshot is filed.
    static void settle(VLWindowController* window) {
        VLUndoController* undo = window->undoController();
        ASSERT_TRUE(undo);
        ASSERT_TRUE(pumpUntil([&] { return !undo->isTimerPending() && !undo->isWriting(); }, std::chrono::seconds(10)));
    }
    // A key of the window's menus, with the window in front.
    static void key(VLWindowController* window, Qt::Key k, Qt::KeyboardModifiers modifiers) {
        window->activateWindow();
        ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == window; }));
        QTest::keyClick(window, k, modifiers);
        pumpEvents();
    }
    static void type(QDoubleSpinBox* field, const QString& text) {
        field->setFocus();
        pumpEvents();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Tab);
    }
    static void clickOK(QDialog* sheet) {
        QPushButton* ok = sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        ASSERT_TRUE(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
        pumpEvents();
    }
    static double cellEdge(VLDocument& document) {
        auto p = document.firstVisibleCrystalPattern();
        return p && p->crystal() ? p->crystal()->a() : 0.0;
    }

    std::shared_ptr<VLDocument> document_;
    decltype(VLDocumentController::savePanel) savedPanel_;
};

} // namespace

TEST_F(UndoWindow, CreateEditUndoRedoSaveAndReopen) {
    VLWindowController* window = newWindow();
    ASSERT_TRUE(window->undoController());

    // Pattern ▸ New Crystal Pattern: the sheet opens on the new pattern.
    key(window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(pumpUntil([&] { return window->crystalController() && window->crystalController()->isVisible(); }));
    VLCrystalController* sheet = window->crystalController();
    auto* symbol = sheet->findChild<QLineEdit*>("spacegroupSymbol");
    symbol->selectAll();
    QTest::keyClicks(symbol, "F m -3 m");
    for (const char* edge : {"a", "b", "c"}) type(sheet->findChild<QDoubleSpinBox*>(edge), "5.64");
    clickOK(sheet);
    settle(window);
    ASSERT_EQ(document_->contents().size(), 1u);
    EXPECT_EQ(document_->contents().front()->title(), "New Crystal");
    EXPECT_DOUBLE_EQ(cellEdge(*document_), 5.64);
    EXPECT_EQ(document_->firstVisibleCrystalPattern()->crystal()->geps().size(), 192u);
    EXPECT_TRUE(window->isWindowModified());

    // Edit ▸ Edit Crystal Structure with its key: a larger cell.
    key(window, Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(pumpUntil([&] { return sheet->isVisible(); }));
    EXPECT_DOUBLE_EQ(sheet->findChild<QDoubleSpinBox*>("a")->value(), 5.64);
    for (const char* edge : {"a", "b", "c"}) type(sheet->findChild<QDoubleSpinBox*>(edge), "6.1");
    clickOK(sheet);
    settle(window);
    EXPECT_DOUBLE_EQ(cellEdge(*document_), 6.1);
    EXPECT_EQ(window->undoManager().undoCount(), 1u);

    // Graph ▸ X Axis ▸ d-Spacing.
    QAction* dAxis = window->menuBar()->findChild<QAction*>("setAxisTypeDSpacing:");
    ASSERT_TRUE(dAxis);
    dAxis->trigger();
    settle(window);
    EXPECT_EQ(document_->plotSpecs()->axisType(), VLAxisType::DSpacing);
    EXPECT_EQ(window->undoManager().undoCount(), 2u);
    const double dXMin = document_->plotSpecs()->xMin();

    // Undo twice, then Redo once, with the keys.
    key(window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(document_->plotSpecs()->axisType(), VLAxisType::TwoTheta);
    EXPECT_DOUBLE_EQ(cellEdge(*document_), 6.1);
    key(window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(cellEdge(*document_), 5.64);
    EXPECT_FALSE(window->canUndo());
    key(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(cellEdge(*document_), 6.1);
    key(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(document_->plotSpecs()->axisType(), VLAxisType::DSpacing);
    EXPECT_DOUBLE_EQ(document_->plotSpecs()->xMin(), dXMin);
    // The graph shows the restored pattern with the restored settings.
    ASSERT_EQ(window->diffractionView()->patterns().size(), 1u);
    EXPECT_EQ(window->diffractionView()->patterns().front(), document_->contents().front());
    EXPECT_EQ(window->diffractionView()->xMin(), dXMin);
    key(window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(document_->plotSpecs()->axisType(), VLAxisType::TwoTheta);

    // File ▸ Save… into a new file, then the window closes and the file opens again.
    const std::string folder = platform::temporaryDirectory() + "/undo-window";
    platform::makeDirectories(folder);
    const std::string path = folder + "/cubic.vmrx";
    VLDocumentController::shared().savePanel = [&](QWidget*, const std::string&, const std::string&) {
        return std::optional<std::string>(path);
    };
    key(window, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(platform::readFile(path));
    EXPECT_FALSE(window->isWindowModified());
    // Undo still works after saving, and marks the window again.
    key(window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(cellEdge(*document_), 5.64);
    EXPECT_TRUE(window->isWindowModified());
    key(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(cellEdge(*document_), 6.1);

    // The modifiers are let go (opening with Shift held would open nothing).
    QTest::keyClick(window, Qt::Key_Escape);
    window->closeWithoutAsking();
    pumpEvents();
    auto reopened = velmora::test::openDocumentInWindow(path, 900, 600);
    ASSERT_TRUE(reopened);
    ASSERT_EQ(reopened->contents().size(), 1u);
    EXPECT_EQ(reopened->contents().front()->title(), "New Crystal");
    EXPECT_DOUBLE_EQ(cellEdge(*reopened), 6.1);
    EXPECT_EQ(reopened->firstVisibleCrystalPattern()->crystal()->spaceGroupSymbol(), "F m -3 m");
    EXPECT_EQ(reopened->plotSpecs()->axisType(), VLAxisType::TwoTheta);
}

// Cancelling the sheet of a new crystal pattern removes the pattern;
// cancelling the sheet of an existing one changes nothing.
TEST_F(UndoWindow, CancellingTheFirstSheetRemovesTheNewPattern) {
    VLWindowController* window = newWindow();
    QAction* newCrystal = window->menuBar()->findChild<QAction*>("doNewCrystalPattern:");
    ASSERT_TRUE(newCrystal);
    newCrystal->trigger();
    ASSERT_TRUE(pumpUntil([&] { return window->crystalController() && window->crystalController()->isVisible(); }));
    EXPECT_EQ(document_->contents().size(), 1u);
    QTest::keyClick(window->crystalController(), Qt::Key_Escape);
    pumpEvents();
    EXPECT_TRUE(document_->contents().empty());
    EXPECT_FALSE(window->isAddingNewPattern());

    newCrystal->trigger();
    ASSERT_TRUE(pumpUntil([&] { return window->crystalController()->isVisible(); }));
    clickOK(window->crystalController());
    const double a = cellEdge(*document_);
    key(window, Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(pumpUntil([&] { return window->crystalController()->isVisible(); }));
    type(window->crystalController()->findChild<QDoubleSpinBox*>("a"), "3.3");
    QTest::keyClick(window->crystalController(), Qt::Key_Escape);
    pumpEvents();
    EXPECT_EQ(document_->contents().size(), 1u);
    EXPECT_DOUBLE_EQ(cellEdge(*document_), a);
}

// New observed data: points typed out of order are stored in ascending x;
// the plot-range sheet sets the x range, within the limits.
TEST_F(UndoWindow, NewObservedDataAndThePlotRangeSheet) {
    VLWindowController* window = newWindow();
    window->menuBar()->findChild<QAction*>("doNewObservedPattern:")->trigger();
    ASSERT_TRUE(pumpUntil([&] { return window->observedController() && window->observedController()->isVisible(); }));
    QTableWidget* table = window->observedController()->table();
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(1, 0)->text(), "10");
    table->item(0, 0)->setText("30");
    table->item(0, 1)->setText("5");
    clickOK(window->observedController());
    ASSERT_EQ(document_->contents().size(), 1u);
    EXPECT_EQ(document_->contents().front()->title(), "New Data");
    const auto points = document_->contents().front()->points();
    ASSERT_EQ(points->size(), 3u);
    EXPECT_EQ((*points)[0].x, 10.0);
    EXPECT_EQ((*points)[1].x, 20.0);
    EXPECT_EQ((*points)[2].x, 30.0);
    EXPECT_EQ((*points)[2].y, 5.0);

    key(window, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(pumpUntil([&] { return window->rangeController() && window->rangeController()->isVisible(); }));
    VLRangeController* range = window->rangeController();
    type(range->xMinField(), "50");
    type(range->xMaxField(), "20");
    // A range whose end is not above its start is refused with an alert; the sheet stays open.
    std::vector<std::string> alerts;
    const VLBindings::AlertFunction saved = VLBindings::alert();
    VLBindings::alert() = [&](const std::string& m, const std::string& i) { alerts.push_back(m + "|" + i); };
    clickOK(range);
    VLBindings::alert() = saved;
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Invalid plot range!|Please ensure that the maximum x-value is greater than the minimum value.");
    EXPECT_TRUE(range->isVisible());
    EXPECT_NE(document_->plotSpecs()->xMin(), 50.0);
    type(range->xMaxField(), "70");
    clickOK(range);
    EXPECT_DOUBLE_EQ(document_->plotSpecs()->xMin(), 50.0);
    EXPECT_DOUBLE_EQ(document_->plotSpecs()->xMax(), 70.0);
    EXPECT_EQ(window->diffractionView()->xMax(), 70.0);
}

// After an axis change a hidden simulated pattern holds no profile of the old
// axis: it is profiled on the new axis when it is shown again.
TEST_F(UndoWindow, AHiddenSimulationIsProfiledOnTheNewAxisWhenShown) {
    VLWindowController* window = newWindow();
    QAction* newCrystal = window->menuBar()->findChild<QAction*>("doNewCrystalPattern:");
    for (int i = 0; i < 2; ++i) {
        newCrystal->trigger();
        ASSERT_TRUE(pumpUntil([&] { return window->crystalController()->isVisible(); }));
        clickOK(window->crystalController());
    }
    ASSERT_EQ(document_->contents().size(), 2u);
    VLPattern::Ptr hidden = document_->contents().front();
    hidden->setVisible(false);
    window->menuBar()->findChild<QAction*>("setAxisTypeQSpace:")->trigger();
    EXPECT_EQ(document_->plotSpecs()->axisType(), VLAxisType::Q);
    EXPECT_FALSE(hidden->points());
    ASSERT_TRUE(document_->contents().back()->points());
    hidden->setVisible(true);
    window->showPattern(hidden);
    ASSERT_TRUE(hidden->points());
    // The same crystal on the same axis: the same profile as the one never hidden.
    const auto& a = *hidden->points();
    const auto& b = *document_->contents().back()->points();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a.front().x, b.front().x);
    EXPECT_EQ(a.back().x, b.back().x);
}

// A file opened in a window takes its first snapshot on its own; a new
// pattern accepted with the Return key is then taken back by Undo.
TEST_F(UndoWindow, UndoTakesBackANewPatternOfAnOpenedFile) {
    document_ = velmora::test::openDocumentInWindow(std::string(VELMORA_TEST_DATA_DIR) + "/cif/corundum_hex.cif", 900, 600);
    ASSERT_TRUE(document_);
    VLWindowController* window = document_->windowController();
    ASSERT_TRUE(pumpUntil([&] { return window->undoController() && window->undoController()->curBufferURL(); },
                          std::chrono::seconds(5)));
    settle(window);
    ASSERT_EQ(document_->contents().size(), 1u);
    key(window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(pumpUntil([&] { return window->crystalController() && window->crystalController()->isVisible(); }));
    // Something noted while the sheet is open (the graph's cursor, say) makes no step of its own.
    window->documentEdited(velmora::Change::Graph);
    pumpUntil([] { return false; }, std::chrono::milliseconds(500));
    QTest::keyClick(window->crystalController(), Qt::Key_Return);
    pumpEvents();
    ASSERT_EQ(document_->contents().size(), 2u);
    settle(window);
    EXPECT_TRUE(window->canUndo());
    key(window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(document_->contents().size(), 1u);
    key(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(document_->contents().size(), 2u);
}
