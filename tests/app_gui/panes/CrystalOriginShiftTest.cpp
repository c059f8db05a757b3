// The crystal sheet's origin shift on a real window, offscreen (and the
// window driven by keys and mouse, end to end): the typed
// shift is described and checked, a shift that cannot be read or leaves the
// cell is refused with an alert and changes nothing, and after OK the atoms
// of the cell stand where the shifted operators put them by hand.
#include "app_gui/GuiTestSupport.h"

#include "crystal/VLAtom.h"
#include "crystal/VLCrystal.h"
#include "crystal/VLSite.h"
#include "panes/PatternTreeModel.h"
#include "panes/VLPatternsListController.h"
#include "panes/inspector/VLInspectorController.h"
#include "panes/split/TWMainSplitViewController.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLWindowState.h"
#include "platform/Files.h"
#include "sheets/VLCrystalController.h"
#include "sheets/VLSitesTable.h"
#include "widgets/controls/VLColorCheckboxCell.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

using velmora::test::pumpEvents;

namespace {

// One atom in P -1: the operators are x, y, z and -x, -y, -z.
const char* const kTriclinic = R"(data_T
_cell_length_a 5.0
_cell_length_b 6.0
_cell_length_c 7.0
_cell_angle_alpha 90
_cell_angle_beta 90
_cell_angle_gamma 90
_symmetry_space_group_name_H-M 'P -1'
loop_
_atom_site_label
_atom_site_type_symbol
_atom_site_fract_x
_atom_site_fract_y
_atom_site_fract_z
Si1 Si 0.2 0.3 0.4
)";

struct Alert {
    std::string message, info;
};

class CrystalOriginShift : public testing::Test {
protected:
    void SetUp() override {
        path_ = platform::temporaryDirectory() + "/origin-shift-" + std::to_string(::getpid()) + ".cif";
        std::ofstream(path_) << kTriclinic;
        document_ = velmora::test::openDocumentInWindow(path_, 1200, 800);
        ASSERT_TRUE(document_);
        window_ = document_->windowController();
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        pattern_ = std::dynamic_pointer_cast<VLCrystalPattern>(document_->crystalPatterns().front());
        ASSERT_TRUE(pattern_);
        window_->selectPatterns({pattern_});
        pumpEvents();
        window_->doEditCrystalPattern(pattern_);
        pumpEvents();
        sheet_ = window_->crystalController();
        ASSERT_TRUE(sheet_ && sheet_->isVisible());
        sheet_->sitesTable()->alert = [this](const std::string& m, const std::string& i) { alerts_.push_back({m, i}); };
    }
    void TearDown() override {
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
        std::remove(path_.c_str());
    }
    void type(int axis, const char* text) {
        QLineEdit* field = sheet_->originShiftField(axis);
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    void clickOK() {
        auto* box = sheet_->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(box);
        box->button(QDialogButtonBox::Ok)->click();
        pumpEvents();
    }

    std::vector<Alert> alerts_;
    std::string path_;
    std::shared_ptr<VLDocument> document_;
    VLWindowController* window_ = nullptr;
    std::shared_ptr<VLCrystalPattern> pattern_;
    VLCrystalController* sheet_ = nullptr;
};

TEST_F(CrystalOriginShift, TypedShiftIsDescribedCheckedAndMovesTheInversionCentre) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sheet_->originShiftField(i)->text(), "0.0");
    type(0, "1/4");
    EXPECT_TRUE(sheet_->spacegroupInfoField()->text().endsWith(
        QString::fromUtf8(" Origin offset by \u0394x: 0.250, \u0394y: 0.000, \u0394z: 0.000")))
        << sheet_->spacegroupInfoField()->text().toStdString();

    // Refused texts: an alert, the sheet stays open, the crystal keeps its origin.
    for (const char* bad : {"1.5", "one", "1/0"}) {
        SCOPED_TRACE(bad);
        alerts_.clear();
        type(1, bad);
        clickOK();
        ASSERT_EQ(alerts_.size(), 1u);
        EXPECT_EQ(alerts_[0].message, "Invalid origin shift!");
        EXPECT_TRUE(sheet_->isVisible());
        EXPECT_FALSE(std::fabs(pattern_->crystal()->originShift().x) > 0.0);
    }
    type(1, "0");
    alerts_.clear();
    clickOK();
    EXPECT_TRUE(alerts_.empty());
    EXPECT_FALSE(sheet_->isVisible());

    auto crystal = pattern_->crystal();
    EXPECT_DOUBLE_EQ(crystal->originShift().x, 0.25);
    EXPECT_DOUBLE_EQ(crystal->originShift().y, 0.0);
    // By hand: -x about the origin moved to -s is 2(-s) - x = (-0.7, -0.3, -0.4),
    // in the cell (0.3, 0.7, 0.6); without the shift it would be (0.8, 0.7, 0.6).
    ASSERT_EQ(crystal->sites().size(), 1u);
    std::vector<VLAtom> atoms = crystal->sites()[0]->atoms();
    ASSERT_EQ(atoms.size(), 2u);
    std::sort(atoms.begin(), atoms.end(), [](const VLAtom& p, const VLAtom& q) { return p.x < q.x; });
    const double expected[2][3] = {{0.2, 0.3, 0.4}, {0.3, 0.7, 0.6}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(atoms[static_cast<std::size_t>(i)].x, expected[i][0], 1e-9);
        EXPECT_NEAR(atoms[static_cast<std::size_t>(i)].y, expected[i][1], 1e-9);
        EXPECT_NEAR(atoms[static_cast<std::size_t>(i)].z, expected[i][2], 1e-9);
    }
}

TEST_F(CrystalOriginShift, TypingASymbolOrChoosingAnOriginClearsTheShift) {
    type(2, "-1/8");
    EXPECT_EQ(sheet_->values().originShift.z, -0.125);
    auto* symbol = sheet_->findChild<QLineEdit*>("spacegroupSymbol");
    symbol->selectAll();
    QTest::keyClicks(symbol, "P 1");
    EXPECT_EQ(sheet_->originShiftField(2)->text(), "0.0");
    EXPECT_EQ(sheet_->values().originShift.z, 0.0);
    EXPECT_FALSE(sheet_->spacegroupInfoField()->text().contains("Origin offset"));
}

// A user at the real window: keys fold the side panes away and back, the
// sidebar's colour check box hides and shows the crystal, and the crystal
// sheet, opened from the keyboard, takes an origin shift.
class DocumentWindowByHand : public testing::Test {
protected:
    void SetUp() override {
        VLWindowController::setAnimationsEnabled(false);
        path_ = platform::temporaryDirectory() + "/by-hand-" + std::to_string(::getpid()) + ".cif";
        std::ofstream(path_) << kTriclinic;
        document_ = velmora::test::openDocumentInWindow(path_, 1300, 800);
        ASSERT_TRUE(document_);
        window_ = document_->windowController();
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        window_->activateWindow();
        ASSERT_TRUE(velmora::test::pumpUntil([&] { return QApplication::activeWindow() == window_; }));
    }
    void TearDown() override {
        VLWindowController::setAnimationsEnabled(true);
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
        std::remove(path_.c_str());
    }
    std::string path_;
    std::shared_ptr<VLDocument> document_;
    VLWindowController* window_ = nullptr;
};

TEST_F(DocumentWindowByHand, PanesFoldAwayTheCheckBoxHidesAndTheSheetShiftsTheOrigin) {
    TWMainSplitViewController* split = window_->mainSplitViewController();
    ASSERT_TRUE(split);
    window_->showSidebar(true);
    window_->showInspector(true);
    window_->setSidebarWidth(210);
    pumpEvents();
    ASSERT_TRUE(window_->isSidebarVisible());
    ASSERT_TRUE(window_->isInspectorVisible());
    EXPECT_EQ(window_->inspectorView()->width(), VLInspectorController::kWidth);

    // View ▸ Show Inspector and Show Sidebar from the keyboard.
    QTest::keyClick(window_, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    pumpEvents();
    EXPECT_FALSE(window_->isInspectorVisible());
    EXPECT_FALSE(document_->winState()->showInspector());
    QTest::keyClick(window_, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    pumpEvents();
    EXPECT_FALSE(window_->isSidebarVisible());
    const int layouts = split->contentLayoutCount();
    QTest::keyClick(window_, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    pumpEvents();
    QTest::keyClick(window_, Qt::Key_I, Qt::ControlModifier | Qt::AltModifier);
    pumpEvents();
    EXPECT_TRUE(window_->isSidebarVisible());
    EXPECT_TRUE(window_->isInspectorVisible());
    EXPECT_EQ(split->contentLayoutCount(), layouts + 2);
    EXPECT_NEAR(window_->sidebarView()->width(), 210, 10); // the dividers take a few points
    EXPECT_EQ(window_->inspectorView()->width(), VLInspectorController::kWidth);
    window_->saveWindowState();
    EXPECT_TRUE(document_->winState()->showSidebar());
    EXPECT_TRUE(document_->winState()->showInspector());

    // The crystal's check box in the sidebar.
    auto pattern = std::dynamic_pointer_cast<VLCrystalPattern>(document_->crystalPatterns().front());
    ASSERT_TRUE(pattern && pattern->visible());
    VLPatternsListController* list = window_->patternsListOutlineViewController();
    auto* cell = dynamic_cast<VLColorCheckboxCell*>(list->outlineView()->itemDelegate());
    ASSERT_TRUE(cell);
    const QRect box = cell->boxRect(list->model()->indexForPattern(pattern.get()));
    QTest::mouseClick(list->outlineView()->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    pumpEvents();
    EXPECT_FALSE(pattern->visible());
    QTest::mouseClick(list->outlineView()->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    pumpEvents();
    EXPECT_TRUE(pattern->visible());

    // Pattern ▸ Edit Pattern, a shift typed, OK clicked.
    window_->selectPatterns({pattern});
    pumpEvents();
    QTest::keyClick(window_, Qt::Key_E, Qt::ControlModifier);
    pumpEvents();
    VLCrystalController* sheet = window_->crystalController();
    ASSERT_TRUE(sheet && sheet->isVisible());
    sheet->originShiftField(1)->selectAll();
    QTest::keyClicks(sheet->originShiftField(1), "-1/4");
    auto* ok = sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    pumpEvents();
    EXPECT_FALSE(sheet->isVisible());
    // By hand: -x about (0, 1/4, 0) gives (-0.2, 0.2, -0.4), in the cell (0.8, 0.2, 0.6).
    auto crystal = pattern->crystal();
    EXPECT_DOUBLE_EQ(crystal->originShift().y, -0.25);
    const auto& atoms = crystal->sites()[0]->atoms();
    ASSERT_EQ(atoms.size(), 2u);
    const VLAtom& image = atoms[0].x > 0.5 ? atoms[0] : atoms[1];
    EXPECT_NEAR(image.x, 0.8, 1e-9);
    EXPECT_NEAR(image.y, 0.2, 1e-9);
    EXPECT_NEAR(image.z, 0.6, 1e-9);
}

} // namespace
