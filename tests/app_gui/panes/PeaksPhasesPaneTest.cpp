// The peaks and phase-identification panes on a real window, offscreen: a
// measured pattern made here from two cubic phases (2θ from Bragg's law by
// hand), the Phase Identification command searching its peaks first and the
// database after, the ranked candidates, the red overlay of the selected
// candidate, and the panes' list commands.
#include "app_gui/AlertAnswerer.h"
#include "app_gui/GuiTestSupport.h"

#include "panes/peaks/VLPeaksController.h"
#include "panes/phases/VLPhasesController.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPeakPosition.h"
#include "pattern/VLPlotSpecs.h"
#include "phaseid/VLDatabaseController.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "sheets/VLProgressWindow.h"
#include "views/graph/VLDiffractionView.h"
#include "widgets/controls/TaggedTextDelegate.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLFileCommands.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QStringEncoder>
#include <QTableWidget>
#include <QTest>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <thread>

using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

constexpr double kLambda = 1.5405; // the plot settings' first wavelength

struct Line {
    double d, intensity;
};

// Cubic d = a / √(h² + k² + l²) of the listed sums, with intensities.
std::vector<Line> cubic(double a, const std::vector<std::pair<int, double>>& sums) {
    std::vector<Line> lines;
    for (const auto& [s, i] : sums) lines.push_back({a / std::sqrt(static_cast<double>(s)), i});
    return lines;
}

// Phase A: primitive cubic, a = 4.00 Å (2θ 22.2° to 56.3°); phase B:
// body-centred cubic, a = 3.50 Å (36.3° to 77.0°); no two lines closer than 1.2°.
const std::vector<Line> kPhaseA = cubic(4.0, {{1, 0.5}, {2, 1.0}, {3, 0.3}, {4, 0.6}, {5, 0.2}, {6, 0.4}});
const std::vector<Line> kPhaseB = cubic(3.5, {{2, 0.8}, {4, 0.3}, {6, 0.5}, {8, 0.2}});

double twoTheta(double d) {
    return 2.0 * std::asin(kLambda / (2.0 * d)) * 180.0 / std::numbers::pi;
}

std::string folder() {
    static const std::string dir = [] {
        const std::string d = platform::temporaryDirectory() + "/peaks-phases-test";
        platform::makeDirectories(d);
        return d;
    }();
    return dir;
}

// 10° to 80° in steps of 0.02°: Gaussians of σ 0.04° over a background of 10.
std::string twoPhaseScan() {
    std::string text = "# 2theta counts\n";
    for (int i = 0; i <= 3500; ++i) {
        const double x = 10.0 + 0.02 * i;
        double y = 10.0;
        for (const auto* phase : {&kPhaseA, &kPhaseB})
            for (const Line& l : *phase) y += 1000.0 * l.intensity * std::exp(-0.5 * std::pow((x - twoTheta(l.d)) / 0.04, 2));
        char line[64];
        std::snprintf(line, sizeof line, "%.2f %.4f\n", x, y);
        text += line;
    }
    const std::string path = folder() + "/two-phases.xy";
    EXPECT_TRUE(platform::writeFileAtomically(path, text));
    return path;
}

std::shared_ptr<VLDatabaseObject> entry(const char* title, const char* formula, const std::vector<Line>& lines) {
    auto e = std::make_shared<VLDatabaseObject>();
    e->title = title;
    e->formula = formula;
    e->spaceGroupSymbol = "P m -3 m";
    e->a = e->b = e->c = 4.0;
    e->alpha = e->beta = e->gamma = 90.0;
    e->density = 5000.0;
    VLDatabaseObject::Reflexions refs;
    for (const Line& l : lines) refs.emplace_back(1, 0, 0, l.d, l.intensity);
    std::sort(refs.begin(), refs.end(), [](const auto& x, const auto& y) { return x.dSpacing() > y.dSpacing(); });
    e->xRayRefs = refs;
    return e;
}

// The two phases and decoys: one shares phase A's strongest line and
// nothing else, one matches nothing, one lies wholly below the scan's range.
std::shared_ptr<VLDatabaseController> makeDatabase() {
    VLDatabaseController::EntryList entries = {
        entry("Decoy sharing one line", "NaCl", {{4.0 / std::sqrt(2.0), 1.0}, {3.61, 0.7}, {2.2, 0.5}}),
        entry("Phase A", "Fe2O3", kPhaseA),
        entry("Phase B", "Ti", kPhaseB),
        entry("Unrelated", "KCl", cubic(4.47, {{1, 1.0}, {3, 0.5}})),
        // Unrelated to X-rays; phase A's lines for neutrons.
        entry("Neutron A", "FeO", cubic(4.47, {{1, 1.0}, {3, 0.5}})),
    };
    entries.back()->neutronRefs = entry("", "", kPhaseA)->xRayRefs;
    const std::string path = folder() + "/PhaseID.data";
    platform::Bytes file = VLDatabaseController::headerForCount(static_cast<std::uint32_t>(entries.size()));
    const platform::Bytes list = VLDatabaseController::dataForArray(entries);
    file.insert(file.end(), list.begin(), list.end());
    EXPECT_TRUE(platform::writeFileAtomically(path, file));
    platform::UserDefaults::standard().removeObject(VLDatabaseController::kFilePathKey);
    return std::make_shared<VLDatabaseController>(
        VLDatabaseController::Locations{folder() + "/user/PhaseID.data", path, ""});
}

class PeaksPhasesPane : public testing::Test {
protected:
    void SetUp() override {
        VLPhasesController::setDatabaseController(makeDatabase());
        document_ = velmora::test::openDocumentInWindow(twoPhaseScan(), 1000, 700);
        ASSERT_TRUE(document_);
        window_ = document_->windowController();
        ASSERT_TRUE(window_);
        measured_ = std::dynamic_pointer_cast<VLObservedPattern>(document_->contents().front());
        ASSERT_TRUE(measured_);
        window_->selectPatterns({measured_});
        pumpEvents();
    }
    void TearDown() override {
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
        VLPhasesController::setDatabaseController(nullptr);
    }
    void trigger(const char* action) {
        QAction* item = window_->menuBar()->findChild<QAction*>(action);
        ASSERT_TRUE(item) << action;
        item->trigger();
    }

    std::shared_ptr<VLDocument> document_;
    VLWindowController* window_ = nullptr;
    std::shared_ptr<VLObservedPattern> measured_;
};

TEST_F(PeaksPhasesPane, PhaseIdentificationSearchesPeaksFirstThenRanksThePhases) {
    ASSERT_FALSE(measured_->peakPositions());
    trigger("performPhaseIDFromMenu:");
    VLPhasesController* phases = window_->phasesController();
    VLPeaksController* peaks = window_->peaksController();
    ASSERT_TRUE(phases && peaks);
    ASSERT_TRUE(pumpUntil([&] { return !phases->candidatePhases().empty(); }));
    EXPECT_TRUE(phases->isVisibleTo(window_));
    EXPECT_EQ(peaks->searchCount(), 1);
    EXPECT_EQ(phases->searchCount(), 1);

    // Every line of both phases is found, at the d-spacings of Bragg's law.
    const auto found = measured_->peakPositions();
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), kPhaseA.size() + kPhaseB.size());
    for (const auto* phase : {&kPhaseA, &kPhaseB})
        for (const Line& l : *phase) {
            const bool near = std::any_of(found->begin(), found->end(),
                                          [&](const auto& p) { return std::fabs(p->dSpacing() - l.d) < 0.003; });
            EXPECT_TRUE(near) << l.d;
        }

    // The phase of the strongest line comes first, above the decoy that
    // shares that line alone; the entry without it is not a candidate.
    const auto& candidates = phases->candidatePhases();
    EXPECT_EQ(candidates.front().title(), "Phase A");
    for (const auto& c : candidates) EXPECT_NE(c.title(), "Unrelated");
    for (std::size_t i = 1; i < candidates.size(); ++i) EXPECT_GE(candidates[i - 1].score, candidates[i].score);
    QTableWidget* table = phases->candidatePhasesTableView();
    ASSERT_EQ(table->rowCount(), static_cast<int>(candidates.size()));
    EXPECT_EQ(table->item(0, VLPhasesController::Title)->text(), "Phase A");
    EXPECT_EQ(table->item(0, VLPhasesController::Formula)->text(), "Fe2O3");
}

TEST_F(PeaksPhasesPane, SelectedCandidateIsOneRedOverlayReachingTheHighestPoint) {
    trigger("performPhaseIDFromMenu:");
    VLPhasesController* phases = window_->phasesController();
    ASSERT_TRUE(pumpUntil([&] { return phases && !phases->candidatePhases().empty(); }));
    const std::size_t before = document_->contents().size();
    phases->selectCandidate(0);
    pumpEvents();
    auto overlay = phases->databasePatternPeakPositions();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->title(), "Phase A (Top 6 Peaks)");
    ASSERT_TRUE(overlay->color());
    EXPECT_EQ(overlay->color()->red, 1.0);
    EXPECT_EQ(overlay->color()->green, 0.0);
    EXPECT_FALSE(overlay->selected());
    EXPECT_NEAR(overlay->yMaxInRange(0, 0), measured_->yMaxInRange(0, 0), 1e-6 * measured_->yMaxInRange(0, 0));
    EXPECT_EQ(document_->contents().size(), before + 1);
    // Chosen again: the old overlay goes, one stays.
    phases->selectedCandidatePhaseChanged();
    phases->selectedCandidatePhaseChanged();
    EXPECT_EQ(document_->contents().size(), before + 1);
    // The measured pattern stays the one searched.
    EXPECT_EQ(phases->curObservedPattern(), measured_);
    phases->clearCandidatePhases();
    EXPECT_EQ(document_->contents().size(), before);
    EXPECT_TRUE(phases->candidatePhases().empty());
    EXPECT_FALSE(phases->validateAction("clearCandidatePhases:"));
}

TEST_F(PeaksPhasesPane, OverlayWithoutReflexionsInRangeIsNotMade) {
    VLPlotSpecs& specs = *document_->plotSpecs();
    const RangeRec range = measured_->dSpacingRangeForPlot(specs);
    // d from the scan's ends by hand: 80° gives 1.1991 Å, 10° gives 8.8353 Å.
    EXPECT_NEAR(range.minimum, kLambda / (2.0 * std::sin(40.0 * std::numbers::pi / 180.0)), 1e-3);
    EXPECT_NEAR(range.maximum, kLambda / (2.0 * std::sin(5.0 * std::numbers::pi / 180.0)), 1e-3);
    const auto outside = entry("Outside", "C", {{0.8, 1.0}, {0.7, 0.5}});
    EXPECT_FALSE(VLPhasesController::patternForDatabaseObject(*outside, range, 1000.0, specs));
    const auto inside = entry("Inside", "C", {{2.0, 1.0}});
    const auto made = VLPhasesController::patternForDatabaseObject(*inside, range, 1000.0, specs);
    ASSERT_TRUE(made);
    EXPECT_NEAR(made->yMaxInRange(0, 0), 1000.0, 1e-6);
    EXPECT_TRUE(std::isfinite(made->relativeScale()));
}

TEST_F(PeaksPhasesPane, PeakListCommands) {
    trigger("findPeaksFromMenu:");
    VLPeaksController* peaks = window_->peaksController();
    ASSERT_TRUE(peaks);
    ASSERT_TRUE(pumpUntil([&] { return !peaks->isSearching() && measured_->peakPositions(); }));
    EXPECT_TRUE(peaks->isVisibleTo(window_));
    const int n = peaks->numberOfPeakPositions();
    ASSERT_EQ(n, 10);
    // The running numbers, whatever the peaks' values.
    for (int row = 0; row < n; ++row)
        EXPECT_EQ(peaks->tableView()->item(row, VLPeaksController::Number)->text(), QString::number(row + 1));
    // Reload with peaks present does not search again.
    peaks->reload();
    EXPECT_FALSE(peaks->isSearching());
    EXPECT_EQ(peaks->searchCount(), 1);

    // With labels hidden, including and excluding asks for no redraw.
    measured_->setShowLabels(false);
    int replots = window_->replotCount();
    peaks->useNoPeaks();
    pumpEvents();
    EXPECT_EQ(window_->replotCount(), replots);
    for (const auto& p : *measured_->peakPositions()) EXPECT_FALSE(p->include());
    peaks->togglePeakLabels();
    EXPECT_TRUE(measured_->showLabels());
    replots = window_->replotCount();
    peaks->useAllPeaks();
    pumpEvents();
    EXPECT_GT(window_->replotCount(), replots);

    // The export writes only the included peaks: unticking the first row drops one line.
    peaks->tableView()->item(0, VLPeaksController::Use)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE((*measured_->peakPositions())[0]->include());
    const std::string path = folder() + "/peaks.txt";
    std::string error;
    ASSERT_TRUE(peaks->exportPeaksToPath(path, &error)) << error;
    std::ifstream in(path);
    int lines = 0;
    for (std::string line; std::getline(in, line);) lines += !line.empty();
    EXPECT_EQ(lines, n - 1);

    // Cleared is none, not empty: the next reload searches.
    peaks->clearPeaks();
    EXPECT_FALSE(measured_->peakPositions());
    EXPECT_FALSE(peaks->validateAction("clearPeaks:"));
    peaks->reload();
    EXPECT_TRUE(peaks->isSearching());
    ASSERT_TRUE(pumpUntil([&] { return !peaks->isSearching(); }));
    EXPECT_EQ(peaks->searchCount(), 2);
}

TEST_F(PeaksPhasesPane, AnEmptyPeakListGoesStraightToTheDatabaseWithoutAPeakSearch) {
    measured_->setPeakPositions(std::make_shared<const VLObservedPattern::PeakList>());
    trigger("performPhaseIDFromMenu:");
    VLPhasesController* phases = window_->phasesController();
    ASSERT_TRUE(pumpUntil([&] { return phases && !phases->isSearching(); }));
    EXPECT_EQ(window_->peaksController()->searchCount(), 0);
    EXPECT_TRUE(phases->candidatePhases().empty());
    // Return with no selection shows nothing.
    QTest::keyClick(phases, Qt::Key_Return);
    EXPECT_FALSE(phases->rowInfoPopover()->isVisible());
}

// Whether the bytes hold the text, in UTF-8 or in either UTF-16 order.
bool holds(const platform::Bytes& bytes, const std::string& text) {
    const std::string whole(bytes.begin(), bytes.end());
    if (whole.find(text) != std::string::npos) return true;
    for (auto encoding : {QStringConverter::Utf16BE, QStringConverter::Utf16LE}) {
        QStringEncoder encoder(encoding);
        const QByteArray encoded = encoder.encode(QString::fromStdString(text));
        if (whole.find(encoded.toStdString()) != std::string::npos) return true;
    }
    return false;
}

// The red overlay belongs to the selected candidate: a new search (the
// criteria popup's button) leaves no candidate selected, so the overlay
// leaves the graph, the list and what the document saves.
TEST_F(PeaksPhasesPane, ANewSearchTakesTheOldOverlayAwayAlsoFromTheSavedDocument) {
    trigger("performPhaseIDFromMenu:");
    VLPhasesController* phases = window_->phasesController();
    ASSERT_TRUE(
        pumpUntil([&] { return phases && !phases->isSearching() && !phases->candidatePhases().empty(); }));
    phases->selectCandidate(0);
    pumpEvents();
    const auto overlay = phases->databasePatternPeakPositions();
    ASSERT_TRUE(overlay);
    const std::string title = overlay->title();
    auto saved = document_->dataOfType();
    ASSERT_TRUE(saved);
    ASSERT_TRUE(holds(*saved, title)) << "the shown overlay is saved under its title";

    phases->showFindPhasesPopover();
    auto* search = phases->findPhasesPopover()->findChild<QPushButton*>("phaseIDCriteriaChanged");
    ASSERT_TRUE(search);
    QTest::mouseClick(search, Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !phases->isSearching() && !phases->candidatePhases().empty(); }));
    EXPECT_EQ(phases->searchCount(), 2);
    EXPECT_FALSE(phases->selectedCandidate());
    const auto contents = document_->contents();
    EXPECT_EQ(std::find(contents.begin(), contents.end(), overlay), contents.end());
    EXPECT_FALSE(window_->diffractionView()->containsPattern(overlay.get()));
    saved = document_->dataOfType();
    ASSERT_TRUE(saved);
    EXPECT_FALSE(holds(*saved, title));
    EXPECT_TRUE(holds(*saved, measured_->title()));
}

// A title with markup (an italic letter) reads as text in the table and in
// the overlay's title; the table's cell keeps the markup to draw it.
TEST_F(PeaksPhasesPane, ACandidateTitleWithMarkupShowsAsText) {
    auto tagged = entry("<i>P</i>hase <b>A</b>", "Fe2O3", kPhaseA);
    VLPhasesController* phases = window_->phasesController();
    ASSERT_TRUE(phases);
    phases->setCandidatePhases({VLDatabaseFitObject(tagged, 0.9)});
    QTableWidget* table = phases->candidatePhasesTableView();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, VLPhasesController::Title)->text(), "Phase A");
    EXPECT_EQ(table->item(0, VLPhasesController::Title)->data(TaggedTextDelegate::kTaggedTextRole).toString(),
              "<i>P</i>hase <b>A</b>");
    EXPECT_TRUE(dynamic_cast<TaggedTextDelegate*>(table->itemDelegateForColumn(VLPhasesController::Title)));
    // Drawn, the cell shows no angle bracket: the rendered text is narrower than the markup.
    const QSize hint =
        table->itemDelegateForColumn(VLPhasesController::Title)
            ->sizeHint(QStyleOptionViewItem(), table->model()->index(0, VLPhasesController::Title));
    EXPECT_LT(hint.width(), QFontMetrics(QFont()).horizontalAdvance("<i>P</i>hase <b>A</b>"));
    phases->selectCandidate(0);
    pumpEvents();
    const auto overlay = phases->databasePatternPeakPositions();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->title(), "Phase A (Top 6 Peaks)");
}

// Asked to export to a place that cannot be written, the pane says so.
TEST_F(PeaksPhasesPane, AnExportThatCannotBeWrittenIsReported) {
    trigger("findPeaksFromMenu:");
    VLPeaksController* peaks = window_->peaksController();
    ASSERT_TRUE(peaks);
    ASSERT_TRUE(pumpUntil([&] { return !peaks->isSearching() && measured_->peakPositions(); }));
    // The folder would lie under a regular file.
    const std::string blocker = folder() + "/not-a-folder";
    ASSERT_TRUE(platform::writeFileAtomically(blocker, "x"));
    const std::string path = blocker + "/peaks.txt";
    VLFileCommands::savePanel() = [&](QWidget*, const std::string&, const std::string&) {
        return std::optional<std::string>(path);
    };
    velmora::test::AlertAnswerer alerts;
    QTest::mouseClick(peaks->findChild<QToolButton*>("exportPeaks"), Qt::LeftButton);
    VLFileCommands::resetHooks();
    ASSERT_TRUE(pumpUntil([&] { return !alerts.texts.empty(); }, std::chrono::seconds(3)));
    EXPECT_EQ(alerts.texts.front(), "The peak list could not be exported.");
    EXPECT_NE(alerts.infos.front().find(path), std::string::npos) << alerts.infos.front();
    EXPECT_FALSE(std::ifstream(path).good());
}

// One peak search at a time: phase identification of a pattern without
// peaks while another pattern's peaks are searched says why it does not start.
TEST_F(PeaksPhasesPane, APhaseSearchWaitingForAnotherPatternsPeakSearchIsRefusedWithAMessage) {
    auto second = std::make_shared<VLObservedPattern>(*measured_);
    second->setTitle("Second scan");
    second->setPeakPositions(nullptr);
    window_->addPatternToEndOfList(second);
    VLPhasesController* phases = window_->phasesController();
    ASSERT_TRUE(phases);
    std::vector<std::string> alerts;
    phases->alert = [&](const std::string& m, const std::string& i) { alerts.push_back(m + " " + i); };
    window_->selectPatterns({measured_});
    trigger("findPeaksFromMenu:");
    VLPeaksController* peaks = window_->peaksController();
    ASSERT_TRUE(peaks->isSearching());
    // Before the search's result can arrive (no turn of the event loop).
    window_->selectPatterns({second});
    trigger("performPhaseIDFromMenu:");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts.front().find("\u201cSecond scan\u201d cannot be searched yet"), std::string::npos)
        << alerts.front();
    EXPECT_NE(alerts.front().find("\u201c" + measured_->title() + "\u201d are being searched"),
              std::string::npos)
        << alerts.front();
    ASSERT_TRUE(pumpUntil([&] { return !peaks->isSearching(); }));
    pumpEvents();
    EXPECT_EQ(phases->searchCount(), 0);
    EXPECT_FALSE(second->peakPositions());
    EXPECT_EQ(peaks->searchCount(), 1);
}

TEST(PhaseSearchCriteria, RequiredElementsAreSymbolsWrittenAsInFormulae) {
    using V = std::vector<std::string>;
    const std::pair<std::optional<std::string>, std::optional<V>> cases[] = {
        {std::string("Fe O"), V{"Fe", "O"}},
        {std::string("fe o"), V{"Fe", "O"}},
        {std::string("FE SI"), V{"Fe", "Si"}},
        {std::string("Fe2 O"), V{"O"}},
        {std::string("Fe  O"), V{"Fe", "O"}},
        {std::string("   "), std::nullopt},
        {std::string("Abc"), std::nullopt},
        {std::string(""), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [text, symbols] : cases)
        EXPECT_EQ(VLPhasesController::requiredElements(text), symbols) << text.value_or("(none)");
}

} // namespace

TEST(DatabaseBuildWindow, ABuildShowsItsProgressInAWindowOfItsOwnAndHidesItAtTheEnd) {
    const std::string dir = folder() + "/build";
    platform::makeDirectories(dir + "/structures");
    platform::UserDefaults::standard().removeObject(VLDatabaseController::kFilePathKey);
    {
        std::ifstream in(std::string(VELMORA_TEST_DATA_DIR) + "/cif/corundum_hex.cif", std::ios::binary);
        std::ofstream(dir + "/structures/corundum.cif", std::ios::binary) << in.rdbuf();
    }
    VLDatabaseController database(VLDatabaseController::Locations{dir + "/user/PhaseID.data", dir + "/none.data", ""});
    VLPhasesController::showBuildProgressInWindow(database);
    auto* window = dynamic_cast<VLProgressWindow*>(database.progressController().get());
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->parentWidget()); // free-standing, not a sheet
    bool done = false;
    database.createDatabaseFromFolder(dir + "/structures", [&] { done = true; });
    // The worker's reports arrive without its waiting for the main thread.
    ASSERT_TRUE(pumpUntil([&] { return window->updateCount() > 0 && window->isVisible(); }));
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    pumpEvents();
    database.waitForBuild();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->messageField()->text(), "Processed 1 of 1 files (rejected 0)");
    EXPECT_EQ(window->progressBar()->value(), window->progressBar()->maximum());
    EXPECT_EQ(database.numDatabasePhases(), 1u);
    platform::UserDefaults::standard().removeObject(VLDatabaseController::kFilePathKey);
}

namespace {

// The build's window, whose second report waits until the build has been
// cancelled: the main thread is then letting go of the database and waiting
// for the worker, which goes on to report to the window.
class ReportAfterTheCancel : public VLProgressWindow {
public:
    void setProgressMessage(const std::string& message, const std::string& info, double amount) override {
        if (++reports == 2)
            while (!userCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        VLProgressWindow::setProgressMessage(message, info, amount);
    }
    std::atomic<int> reports{0};
};

} // namespace

// Letting go of the database while it is being built (as the application
// does at quit) cancels the build and returns: the worker reporting its
// progress never waits for the main thread that waits for it. The worker is
// held at its second report until the main thread has let go.
TEST(DatabaseBuildWindow, ReleasingTheDatabaseDuringABuildCancelsItWithoutHanging) {
    const std::string dir = folder() + "/release";
    platform::makeDirectories(dir + "/structures");
    platform::UserDefaults::standard().removeObject(VLDatabaseController::kFilePathKey);
    for (int i = 0; i < 40; ++i) {
        std::ifstream in(std::string(VELMORA_TEST_DATA_DIR) + "/cif/corundum_hex.cif", std::ios::binary);
        std::ofstream(dir + "/structures/corundum" + std::to_string(i) + ".cif", std::ios::binary)
            << in.rdbuf();
    }
    auto database = std::make_shared<VLDatabaseController>(
        VLDatabaseController::Locations{dir + "/user/PhaseID.data", dir + "/none.data", ""});
    const auto window = std::shared_ptr<ReportAfterTheCancel>(new ReportAfterTheCancel,
                                                               [](ReportAfterTheCancel* w) { w->deleteLater(); });
    database->setProgressController(window);
    database->createDatabaseFromFolder(dir + "/structures", [] {});
    ASSERT_TRUE(database->isBuilding());
    // A hang fails the test instead of stopping the run.
    std::atomic<bool> released{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 600 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!released) {
            std::fprintf(stderr, "releasing the database during its build hangs\n");
            std::_Exit(1);
        }
    });
    // Without a turn of the event loop: the worker has a report queued for
    // this thread and another under way, and this thread waits for it.
    while (window->reports.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(window->userCancelled());
    database.reset();
    released = true;
    watchdog.join();
    EXPECT_TRUE(window->userCancelled());
    EXPECT_LT(window->reports.load(), 40);
    pumpEvents();
}

TEST(DatabaseBuildWindow, TheApplicationsSharedDatabaseReportsInTheWindow) {
    VLPhasesController::setDatabaseController(nullptr);
    const std::shared_ptr<VLDatabaseController> shared = VLPhasesController::databaseController();
    EXPECT_TRUE(dynamic_cast<VLProgressWindow*>(shared->progressController().get()));
    VLPhasesController::setDatabaseController(nullptr);
}

TEST_F(PeaksPhasesPane, TheExportButtonAsksTheSavePanelForATextFileNamedAfterThePattern) {
    trigger("findPeaksFromMenu:");
    VLPeaksController* peaks = window_->peaksController();
    ASSERT_TRUE(peaks);
    ASSERT_TRUE(pumpUntil([&] { return !peaks->isSearching() && measured_->peakPositions(); }));
    peaks->useNoPeaks();
    (*measured_->peakPositions())[1]->setInclude(true);
    const std::string path = folder() + "/exported.txt";
    std::remove(path.c_str());
    struct Asked {
        QWidget* parent;
        std::string name, extension;
    };
    std::vector<Asked> asked;
    std::optional<std::string> answer; // cancelled first
    VLFileCommands::savePanel() = [&](QWidget* parent, const std::string& name, const std::string& extension) {
        asked.push_back({parent, name, extension});
        return answer;
    };
    QToolButton* button = peaks->findChild<QToolButton*>("exportPeaks");
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(std::ifstream(path).good());
    answer = path;
    QTest::mouseClick(button, Qt::LeftButton);
    // A title with markup: its bare text, with no folder separator.
    const std::string title = measured_->title();
    measured_->setTitle("PbSO<sub>4</sub> 25/6");
    answer.reset();
    QTest::mouseClick(button, Qt::LeftButton);
    measured_->setTitle(title);
    VLFileCommands::resetHooks();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].parent, static_cast<QWidget*>(window_));
    EXPECT_EQ(asked[0].name, measured_->title());
    EXPECT_EQ(asked[0].extension, "txt");
    EXPECT_EQ(asked[2].name, "PbSO4 25-6");
    // The one included peak: its d-spacing, then its relative intensity in per cent.
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u);
    double d = 0.0, intensity = 0.0;
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "%lf %lf", &d, &intensity), 2);
    const bool bragg = std::any_of(kPhaseA.begin(), kPhaseA.end(), [&](const Line& l) { return std::fabs(l.d - d) < 0.003; }) ||
                       std::any_of(kPhaseB.begin(), kPhaseB.end(), [&](const Line& l) { return std::fabs(l.d - d) < 0.003; });
    EXPECT_TRUE(bragg) << d;
}

TEST_F(PeaksPhasesPane, AnAxisChangeOfItsWindowMakesThePaneSearchAgainWhenItsListWasCleared) {
    trigger("findPeaksFromMenu:");
    VLPeaksController* peaks = window_->peaksController();
    ASSERT_TRUE(peaks);
    ASSERT_TRUE(pumpUntil([&] { return !peaks->isSearching() && measured_->peakPositions(); }));
    const int n = peaks->numberOfPeakPositions();
    // With its peaks present the pane only lists them again.
    peaks->tableView()->setRowCount(0);
    window_->documentChanged(velmora::Change::Axis);
    EXPECT_FALSE(peaks->isSearching());
    EXPECT_EQ(peaks->searchCount(), 1);
    EXPECT_EQ(peaks->tableView()->rowCount(), n);
    peaks->clearPeaks();
    EXPECT_FALSE(peaks->isSearching());
    // Cleared, the window's own change of axis starts a search.
    window_->documentChanged(velmora::Change::Axis);
    EXPECT_TRUE(peaks->isSearching());
    ASSERT_TRUE(pumpUntil([&] { return !peaks->isSearching(); }));
    EXPECT_EQ(peaks->searchCount(), 2);
    EXPECT_EQ(peaks->numberOfPeakPositions(), n);
    EXPECT_EQ(peaks->tableView()->rowCount(), n);
}

TEST_F(PeaksPhasesPane, NeutronSimulationsSearchTheEntriesNeutronLists) {
    // Phase A's lines as the peak list, so that only the radiation differs.
    auto list = std::make_shared<VLObservedPattern::PeakList>();
    for (const Line& l : kPhaseA) {
        auto p = std::make_shared<VLPeakPosition>();
        p->setX(twoTheta(l.d));
        p->setDSpacing(l.d);
        p->setRelativeIntensity(l.intensity);
        list->push_back(p);
    }
    measured_->setPeakPositions(list);
    VLPlotSpecs& specs = *document_->plotSpecs();
    VLPhasesController* phases = nullptr;
    auto titles = [&](int simulationType) {
        specs.setSimulationType(simulationType);
        trigger("performPhaseIDFromMenu:");
        phases = window_->phasesController();
        EXPECT_TRUE(pumpUntil([&] { return phases && !phases->isSearching(); }));
        std::vector<std::string> found;
        for (const auto& c : phases->candidatePhases()) found.push_back(c.title());
        return found;
    };
    auto has = [](const std::vector<std::string>& found, const char* title) {
        return std::find(found.begin(), found.end(), title) != found.end();
    };
    const int types[] = {0, 2, 4}; // X-rays, constant-wavelength neutrons, time of flight
    for (int type : types) {
        const std::vector<std::string> found = titles(type);
        const bool neutrons = type != 0;
        EXPECT_EQ(has(found, "Neutron A"), neutrons) << type;
        if (!neutrons) {
            EXPECT_TRUE(has(found, "Phase A"));
        }
    }
    specs.setSimulationType(0);
}
