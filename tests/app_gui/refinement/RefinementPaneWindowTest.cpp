// The refinement pane on a real document window, offscreen, driven through
// its buttons and outline as a user would: a rutile crystal read from a CIF
// made here against a pattern simulated by our own engine from a slightly
// different cell, scale and background; and the PbSO4 round-robin files when
// they are present (VELMORA_PBSO4_DATA_DIR).
#include "app_gui/GuiTestSupport.h"
#include "support/ScratchDir.h"

#include "app/VLAppDelegate.h"
#include "app/VLLogController.h"
#include "formats/VLFileImporter.h"
#include "panes/inspector/VLInspectorController.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "refinement/control/RefinementHost.h"
#include "refinement/control/VLRefinementParameterKinds.h"
#include "refinement/control/VLRefinementParametersController.h"
#include "refinement/control/VLRefinementResultsController.h"
#include "refinement/ui/RefinementParametersModel.h"
#include "refinement/ui/VLRefinementController.h"
#include "refinement/ui/VLRefinementCorrelationController.h"
#include "refinement/ui/VLRefinementParametersView.h"
#include "refinement/ui/VLRefinementResultsView.h"
#include "refinement/ui/VLRefinementTrajectoryController.h"
#include "views/graph/VLDiffractionView.h"
#include "views/plot/TWMultiTouchPlotView.h"
#include "window/RefinementWindowHost.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>

using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

// A host that gives the window's plot settings and nothing else.
struct SettingsHost : ServiceLogRefinementHost {
    std::shared_ptr<VLPlotSpecs> specs;
    std::shared_ptr<VLPlotSpecs> plotSpecs() const override { return specs; }
};

// Rwp in percent from the refinement's arrays: sqrt(Σ w (yo − yc)² / Σ w yo²).
double weightedProfileResidual(const VLRefinementParametersController& r) {
    double num = 0.0, den = 0.0;
    for (std::size_t i = 0; i < r.observedY().size(); ++i) {
        const double d = r.observedY()[i] - r.calculatedY()[i];
        num += r.weights()[i] * d * d;
        den += r.weights()[i] * r.observedY()[i] * r.observedY()[i];
    }
    return den > 0.0 ? 100.0 * std::sqrt(num / den) : 0.0;
}

VLPattern::PointList simulatedRutile(const std::shared_ptr<VLPlotSpecs>& specs, const std::shared_ptr<VLCrystal>& crystal);

class RefinementWindow : public testing::Test {
protected:
    void open(const std::string& path) {
        VLWindowController::setAnimationsEnabled(false);
        document = velmora::test::openDocumentInWindow(path, 1300, 820);
        ASSERT_TRUE(document);
        window = document->windowController();
        ASSERT_TRUE(window);
        window->show();
        window->showInspector(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        pumpEvents();
        window->inspectorController()->refinementTabClicked();
        pumpEvents();
        pane = window->refinementController();
        ASSERT_TRUE(pane);
        view = pane->parametersView();
        ASSERT_EQ(window->inspectorController()->refinementView(), pane);
        for (const auto& p : document->crystalPatterns())
            if (auto c = std::dynamic_pointer_cast<VLCrystalPattern>(p)) crystalPattern = c;
        ASSERT_TRUE(crystalPattern);
    }
    void TearDown() override {
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
        VLWindowController::setAnimationsEnabled(true);
    }

    void addMeasured(VLPattern::PointList points, const std::string& title) {
        measured = std::make_shared<VLObservedPattern>(std::make_shared<const VLPattern::PointList>(std::move(points)),
                                                       title);
        measured->setVisible(true);
        window->addPattern(measured);
        window->selectPatterns({measured, crystalPattern});
        pumpEvents();
    }

    bool settled() const {
        return view->pendingTasks() == 0 && view->refinementMode() == VLRefinementMode::ReadyForCycle;
    }

    void clickLoad() {
        ASSERT_TRUE(view->loadButton()->isEnabled());
        QTest::mouseClick(view->loadButton(), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil(
            [&] { return settled() || view->refinementMode() == VLRefinementMode::ReadyToLoadParameters; },
            std::chrono::seconds(60)));
        ASSERT_EQ(view->refinementMode(), VLRefinementMode::ReadyForCycle);
    }

    // Ticks the refine box of a top-level group by a click on its check indicator.
    void tick(const char* group) {
        QTreeView* outline = view->outlineView();
        RefinementParametersModel* model = view->model();
        QModelIndex row;
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->data(model->index(r, 0)).toString() == group) row = model->index(r, 0);
        ASSERT_TRUE(row.isValid()) << group;
        const QModelIndex box = model->index(row.row(), RefinementParametersModel::RefineColumn);
        outline->scrollTo(box);
        QStyleOptionViewItem option;
        option.initFrom(outline);
        option.rect = outline->visualRect(box);
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect indicator = outline->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, outline);
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, Qt::NoModifier, indicator.center());
        pumpEvents();
        EXPECT_EQ(model->data(box, Qt::CheckStateRole).toInt(), Qt::Checked) << group;
    }

    // Clear, confirmed in the question box; `whileAsked` looks at the window while the question is open.
    void clickClearAndConfirm(const std::function<void()>& whileAsked = {}) {
        QTest::mouseClick(view->loadButton(), Qt::LeftButton);
        QMessageBox* question = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (question = window->findChild<QMessageBox*>("clearParametersQuestion")); }));
        if (whileAsked) whileAsked();
        QPushButton* clear = nullptr;
        for (QAbstractButton* b : question->buttons())
            if (b->text() == "Clear") clear = qobject_cast<QPushButton*>(b);
        ASSERT_TRUE(clear);
        QTest::mouseClick(clear, Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return view->model()->rowCount() == 0; }));
    }

    void clickRunCycle() {
        ASSERT_TRUE(view->runCycleButton()->isEnabled());
        QTest::mouseClick(view->runCycleButton(), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return settled(); }, std::chrono::seconds(240)));
        EXPECT_EQ(view->runCycleButton()->text(), "Run Cycle");
    }

    // Scale, background and cell ticked and refined by one click on Run Cycle, until the
    // results view has the cycle's statistics.
    void refineScaleBackgroundAndCell() {
        tick("Scale");
        tick("Background");
        tick("Unit Cell");
        clickRunCycle();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(pumpUntil([&] { return pane->resultsController().weightedProfileResidual() > 0.0; }));
    }

    // The rutile crystal against its simulated pattern, loaded through the Load button.
    void loadRutile(const std::function<void(VLPlotSpecs&)>& setup = {}) {
        open(VELMORA_TEST_DATA_DIR "/cif/rutile_hm.cif");
        if (HasFatalFailure()) return;
        if (setup) setup(*window->plotSpecs());
        const VLPattern::PointList points = simulatedRutile(window->plotSpecs(), crystalPattern->crystal());
        ASSERT_GT(points.size(), 1000u);
        addMeasured(points, "Rutile measured");
        clickLoad();
    }

    // The outline row of a parameter, its ancestors expanded so that it shows.
    QModelIndex rowOf(const VLRefinementParameter* p, int column = 0) {
        RefinementParametersModel* model = view->model();
        std::vector<QModelIndex> up;
        for (QModelIndex i = model->indexForParameter(p); i.isValid(); i = i.parent()) up.push_back(i);
        for (auto i = up.rbegin(); i != up.rend(); ++i)
            if (*i != up.front()) view->outlineView()->expand(*i);
        pumpEvents();
        const QModelIndex row = model->indexForParameter(p, column);
        view->outlineView()->scrollTo(row);
        return row;
    }

    // A click on the row's button (the limits column), as the user opens its popover.
    void clickRowButton(const VLRefinementParameter* p) {
        const QModelIndex cell = rowOf(p, RefinementParametersModel::LimitsColumn);
        ASSERT_TRUE(cell.isValid());
        QTest::mouseClick(view->outlineView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->outlineView()->visualRect(cell).center());
        pumpEvents();
    }

    void clickBox(QCheckBox* box) {
        ASSERT_TRUE(box && box->isVisible() && box->isEnabled());
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
        ASSERT_TRUE(pumpUntil([&] { return settled(); }, std::chrono::seconds(60)));
    }

    // The displacement parameters of the sites (Ti1, O1), in tree order.
    std::vector<VLRefinementDisplacementParameter*> uisoParameters() const {
        std::vector<VLRefinementDisplacementParameter*> out;
        VLRefinementParameter::visitEveryNode(view->refinement().parameters(), [&](VLRefinementParameter& p) {
            if (p.isUiso()) out.push_back(dynamic_cast<VLRefinementDisplacementParameter*>(&p));
        });
        return out;
    }

    VLRefinementParameter* at(const std::string& path) const {
        const auto& d = view->refinement().parameterDictionary();
        const auto found = d.find(path);
        return found == d.end() ? nullptr : found->second.get();
    }

    std::shared_ptr<VLDocument> document;
    VLWindowController* window = nullptr;
    VLRefinementController* pane = nullptr;
    VLRefinementParametersView* view = nullptr;
    std::shared_ptr<VLCrystalPattern> crystalPattern;
    std::shared_ptr<VLObservedPattern> measured;
};

// Rutile's pattern from our own engine with another cell edge, scale and
// background than the document's crystal, with Poisson noise of a fixed seed.
VLPattern::PointList simulatedRutile(const std::shared_ptr<VLPlotSpecs>& specs, const std::shared_ptr<VLCrystal>& crystal) {
    SettingsHost host;
    host.specs = specs;
    VLRefinementParametersController truth(&host);
    VLPattern::PointList flat;
    for (int i = 0; i <= 2000; ++i) flat.push_back({20.0 + 0.04 * i, 1.0});
    auto observed = std::make_shared<VLObservedPattern>(std::make_shared<const VLPattern::PointList>(flat), "flat");
    auto pattern = std::make_shared<VLCrystalPattern>();
    pattern->setTitle("truth");
    pattern->setCrystal(crystal);
    truth.setCurrentPatterns(observed, {pattern});
    truth.setFittingRange(20.0, 100.0);
    truth.setSelectedProfile("Gaussian");
    if (!truth.prepareForNewRefinement()) return {};
    const auto set = [&](const std::string& path, double value) {
        const auto& d = truth.parameterDictionary();
        const auto found = d.find(path);
        if (found == d.end()) return;
        VLRefinementParameter* p = found->second.get();
        p->setLastValue(p->value());
        p->setValue(value);
        p->valueChanged();
        truth.updateCrystalsAndRecalculateIntensitiesForParameters({p}, nullptr);
    };
    set("Scale.Scale", 40.0);
    set("Background.B0", 30.0);
    set("UnitCell.a", 4.5950);
    std::mt19937 random(7);
    VLPattern::PointList points;
    for (std::size_t i = 0; i < truth.observedX().size(); ++i) {
        std::poisson_distribution<long> counts(std::max(truth.calculatedY()[i], 1e-9));
        points.push_back({truth.observedX()[i], static_cast<double>(counts(random))});
    }
    return points;
}

TEST_F(RefinementWindow, CyclesThroughTheButtonsLowerRwpAndDrawTheDifference) {
    open(VELMORA_TEST_DATA_DIR "/cif/rutile_hm.cif");
    if (HasFatalFailure()) return;
    EXPECT_EQ(view->refinementMode(), VLRefinementMode::Idle);
    EXPECT_FALSE(view->loadButton()->isEnabled());
    const VLPattern::PointList points = simulatedRutile(window->plotSpecs(), crystalPattern->crystal());
    ASSERT_GT(points.size(), 1000u);
    addMeasured(points, "Rutile measured");
    // A measured and a crystal pattern selected: ready to load, over the whole pattern.
    EXPECT_EQ(view->refinementMode(), VLRefinementMode::ReadyToLoadParameters);
    EXPECT_DOUBLE_EQ(view->minX(), points.front().x);
    EXPECT_DOUBLE_EQ(view->maxX(), points.back().x);

    clickLoad();
    if (HasFatalFailure()) return;
    EXPECT_EQ(view->loadButton()->text(), "Clear Parameters");
    EXPECT_GT(view->model()->rowCount(), 3);
    // The calculated, background and difference curves are in the document.
    VLRefinementParametersController& r = view->refinement();
    ASSERT_TRUE(r.calculatedPattern());
    EXPECT_TRUE(document->containsPattern(r.calculatedPattern().get()));
    const double startRwp = weightedProfileResidual(r);
    const double startA = at("UnitCell.a")->value();
    EXPECT_NEAR(startA, 4.5937, 1e-9);

    tick("Scale");
    tick("Background");
    tick("Unit Cell");
    for (int cycle = 0; cycle < 3; ++cycle) {
        clickRunCycle();
        if (HasFatalFailure()) return;
    }
    // The statistics reach the results view a moment later, on the main queue.
    ASSERT_TRUE(pumpUntil([&] { return pane->resultsController().weightedProfileResidual() > 0.0; }));
    const double rwp = pane->resultsController().weightedProfileResidual();
    EXPECT_LT(rwp, 0.5 * startRwp) << "from " << startRwp;
    // The statistics agree with Rwp worked out from the arrays.
    EXPECT_NEAR(rwp, weightedProfileResidual(r), 0.01 * rwp);
    // The cell edge moved to the simulated one.
    EXPECT_NEAR(at("UnitCell.a")->value(), 4.5950, 0.0005);

    // The difference curve comes hidden, one point per fitted point; shown, the graph draws it.
    const auto difference = r.differencePattern();
    ASSERT_TRUE(difference);
    EXPECT_TRUE(document->containsPattern(difference.get()));
    ASSERT_TRUE(difference->points());
    EXPECT_EQ(difference->points()->size(), r.observedX().size());
    const auto graph = [&] {
        window->requestReplot();
        pumpEvents();
        return window->diffractionView()->grab().toImage();
    };
    const QImage without = graph();
    difference->setVisible(true);
    const QImage with = graph();
    ASSERT_EQ(with.size(), without.size());
    int changed = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x) changed += with.pixel(x, y) != without.pixel(x, y);
    EXPECT_GT(changed, 200);

    // The trajectory window shows one point per iteration; the results view lists the refined groups.
    VLRefinementTrajectoryController* trajectory = view->trajectoryController();
    ASSERT_TRUE(trajectory);
    EXPECT_TRUE(trajectory->isVisible());
    ASSERT_TRUE(trajectory->curPlot());
    const std::size_t iterations = trajectory->curPlot()->points().size();
    EXPECT_GE(iterations, 3u);
    QTest::mouseClick(pane->findChild<QToolButton*>("resultsTabButton"), Qt::LeftButton);
    EXPECT_EQ(pane->shownView(), pane->resultsView());
    // The background, then the one phase's group (its scale and cell); the instrument, unrefined, is left out.
    RefinementParametersModel* listed = pane->resultsView()->model();
    ASSERT_EQ(listed->rowCount(), 2);
    EXPECT_EQ(listed->data(listed->index(0, 0)).toString(), "Background");

    // Back one cycle: fewer trajectory points, the earlier Rwp.
    QToolButton* back = view->findChild<QToolButton*>("undoCycleButton");
    ASSERT_TRUE(back->isEnabled());
    QTest::mouseClick(back, Qt::LeftButton);
    pumpUntil([&] { return trajectory->curPlot()->points().size() < iterations; });
    EXPECT_LT(trajectory->curPlot()->points().size(), iterations);
    EXPECT_TRUE(view->findChild<QToolButton*>("redoCycleButton")->isEnabled());

    // Clear, confirmed in the question box (the results gone as it asks): no
    // tree, the curves gone, ready to load again.
    clickClearAndConfirm([&] { EXPECT_EQ(pane->resultsController().weightedProfileResidual(), 0.0); });
    if (HasFatalFailure()) return;
    EXPECT_EQ(view->refinementMode(), VLRefinementMode::ReadyToLoadParameters);
    EXPECT_FALSE(document->containsPattern(difference.get()));
    EXPECT_EQ(view->loadButton()->text(), "Load Parameters");
}

TEST_F(RefinementWindow, SelectionDecidesTheModeAndTypedRangesAreClamped) {
    open(VELMORA_TEST_DATA_DIR "/cif/rutile_hm.cif");
    if (HasFatalFailure()) return;
    VLPattern::PointList points;
    for (int i = 0; i <= 100; ++i) points.push_back({20.0 + 0.5 * i, 10.0 + i % 7});
    measured = std::make_shared<VLObservedPattern>(std::make_shared<const VLPattern::PointList>(points), "m");
    measured->setVisible(true);
    window->addPattern(measured);
    // A measured pattern alone: nothing to refine, range 0 to 0.
    window->selectPatterns({measured});
    pumpEvents();
    EXPECT_EQ(view->refinementMode(), VLRefinementMode::Idle);
    EXPECT_EQ(view->minX(), 0.0);
    EXPECT_EQ(view->maxX(), 0.0);
    window->selectPatterns({measured, crystalPattern});
    pumpEvents();
    EXPECT_EQ(view->refinementMode(), VLRefinementMode::ReadyToLoadParameters);
    EXPECT_EQ(view->minX(), 20.0);
    EXPECT_EQ(view->maxX(), 70.0);
    // Typed ranges are kept inside the plotted points.
    view->userDidEditRefinementFittingRange(5.0, 40.0);
    EXPECT_EQ(view->minX(), 20.0);
    EXPECT_EQ(view->maxX(), 40.0);
    view->userDidEditRefinementFittingRange(60.0, 30.0);
    EXPECT_EQ(view->minX(), 20.0);
    EXPECT_EQ(view->maxX(), 70.0);
    // The ruler hidden: its range is not taken.
    view->setRefinementRangeWithRuler();
    EXPECT_EQ(view->maxX(), 70.0);
    // The pane's segments: an unknown choice changes nothing.
    pane->setTabChoice(3);
    EXPECT_EQ(pane->shownView(), view);
    pane->tabChoiceChanged(2);
    EXPECT_EQ(pane->shownView(), pane->resultsView());
    EXPECT_EQ(pane->curTabChoice(), 2);
}

TEST_F(RefinementWindow, AlertsWaitOnTheDocumentWindowWhenAnotherWindowIsInFront) {
    open(VELMORA_TEST_DATA_DIR "/cif/rutile_hm.cif");
    if (HasFatalFailure()) return;
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    pumpUntil([&] { return QApplication::activeWindow() == &other; });
    pane->host().showAlert("The refinement failed", std::string("Try fewer parameters"));
    QMessageBox* box = static_cast<RefinementWindowHost&>(pane->host()).currentAlert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->parentWidget(), window);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "The refinement failed");
    EXPECT_EQ(box->informativeText(), "Try fewer parameters");
    box->close();
}

TEST_F(RefinementWindow, ClosingTheDocumentWindowClosesTheRefinementWindows) {
    open(VELMORA_TEST_DATA_DIR "/cif/rutile_hm.cif");
    if (HasFatalFailure()) return;
    view->toggleRefinementTrajectoryController();
    view->toggleCorrelationMatrix();
    EXPECT_TRUE(view->trajectoryController()->isVisible());
    EXPECT_TRUE(view->correlationController()->isVisible());
    QPointer<QWidget> trajectory = view->trajectoryController();
    QPointer<QWidget> correlation = view->correlationController();
    window->closeWithoutAsking();
    pumpEvents();
    EXPECT_TRUE(!trajectory || !trajectory->isVisible());
    EXPECT_TRUE(!correlation || !correlation->isVisible());
}

// ---- results, report and CSV ---------------------------------------------------------------------

// The value text after a label padded to ten characters, from the report's lines.
std::map<std::string, std::string> reportValues(const std::string& log) {
    std::map<std::string, std::string> values;
    std::istringstream lines(log.substr(log.rfind("Rietveld Refinement Results for")));
    for (std::string line; std::getline(lines, line);) {
        if (line.size() <= 10) continue;
        std::string label = line.substr(0, 10), value = line.substr(10);
        label.erase(label.find_last_not_of(' ') + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (!label.empty() && !values.count(label)) values[label] = value;
    }
    return values;
}

TEST_F(RefinementWindow, ResultsViewReportAndCSVAgreeOnEveryRefinedValue) {
    loadRutile();
    if (HasFatalFailure()) return;
    QToolButton* report = pane->resultsView()->reportButton();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->isEnabled());
    refineScaleBackgroundAndCell();
    if (HasFatalFailure()) return;

    // The results list, at every level, only what was refined or is derived from it.
    RefinementParametersModel* listed = pane->resultsView()->model();
    VLRefinementParametersController& r = view->refinement();
    for (const char* path : {"UnitCell.alpha", "UnitCell.gamma", "Instrument.GW", "Instrument.Wavelength"})
        if (VLRefinementParameter* p = at(path)) {
            EXPECT_FALSE(listed->indexForParameter(p).isValid()) << path;
        }
    VLRefinementParameter::visitEveryNode(r.parameters(), [&](VLRefinementParameter& p) {
        if (p.name() == "Site Occupancies" || p.name() == "Fractional Coordinates" ||
            p.name() == "Displacement Parameters") {
            EXPECT_FALSE(listed->indexForParameter(&p).isValid()) << p.prettyPath();
        }
    });

    // Every value the file lists reads the same in the view; the derived volume has its value and esd.
    const auto csv = pane->resultsController().refinedParametersCSV();
    ASSERT_TRUE(csv);
    std::map<std::string, std::string> fromCSV;
    std::istringstream lines(*csv);
    for (std::string line; std::getline(lines, line);)
        if (const auto comma = line.find(','); comma != std::string::npos)
            fromCSV[line.substr(0, comma)] = line.substr(comma + 1);
    ASSERT_TRUE(fromCSV.count("UnitCell.Volume"));
    int compared = 0;
    const auto leaves =
        VLRefinementParameter::flattenParameterTree(*pane->resultsController().refinedParameters());
    ASSERT_TRUE(leaves);
    for (const VLRefinementParameter* leaf : *leaves) {
        if (!leaf->showParameterInLog()) continue;
        const QModelIndex row = listed->indexForParameter(leaf, RefinementParametersModel::ValueColumn);
        ASSERT_TRUE(row.isValid()) << leaf->prettyPath();
        EXPECT_EQ(listed->data(row).toString().toStdString(), fromCSV[leaf->prettyPath()])
            << leaf->prettyPath();
        ++compared;
    }
    EXPECT_GE(compared, 16); // 13 background terms, scale, a, b (linked), c, volume
    EXPECT_FALSE(fromCSV["UnitCell.Volume"].empty());

    // The report, written from the results view's button, gives the refined values the same text.
    QTest::mouseClick(pane->findChild<QToolButton*>("resultsTabButton"), Qt::LeftButton);
    ASSERT_TRUE(report->isVisible() && report->isEnabled());
    QTest::mouseClick(report, Qt::LeftButton);
    VLLogController& log = VLAppDelegate::shared()->logController();
    const auto logText = [&] {
        return log.textView() ? log.textView()->toPlainText().toStdString() : std::string();
    };
    ASSERT_TRUE(pumpUntil([&] {
        const std::string text = logText();
        const auto start = text.rfind("Rietveld Refinement Results for");
        return view->pendingTasks() == 0 && start != std::string::npos &&
               text.find("Fractional Coordinates", start) != std::string::npos && log.window()->isVisible();
    }));
    const auto values = reportValues(logText());
    struct Row {
        const char* path;
        const char* label;
    };
    for (const Row& row : {Row{"Background.B0", "B0"}, Row{"Background.B5", "B5"}, Row{"UnitCell.a", "a"},
                           Row{"UnitCell.c", "c"}}) {
        const VLRefinementParameter* p = at(row.path);
        ASSERT_TRUE(p) << row.path;
        const auto found = values.find(row.label);
        ASSERT_NE(found, values.end()) << row.label;
        EXPECT_EQ(found->second, fromCSV[row.path]) << row.path;
        EXPECT_EQ(found->second, listed->data(listed->indexForParameter(p, 1)).toString().toStdString())
            << row.path;
    }
}

// ---- what the document keeps, and a run that does not wait for the window ------------------------

namespace {

// Every row of an outline's model, "name = value", indented by its depth.
std::vector<std::string> outlineRows(const QAbstractItemModel& model, const QModelIndex& parent = {},
                                     const std::string& indent = "") {
    std::vector<std::string> rows;
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex name = model.index(r, 0, parent);
        rows.push_back(indent + model.data(name).toString().toStdString() + " = " +
                       model.data(model.index(r, 1, parent)).toString().toStdString());
        for (const std::string& below : outlineRows(model, name, indent + "  ")) rows.push_back(below);
    }
    return rows;
}

// How many of the document's patterns carry the title (or end with it).
std::size_t countTitled(const VLDocument& document, const std::string& title, bool suffix = false) {
    std::size_t n = 0;
    for (const VLPattern::Ptr& p : document.contents())
        if (suffix ? p->title().ends_with(title) : p->title() == title) ++n;
    return n;
}

} // namespace

// A refinement saved, closed and opened again shows the same results (the
// statistics and every refined value with its esd) and the same setup (the
// profile and the fitting range the user chose), and exports the same table;
// saved again it gives the same bytes. A new load takes over the saved curves
// and phase, so that the document holds one set, which Clear removes.
TEST_F(RefinementWindow, ASavedRefinementComesBackWithItsResultsAndSetup) {
    open(VELMORA_TEST_DATA_DIR "/cif/rutile_hm.cif");
    if (HasFatalFailure()) return;
    const std::string crystalTitle = crystalPattern->title();
    const VLPattern::PointList points = simulatedRutile(window->plotSpecs(), crystalPattern->crystal());
    ASSERT_GT(points.size(), 1000u);
    addMeasured(points, "Rutile measured");

    // The setup as a user makes it: the third profile, a fit from 25 to 95.
    auto* profile = view->setupPopover()->findChild<QComboBox*>("profileChoice");
    auto* from = view->setupPopover()->findChild<QLineEdit*>("minXField");
    auto* to = view->setupPopover()->findChild<QLineEdit*>("maxXField");
    ASSERT_TRUE(profile && from && to);
    QTest::mouseClick(view->findChild<QToolButton*>("setupButton"), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return view->setupPopover()->isVisible(); }));
    QTest::keyClick(profile, Qt::Key_Down);
    QTest::keyClick(profile, Qt::Key_Down);
    ASSERT_EQ(profile->currentText(), "Pseudo-Voigt");
    for (const auto& [field, text] : {std::pair{from, "25"}, std::pair{to, "95"}}) {
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    view->setupPopover()->hide();
    EXPECT_EQ(view->refinement().selectedProfile(), "Pseudo-Voigt");
    EXPECT_EQ(std::make_pair(view->minX(), view->maxX()), std::make_pair(25.0, 95.0));

    clickLoad();
    if (HasFatalFailure()) return;
    refineScaleBackgroundAndCell();
    if (HasFatalFailure()) return;
    VLRefinementResultsView* results = pane->resultsView();
    results->outlineView()->expandAll();
    const QString statistics = results->statisticsLabel()->text();
    const std::vector<std::string> rows = outlineRows(*results->model());
    const auto csv = pane->resultsController().refinedParametersCSV();
    ASSERT_TRUE(csv);
    ASSERT_GT(rows.size(), 10u);
    EXPECT_NE(statistics.indexOf("0.000%"), 0);
    EXPECT_EQ(countTitled(*document, "Calculated"), 1u);

    // Saved, closed and opened again.
    const velmora::test::ScratchDir scratch("refinement-reopen");
    const std::string saved = scratch.path("rutile refined.vmrx");
    ASSERT_TRUE(document->writeSafelyToURL(saved));
    VLDocumentController::shared().closeAllDocumentsWithoutSaving();
    pumpEvents();
    open(saved);
    if (HasFatalFailure()) return;
    results = pane->resultsView();
    results->outlineView()->expandAll();
    EXPECT_EQ(results->statisticsLabel()->text(), statistics);
    EXPECT_EQ(outlineRows(*results->model()), rows);
    EXPECT_EQ(pane->resultsController().refinedParametersCSV(), csv) << "the same table is exported";
    profile = view->setupPopover()->findChild<QComboBox*>("profileChoice");
    EXPECT_EQ(profile->currentText(), "Pseudo-Voigt");
    EXPECT_EQ(view->refinement().selectedProfile(), "Pseudo-Voigt");
    EXPECT_EQ(view->setupPopover()->findChild<QLineEdit*>("minXField")->text(), "25");
    EXPECT_EQ(view->setupPopover()->findChild<QLineEdit*>("maxXField")->text(), "95");
    const std::string again = scratch.path("again.vmrx");
    ASSERT_TRUE(document->writeSafelyToURL(again));
    EXPECT_TRUE(platform::readFile(again) == platform::readFile(saved)) << "saved again, the same bytes";

    // Loaded again from the measured pattern and the original crystal: one set of curves and phases.
    std::shared_ptr<VLPattern> measuredAgain, crystalAgain;
    for (const VLPattern::Ptr& p : document->contents()) {
        if (p->title() == "Rutile measured") measuredAgain = p;
        if (p->title() == crystalTitle) crystalAgain = p;
    }
    ASSERT_TRUE(measuredAgain && crystalAgain);
    window->selectPatterns({measuredAgain, crystalAgain});
    pumpEvents();
    ASSERT_EQ(view->refinementMode(), VLRefinementMode::ReadyToLoadParameters);
    EXPECT_EQ(std::make_pair(view->minX(), view->maxX()), std::make_pair(25.0, 95.0));
    const std::size_t patternsBefore = document->contents().size();
    clickLoad();
    if (HasFatalFailure()) return;
    for (const char* title : {"Calculated", "Background", "Difference"}) EXPECT_EQ(countTitled(*document, title), 1u) << title;
    EXPECT_EQ(countTitled(*document, " (Refined)", true), 1u);
    EXPECT_EQ(document->contents().size(), patternsBefore);
    EXPECT_EQ(view->refinement().profile()->profileType, 2) << "loaded with the saved profile";
    clickClearAndConfirm();
    if (HasFatalFailure()) return;
    for (const char* title : {"Calculated", "Background", "Difference"}) EXPECT_EQ(countTitled(*document, title), 0u) << title;
    EXPECT_EQ(countTitled(*document, " (Refined)", true), 0u);
}

// The refinement's worker never waits for the window: with the main thread
// busy elsewhere the whole automatic refinement runs to its end. The window
// then shows the trajectory's every iteration, the final curves and the
// results.
TEST_F(RefinementWindow, AnAutomaticRefinementRunsToItsEndWhileTheWindowIsBusy) {
    loadRutile();
    if (HasFatalFailure()) return;
    VLRefinementParametersController& r = view->refinement();
    QTest::mouseClick(view->autoRefineButton(), Qt::LeftButton);
    // No event is taken from here until the run is over.
    bool sawRunning = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
        const bool running = r.isRefinementRunning();
        sawRunning = sawRunning || running;
        if (sawRunning && !running) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(sawRunning);
    ASSERT_FALSE(r.isRefinementRunning()) << "the run waited for the window";
    ASSERT_TRUE(pumpUntil([&] { return settled(); }, std::chrono::seconds(60)));

    std::size_t iterations = 0;
    for (std::size_t i = 0; i < r.refinementTimeline()->count(); ++i)
        if (const auto cycle = r.refinementTimeline()->objectAtIndex(i); cycle && cycle->chi2())
            iterations += cycle->chi2()->count();
    ASSERT_TRUE(view->trajectoryController()->curPlot());
    EXPECT_EQ(view->trajectoryController()->curPlot()->points().size(), iterations);
    ASSERT_TRUE(r.calculatedPattern() && r.calculatedPattern()->points());
    const VLPattern::PointList& drawn = *r.calculatedPattern()->points();
    ASSERT_EQ(drawn.size(), r.calculatedY().size());
    for (std::size_t i = 0; i < drawn.size(); i += 97) EXPECT_EQ(drawn[i].y, r.calculatedY()[i]) << i;
    ASSERT_TRUE(pumpUntil([&] { return pane->resultsController().refinedParameters().has_value(); }));
    EXPECT_EQ(pane->resultsController().weightedProfileResidual(), r.currentStatistics()->Rwp);
    EXPECT_EQ(countTitled(*document, "Calculated"), 1u);
}

// ---- the popovers and the contextual menu of the outline -------------------------------------------

// The popovers open wholly on the screen, even from rows at the screen's right edge.
TEST_F(RefinementWindow, PopoversOpenWhollyOnTheScreen) {
    loadRutile();
    if (HasFatalFailure()) return;
    const QRect screen = window->screen()->availableGeometry();
    // The inspector, and with it the outline's limits column, reaches past the screen's right edge.
    ASSERT_GT(window->frameGeometry().right(), screen.right());
    auto* master = at("Instrument.Wavelength");
    ASSERT_TRUE(master);
    // The limits of the last leaf that has them, and the wavelength's options.
    std::string limited;
    VLRefinementParameter::visitEveryNode(view->refinement().parameters(), [&](VLRefinementParameter& p) {
        if (p.isLeaf() && p.allowLimitEditing()) limited = p.prettyPath();
    });
    ASSERT_FALSE(limited.empty());
    struct Case {
        const char* path;
        QFrame* popover;
    };
    for (const Case& c : {Case{limited.c_str(), view->editPopover()},
                          Case{"Instrument.Wavelength", view->wavelengthPopover()}}) {
        rowOf(at(c.path), RefinementParametersModel::LimitsColumn);
        view->showParameterPopover(at(c.path));
        pumpEvents();
        ASSERT_TRUE(c.popover->isVisible()) << c.path;
        EXPECT_TRUE(screen.contains(c.popover->frameGeometry()))
            << c.path << " " << c.popover->frameGeometry().x() << "+" << c.popover->frameGeometry().width();
        c.popover->hide();
    }
    QTest::mouseClick(view->findChild<QToolButton*>("setupButton"), Qt::LeftButton);
    ASSERT_TRUE(view->setupPopover()->isVisible());
    EXPECT_TRUE(screen.contains(view->setupPopover()->frameGeometry()));
    view->setupPopover()->hide();

    // At the default width each name shows whole, or elided with its whole path in its tool tip.
    QTreeView* outline = view->outlineView();
    outline->expandAll();
    pumpEvents();
    RefinementParametersModel* model = view->model();
    int rows = 0;
    for (QModelIndex i = model->index(0, 0); i.isValid(); i = outline->indexBelow(i), ++rows) {
        const QRect cell = outline->visualRect(i);
        const int text = outline->fontMetrics().horizontalAdvance(model->data(i).toString());
        EXPECT_GE(cell.width(), 40) << model->data(i).toString().toStdString();
        if (cell.width() < text) {
            EXPECT_FALSE(model->data(i, Qt::ToolTipRole).toString().isEmpty()) << model->data(i).toString().toStdString();
        }
    }
    EXPECT_GT(rows, 40);
    // The wavelength row shows the wavelength.
    EXPECT_EQ(view->model()
                  ->data(view->model()->indexForParameter(master, RefinementParametersModel::ValueColumn))
                  .toString(),
              RefinementParametersModel::valueText(view->refinement().profile()->lambda));
}

TEST_F(RefinementWindow, WavelengthPopoverSwitchesBetweenOneAndTwoWavelengths) {
    loadRutile([](VLPlotSpecs& specs) {
        specs.setSimulationType(1);
        specs.setMonochromatic(true);
        specs.setLambda2(1.5443);
        specs.setLambdaRatio(2.0);
        specs.calculateConversionFactors();
    });
    if (HasFatalFailure()) return;
    auto* master = dynamic_cast<VLRefinementMasterWavelengthParameter*>(at("Instrument.Wavelength"));
    ASSERT_TRUE(master);
    ASSERT_FALSE(master->useDualWavelength());
    // The window's second line and ratio are at hand for a switch to two wavelengths.
    EXPECT_EQ(view->refinement().profile()->lambda2, 1.5443);
    EXPECT_EQ(view->refinement().profile()->lambdaRatio, 2.0);
    RefinementParametersModel* model = view->model();
    const std::vector<double> single = view->refinement().calculatedY();

    clickRowButton(master);
    QFrame* popover = view->wavelengthPopover();
    ASSERT_TRUE(popover->isVisible());
    EXPECT_FALSE(view->editPopover()->isVisible());
    EXPECT_EQ(view->refinement().parameterToEdit(), master);
    QCheckBox* dual = popover->findChild<QCheckBox*>("dualWavelengthBox");
    ASSERT_TRUE(dual);
    EXPECT_FALSE(dual->isChecked());

    // Two wavelengths: the group of Primary, Secondary and Ratio, and a
    // second peak beside each one in the calculated curve.
    clickBox(dual);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(master->useDualWavelength());
    EXPECT_TRUE(view->refinement().profile()->isDualWavelength);
    // The document's settings follow, so that the next load starts with two wavelengths.
    EXPECT_FALSE(window->plotSpecs()->monochromatic());
    EXPECT_EQ(model->rowCount(model->indexForParameter(master)), 3);
    ASSERT_TRUE(model->indexForParameter(master->intensityRatio()).isValid());
    const std::vector<double>& twin = view->refinement().calculatedY();
    ASSERT_EQ(twin.size(), single.size());
    double moved = 0.0, peak = 0.0;
    for (std::size_t i = 0; i < single.size(); ++i) {
        moved = std::max(moved, std::abs(twin[i] - single[i]));
        peak = std::max(peak, single[i]);
    }
    EXPECT_GT(moved, 0.05 * peak);

    // Back to one wavelength: no children, the first curve again.
    ASSERT_TRUE(popover->isVisible());
    clickBox(dual);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(master->useDualWavelength());
    EXPECT_FALSE(view->refinement().profile()->isDualWavelength);
    EXPECT_TRUE(window->plotSpecs()->monochromatic());
    EXPECT_EQ(model->rowCount(model->indexForParameter(master)), 0);
    const std::vector<double>& again = view->refinement().calculatedY();
    ASSERT_EQ(again.size(), single.size());
    for (std::size_t i = 0; i < single.size(); ++i) ASSERT_NEAR(again[i], single[i], 1e-9 * (1.0 + peak)) << i;
}

TEST_F(RefinementWindow, DisplacementPopoverSwitchesFormAndTiesTheSelectedSites) {
    loadRutile();
    if (HasFatalFailure()) return;
    auto u = uisoParameters();
    ASSERT_EQ(u.size(), 2u);
    if (u[0]->site()->label != "Ti1") std::swap(u[0], u[1]);
    // The CIF's Uiso of Ti1 and O1.
    EXPECT_NEAR(u[0]->value(), 0.0060, 1e-12);
    EXPECT_NEAR(u[1]->value(), 0.0072, 1e-12);
    QTreeView* outline = view->outlineView();
    RefinementParametersModel* model = view->model();
    const auto selectRow = [&](const VLRefinementParameter* p, Qt::KeyboardModifiers modifiers) {
        const QModelIndex name = rowOf(p);
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, modifiers, outline->visualRect(name).center());
        pumpEvents();
    };
    const auto selectedUiso = [&] {
        return view->refinement().selectedIsotropicParameters().value_or(VLRefinementParameterRefs{}).size();
    };
    selectRow(u[0], Qt::NoModifier);
    selectRow(u[1], Qt::ControlModifier);
    ASSERT_EQ(selectedUiso(), 2u);

    // The row's button keeps the selection.
    clickRowButton(u[0]);
    if (HasFatalFailure()) return;
    EXPECT_EQ(selectedUiso(), 2u);
    QFrame* popover = view->displacementPopover();
    ASSERT_TRUE(popover->isVisible());
    EXPECT_EQ(view->refinement().parameterToEdit(), u[0]);
    QCheckBox* isotropic = popover->findChild<QCheckBox*>("isotropicBox");
    QCheckBox* equivalent = popover->findChild<QCheckBox*>("equivalentBox");
    ASSERT_TRUE(isotropic && equivalent);
    EXPECT_TRUE(isotropic->isChecked());
    EXPECT_TRUE(equivalent->isEnabled());
    EXPECT_FALSE(equivalent->isChecked());

    // Anisotropic, both selected sites: six components each; in this
    // right-angled cell U11 = U22 = U33 = Uiso and the others are 0.
    clickBox(isotropic);
    if (HasFatalFailure()) return;
    const double uiso[2] = {0.0060, 0.0072};
    for (int s = 0; s < 2; ++s) {
        EXPECT_FALSE(u[s]->isIsotropic()) << s;
        ASSERT_EQ(model->rowCount(model->indexForParameter(u[s])), 6) << s;
        for (const VLRefinementParameterPtr& c : *u[s]->children()) {
            const double expected = c->displacementType() <= 3 ? uiso[s] : 0.0;
            EXPECT_NEAR(c->value(), expected, 1e-12) << s << " U" << c->displacementType();
        }
    }
    EXPECT_EQ(selectedUiso(), 2u);
    // And back: one Uiso each, the same values (Ueq of that tensor).
    clickBox(isotropic);
    if (HasFatalFailure()) return;
    for (int s = 0; s < 2; ++s) {
        EXPECT_TRUE(u[s]->isIsotropic()) << s;
        EXPECT_EQ(model->rowCount(model->indexForParameter(u[s])), 0) << s;
        EXPECT_NEAR(u[s]->value(), uiso[s], 1e-12) << s;
    }

    // Equivalent: O1 follows Ti1's Uiso, and the form can no longer be changed; off again frees it.
    clickBox(equivalent);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(u[0]->isIndependentEquivalenceParameter());
    EXPECT_TRUE(u[1]->isDependentEquivalenceParameter());
    EXPECT_DOUBLE_EQ(u[1]->value(), u[0]->value());
    EXPECT_TRUE(equivalent->isChecked());
    EXPECT_FALSE(isotropic->isEnabled());
    clickBox(equivalent);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(u[0]->hasEquivalenceConstraint());
    EXPECT_FALSE(u[1]->hasEquivalenceConstraint());
    EXPECT_TRUE(isotropic->isEnabled());
    popover->hide();

    // One row selected: only that site changes, and there is nothing to tie it to.
    selectRow(u[1], Qt::NoModifier);
    ASSERT_EQ(selectedUiso(), 1u);
    clickRowButton(u[1]);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(equivalent->isEnabled());
    clickBox(isotropic);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(u[1]->isIsotropic());
    EXPECT_TRUE(u[0]->isIsotropic());
}

TEST_F(RefinementWindow, ContextualMenuExpandsAndCollapsesTheClickedOrSelectedItems) {
    loadRutile();
    if (HasFatalFailure()) return;
    QTreeView* outline = view->outlineView();
    RefinementParametersModel* model = view->model();
    const auto u = uisoParameters();
    ASSERT_FALSE(u.empty());
    // One site anisotropic, so that the group holding it has three levels.
    view->refinement().setParameterToEdit(u[0]);
    u[0]->setIsIsotropicForKey(false);
    view->didChangeIsotropicOptionForParameter();
    ASSERT_TRUE(pumpUntil([&] { return settled(); }));
    ASSERT_FALSE(u[0]->isLeaf());
    QModelIndex phase = model->indexForParameter(u[0]);
    while (phase.parent().isValid()) phase = phase.parent();
    // Every group from the top one down (at least two of them) expanded or collapsed.
    const auto every = [&](const QModelIndex& top, bool expanded) {
        std::vector<QModelIndex> pending{top};
        int groups = 0;
        bool all = true;
        while (!pending.empty()) {
            const QModelIndex i = pending.back();
            pending.pop_back();
            if (model->rowCount(i) == 0) continue;
            ++groups;
            all = all && outline->isExpanded(i) == expanded;
            for (int r = 0; r < model->rowCount(i); ++r) pending.push_back(model->index(r, 0, i));
        }
        return all && groups > 1;
    };
    const auto openMenuAt = [&](const QModelIndex& row) {
        const QPoint at = outline->visualRect(row).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, outline->viewport()->mapToGlobal(at));
        QApplication::sendEvent(outline->viewport(), &event);
        pumpEvents();
        return view->generalContextualMenu();
    };
    const auto choose = [&](QMenu* menu, VLRefinementParametersView::OutlineAction action) {
        QAction* item = view->outlineMenuAction(action);
        ASSERT_TRUE(menu->isVisible());
        ASSERT_TRUE(item->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
        pumpEvents();
    };
    using Action = VLRefinementParametersView::OutlineAction;

    // Expand All on the phase's row: the phase and everything in it, no other group.
    outline->collapseAll();
    outline->clearSelection();
    QMenu* menu = openMenuAt(phase);
    EXPECT_FALSE(view->outlineMenuAction(Action::ExpandSelected)->isEnabled());
    EXPECT_FALSE(view->outlineMenuAction(Action::CollapseSelected)->isEnabled());
    choose(menu, Action::ExpandAll);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(every(phase, true));
    for (int r = 0; r < model->rowCount(); ++r) {
        if (model->index(r, 0) != phase) {
            EXPECT_FALSE(outline->isExpanded(model->index(r, 0))) << r;
        }
    }
    // Collapse All on it closes the inner groups too.
    menu = openMenuAt(phase);
    choose(menu, Action::CollapseAll);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(every(phase, false));
    // With no row clicked both commands take the whole tree.
    view->performOutlineAction(Action::ExpandAll);
    for (int r = 0; r < model->rowCount(); ++r) {
        if (model->rowCount(model->index(r, 0)) > 0) {
            EXPECT_TRUE(outline->isExpanded(model->index(r, 0))) << r;
        }
    }
    EXPECT_TRUE(every(phase, true));
    view->performOutlineAction(Action::CollapseAll);
    for (int r = 0; r < model->rowCount(); ++r) EXPECT_FALSE(outline->isExpanded(model->index(r, 0))) << r;

    // The selected commands are offered only where they change something.
    outline->selectionModel()->select(phase, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    menu = openMenuAt(phase);
    EXPECT_FALSE(view->outlineMenuAction(Action::CollapseSelected)->isEnabled());
    choose(menu, Action::ExpandSelected);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(every(phase, true));
    EXPECT_FALSE(view->validateOutlineAction(Action::ExpandSelected));
    EXPECT_TRUE(view->validateOutlineAction(Action::CollapseSelected));
    view->performOutlineAction(Action::CollapseSelected);
    EXPECT_TRUE(every(phase, false));
}

// ---- PbSO4, when its files are there ---------------------------------------------------------------

#ifndef VELMORA_PBSO4_DATA_DIR
#define VELMORA_PBSO4_DATA_DIR ""
#endif

std::string pbso4File(const char* name) {
    const char* folder = std::getenv("VELMORA_PBSO4_DATA_DIR");
    const std::string dir = folder && *folder ? folder : VELMORA_PBSO4_DATA_DIR;
    return (std::filesystem::path(dir) / name).string();
}

TEST_F(RefinementWindow, PbSO4XRayPatternRefinesFromTheWindow) {
    const std::string cif = pbso4File("PbSO4.cif"), xray = pbso4File("PbSO4-xray-CuKa.xy");
    if (!std::filesystem::exists(cif) || !std::filesystem::exists(xray))
        GTEST_SKIP() << "The PbSO4 round-robin files are not there (set VELMORA_PBSO4_DATA_DIR)";
    open(cif);
    if (HasFatalFailure()) return;
    // Cu Kα1 and Kα2, the second at half the height.
    const auto specs = window->plotSpecs();
    specs->setSimulationType(1);
    specs->setLambda(1.5405);
    specs->setMonochromatic(false);
    specs->setLambda2(1.5443);
    specs->setLambdaRatio(2.0);
    specs->calculateConversionFactors();
    auto importer = VLFileImporter::importerForURL(xray);
    ASSERT_TRUE(importer && importer->importData());
    std::shared_ptr<VLObservedPattern> data;
    const auto imported = importer->patterns();
    ASSERT_TRUE(imported);
    for (const auto& p : *imported)
        if (auto o = std::dynamic_pointer_cast<VLObservedPattern>(p)) data = o;
    ASSERT_TRUE(data && data->points());
    addMeasured(*data->points(), "PbSO4 X-ray");
    view->didChangePeakProfileType("Pseudo-Voigt");
    clickLoad();
    if (HasFatalFailure()) return;
    const double startRwp = weightedProfileResidual(view->refinement());
    tick("Scale");
    tick("Background");
    tick("Unit Cell");
    for (int cycle = 0; cycle < 2; ++cycle) {
        clickRunCycle();
        if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(pumpUntil([&] { return pane->resultsController().weightedProfileResidual() > 0.0; }));
    const double rwp = pane->resultsController().weightedProfileResidual();
    EXPECT_LT(rwp, startRwp);
    const auto difference = view->refinement().differencePattern();
    ASSERT_TRUE(difference);
    EXPECT_TRUE(document->containsPattern(difference.get()));
}

} // namespace
