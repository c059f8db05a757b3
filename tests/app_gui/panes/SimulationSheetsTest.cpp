// The crystal-structure sheet and the settings sheets on a real window,
// offscreen: the symbol's description, the sites table (occupants typed as
// text, displacement types, row drags only from the table itself), OK
// refused for an invalid Uij tensor, the crystal's own operators kept when
// the symbol was not touched; and the settings sheets refuse numbers the
// simulation cannot take, with an alert, keeping the sheet open.
#include "app_gui/GuiTestSupport.h"

#include "crystal/TWThermalEllipsoidUij.h"
#include "crystal/VLCrystal.h"
#include "crystal/VLSite.h"
#include "crystal/VLSiteOccupant.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Files.h"
#include "sheets/VLCrystalController.h"
#include "sheets/VLSettingSheets.h"
#include "sheets/VLSitesTable.h"
#include "widgets/binding/VLBindings.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowCommands.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <unistd.h>

#include <cstdio>
#include <fstream>

using velmora::test::pumpEvents;

namespace {

// SetUp writes this text to disk for each test. The tests count on it giving two sites with one
// occupant each in spacegroup No. 225, so another crystal here would change the expected row
// counts and info text.
constexpr const char* kRockSalt = velmora::test::kRockSaltCif;

// One recorded call of an alert hook, kept as two strings because the tests check the headline and
// the explanation separately.
struct Alert {
    std::string message, info;
};

// The click runs the sheet's handler synchronously, and the event pump then lets posted work
// finish before the caller looks at visibility. A failed ASSERT returns from this helper only, so
// the calling test carries on.
void clickOK(QDialog* sheet) {
    auto* box = sheet->findChild<QDialogButtonBox*>();
    ASSERT_TRUE(box);
    box->button(QDialogButtonBox::Ok)->click();
    pumpEvents();
}

// Each test gets its own document, read from a freshly written file, in a shown window with the
// crystal pattern selected. Alerts are recorded instead of displayed, so a refusal can be checked
// without a dialog waiting for an answer.
class SimulationSheets : public testing::Test {
protected:
    void SetUp() override {
        // Saved before anything that can fail, because TearDown runs even when an ASSERT ends
        // SetUp early and then needs the function to restore.
        savedAlert_ = VLBindings::alert();
        VLBindings::alert() = [this](const std::string& m, const std::string& i) { alerts_.push_back({m, i}); };
        // The process id keeps test processes running side by side from overwriting each other's
        // file. Tests within one process reuse the name in turn.
        path_ = platform::temporaryDirectory() + "/sheets-rock-salt-" + std::to_string(::getpid()) + ".cif";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the document is opened from the same path.
        std::ofstream(path_) << kRockSalt;
        document_ = velmora::test::openDocumentInWindow(path_, 1200, 800);
        ASSERT_TRUE(document_);
        window_ = document_->windowController();
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        // The cast gives null when the first pattern is not a crystal pattern, which the next
        // assertion catches. On success it shares ownership with the document.
        pattern_ = std::dynamic_pointer_cast<VLCrystalPattern>(document_->crystalPatterns().front());
        ASSERT_TRUE(pattern_);
        window_->selectPatterns({pattern_});
        pumpEvents();
    }
    void TearDown() override {
        // The replacement captures this fixture, so it must not outlive it. An alert raised while
        // the documents close already goes to the restored function.
        VLBindings::alert() = savedAlert_;
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
        std::remove(path_.c_str());
    }
    // Opens the sheet through the window's own edit command and then fetches the controller.
    // Visibility is checked with EXPECT because ASSERT can only return from a void function.
    VLCrystalController* openCrystalSheet() {
        window_->doEditCrystalPattern(pattern_);
        pumpEvents();
        VLCrystalController* sheet = window_->crystalController();
        EXPECT_TRUE(sheet && sheet->isVisible());
        // The table has hooks of its own, apart from the shared one. Both feed the same list, so
        // an index into alerts_ counts cell refusals and refusals at OK together, in order of
        // arrival.
        sheet->sitesTable()->alert = [this](const std::string& m, const std::string& i) { alerts_.push_back({m, i}); };
        sheet->sitesTable()->beep = [this] { ++beeps_; };
        return sheet;
    }
    // Asks the window anew at each call, so a value read after OK comes from the specs the window
    // holds at that moment.
    VLPlotSpecs& specs() const { return *window_->plotSpecs(); }

    VLBindings::AlertFunction savedAlert_;
    std::vector<Alert> alerts_;
    int beeps_ = 0;
    std::string path_;
    std::shared_ptr<VLDocument> document_;
    VLWindowController* window_ = nullptr;
    // The sheet writes to this pattern's crystal at OK, so the tests read the outcome through it
    // after the sheet has closed.
    std::shared_ptr<VLCrystalPattern> pattern_;
};

// The steps build on one another: the symbol must be valid again before the sites are edited, and
// the alert and beep counts run on through the whole test.
TEST_F(SimulationSheets, CrystalSheetDescribesTheSymbolAndEditsTheSites) {
    VLCrystalController* sheet = openCrystalSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->spacegroupInfoField()->text(), "Cubic spacegroup (No. 225): 192 general equivalent positions.");
    // Typing describes at each key; an unknown symbol says so.
    auto* symbol = sheet->findChild<QLineEdit*>("spacegroupSymbol");
    symbol->selectAll();
    // Select-all makes the first key replace the old symbol. The keys arrive one at a time, and
    // the description is checked without Enter or a change of focus.
    QTest::keyClicks(symbol, "Q 9");
    EXPECT_EQ(sheet->spacegroupInfoField()->text(), "Symbol not recognized");
    EXPECT_FALSE(sheet->isValidSpacegroup());
    symbol->selectAll();
    QTest::keyClicks(symbol, "Fm-3m");
    // Typed keys alone do not end the editing, so the signal is emitted by hand. It is at this
    // point that the compact "Fm-3m" is expected to become the spaced form.
    Q_EMIT symbol->editingFinished();
    EXPECT_TRUE(sheet->isValidSpacegroup());
    EXPECT_EQ(symbol->text(), "F m -3 m");

    VLSitesTable* table = sheet->sitesTable();
    ASSERT_EQ(table->rowCount(), 2);
    // The row order is not assumed. With exactly two rows the other one is 1 - na, and the same
    // indexes serve for the crystal's sites after OK, since rows and sites share their order.
    const int na = table->item(0, VLSitesTable::Label)->text() == "Na1" ? 0 : 1;
    const int cl = 1 - na;
    EXPECT_EQ(table->item(na, VLSitesTable::Label)->text(), "Na1");
    EXPECT_EQ(table->item(na, VLSitesTable::Occupants)->text(), "Na 1.0");
    // Occupants typed run together, a label with a blank, a text that is no occupant list.
    table->item(na, VLSitesTable::Occupants)->setText("na0.5k0.5");
    // 0.5 + 0.5 just reaches the limit of 1, so the text is accepted. It comes back with capital
    // letters, a blank before each number and two blanks between occupants.
    EXPECT_EQ(table->item(na, VLSitesTable::Occupants)->text(), "Na 0.5  K 0.5");
    table->item(cl, VLSitesTable::Label)->setText("Cl one");
    EXPECT_EQ(table->item(cl, VLSitesTable::Label)->text(), "Cl_one");
    // The counter started at 0, so the single beep belongs to the label's replaced blank, and the
    // reformatted occupants made no sound.
    EXPECT_EQ(beeps_, 1);
    // A refused occupant text stays in its cell, edited again for correction,
    // and OK waits for the correction.
    table->item(cl, VLSitesTable::Occupants)->setText("Cl 0.7 Br 0.5");
    // 0.7 + 0.5 = 1.2 is above 1. The alert comes as soon as the cell is set, long before OK.
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].info, "Total occupancy for this site must not exceed 1");
    EXPECT_EQ(table->item(cl, VLSitesTable::Occupants)->text(), "Cl 0.7 Br 0.5");
    pumpEvents();
    // Looked up only after the events have run. The cast gives null if the cell has no open editor
    // or one that is not a line edit.
    auto* editor =
        qobject_cast<QLineEdit*>(table->indexWidget(table->model()->index(cl, VLSitesTable::Occupants)));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), "Cl 0.7 Br 0.5");
    EXPECT_EQ(table->currentRow(), cl);
    EXPECT_EQ(table->currentColumn(), int(VLSitesTable::Occupants));
    // A coordinate typed as a fraction; the refused text is still there.
    table->item(cl, VLSitesTable::Z)->setText("1/3");
    EXPECT_EQ(table->item(cl, VLSitesTable::Z)->text(), "0.333333");
    EXPECT_EQ(table->item(cl, VLSitesTable::Occupants)->text(), "Cl 0.7 Br 0.5");
    clickOK(sheet);
    EXPECT_TRUE(sheet->isVisible());
    // The first alert is still in the list, so the one raised by OK has index 1.
    ASSERT_EQ(alerts_.size(), 2u);
    EXPECT_EQ(alerts_[1].message, "Invalid site occupancy!");
    table->item(cl, VLSitesTable::Occupants)->setText("Cl 0.7 Br 0.3");
    EXPECT_EQ(table->item(cl, VLSitesTable::Occupants)->text(), "Cl 0.7  Br 0.3");
    // 0.7 + 0.3 = 1 is within the limit, so the correction adds no third alert.
    EXPECT_EQ(alerts_.size(), 2u);
    // The crystal is untouched until OK.
    for (const auto& site : pattern_->crystal()->sites()) EXPECT_EQ(site->occupants().size(), 1u);
    clickOK(sheet);
    EXPECT_FALSE(sheet->isVisible());
    const auto& sites = pattern_->crystal()->sites();
    ASSERT_EQ(sites.size(), 2u);
    ASSERT_EQ(sites[static_cast<std::size_t>(na)]->occupants().size(), 2u);
    EXPECT_EQ(sites[static_cast<std::size_t>(na)]->occupants()[1]->symbol(), "K");
    EXPECT_EQ(sites[static_cast<std::size_t>(cl)]->label(), "Cl_one");
    ASSERT_EQ(sites[static_cast<std::size_t>(cl)]->occupants().size(), 2u);
    EXPECT_EQ(sites[static_cast<std::size_t>(cl)]->occupants()[1]->symbol(), "Br");
    // The tolerance shows that the cell's six decimals are for display only: a stored 0.333333
    // would miss 1/3 by about 3e-7.
    EXPECT_NEAR(sites[static_cast<std::size_t>(cl)]->z, 1.0 / 3.0, 1e-15);
}

TEST_F(SimulationSheets, AnInvalidUijTensorKeepsTheSheetOpen) {
    VLCrystalController* sheet = openCrystalSheet();
    VLSitesTable* table = sheet->sitesTable();
    // Type 2 gives the site a Uij ellipsoid, as the cast on the next line confirms, and type 0
    // further down takes it away again.
    table->setEllipsoidType(0, 2);
    ASSERT_TRUE(dynamic_cast<const TWThermalEllipsoidUij*>(table->sites()[0]->thermalEllipsoid().get()));
    // A negative diagonal element cannot belong to a positive definite tensor. The cell takes the
    // number without an alert, and the tensor is judged only at OK.
    table->item(0, VLSitesTable::U11)->setText("-0.01");
    clickOK(sheet);
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].message, "Invalid Uij values detected!");
    EXPECT_EQ(alerts_[0].info, "Site \"" + table->sites()[0]->label() + "\" has one or more invalid Uij values. Please edit this site or change its "
                               "type to \"None\" to clear the Uij data.");
    EXPECT_TRUE(sheet->isVisible());
    // Back to none, and OK closes.
    table->setEllipsoidType(0, 0);
    clickOK(sheet);
    EXPECT_FALSE(sheet->isVisible());
    // Setting the type to none discarded the bad tensor, so the accepted site carries no ellipsoid
    // at all.
    EXPECT_FALSE(pattern_->crystal()->sites()[0]->thermalEllipsoid());
}

TEST_F(SimulationSheets, SitesTableTakesOnlyItsOwnRowDrags) {
    VLCrystalController* sheet = openCrystalSheet();
    VLSitesTable* table = sheet->sitesTable();
    // Two more rows give four, enough to show that a move leaves the rows outside it in place.
    table->addSite();
    table->addSite();
    ASSERT_EQ(table->rowCount(), 4);
    // Reads the labels from the sites behind the table rather than from its cells, so a move that
    // changed only the display would be noticed.
    auto order = [&] {
        std::vector<std::string> labels;
        for (const auto& s : table->sites()) labels.push_back(s->label());
        return labels;
    };
    const auto before = order();
    // A drop from elsewhere, even naming valid rows, moves nothing.
    QMimeData foreign;
    // The type is the table's own and both rows exist, so only the origin of the drop can be the
    // reason for refusing it.
    foreign.setData(VLSitesTable::kDragType, "0,1");
    QDropEvent fromOutside(QPointF(5, 5), Qt::MoveAction, &foreign, Qt::LeftButton, Qt::NoModifier);
    // Item views receive drops through their viewport, so the event is sent there and not to the
    // table.
    QApplication::sendEvent(table->viewport(), &fromOutside);
    EXPECT_FALSE(fromOutside.isAccepted());
    EXPECT_EQ(order(), before);
    // The table's own moves check their rows.
    EXPECT_FALSE(table->moveRows({7}, 0));
    EXPECT_EQ(order(), before);
    EXPECT_TRUE(table->moveRows({1}, 0));
    // Row 1 goes in front of row 0, turning A, B, C, D into B, A, C, D. The refused move before it
    // named row 7 of a table with four rows.
    EXPECT_EQ(order(), (std::vector<std::string>{before[1], before[0], before[2], before[3]}));
}

// The sheet's cell takes what the simulation pane takes: edges beyond 1000 Å
// (a large framework), and refuses, at OK, what the pane's checks refuse.
TEST_F(SimulationSheets, CrystalSheetCellTakesThePanesRange) {
    VLCrystalController* sheet = openCrystalSheet();
    ASSERT_TRUE(sheet);
    auto* a = sheet->findChild<QDoubleSpinBox*>("a");
    auto* alpha = sheet->findChild<QDoubleSpinBox*>("alpha");
    ASSERT_TRUE(a && alpha);
    a->setValue(2500.0);
    // A spin box clamps what it is given to its range, so getting 2500 back proves that the
    // maximum is at least that high.
    EXPECT_DOUBLE_EQ(a->value(), 2500.0);
    alpha->setValue(0.0);
    clickOK(sheet);
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].message, "Invalid cell angle!");
    // Only the angle is corrected. The length entered before the refusal has to survive it, as the
    // last check shows.
    alpha->setValue(90.0);
    clickOK(sheet);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_DOUBLE_EQ(pattern_->crystal()->a(), 2500.0);
}

TEST_F(SimulationSheets, UntouchedSymbolGoesBackAsTheFileSpelledIt) {
    // The symbol as a file spelled it, with the crystal's operators made for it.
    auto crystal = pattern_->crystal();
    // Set before the sheet opens, so that the sheet loads this compact spelling and not the one
    // read from the file.
    crystal->setSpaceGroupSymbol("Fm-3m");
    // Counted after the symbol is set, so the later comparison is with the operators belonging to
    // this spelling.
    const std::size_t operators = crystal->mutableGeps().size();
    VLCrystalController* sheet = openCrystalSheet();
    EXPECT_EQ(sheet->spacegroupInfoField()->text(), "Cubic spacegroup (No. 225): 192 general equivalent positions.");
    EXPECT_EQ(sheet->values().spacegroupSymbol, "Fm-3m");
    // Changes something other than the symbol, so OK has a value to apply while the symbol field
    // stays untouched.
    sheet->findChild<QDoubleSpinBox*>("a")->setValue(5.70);
    clickOK(sheet);
    EXPECT_EQ(crystal->spaceGroupSymbol(), "Fm-3m");
    EXPECT_EQ(crystal->geps().size(), operators);
    EXPECT_DOUBLE_EQ(crystal->a(), 5.70);
}

TEST_F(SimulationSheets, SettingsSheetsRefuseNumbersTheSimulationCannotTake) {
    VLWindowCommands& commands = window_->commands();
    // Reflexion limit: d 0 without the count cap is refused, with it taken.
    const double dMin = specs().dMin();
    commands.doReflexionLimit();
    VLReflexionLimitController* limit = commands.reflexionLimitController();
    ASSERT_TRUE(limit && limit->isVisible());
    // The smaller d is, the more reflexions fall within the limit, and at 0 there is no end to
    // them unless their number is capped.
    limit->setValues({0.0, 10000, false});
    clickOK(limit);
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].message, "Invalid reflexion limit!");
    EXPECT_TRUE(limit->isVisible());
    // Compared exactly, because a refused sheet must leave the stored value as it was, not merely
    // close to it.
    EXPECT_EQ(specs().dMin(), dMin);
    limit->setValues({0.8, 10000, false});
    clickOK(limit);
    EXPECT_FALSE(limit->isVisible());
    EXPECT_DOUBLE_EQ(specs().dMin(), 0.8);

    // Peak width 0.
    alerts_.clear();
    const double width = specs().peakWidthTTH();
    commands.doInstrumentalBroadening();
    VLPeakWidthController* broadening = commands.peakWidthController();
    ASSERT_TRUE(broadening && broadening->isVisible());
    broadening->setValues({0.0, "\u00b0"});
    clickOK(broadening);
    EXPECT_EQ(alerts_.size(), 1u);
    EXPECT_TRUE(broadening->isVisible());
    // The refused sheet is still open, so it is cancelled before the next one is shown. Cancelling
    // must not store the 0 either.
    broadening->reject();
    pumpEvents();
    EXPECT_EQ(specs().peakWidthTTH(), width);

    // Wavelength 0, and the Mo preset (the single-line switch stays).
    alerts_.clear();
    commands.showWavelengthSheet();
    VLWavelengthController* wavelength = commands.wavelengthController();
    ASSERT_TRUE(wavelength && wavelength->isVisible());
    // Starting from the sheet's own values and changing one of them leaves the zero wavelength as
    // the only reason for a refusal.
    velmora::WavelengthValues typed = wavelength->values();
    const bool mono = typed.monochromatic;
    typed.lambda = 0.0;
    wavelength->setValues(typed);
    clickOK(wavelength);
    EXPECT_EQ(alerts_.size(), 1u);
    EXPECT_TRUE(wavelength->isVisible());
    wavelength->findChild<QPushButton*>("presetMo")->click();
    // The preset replaces the refused 0 along with the other wavelength, while the flag must equal
    // the one read when the sheet opened.
    EXPECT_EQ(wavelength->values(), (velmora::WavelengthValues{0.70926, 0.71354, 2.0, mono}));
    clickOK(wavelength);
    EXPECT_FALSE(wavelength->isVisible());
    EXPECT_EQ(specs().lambda(), 0.70926);
}

} // namespace
