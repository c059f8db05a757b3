// The simulation pane on a real window, offscreen, driven through its fields
// as a user would: typed wavelengths and cell edges move the peaks to the
// positions worked by hand (Bragg's law for rock salt), the binding layer
// shows model changes and writes edits back with an undo step, refused
// numbers raise an alert and change nothing, sections follow the selection
// and the instrument, and the fast pass is followed by one full pass.
#include "app_gui/GuiTestSupport.h"

#include "core/PlotCodes.h"
#include "crystal/VLCrystal.h"
#include "crystal/VLSite.h"
#include "crystal/VLSiteOccupant.h"
#include "document/PatternCommands.h"
#include "document/VLUndoController.h"
#include "panes/inspector/VLInspectorController.h"
#include "panes/simulation/VLSimulationController.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "views/graph/VLDiffractionView.h"
#include "views/loupe/VLLoupeWindow.h"
#include "widgets/binding/VLBindings.h"
#include "widgets/controls/TWTabButton.h"
#include "widgets/disclosure/TWListDisclosureButton.h"
#include "widgets/disclosure/TWListDisclosureColumn.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowCommands.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>

using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

constexpr const char* kRockSalt = velmora::test::kRockSaltCif;

// Bragg's law: 2θ in degrees of a cubic plane of h² + k² + l² = n.
double braggTwoTheta(double a, int n, double lambda) {
    const double d = a / std::sqrt(static_cast<double>(n));
    return 2.0 * std::asin(lambda / (2.0 * d)) * 180.0 / std::numbers::pi;
}

struct Alert {
    std::string message, info;
};

class SimulationPane : public testing::Test {
protected:
    void SetUp() override {
        savedAlert_ = VLBindings::alert();
        VLBindings::alert() = [this](const std::string& m, const std::string& i) { alerts_.push_back({m, i}); };
        path_ = platform::temporaryDirectory() + "/pane-rock-salt-" + std::to_string(::getpid()) + ".cif";
        std::ofstream(path_) << cifText();
        document_ = velmora::test::openDocumentInWindow(path_, windowSize().width(), windowSize().height());
        ASSERT_TRUE(document_);
        window_ = document_->windowController();
        window_->show();
        window_->showInspector(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        pattern_ = std::dynamic_pointer_cast<VLCrystalPattern>(document_->crystalPatterns().front());
        ASSERT_TRUE(pattern_);
        specs().setMonochromatic(true);
        window_->selectPatterns({pattern_});
        pane_ = window_->simulationController();
        ASSERT_TRUE(pane_);
        // The pane as the user opens it: the inspector's Simulation tab, with the
        // instrument, cell and site groups open and each group opened on its own.
        VLInspectorController* inspector = window_->inspectorController();
        ASSERT_TRUE(inspector);
        inspector->setAutoCloseDisclosureGroups(false);
        inspector->showParametersInspector();
        QTest::mouseClick(inspector->simulationTab(), Qt::LeftButton);
        inspector->expandDisclosureGroupsWithTitles({"Constant Wavelength", "Unit Cell", "Sites"});
        pumpEvents();
    }
    void TearDown() override {
        VLBindings::alert() = savedAlert_;
        platform::UserDefaults::standard().removeObject("CrystalPatternAllowFastParameterMode");
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
        std::remove(path_.c_str());
    }
    virtual const char* cifText() const { return kRockSalt; }
    virtual QSize windowSize() const { return {1300, 820}; }
    VLPlotSpecs& specs() const { return *window_->plotSpecs(); }
    VLCrystal& crystal() const { return *pattern_->crystal(); }
    QDoubleSpinBox* field(const char* name) const {
        auto* f = pane_->view()->findChild<QDoubleSpinBox*>(name);
        EXPECT_TRUE(f) << name;
        return f;
    }
    // Types the text over the field's value and presses Return.
    void type(const char* name, const char* text) const {
        QDoubleSpinBox* f = field(name);
        f->setFocus();
        f->selectAll();
        QTest::keyClicks(f, text);
        QTest::keyClick(f, Qt::Key_Return);
        pumpEvents();
    }
    // The x of the highest profile point within ±half of x.
    double profilePeakNear(double x, double half) const {
        const VLPattern::Points points = pattern_->points();
        EXPECT_TRUE(points);
        double best = -1.0, at = 0.0;
        for (const platform::Point& p : *points)
            if (std::fabs(p.x - x) <= half && p.y > best) best = p.y, at = p.x;
        return at;
    }
    double profileStep() const {
        const VLPattern::Points points = pattern_->points();
        return points && points->size() > 1 ? (*points)[1].x - (*points)[0].x : 1.0;
    }

    VLBindings::AlertFunction savedAlert_;
    std::vector<Alert> alerts_;
    std::string path_;
    std::shared_ptr<VLDocument> document_;
    VLWindowController* window_ = nullptr;
    std::shared_ptr<VLCrystalPattern> pattern_;
    VLSimulationController* pane_ = nullptr;
};

TEST_F(SimulationPane, TypedWavelengthAndCellEdgeMoveThePeaksToBraggPositions) {
    EXPECT_TRUE(pane_->view()->isVisible());
    type("lambda", "1.2");
    EXPECT_DOUBLE_EQ(specs().lambda(), 1.2);
    type("a", "5.5");
    EXPECT_DOUBLE_EQ(crystal().a(), 5.5);
    // The cubic lattice keeps b = c = a.
    EXPECT_DOUBLE_EQ(crystal().b(), 5.5);
    EXPECT_DOUBLE_EQ(crystal().c(), 5.5);
    ASSERT_TRUE(pumpUntil([&] { return !pane_->isFullPassPending(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(alerts_.empty());

    // Reflexions 111, 200, 220, 311, 222 at Bragg's angles for λ 1.2 Å and a 5.5 Å.
    const std::vector<VLReflexion>& refs = crystal().refs();
    ASSERT_GE(refs.size(), 5u);
    const int n[5] = {3, 4, 8, 11, 12};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(n[i]);
        EXPECT_EQ(refs[i].h * refs[i].h + refs[i].k * refs[i].k + refs[i].l * refs[i].l, n[i]);
        const double expected = braggTwoTheta(5.5, n[i], 1.2);
        EXPECT_NEAR(refs[i].twoTheta, expected, 1e-9);
        // The drawn profile's maximum sits there too, to a grid step.
        if (expected > specs().xMin() && expected < specs().xMax()) {
            EXPECT_NEAR(profilePeakNear(expected, 0.3), expected, 1.01 * profileStep());
        }
    }
    // The field shows the model's value.
    EXPECT_DOUBLE_EQ(field("lambda")->value(), 1.2);
}

TEST_F(SimulationPane, BindingsFollowTheModelAndEditsAreUndone) {
    // Model to field.
    crystal().setA(5.7);
    EXPECT_DOUBLE_EQ(field("a")->value(), 5.7);
    specs().setLambda(1.5418);
    EXPECT_DOUBLE_EQ(field("lambda")->value(), 1.5418);
    crystal().setA(5.64);

    // Field to model, then Undo.
    window_->makeUndoController();
    VLUndoController* undo = window_->undoController();
    ASSERT_TRUE(undo);
    auto settle = [&] {
        ASSERT_TRUE(pumpUntil([&] { return !undo->isTimerPending() && !undo->isWriting(); }, std::chrono::seconds(10)));
    };
    window_->saveUndoLevel();
    settle();
    type("a", "6.1");
    EXPECT_DOUBLE_EQ(crystal().a(), 6.1);
    settle();
    ASSERT_TRUE(window_->canUndo());
    window_->undo();
    pumpEvents();
    auto restored = document_->crystalPatterns().front()->crystal();
    ASSERT_TRUE(restored);
    EXPECT_DOUBLE_EQ(restored->a(), 5.64);
    EXPECT_DOUBLE_EQ(restored->c(), 5.64);
}

TEST_F(SimulationPane, NumbersOutOfRangeAreRefusedAndChangeNothing) {
    struct Case {
        const char* field;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"lambda", "0", "Invalid wavelength!"},
        {"a", "0", "Invalid cell edge!"},
        {"volume", "0", "Invalid cell volume!"},
        {"peakWidthCW", "0", "Invalid peak width!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        alerts_.clear();
        const double lambda = specs().lambda(), a = crystal().a(), width = specs().peakWidthTTH();
        const double shown = field(c.field)->value();
        type(c.field, c.text);
        ASSERT_EQ(alerts_.size(), 1u);
        EXPECT_EQ(alerts_[0].message, c.message);
        EXPECT_EQ(specs().lambda(), lambda);
        EXPECT_EQ(crystal().a(), a);
        EXPECT_EQ(specs().peakWidthTTH(), width);
        EXPECT_EQ(field(c.field)->value(), shown);
    }
}

TEST_F(SimulationPane, SectionsFollowTheSelectionAndTheInstrument) {
    using S = VLSimulationController;
    window_->selectPatterns({});
    pumpEvents();
    for (S::Section s : {S::InstrumentCW, S::Smoothing, S::Background, S::Mixture, S::Sample, S::Orientation,
                         S::UnitCell, S::SiteOccupancy})
        EXPECT_TRUE(pane_->isSectionShown(s)) << s;
    EXPECT_FALSE(pane_->isSectionShown(S::InstrumentEDX));

    auto measured = velmora::makeNewObservedPattern("measured");
    window_->addPattern(measured);
    window_->selectPatterns({measured});
    pumpEvents();
    std::vector<TWListDisclosureButton*> expected = {pane_->sectionButton(S::InstrumentCW), pane_->sectionButton(S::Smoothing),
                                          pane_->sectionButton(S::Background)};
    EXPECT_EQ(pane_->visibleDisclosureButtons(), expected);

    // Energy-dispersive replaces the open constant-wavelength section, open.
    window_->selectPatterns({pattern_});
    ASSERT_TRUE(pane_->isSectionOpen(S::InstrumentCW));
    window_->commands().setSimulationType(VLSimulationType::EnergyDispersiveXRay);
    pumpEvents();
    EXPECT_FALSE(pane_->isSectionShown(S::InstrumentCW));
    EXPECT_TRUE(pane_->isSectionOpen(S::InstrumentEDX));
    // A closed section stays closed across the change.
    pane_->toggleSection(S::InstrumentEDX);
    window_->commands().setSimulationType(VLSimulationType::ConstantWavelengthXRay);
    pumpEvents();
    EXPECT_TRUE(pane_->isSectionShown(S::InstrumentCW));
    EXPECT_FALSE(pane_->isSectionOpen(S::InstrumentCW));
}

TEST_F(SimulationPane, PeakWidthAnodesAndPeakShape) {
    ASSERT_EQ(specs().axisType(), VLAxisType::TwoTheta);
    EXPECT_EQ(pane_->minPeakWidth(), 0.001);
    EXPECT_EQ(pane_->maxPeakWidth(), 1.0);
    type("peakWidthCW", "0.05");
    EXPECT_DOUBLE_EQ(specs().peakWidthTTH(), 0.05);
    EXPECT_EQ(pane_->peakWidthString(), QString::fromUtf8("0.0500\u00b0"));

    QAction* cu = pane_->view()->findChild<QAction*>("anodeMo");
    ASSERT_TRUE(cu);
    cu->trigger();
    EXPECT_EQ(specs().lambda(), 0.70926);
    EXPECT_EQ(specs().lambda2(), 0.71354);
    pane_->applyRadiationPreset("mo");
    EXPECT_EQ(specs().lambda(), 0.70926);

    // A new peak shape keeps the vertical range.
    const double yMax = specs().yMax() * 1.5;
    window_->setPlotRangeWithYMin(specs().yMin(), yMax);
    auto* shape = pane_->view()->findChild<QComboBox*>("profileTypeCW");
    ASSERT_TRUE(shape);
    shape->setFocus();
    QTest::keyClick(shape, Qt::Key_Down);
    pumpEvents();
    EXPECT_NE(specs().profileType(), VLProfileType::Gaussian);
    EXPECT_DOUBLE_EQ(specs().yMax(), yMax);
}

// η counts only for the pseudo-Voigt shape: its field follows the shape from
// the start, through the user's choice and through a change of the model.
TEST_F(SimulationPane, EtaIsEnabledForThePseudoVoigtShapeOnly) {
    QDoubleSpinBox* eta = field("etaCW");
    ASSERT_NE(specs().profileType(), VLProfileType::PseudoVoigt);
    EXPECT_FALSE(eta->isEnabled());
    auto* shape = pane_->view()->findChild<QComboBox*>("profileTypeCW");
    ASSERT_TRUE(shape);
    shape->setFocus();
    while (shape->currentData().toInt() != VLProfileType::PseudoVoigt &&
           shape->currentIndex() + 1 < shape->count())
        QTest::keyClick(shape, Qt::Key_Down);
    pumpEvents();
    EXPECT_EQ(specs().profileType(), VLProfileType::PseudoVoigt);
    EXPECT_TRUE(eta->isEnabled());
    specs().setProfileType(VLProfileType::Lorentzian);
    EXPECT_FALSE(eta->isEnabled());
}

// The second line's fields count only without the Kα1-only switch: disabled
// from the start, and following the switch whether the user, the model or
// Undo (a new settings object) sets it.
TEST_F(SimulationPane, MonochromaticDisablesTheSecondLineFromTheStart) {
    ASSERT_TRUE(specs().monochromatic());
    QDoubleSpinBox* lambda2 = field("lambda2");
    QDoubleSpinBox* ratio = field("lambdaRatio");
    EXPECT_FALSE(lambda2->isEnabled());
    EXPECT_FALSE(ratio->isEnabled());
    specs().setMonochromatic(false);
    EXPECT_TRUE(lambda2->isEnabled());
    EXPECT_TRUE(ratio->isEnabled());

    window_->makeUndoController();
    VLUndoController* undo = window_->undoController();
    ASSERT_TRUE(undo);
    auto settle = [&] {
        ASSERT_TRUE(pumpUntil([&] { return !undo->isTimerPending() && !undo->isWriting(); },
                              std::chrono::seconds(10)));
    };
    window_->saveUndoLevel();
    settle();
    auto* mono = pane_->view()->findChild<QCheckBox*>("monochromatic");
    ASSERT_TRUE(mono);
    mono->click();
    pumpEvents();
    EXPECT_TRUE(specs().monochromatic());
    EXPECT_FALSE(lambda2->isEnabled());
    settle();
    ASSERT_TRUE(window_->canUndo());
    // An undo asked for while a snapshot is still being written waits for it.
    window_->undo();
    settle();
    EXPECT_TRUE(pumpUntil([&] { return !window_->plotSpecs()->monochromatic(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(mono->isChecked());
    EXPECT_TRUE(lambda2->isEnabled());
    EXPECT_TRUE(ratio->isEnabled());
}

// While the loupe shows, a field of the pane keeps its arrow keys: Shift+Left
// selects in the Ratio field, the loupe stays and nothing is edited; the
// graph still hands them to the loupe.
TEST_F(SimulationPane, ShiftLeftSelectsInTheRatioFieldWhileTheLoupeShows) {
    specs().setMonochromatic(false);
    ASSERT_TRUE(window_->commands().perform("toggleLoupe:"));
    auto* loupe = window_->findChild<VLLoupeWindow*>("loupeWindow");
    ASSERT_TRUE(loupe);
    ASSERT_TRUE(pumpUntil([&] { return loupe->isVisible(); }));
    window_->activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == window_; }));
    QDoubleSpinBox* ratio = field("lambdaRatio");
    ASSERT_TRUE(ratio->isEnabled());
    ratio->setFocus();
    auto* edit = ratio->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    ASSERT_EQ(QApplication::focusWidget(), ratio);
    edit->end(false);
    pumpEvents();
    window_->setDocumentEdited(false);
    const platform::Point start = loupe->relativePosition();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::ShiftModifier);
    pumpEvents();
    EXPECT_EQ(edit->selectedText(), edit->text().right(1));
    EXPECT_EQ(loupe->relativePosition(), start);
    EXPECT_FALSE(window_->isDocumentEdited());
    window_->diffractionView()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    pumpEvents();
    EXPECT_EQ(loupe->relativePosition(), (platform::Point{start.x + 1.0, start.y}));
}

// A saved document opened again shows its fields enabled as its settings ask
// from the moment its pane comes up: the second line's fields with the
// Kα1-only switch off, Eta with the pseudo-Voigt shape only.
TEST_F(SimulationPane, AnOpenedDocumentsSettingsChooseTheEnabledFields) {
    struct Case {
        bool monochromatic;
        int shape;
    };
    for (const Case c : {Case{true, VLProfileType::Gaussian}, Case{false, VLProfileType::PseudoVoigt},
                         Case{true, VLProfileType::Lorentzian}}) {
        SCOPED_TRACE(c.shape);
        specs().setMonochromatic(c.monochromatic);
        specs().setProfileType(c.shape);
        const std::string saved = path_ + "-states.vmrx";
        ASSERT_TRUE(document_->writeSafelyToURL(saved));
        auto opened = velmora::test::openDocumentInWindow(saved, 1300, 820);
        ASSERT_TRUE(opened);
        VLWindowController* window = opened->windowController();
        window->show();
        window->showInspector(true);
        window->selectPatterns({opened->crystalPatterns().front()});
        opened->winState()->setInspectorTabChoice(VLInspectorController::SimulationChoice);
        window->inspectorController()->showParametersInspector();
        pumpEvents();
        QWidget* pane = window->simulationController()->view();
        ASSERT_TRUE(pane->isVisible());
        auto enabled = [pane](const char* name) {
            auto* f = pane->findChild<QDoubleSpinBox*>(name);
            EXPECT_TRUE(f) << name;
            return f && f->isEnabled();
        };
        EXPECT_EQ(enabled("lambda2"), !c.monochromatic);
        EXPECT_EQ(enabled("lambdaRatio"), !c.monochromatic);
        EXPECT_EQ(enabled("etaCW"), c.shape == VLProfileType::PseudoVoigt);
        window->close();
        pumpEvents();
        std::remove(saved.c_str());
    }
}

// The time-of-flight resolution's slider runs on a square-root scale from
// 0.00001 to 0.01.
TEST_F(SimulationPane, ResolutionSliderIsSquareRootScaled) {
    auto* slider = pane_->view()->findChild<QSlider*>("resolutionTOFSlider");
    ASSERT_TRUE(slider);
    slider->setValue(slider->maximum() / 2);
    EXPECT_NEAR(specs().resolutionTOF(), 0.0025075, 1e-12);
    specs().setResolutionTOF(0.01);
    EXPECT_EQ(slider->value(), slider->maximum());
    specs().setResolutionTOF(1e-5);
    EXPECT_EQ(slider->value(), slider->minimum());
}

TEST_F(SimulationPane, FastPassesEndInOneFullPass) {
    pane_->preferredOrientationSliderChanged();
    EXPECT_TRUE(pane_->isFullPassPending());
    pane_->preferredOrientationSliderChanged();
    EXPECT_TRUE(pane_->isFullPassPending());
    EXPECT_TRUE(pumpUntil([&] { return !pane_->isFullPassPending(); }, std::chrono::seconds(3)));
    platform::UserDefaults::standard().set("CrystalPatternAllowFastParameterMode", platform::Value(false));
    pane_->preferredOrientationSliderChanged();
    EXPECT_FALSE(pane_->isFullPassPending());
    // The profile's fast pass always schedules its full pass.
    pane_->sampleChanged();
    EXPECT_TRUE(pane_->isFullPassPending());
}

TEST_F(SimulationPane, CellVolumeRestoreAndSites) {
    // Cubic: b, c and the angles follow a and stay disabled.
    EXPECT_TRUE(pane_->isCellGroupEnabled(velmora::GroupA));
    EXPECT_FALSE(pane_->isCellGroupEnabled(velmora::GroupB));
    EXPECT_FALSE(pane_->isCellGroupEnabled(velmora::GroupGamma));
    // Doubling the volume: every edge by 2^(1/3).
    const double v = crystal().volume();
    type("volume", QString::number(2.0 * v, 'f', 3).toUtf8().constData());
    EXPECT_NEAR(crystal().a(), 5.64 * std::cbrt(2.0 * std::round(v * 1000) / 1000 / v), 1e-9);
    EXPECT_NEAR(crystal().a(), 5.64 * std::cbrt(2.0), 1e-4);
    pane_->restoreUnitCell();
    EXPECT_DOUBLE_EQ(crystal().a(), 5.64);

    // Sites: the first is chosen; its occupant table and the added occupant.
    ASSERT_TRUE(pane_->selectedSite());
    EXPECT_EQ(pane_->selectedSite(), crystal().sites().front());
    const std::string element = pane_->selectedSite()->occupants().front()->symbol();
    auto* table = pane_->view()->findChild<QTableWidget*>("occupantTable");
    ASSERT_TRUE(table);
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text().toStdString(), element);
    pane_->addSiteOccupant();
    ASSERT_EQ(pane_->selectedSite()->occupants().size(), 2u);
    EXPECT_NE(pane_->selectedSite()->occupants()[1]->symbol(), element);
    EXPECT_DOUBLE_EQ(pane_->selectedSite()->occupants()[0]->occupancy(), 0.5);
    EXPECT_DOUBLE_EQ(pane_->selectedSite()->occupants()[1]->occupancy(), 0.5);
    EXPECT_EQ(table->rowCount(), 2);
    // The user types 0.8 over the first occupancy: the site gives the other
    // occupant the rest, and the table shows it.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(0, 1)).center());
    QTest::keyClick(table, Qt::Key_F2);
    pumpEvents();
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "0.8");
    QTest::keyClick(editor, Qt::Key_Return);
    pumpEvents();
    EXPECT_DOUBLE_EQ(pane_->selectedSite()->occupants()[0]->occupancy(), 0.8);
    EXPECT_NEAR(pane_->selectedSite()->occupants()[1]->occupancy(), 0.2, 1e-12);
    EXPECT_EQ(table->item(1, 1)->text().toStdString(), "0.2");
    // A typed position.
    type("siteX", "0.1");
    EXPECT_DOUBLE_EQ(pane_->selectedSite()->x, 0.1);
}

// A coordinate typed as a fraction is that fraction, shown through the
// coordinate formatter; decimals and signs as before.
TEST_F(SimulationPane, SiteCoordinatesTakeFractions) {
    ASSERT_TRUE(pane_->selectedSite());
    const struct {
        const char* field;
        const char* typed;
        double stored;
        const char* shown;
    } cases[] = {
        {"siteX", "1/3", 1.0 / 3.0, "0.333333"},
        {"siteY", "2/3", 2.0 / 3.0, "0.666667"},
        {"siteZ", "-1/4", -0.25, "-0.25"},
        {"siteX", "0.125", 0.125, "0.125"},
        {"siteY", "1", 1.0, "1.0"},
    };
    for (const auto& c : cases) {
        type(c.field, c.typed);
        const VLSite& site = *pane_->selectedSite();
        const double stored = c.field[4] == 'X' ? site.x : c.field[4] == 'Y' ? site.y : site.z;
        EXPECT_NEAR(stored, c.stored, 1e-9) << c.typed;
        EXPECT_EQ(field(c.field)->text().toStdString(), c.shown) << c.typed;
    }
}

// A monoclinic structure whose sites the file lists out of order, with
// coordinates written with their uncertainties.
class SimulationPaneSites : public SimulationPane {
protected:
    const char* cifText() const override {
        return R"(data_sites
_cell_length_a 7.1234(5)
_cell_length_b 8.2345(6)
_cell_length_c 9.3456(7)
_cell_angle_alpha 90
_cell_angle_beta 101.234(5)
_cell_angle_gamma 90
_symmetry_space_group_name_H-M 'P 1 21/c 1'
loop_
_atom_site_label
_atom_site_type_symbol
_atom_site_fract_x
_atom_site_fract_y
_atom_site_fract_z
_atom_site_U_iso_or_equiv
O10 O 0.87654321(9) 0.12345678(9) 0.23456789(9) 0.0123(4)
O2 O 0.31415926(5) 0.27182818(5) 0.14142135(5) 0.0234(5)
Fe1 Fe 0 0 0 0.0111(2)
C9 C 0.11111111(1) 0.22222222(2) 0.33333333(3) 0.0345(6)
C10a C 0.44444444(4) 0.05555555(5) 0.66666666(6) 0.0456(7)
)";
    }
};

TEST_F(SimulationPaneSites, SitesListInLabelOrderWithTheirPositions) {
    // The site list of the pane: labels in their natural order (O2 before O10).
    auto* choice = pane_->view()->findChild<QComboBox*>("siteChoice");
    ASSERT_TRUE(choice);
    std::vector<std::string> labels;
    for (int k = 0; k < choice->count(); ++k) labels.push_back(choice->itemText(k).toStdString());
    EXPECT_EQ(labels, (std::vector<std::string>{"C9", "C10a", "Fe1", "O2", "O10"}));
    // The user goes to the last site with the keyboard: its position as the file gives it.
    choice->setFocus();
    QTest::keyClick(choice, Qt::Key_End);
    pumpEvents();
    ASSERT_TRUE(pane_->selectedSite());
    EXPECT_EQ(pane_->selectedSite()->label(), "O10");
    EXPECT_EQ(pane_->selectedSite()->x, 0.87654321);
    EXPECT_EQ(field("siteX")->text().toStdString(), "0.876543"); // shown to six places
    // Up once: O2, and its atoms in the cell (four in the general position);
    // Fe1 on the centre of symmetry has two.
    QTest::keyClick(choice, Qt::Key_Up);
    pumpEvents();
    EXPECT_EQ(pane_->selectedSite()->label(), "O2");
    EXPECT_EQ(pane_->selectedSite()->y, 0.27182818);
    EXPECT_EQ(pane_->selectedSite()->atoms().size(), 4u);
    QTest::keyClick(choice, Qt::Key_Up);
    pumpEvents();
    EXPECT_EQ(pane_->selectedSite()->label(), "Fe1");
    EXPECT_EQ(pane_->selectedSite()->atoms().size(), 2u);
}

} // namespace

namespace {

// The window at the size a new document window takes.
class SimulationPaneAtDefaultSize : public SimulationPane {
protected:
    QSize windowSize() const override { return {1000, 680}; }
};

// The right edge of the widget in the scroll area's viewport.
int rightInViewport(const QWidget* w, const QScrollArea* scroll) {
    return w->mapTo(scroll->viewport(), QPoint(w->width(), 0)).x();
}

} // namespace

// The Sidebar button follows the window's width: greyed while the graph has no
// room for the list beside it, enabled again when the window is widened.
TEST_F(SimulationPaneAtDefaultSize, TheSidebarButtonFollowsTheWindowsWidth) {
    auto* button = window_->findChild<QToolButton*>("togglePatternsList:");
    ASSERT_TRUE(button);
    window_->resize(600, 680);
    ASSERT_TRUE(pumpUntil([&] { return !window_->canShowSidebar(); }));
    EXPECT_TRUE(pumpUntil([&] { return !button->isEnabled(); }));
    window_->resize(1000, 680);
    ASSERT_TRUE(pumpUntil([&] { return window_->canShowSidebar(); }));
    EXPECT_TRUE(pumpUntil([&] { return button->isEnabled(); }));
}

// The pane fits the inspector: its widest rows (the anode button beside the
// wavelength, the z coordinate, the occupancy column) show whole with no
// sideways scrolling, and the window shows graph, pattern list and inspector
// together, the detail area never narrower than 300.
TEST_F(SimulationPaneAtDefaultSize, WidestRowsShowWithoutScrollingAndTheSidebarFits) {
    auto* scroll = qobject_cast<QScrollArea*>(pane_->view());
    ASSERT_TRUE(scroll);
    ASSERT_TRUE(pumpUntil([&] { return scroll->isVisible() && scroll->viewport()->width() > 0; }));
    const int room = scroll->viewport()->width();
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    for (const char* name : {"anodePresets", "siteZ", "lambda", "occupantTable", "lambdaRatio"}) {
        auto* w = pane_->view()->findChild<QWidget*>(name);
        ASSERT_TRUE(w) << name;
        EXPECT_TRUE(w->isVisible()) << name;
        EXPECT_LE(rightInViewport(w, scroll), room) << name;
        EXPECT_GE(w->mapTo(scroll->viewport(), QPoint(0, 0)).x(), 0) << name;
    }
    auto* occupants = pane_->view()->findChild<QTableWidget*>("occupantTable");
    ASSERT_TRUE(occupants);
    QHeaderView* header = occupants->horizontalHeader();
    EXPECT_LE(header->sectionViewportPosition(1) + header->sectionSize(1), occupants->viewport()->width());
    EXPECT_GT(header->sectionSize(1), 0);

    // The pattern list beside the graph and the inspector.
    EXPECT_TRUE(window_->isInspectorVisible());
    EXPECT_TRUE(window_->canShowSidebar());
    auto* sidebarButton = window_->findChild<QToolButton*>("togglePatternsList:");
    ASSERT_TRUE(sidebarButton);
    EXPECT_TRUE(sidebarButton->isEnabled());
    window_->showSidebar(true, false);
    pumpEvents();
    EXPECT_TRUE(window_->isSidebarVisible());
    EXPECT_TRUE(window_->isInspectorVisible());
    QWidget* detail = window_->sidebarView()->parentWidget()->findChild<QWidget*>("detailView");
    ASSERT_TRUE(detail);
    EXPECT_GE(detail->width(), 300);
}
