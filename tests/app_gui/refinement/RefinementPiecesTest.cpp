// The refinement windows' pieces without a document: the mode and the
// buttons it enables, the parameter outline's model (checked by Qt's model
// tester), the typed fitting range, the trajectory's series and the
// correlation matrix's bitmap, each against values worked out by hand.
#include "app_gui/GuiTestSupport.h"

#include "core/DynamicMatrix.h"
#include "refinement/control/VLRefinementParameter.h"
#include "refinement/control/VLRefinementParameterKinds.h"
#include "refinement/engine/VLRefinementProfile.h"
#include "refinement/ui/FittingRange.h"
#include "refinement/ui/PopoverPlacement.h"
#include "refinement/ui/RefinementMode.h"
#include "refinement/ui/RefinementParametersModel.h"
#include "refinement/ui/VLRefinementCorrelationController.h"
#include "refinement/ui/VLRefinementToolTipController.h"
#include "refinement/ui/VLRefinementTrajectoryController.h"
#include "views/plot/TWMultiTouchPlotView.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <cmath>
#include <limits>

using velmora::test::pumpUntil;

namespace {

// ---- mode -------------------------------------------------------------------------------

TEST(RefinementModeState, ButtonsFollowTheModeAndTheInvalidFlag) {
    // Which buttons each mode enables, with the history able to go both ways.
    struct Row {
        int mode;
        bool load, autoRefine, cycle, undo, redo, output;
    };
    const Row rows[] = {
        {0, false, false, false, false, false, false}, {1, true, false, false, false, false, false},
        {2, false, false, false, false, false, false},  {3, true, true, true, true, true, true},
        {4, false, false, true, false, false, true},   {5, false, true, false, false, false, true},
        {9, false, false, false, false, false, false},  {-1, false, false, false, false, false, false},
    };
    for (const Row& r : rows) {
        RefinementModeState s;
        s.setHistoryQueries([] { return true; }, [] { return true; });
        s.setMode(r.mode);
        SCOPED_TRACE(r.mode);
        EXPECT_EQ(s.isLoadRefinementParametersButtonEnabled(), r.load);
        EXPECT_EQ(s.isAutoRefineButtonEnabled(), r.autoRefine);
        EXPECT_EQ(s.isManualRefineButtonEnabled(), r.cycle);
        EXPECT_EQ(s.isUndoCycleButtonEnabled(), r.undo);
        EXPECT_EQ(s.isRedoCycleButtonEnabled(), r.redo);
        EXPECT_EQ(s.isOutputButtonEnabled(), r.output);
        // Unusable profile parameters refuse cycles but not loading.
        s.setInvalidParameters(true);
        EXPECT_FALSE(s.isAutoRefineButtonEnabled());
        EXPECT_FALSE(s.isManualRefineButtonEnabled());
        EXPECT_EQ(s.isLoadRefinementParametersButtonEnabled(), r.load);
    }
}

TEST(RefinementModeState, EveryChangeIsAnnouncedOnceWithTheNewMode) {
    RefinementModeState s;
    std::vector<VLRefinementMode> heard;
    s.addListener([&](VLRefinementMode m) { heard.push_back(m); });
    s.setMode(1);
    s.setMode(VLRefinementMode::LoadingParameters);
    s.setMode(7);
    s.setInvalidParameters(true);
    EXPECT_EQ(heard, (std::vector<VLRefinementMode>{VLRefinementMode::ReadyToLoadParameters,
                                                    VLRefinementMode::LoadingParameters, VLRefinementMode::Idle,
                                                    VLRefinementMode::Idle}));
    // Without a history nothing goes back or forward.
    RefinementModeState t;
    t.setMode(3);
    EXPECT_FALSE(t.isUndoCycleButtonEnabled());
    EXPECT_FALSE(t.isRedoCycleButtonEnabled());
}

// ---- fitting range --------------------------------------------------------------------------

TEST(FittingRange, TypedRangesAreClampedIntoTheData) {
    struct Case {
        double minX, maxX, first, last, lo, hi;
    };
    const Case cases[] = {
        {5, 200, 10, 100, 10, 100},   // both outside: the data's ends
        {20, 50, 10, 100, 20, 50},    // inside: kept
        {60, 40, 10, 100, 10, 100},   // minimum above maximum: the whole range
        {50, 50, 10, 100, 10, 100},   // an empty range too
        {120, 150, 10, 100, 10, 100}, // both above: clamped to one point, then the whole range
        {20, 50, 100, 10, 20, 50},    // descending data
    };
    for (const Case& c : cases) {
        const auto [lo, hi] = clampedFittingRange(c.minX, c.maxX, c.first, c.last);
        EXPECT_EQ(lo, c.lo) << c.minX << " " << c.maxX;
        EXPECT_EQ(hi, c.hi) << c.minX << " " << c.maxX;
    }
}

// ---- the outline's model ----------------------------------------------------------------------

struct Tree {
    double values[4] = {1.5, 2.0, 3.0, 4.0};
    VLRefinementParameterList top;
    VLRefinementParameter *a = nullptr, *b = nullptr, *locked = nullptr, *linked = nullptr;

    Tree() {
        auto group = VLRefinementParameter::parameterWithName("Unit Cell");
        auto pa = std::make_shared<VLRefinementParameter>("a", &values[0]);
        auto pb = std::make_shared<VLRefinementParameter>("b", &values[1]);
        auto pl = std::make_shared<VLRefinementParameter>("alpha", &values[2]);
        pl->setMode(VLRefinementParameterMode::Locked);
        auto pk = std::make_shared<VLRefinementParameter>("c", &values[3]);
        pk->setMode(VLRefinementParameterMode::LinkedByValue);
        pk->setMaster(pa.get());
        pa->setLinkedObjects({pk.get()});
        group->setChildren(VLRefinementParameterList{pa, pb, pl, pk});
        for (auto* p : {pa.get(), pb.get(), pl.get(), pk.get()}) {
            p->setParent(group.get());
            p->setValue(*p->valuePointer());
        }
        auto scale = VLRefinementParameter::parameterWithName("Scale");
        top = {scale, group};
        a = pa.get();
        b = pb.get();
        locked = pl.get();
        linked = pk.get();
    }
};

TEST(RefinementParametersModel, PassesQtsModelTesterThroughEditsAndResets) {
    Tree tree;
    RefinementParametersModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setParameters(tree.top);
    ASSERT_EQ(model.rowCount(), 2);
    const QModelIndex cell = model.index(1, 0);
    ASSERT_EQ(model.rowCount(cell), 4);
    EXPECT_EQ(model.data(cell).toString(), "Unit Cell");
    EXPECT_EQ(model.parent(model.index(2, 1, cell)), cell);
    EXPECT_EQ(model.indexForParameter(tree.b, 1), model.index(1, 1, cell));

    // Ticking the group ticks its children that can be included.
    ASSERT_TRUE(model.setData(model.index(1, RefinementParametersModel::RefineColumn), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(tree.a->include(), 1);
    EXPECT_EQ(tree.b->include(), 1);
    // Unticking one child leaves the group partly ticked; a click on the
    // mixed box turns it on, one on an on box off.
    ASSERT_TRUE(model.setData(model.indexForParameter(tree.b, RefinementParametersModel::RefineColumn), Qt::Unchecked,
                              Qt::CheckStateRole));
    const QModelIndex groupBox = model.index(1, RefinementParametersModel::RefineColumn);
    EXPECT_EQ(model.data(groupBox, Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    ASSERT_TRUE(model.setData(groupBox, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model.data(groupBox, Qt::CheckStateRole).toInt(), Qt::Checked);

    // A typed value reaches the parameter and its linked follower, and is handed on.
    std::vector<VLRefinementParameter*> edited;
    model.setValueEdited([&](VLRefinementParameter* p) { edited.push_back(p); });
    ASSERT_TRUE(model.setData(model.indexForParameter(tree.a, 1), 4.6));
    EXPECT_DOUBLE_EQ(tree.a->value(), 4.6);
    EXPECT_DOUBLE_EQ(tree.a->lastValue(), 1.5);
    EXPECT_DOUBLE_EQ(tree.linked->value(), 4.6);
    EXPECT_EQ(edited, std::vector<VLRefinementParameter*>{tree.a});
    // An emptied field keeps the number; a locked or linked value takes no edit.
    EXPECT_FALSE(model.setData(model.indexForParameter(tree.a, 1), QString()));
    EXPECT_DOUBLE_EQ(tree.a->value(), 4.6);
    EXPECT_FALSE(model.flags(model.indexForParameter(tree.locked, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.indexForParameter(tree.linked, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.indexForParameter(tree.locked, 2)) & Qt::ItemIsUserCheckable);

    // While a task is on the records nothing takes an edit.
    bool allowed = false;
    model.setEditingAllowed([&] { return allowed; });
    EXPECT_FALSE(model.setData(model.indexForParameter(tree.b, 1), 9.0));
    EXPECT_DOUBLE_EQ(tree.b->value(), 2.0);
    EXPECT_FALSE(model.flags(model.indexForParameter(tree.b, 1)) & Qt::ItemIsEditable);

    // The tree dropped before its records go leaves an empty outline.
    model.setParameters({});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(tree.top[1].use_count(), 1);
}

// The wavelength stands for itself in monochromatic mode and is the group of
// its two wavelengths and their ratio in dual mode; the outline shows the
// three only then, and a reload after the switch resets the view.
TEST(RefinementParametersModel, WavelengthShowsItsThreeChildrenOnlyInDualMode) {
    auto xrays = createRefinementProfile(1, 2, 0, 1.5406, 10, 100);
    xrays->lambda2 = 1.5444;
    xrays->lambdaRatio = 2.0;
    auto master = VLRefinementMasterWavelengthParameter::masterWavelength("Wavelength", xrays.get());
    ASSERT_TRUE(master);
    master->setInitialValueUsingPointedToValue();
    auto instrument = VLRefinementParameter::parameterWithName("Instrument");
    instrument->setChildren(VLRefinementParameterList{master});
    const VLRefinementParameterList top{instrument};

    RefinementParametersModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    model.setParameters(top);
    const auto wavelengthRow = [&] { return model.indexForParameter(master.get()); };
    // The button column offers the wavelength's options in either mode.
    const auto button = [&] {
        return model.data(model.indexForParameter(master.get(), RefinementParametersModel::LimitsColumn)).toString();
    };
    struct Step {
        bool dual;
        int rows;
        bool childShown;
    };
    EXPECT_EQ(model.rowCount(wavelengthRow()), 0);
    EXPECT_FALSE(model.indexForParameter(master->primaryWavelength()).isValid());
    // The value column shows the wavelength (its primary line) in both modes;
    // it takes a typed value only while it stands for itself.
    const auto value = [&] {
        return model.indexForParameter(master.get(), RefinementParametersModel::ValueColumn);
    };
    EXPECT_EQ(model.data(value()).toString(), "1.5406");
    EXPECT_TRUE(model.flags(value()) & Qt::ItemIsEditable);
    for (const Step& step : {Step{true, 3, true}, Step{false, 0, false}, Step{true, 3, true}}) {
        if (step.dual)
            master->convertToDualWavelength();
        else
            master->convertToMonochromaticWavelength();
        const int before = resets;
        model.reloadParameters(top);
        EXPECT_EQ(resets, before + 1) << step.dual;
        EXPECT_EQ(model.rowCount(wavelengthRow()), step.rows) << step.dual;
        EXPECT_EQ(model.hasChildren(wavelengthRow()), step.rows > 0) << step.dual;
        EXPECT_EQ(model.indexForParameter(master->secondaryWavelength()).isValid(), step.childShown) << step.dual;
        EXPECT_EQ(button(), QStringLiteral("\u22ef")) << step.dual;
        EXPECT_EQ(model.data(value()).toString(), "1.5406") << step.dual;
        EXPECT_EQ(bool(model.flags(value()) & Qt::ItemIsEditable), !step.dual) << step.dual;
    }
    // A reload with no change of form only refreshes.
    const int before = resets;
    model.reloadParameters(top);
    EXPECT_EQ(resets, before);
    EXPECT_TRUE(RefinementParametersModel::opensOptionsPopover(master.get()));
    EXPECT_FALSE(RefinementParametersModel::opensOptionsPopover(master->primaryWavelength()));
    EXPECT_FALSE(RefinementParametersModel::opensOptionsPopover(instrument.get()));
    // A wavelength typed in monochromatic mode reaches the primary line that the engine reads.
    master->convertToMonochromaticWavelength();
    model.reloadParameters(top);
    ASSERT_TRUE(model.setData(value(), 1.5418));
    EXPECT_DOUBLE_EQ(master->primaryWavelength()->value(), 1.5418);
    EXPECT_EQ(model.data(value()).toString(), "1.5418");
}

TEST(RefinementParametersModel, ResultsFormShowsValueWithUncertaintyReadOnly) {
    Tree tree;
    tree.a->setValue(4.59372);
    tree.a->setError(0.00004);
    tree.a->setIncludeForKey(1); // refined: listed
    RefinementParametersModel model;
    model.setShowsResults(true);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setParameters(tree.top);
    EXPECT_EQ(model.columnCount(), 2);
    const QModelIndex value = model.indexForParameter(tree.a, 1);
    EXPECT_EQ(model.data(value).toString(), "4.59372(4)");
    EXPECT_FALSE(model.flags(value) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(value, 1.0));
}

// Every row shows its number in one format: six significant digits in fixed
// notation, so that a value that noise put a hair past zero (GV after a
// reload) reads as zero, not as -5.08951e-19, and large numbers keep their digits.
TEST(RefinementParametersModel, NumbersReadInTheRowsFormat) {
    const std::pair<double, const char*> cases[] = {
        {1.5405, "1.5405"},       {-0.003, "-0.003"},         {-5.08951e-19, "0.0"}, {1e-12, "0.0"},
        {-0.0, "0.0"},            {0.0, "0.0"},               {2.0, "2.0"},          {150.123456, "150.123"},
        {8.48099123, "8.48099"},  {0.000123456, "0.000123456"}, {1234567.0, "1234567.0"},
        {-1000.0, "-1000.0"},     {0.5, "0.5"},               {0.25, "0.25"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(RefinementParametersModel::valueText(value).toStdString(), text) << value;

    // The value column of a leaf bound to its number.
    double gv = -5.08951e-19;
    auto p = std::make_shared<VLRefinementParameter>("GV", &gv);
    p->setInitialValueUsingPointedToValue();
    RefinementParametersModel model;
    model.setParameters({p});
    EXPECT_EQ(model.data(model.index(0, RefinementParametersModel::ValueColumn)).toString(), "0.0");
}

// The results list, at every level, only what takes part in the refinement:
// refined leaves, their linked followers and derived values (the cell volume,
// which is bound to no number of the records), each as value(esd); a group
// with none of them is left out.
TEST(RefinementParametersModel, ResultsListOnlyRefinedAndDerivedValuesAtEveryLevel) {
    double values[] = {8.4809, 90.0, 1.0, 0.0};
    auto leaf = [&](const char* name, double* value, bool included) {
        auto p = std::make_shared<VLRefinementParameter>(name, value);
        p->setValue(*value);
        p->setIncludeForKey(included ? 1 : 0);
        return p;
    };
    auto a = leaf("a", &values[0], true);
    a->setError(0.00006);
    auto alpha = leaf("alpha", &values[1], false);
    alpha->setMode(VLRefinementParameterMode::Locked);
    auto volume = std::make_shared<VLRefinementParameter>("Volume");
    volume->setValue(318.7264);
    volume->setError(0.0041);
    volume->setIncludeForKey(1);
    auto cell = VLRefinementParameter::parameterWithName("Unit Cell");
    cell->setChildren(VLRefinementParameterList{a, alpha, volume});
    auto occupancy = leaf("Pb", &values[2], false);
    auto occupancies = VLRefinementParameter::parameterWithName("Site Occupancies");
    occupancies->setChildren(VLRefinementParameterList{occupancy});
    // A width held at its lower limit of 0 keeps its esd.
    auto ly = leaf("LY", &values[3], true);
    ly->setError(0.015);
    auto phase = VLRefinementParameter::parameterWithName("Phase PbSO4");
    phase->setChildren(VLRefinementParameterList{cell, occupancies, ly});
    auto unrefined = VLRefinementParameter::parameterWithName("Background");
    unrefined->setChildren(VLRefinementParameterList{leaf("B7", &values[3], false)});

    RefinementParametersModel model;
    model.setShowsResults(true);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setParameters({unrefined, phase});
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex top = model.index(0, 0);
    EXPECT_EQ(model.data(top).toString(), "Phase PbSO4");
    ASSERT_EQ(model.rowCount(top), 2); // the cell and LY; no occupancies
    const QModelIndex cellRow = model.indexForParameter(cell.get());
    ASSERT_EQ(model.rowCount(cellRow), 2); // a and the volume; no alpha
    EXPECT_FALSE(model.indexForParameter(alpha.get()).isValid());
    EXPECT_FALSE(model.indexForParameter(occupancies.get()).isValid());
    const auto text = [&](const VLRefinementParameter* p) {
        return model.data(model.indexForParameter(p, RefinementParametersModel::ValueColumn)).toString();
    };
    EXPECT_EQ(text(a.get()), "8.48090(6)");
    EXPECT_EQ(text(volume.get()), "318.726(4)");
    EXPECT_EQ(text(ly.get()), "0.00(2)");
    // Ticking a parameter after a cycle changes the list's shape: the view is reset.
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    occupancy->setIncludeForKey(1);
    model.reloadParameters({unrefined, phase});
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 3);
}

// ---- popovers --------------------------------------------------------------------------------

TEST(PopoverPlacement, PopoversStayWhollyOnTheScreen) {
    struct Case {
        QRect available, anchor;
        QSize size;
        QPoint at;
    };
    const QRect screen(0, 0, 1600, 1000);
    const Case cases[] = {
        {screen, {100, 100, 50, 20}, {200, 150}, {100, 120}},   // room below: under the anchor
        {screen, {1550, 100, 40, 20}, {300, 150}, {1300, 120}}, // past the right edge: moved left
        {screen, {100, 950, 40, 20}, {200, 150}, {100, 800}},   // past the bottom: above the anchor
        {screen, {100, 500, 40, 20}, {200, 1200}, {100, 0}},    // taller than either side: at the top
        {screen, {100, 100, 40, 20}, {1800, 150}, {0, 120}},    // wider than the screen: at its left
        {{1600, 0, 1600, 1000}, {3100, 40, 40, 20}, {300, 150}, {2900, 60}}, // the second screen
    };
    for (const Case& c : cases)
        EXPECT_EQ(popoverPosition(c.available, c.size, c.anchor), c.at)
            << c.anchor.x() << " " << c.anchor.y();
}

// ---- trajectory -----------------------------------------------------------------------------------

using Points = TWPlot::Points;

TEST(RefinementTrajectory, ValuesBaselineAndTitleFollowTheSeries) {
    VLRefinementTrajectoryController t;
    t.startDataCollectionForPatternNamed("Rutile");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {5.0, nan, 3.0};
    t.addDataValues(values, 3);
    EXPECT_EQ(t.curPlot()->points(), (Points{{0, 5}, {1, 3}}));
    EXPECT_EQ(t.curBaseline()->points(), (Points{{0, 3}, {1, 3}}));
    EXPECT_EQ(t.plotView()->plotTitle(), "\u03c7\u00b2 = 3.000");
    EXPECT_TRUE(t.curPlot()->visible());
    // Only NaN changes nothing, not even the title.
    t.addDataValues(&nan, 1);
    EXPECT_EQ(t.curPlot()->points().size(), 2u);
    EXPECT_EQ(t.plotView()->plotTitle(), "\u03c7\u00b2 = 3.000");
    // Removing more than there are does nothing.
    t.removeDataValues(3);
    EXPECT_EQ(t.curPlot()->points().size(), 2u);
}

TEST(RefinementTrajectory, UndoneValuesTakeTheBaselineBackWithThem) {
    VLRefinementTrajectoryController t;
    t.startDataCollectionForPatternNamed("Rutile");
    const double values[] = {9.0, 8.0, 7.0, 2.0, 1.0};
    t.addDataValues(values, 5);
    EXPECT_EQ(t.curBaselineValue(), 1.0);
    // Undoing the last two iterations: the lowest value left is 7.
    t.removeDataValues(2);
    EXPECT_EQ(t.curPlot()->points(), (Points{{0, 9}, {1, 8}, {2, 7}}));
    EXPECT_EQ(t.curBaselineValue(), 7.0);
    EXPECT_EQ(t.curBaseline()->points(), (Points{{0, 7}, {2, 7}}));
}

TEST(RefinementTrajectory, MovingAverageStartsAtThe31stValueAndMinimumTracksTheBaseline) {
    VLRefinementTrajectoryController t;
    t.startDataCollectionForPatternNamed("Rutile");
    for (int i = 1; i <= 30; ++i) t.addDataValue(i);
    EXPECT_TRUE(t.curAverage()->points().empty());
    t.addDataValue(31);
    // The mean of values 2 to 31 (16.5) at the mean of x 1 to 30 (15.5).
    ASSERT_EQ(t.curAverage()->points().size(), 1u);
    EXPECT_DOUBLE_EQ(t.curAverage()->points()[0].x, 15.5);
    EXPECT_DOUBLE_EQ(t.curAverage()->points()[0].y, 16.5);
    EXPECT_EQ(t.curAverage()->title(), std::optional<std::string>("30-Point Moving Average"));

    // Switching to the moving minimum rebuilds it from the whole series.
    t.toggleMovingMinimum();
    EXPECT_TRUE(t.showAverage());
    EXPECT_TRUE(t.useMovingMinimum());
    EXPECT_EQ(t.curAverage()->points().size(), 31u);
    t.addDataValue(0.5);
    EXPECT_EQ(t.curAverage()->points().back(), (platform::Point{31, t.curBaselineValue()}));
    t.toggleMovingMinimum();
    EXPECT_FALSE(t.showAverage());
    EXPECT_FALSE(t.curAverage()->visible());
    t.validateMenuItems();
    EXPECT_EQ(t.menu()->findChild<QAction*>("toggleMovingMinimum")->text(), "Show Moving Minimum");
    EXPECT_EQ(t.menu()->findChild<QAction*>("toggleBaseline")->text(), "Hide Baseline");
}

TEST(RefinementTrajectory, NewTitlesAddSeriesAndTheEighthTakesTheFirstColour) {
    VLRefinementTrajectoryController t;
    t.startOrResumeDataCollectionForPatternNamed("A");
    t.addDataValue(4.0);
    t.startOrResumeDataCollectionForPatternNamed("A");
    EXPECT_EQ(t.plotView()->plots().size(), 3u);
    const TWPlot::Ptr first = t.curPlot();
    t.startOrResumeDataCollectionForPatternNamed("B");
    // A's data stays; its baseline and moving series leave.
    ASSERT_EQ(t.plotView()->plots().size(), 4u);
    EXPECT_EQ(t.plotView()->plots()[0], first);
    for (const char* name : {"C", "D", "E", "F", "G", "H"}) t.startDataCollectionForPatternNamed(name);
    EXPECT_EQ(t.curPlot()->color(), std::optional<platform::Color>(platform::Color{1, 0, 0, 1}));
}

// ---- correlation ----------------------------------------------------------------------------------

namespace corr = velmora::correlation;

TEST(CorrelationMatrix, ColourIndicesAndTexts) {
    EXPECT_EQ(corr::colorIndex(1.3, 256), 255);
    EXPECT_EQ(corr::colorIndex(1.0, 256), 255);
    EXPECT_EQ(corr::colorIndex(-1.0, 256), 0);
    EXPECT_EQ(corr::colorIndex(0.0, 256), 127);
    EXPECT_EQ(corr::colorIndex(std::nan(""), 256), -1);
    EXPECT_EQ(corr::percentText(0.125), "13");
    EXPECT_EQ(corr::percentText(-0.125), "-13");
    EXPECT_EQ(corr::percentText(1.0), "100");
    EXPECT_DOUBLE_EQ(corr::highlightLineWidth(300, 3), 10.0);
    EXPECT_DOUBLE_EQ(corr::highlightLineWidth(400, 100), 0.4);
    EXPECT_DOUBLE_EQ(corr::highlightLineWidth(100, 1000), 0.25);
    // 12 · 0.8 · 100 / 30 = 32; a cell of 15 would need 4.8 points: no text.
    EXPECT_DOUBLE_EQ(corr::optimalTextSize(100, 30), 32.0);
    EXPECT_EQ(corr::optimalTextSize(15, 30), 0.0);
    // Rows run downwards from the top, columns rightwards.
    EXPECT_EQ(corr::elementAt(250, 10, 300, 300, 3), std::make_pair(0, 2));
    EXPECT_EQ(corr::elementAt(10, 299.9, 300, 300, 3), std::make_pair(2, 0));
    EXPECT_EQ(corr::elementAt(300, 300, 300, 300, 3), std::make_pair(2, 2));
}

TEST(CorrelationMatrix, BitmapHasEachElementsColourAtKnownPixels) {
    // A two-colour scale makes the expected pixels plain: index 0 blue, 255 red, 127 grey.
    std::vector<QRgb> scale(256, qRgb(0, 0, 255));
    for (int k = 128; k < 256; ++k) scale[static_cast<std::size_t>(k)] = qRgb(255, 0, 0);
    scale[127] = qRgb(100, 100, 100);
    const std::vector<double> m = {1.0, -1.0, 0.0, 0.0, 1.0, 0.5, -1.0, 0.5, 1.0};
    const QImage image = corr::matrixImage(m, 3, 30, 30, scale);
    ASSERT_EQ(image.size(), QSize(30, 30));
    struct Pixel {
        int x, y;
        QRgb colour;
    };
    // Cells are 10 pixels; (row i, column j) covers x 10j..10j+10, y 10i..10i+10, later cells winning shared borders.
    const Pixel pixels[] = {
        {5, 5, qRgb(255, 0, 0)},     {15, 5, qRgb(0, 0, 255)},  {25, 5, qRgb(100, 100, 100)},
        {5, 25, qRgb(0, 0, 255)},    {15, 25, qRgb(255, 0, 0)}, {25, 15, qRgb(255, 0, 0)},
        {10, 5, qRgb(0, 0, 255)},    {20, 5, qRgb(100, 100, 100)}, {29, 29, qRgb(255, 0, 0)},
    };
    for (const Pixel& p : pixels)
        EXPECT_EQ(image.pixel(p.x, p.y) & 0xffffff, p.colour & 0xffffff) << p.x << "," << p.y;

    // The spectrum's scale: the ends of the ramp at indices 0 and 255.
    const QImage ramp = corr::spectrumRamp();
    const std::vector<QRgb> spectrum = corr::colorScale(ramp, 8, 0.0, 1.0);
    ASSERT_EQ(spectrum.size(), 256u);
    EXPECT_EQ(spectrum.front(), ramp.pixel(0, 0));
    EXPECT_EQ(spectrum.back(), ramp.pixel(ramp.width() - 1, 0));
    EXPECT_EQ(spectrum[100], ramp.pixel(100, 0));
}

TEST(CorrelationMatrix, WindowGrowsForManyParametersAndShrinksBackOnClear) {
    VLRefinementCorrelationController window;
    window.resize(300, 300);
    const auto matrix = [](int n) {
        VLDynamicMatrix m = createDynamicMatrix(n, n);
        for (int i = 0; i < n; ++i) m->row[i][i] = 1.0;
        return m;
    };
    std::vector<VLRefinementParameterPtr> owned;
    auto parameters = [&](int n) {
        VLRefinementParameterRefs refs;
        for (int i = 0; i < n; ++i) {
            owned.push_back(std::make_shared<VLRefinementParameter>("p" + std::to_string(i)));
            owned.back()->setPrettyPath("P." + std::to_string(i));
            refs.push_back(owned.back().get());
        }
        return refs;
    };
    const auto m150 = matrix(150);
    window.requestUpdateForMatrix(m150.get(), parameters(150));
    EXPECT_EQ(window.minimumSize(), QSize(600, 600));
    EXPECT_EQ(window.size(), QSize(600, 600));
    const auto m120 = matrix(120);
    window.requestUpdateForMatrix(m120.get(), parameters(120));
    EXPECT_EQ(window.minimumSize(), QSize(600, 600));
    EXPECT_EQ(window.correlationView()->count(), 120);
    window.requestClearCorrelationMatrix();
    EXPECT_EQ(window.minimumSize(), QSize(200, 200));
    EXPECT_TRUE(window.correlationView()->isCleared());
    // The matrix stays for the next update.
    EXPECT_EQ(window.correlationView()->count(), 120);
}

TEST(CorrelationMatrix, HoverOutlinesTheElementAndNamesBothParameters) {
    VLRefinementCorrelationController window;
    VLDynamicMatrix m = createDynamicMatrix(3, 3);
    for (int i = 0; i < 3; ++i) m->row[i][i] = 1.0;
    m->row[0][2] = m->row[2][0] = -0.125;
    std::vector<VLRefinementParameterPtr> owned;
    VLRefinementParameterRefs refs;
    for (const char* path : {"UnitCell.a", "UnitCell.c", "Scale.Scale"}) {
        owned.push_back(std::make_shared<VLRefinementParameter>(path));
        owned.back()->setPrettyPath(path);
        refs.push_back(owned.back().get());
    }
    window.requestUpdateForMatrix(m.get(), refs);
    VLRefinementCorrelationView* view = window.correlationView();
    view->resize(300, 300);
    view->hoverAt(QPointF(250, 20));
    ASSERT_TRUE(view->highlighted());
    EXPECT_EQ(*view->highlighted(), std::make_pair(0, 2));
    VLRefinementToolTipController* tip = view->toolTipController();
    ASSERT_TRUE(tip);
    EXPECT_TRUE(tip->isPending());
    EXPECT_EQ(tip->headline(), "UnitCell.a\nScale.Scale");
    EXPECT_EQ(tip->body(), "Correlation: -13");
    ASSERT_TRUE(pumpUntil([&] { return tip->window() && tip->window()->isVisible(); }));
    view->hoverEnded();
    EXPECT_FALSE(view->highlighted());
    EXPECT_FALSE(tip->window()->isVisible());
    // Coming back over the same element outlines it again.
    view->hoverAt(QPointF(250, 20));
    EXPECT_TRUE(view->highlighted());
}

TEST(RefinementToolTip, NeedsBothTextsAndAcceptsAnEmptyBody) {
    VLRefinementToolTipController tip;
    tip.showToolTipForSender(nullptr, QPoint(10, 10), QString("Head"), std::nullopt);
    EXPECT_FALSE(tip.isPending());
    tip.showToolTipForSender(nullptr, QPoint(10, 10), QString("Head"), QString());
    EXPECT_TRUE(tip.isPending());
    tip.removeToolTip();
    EXPECT_FALSE(tip.isPending());
}

} // namespace
