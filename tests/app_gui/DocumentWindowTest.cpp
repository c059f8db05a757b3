// The document window with its real widgets, headless: opening each kind of
// file, the settings that reach the graph, lock, title and edited-mark rules,
// saving and reopening, selection, redraw requests and the graph's cache.
#include "AlertAnswerer.h"
#include "GuiTestSupport.h"

#include "app/VLAppDelegate.h"
#include "app/VLLogController.h"
#include "formats/VLFileImporter.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "pattern/VLWindowState.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/KeyedArchive.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "views/graph/TaggedTextPainter.h"
#include "views/graph/VLDiffractionView.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <set>
#include <thread>

using velmora::test::pumpEvents;
using velmora::test::pumpUntil;
using velmora::test::AlertAnswerer;

namespace {

// Rock salt, a = 5.64 Å: with λ the strongest line is (200), d = a/2.
constexpr const char* kRockSalt = velmora::test::kRockSaltTwtx;

std::string folder() {
    static const std::string dir = [] {
        const std::string d = platform::temporaryDirectory() + "/document-window-test";
        platform::makeDirectories(d);
        return d;
    }();
    return dir;
}

std::string writeFile(const std::string& name, std::string_view text) {
    const std::string path = folder() + "/" + name;
    EXPECT_TRUE(platform::writeFileAtomically(path, text));
    return path;
}

// A measured scan: one Gaussian peak of height 1000 at 2θ = 30 over a background of 10.
std::string measuredScan(const std::string& name) {
    std::string text = "# 2theta counts\n";
    for (int i = 0; i <= 400; ++i) {
        const double x = 20.0 + 0.05 * i;
        const double y = 10.0 + 1000.0 * std::exp(-0.5 * std::pow((x - 30.0) / 0.1, 2));
        char line[64];
        std::snprintf(line, sizeof line, "%.2f %.4f\n", x, y);
        text += line;
    }
    return writeFile(name, text);
}

class DocumentWindow : public testing::Test {
protected:
    void TearDown() override {
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        VLDocumentController::shared().resetPanels();
        pumpEvents();
    }
    static std::shared_ptr<VLDocument> open(const std::string& path) {
        return velmora::test::openDocumentInWindow(path, 900, 600);
    }
};

// Every row of the settings table holds the settings' value in the graph.
void expectGraphFollowsSettings(const VLPlotSpecs& specs, const VLDiffractionView& view) {
    for (const velmora::PlotSettingLink& link : velmora::plotSettingLinks())
        EXPECT_TRUE(link.matches(specs, view)) << link.key;
}

} // namespace

TEST_F(DocumentWindow, StructureFileOpensAsAnEditedDocumentWithItsSimulatedPattern) {
    auto document = open(writeFile("rock salt.twtx", kRockSalt));
    ASSERT_TRUE(document);
    VLWindowController* window = document->windowController();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());

    ASSERT_EQ(document->crystalPatterns().size(), 1u);
    const VLPattern::Ptr pattern = document->crystalPatterns().front();
    EXPECT_TRUE(window->diffractionView()->containsPattern(pattern.get()));
    ASSERT_TRUE(pattern->points());
    EXPECT_TRUE(pattern->color().has_value());
    expectGraphFollowsSettings(*document->plotSpecs(), *window->diffractionView());

    // Not a document: no location, the generic type, the name without its extension, edited.
    EXPECT_FALSE(document->fileURL());
    EXPECT_EQ(document->fileType(), VLDocument::kGenericDocumentType);
    EXPECT_EQ(document->displayName(), "rock salt");
    EXPECT_EQ(window->windowTitle(), "rock salt[*]");
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(window->diffractionTitle(), "Constant-Wavelength X-Rays");

    // The strongest peak stands where Bragg's law puts (200): d = a/2.
    const double lambda = document->plotSpecs()->lambda();
    const double expected = 2.0 * std::asin(lambda / (2.0 * 2.82)) * 180.0 / M_PI;
    platform::Point top{0, -1};
    for (const platform::Point& p : *pattern->points())
        if (p.y > top.y) top = p;
    EXPECT_NEAR(top.x, expected, 0.05);
    // The y axis reaches 1 % above it.
    EXPECT_NEAR(document->plotSpecs()->yMax(), document->yMaxForAutoscaleY(), 1e-9);
}

TEST_F(DocumentWindow, MeasuredScanOpensWithItsPointsInTheGraph) {
    for (const char* name : {"scan.xy", "scan.xye"}) {
        SCOPED_TRACE(name);
        auto document = open(measuredScan(name));
        ASSERT_TRUE(document);
        ASSERT_EQ(document->observedPatterns().size(), 1u);
        const VLPattern::Ptr scan = document->observedPatterns().front();
        EXPECT_EQ(scan->points()->size(), 401u);
        VLDiffractionView* view = document->windowController()->diffractionView();
        EXPECT_TRUE(view->containsPattern(scan.get()));
        EXPECT_EQ(view->visibleObservedPatterns().size(), 1u);
        expectGraphFollowsSettings(*document->plotSpecs(), *view);
        EXPECT_TRUE(document->isDocumentEdited());
    }
}

TEST_F(DocumentWindow, SavedDocumentOpensAgainUnchanged) {
    auto document = open(writeFile("salt.twtx", kRockSalt));
    ASSERT_TRUE(document);
    VLWindowController* window = document->windowController();
    window->showReflexionsList(true);
    window->setReflexionsListRelativeHeight(0.25);
    document->plotSpecs()->setXMin(25.0);
    document->plotSpecs()->setXMax(60.0);
    document->plotSpecs()->setPlotTitle("Rock salt at room temperature");
    document->plotSpecs()->setShowPlotTitle(true);
    window->requestReplot();

    const std::string path = folder() + "/salt.vmrx";
    QFile::remove(QString::fromStdString(path));
    std::string proposed;
    VLDocumentController::shared().savePanel = [&](QWidget*, const std::string& dir, const std::string& name) {
        proposed = dir + "/" + name;
        return std::optional<std::string>(path);
    };
    ASSERT_TRUE(document->saveDocument(true)); // no location yet: asks
    EXPECT_EQ(proposed, folder() + "/salt.vmrx"); // beside the imported file
    EXPECT_EQ(document->fileURL(), path);
    EXPECT_EQ(document->fileType(), VLDocument::kNativeDocumentType);
    EXPECT_FALSE(document->importedFileURL());
    EXPECT_FALSE(document->isDocumentEdited());
    const VLPattern::Ptr saved = document->crystalPatterns().front();
    const std::size_t pointCount = saved->points()->size();
    const std::string title = saved->title();
    window->close();
    ASSERT_TRUE(pumpUntil([] { return VLDocumentController::shared().documents().empty(); }));

    auto reopened = open(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->fileURL(), path);
    EXPECT_FALSE(reopened->isDocumentEdited());
    ASSERT_EQ(reopened->crystalPatterns().size(), 1u);
    const VLPattern::Ptr again = reopened->crystalPatterns().front();
    EXPECT_EQ(again->title(), title);
    EXPECT_EQ(again->points()->size(), pointCount);
    EXPECT_EQ(reopened->plotSpecs()->xMin(), 25.0);
    EXPECT_EQ(reopened->plotSpecs()->xMax(), 60.0);
    VLDiffractionView* view = reopened->windowController()->diffractionView();
    EXPECT_TRUE(view->containsPattern(again.get()));
    EXPECT_EQ(view->plotTitle(), "Rock salt at room temperature");
    EXPECT_TRUE(reopened->windowController()->isReflexionsListVisible());
    EXPECT_TRUE(reopened->winState()->showReflexionsList());
    // Opening the same file again brings its window forward.
    EXPECT_EQ(open(path), reopened);
    // The reopened document becomes the most recent one a second after it opened.
    EXPECT_TRUE(pumpUntil([&] { return VLDocumentController::shared().recentDocumentURLs().front() == path; }));
}

// A document that names a font this system lacks (as "Helvetica" on Linux)
// opens with that font's size and colour, its graph draws in the system's
// sans-serif, and saving writes the name back.
TEST_F(DocumentWindow, AFontTheSystemLacksFallsBackToSansSerifAndKeepsItsName) {
    const std::string missing = "Velmora Missing Sans";
    ASSERT_FALSE(QFontDatabase::hasFamily(QString::fromStdString(missing)));
    auto document = open(writeFile("font.twtx", kRockSalt));
    ASSERT_TRUE(document);
    const platform::TextAttributes font = VLPlotSpecs::textAttributes(missing, 15.0, {0.6, 0.1, 0.1, 1.0});
    document->plotSpecs()->setTextAttributes(font);
    document->windowController()->applyPlotSpecs();
    const std::string path = folder() + "/font.vmrx";
    QFile::remove(QString::fromStdString(path));
    ASSERT_TRUE(document->writeSafelyToURL(path));
    VLDocumentController::shared().closeAllDocumentsWithoutSaving();

    auto reopened = open(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->plotSpecs()->textAttributes(), font);
    VLDiffractionView* view = reopened->windowController()->diffractionView();
    view->grab(); // drawn once: the graph hands its fonts back to the settings
    ASSERT_TRUE(view->textAttributes());
    EXPECT_EQ(view->textAttributes()->fontName, missing);
    EXPECT_EQ(reopened->plotSpecs()->textAttributes(), font);
    QFont sans(QStringLiteral("sans-serif"));
    sans.setStyleHint(QFont::SansSerif);
    EXPECT_EQ(QFontInfo(velmora::fontForAttributes(*view->textAttributes())).family(), QFontInfo(sans).family());

    const std::string again = folder() + "/font again.vmrx";
    QFile::remove(QString::fromStdString(again));
    ASSERT_TRUE(reopened->writeSafelyToURL(again));
    VLFileImporter::Ptr importer = VLFileImporter::importerForURL(again);
    ASSERT_TRUE(importer && importer->importData());
    ASSERT_TRUE(importer->plotSpecs());
    EXPECT_EQ(importer->plotSpecs()->textAttributes(), font);
}

TEST_F(DocumentWindow, LockedDocumentStaysLockedWhenSaveAsIsCancelled) {
    const std::string path = writeFile("locked.twtx", kRockSalt);
    QFile::setPermissions(QString::fromStdString(path), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    auto document = open(path);
    QFile::setPermissions(QString::fromStdString(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->isLocked());
    EXPECT_FALSE(document->fileURL());
    // Never reported as edited: Save and Revert stay disabled.
    EXPECT_FALSE(document->isDocumentEdited());
    QAction save("Save");
    save.setObjectName("saveDocument:");
    QAction revert("Revert to Saved");
    revert.setObjectName("revertDocumentToSaved:");
    EXPECT_FALSE(document->validateMenuItem(&save));
    EXPECT_FALSE(document->validateMenuItem(&revert));
    EXPECT_EQ(save.text(), QString::fromUtf8("Save\u2026"));

    VLDocumentController::shared().savePanel = [](QWidget*, const std::string&, const std::string&) {
        return std::optional<std::string>();
    };
    EXPECT_FALSE(document->saveDocument(false));
    EXPECT_TRUE(document->isLocked());

    const std::string target = folder() + "/unlocked.vmrx";
    QFile::remove(QString::fromStdString(target));
    VLDocumentController::shared().savePanel = [&](QWidget*, const std::string&, const std::string&) {
        return std::optional<std::string>(target);
    };
    EXPECT_TRUE(document->saveDocument(false));
    EXPECT_FALSE(document->isLocked());
    EXPECT_EQ(document->fileURL(), target);
    document->validateMenuItem(&save);
    EXPECT_EQ(save.text(), "Save");
}

TEST_F(DocumentWindow, DamagedFilesAreReportedOnceAndLeaveNoWindow) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        // A cell card with too few numbers: the reader gives up silently.
        {"short cell.twtx", "TITL bad\nCELL 5.64 5.64\nSPGR P 1\nATOM\nNa 1 0 0 0\n"},
        // A document cut short: the reader says it is damaged itself.
        {"cut.vmrx", std::string("VMRX\x07\x00\x00\x00", 8) + "FVER"},
        // A scan without a single number pair.
        {"empty.xy", "# nothing measured\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t windowsBefore = QApplication::topLevelWidgets().size();
        AlertAnswerer alerts;
        auto document = VLDocumentController::shared().openDocumentWithContentsOfURL(writeFile(c.name, c.text));
        EXPECT_FALSE(document);
        EXPECT_EQ(alerts.texts.size(), 1u);
        EXPECT_TRUE(VLDocumentController::shared().documents().empty());
        pumpEvents();
        std::size_t visibleDocuments = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<VLWindowController*>(w) && w->isVisible()) ++visibleDocuments;
        EXPECT_EQ(visibleDocuments, 0u);
        (void)windowsBefore;
    }
}

TEST_F(DocumentWindow, NewDocumentIsNeverEditedAndGivesItsPlaceToAnOpenedFile) {
    auto blank = VLDocumentController::shared().newDocument();
    VLWindowController* blankWindow = blank->windowController();
    blankWindow->activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == blankWindow; }));
    blank->plotSpecs()->setShowGrid(false);
    blankWindow->requestReplot();
    EXPECT_FALSE(blank->isDocumentEdited());
    EXPECT_EQ(blankWindow->windowTitle(), "Untitled[*]");
    const auto blankState = blank->winState();

    auto document = open(writeFile("replaces blank.twtx", kRockSalt));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->winState(), blankState);
    EXPECT_TRUE(pumpUntil([&] { return VLDocumentController::shared().documents().size() == 1; }));
    EXPECT_EQ(VLDocumentController::shared().documents().front(), document);
}

// The table has a row for every setting of the plot settings that the graph
// draws from: each archived key of the settings is either a row (the three
// font keys make the row "textAttributes") or one the graph never reads.
TEST(DocumentWindowSettings, SettingsTableHasARowForEveryGraphSetting) {
    const std::set<std::string> notTheGraphs = {
        // The simulation and the instrument: they reach the graph as computed patterns.
        "simulationType", "profileType", "axisType", "xMinLimit", "xMaxLimit", "dMin", "restrictNumRefs",
        "maxNumRefs", "numProfilePoints", "peakWidthTTH", "monochromatic", "lambda", "lambda2", "lambdaRatio",
        "lambdaTEM", "peakWidthTEM", "thetaEDX", "peakWidthEDX", "thetaTOF", "distanceTOF", "resolutionTOF", "eta",
        // The window's tools and the colours given to new patterns.
        "screenTool", "autoColorizeGraph",
        // The loupe's, which belong to the loupe window.
        "showLoupe", "loupePos", "loupeSize", "loupeMagnification"};
    const platform::Value archived = platform::KeyedArchiver::objectValue(VLPlotSpecs());
    ASSERT_TRUE(archived.dictionary());
    std::set<std::string> graphs;
    for (const auto& [key, value] : *archived.dictionary()) {
        if (key == "$class" || notTheGraphs.count(key)) continue;
        graphs.insert(key == "fontColor" || key == "fontName" || key == "fontSize" ? "textAttributes" : key);
    }
    std::set<std::string> rows;
    for (const velmora::PlotSettingLink& link : velmora::plotSettingLinks()) {
        EXPECT_TRUE(rows.insert(link.key).second) << link.key << " has two rows";
        EXPECT_TRUE(link.toView && link.matches) << link.key;
    }
    EXPECT_EQ(rows, graphs);
}

TEST_F(DocumentWindow, SettingsTableCopiesBothWays) {
    auto document = VLDocumentController::shared().newDocument();
    VLWindowController* window = document->windowController();
    VLDiffractionView* view = window->diffractionView();
    VLPlotSpecs& specs = *document->plotSpecs();
    specs.setGridColor({0.1, 0.2, 0.3, 1.0});
    specs.setShowGrid(!specs.showGrid());
    specs.setShowLegend(!specs.showLegend());
    specs.setLogarithmicYAxis(true);
    specs.setFilmGamma(2.5);
    specs.setFilmType(3);
    specs.setShowCursor(true);
    specs.setXCursor(33.3);
    specs.setShowPeakTips(true);
    specs.setRulerColor({0.9, 0.1, 0.1, 1.0});
    specs.setShowRuler(true);
    specs.setRulerMinPos({20.0, 5.0});
    specs.setRulerMaxPos({40.0, 50.0});
    specs.setXMin(12.0);
    specs.setXMax(88.0);
    specs.setYMin(-3.0);
    specs.setYMax(777.0);
    specs.setXAxisLabel("Two theta");
    specs.setYAxisLabel("Counts");
    specs.setXAxisUnits("deg");
    specs.setPlotTitle("Title");
    specs.setShowPlotTitle(true);
    specs.setShowGraphBackground(true);
    specs.setGraphBackgroundColor({0.95, 0.95, 0.8, 1.0});
    specs.setHideOverlappingLabels(true);
    platform::TextAttributes text;
    text.fontSize = 17.0;
    text.bold = true;
    specs.setTextAttributes(text);

    window->applyPlotSpecs();
    expectGraphFollowsSettings(specs, *view);
    specs.setFilmMode(!specs.filmMode());
    window->applyPlotSpecs();
    EXPECT_EQ(view->filmMode(), specs.filmMode());

    // The graph moves its cursor and ruler and tells its window, which takes them back.
    view->setXCursor(41.5);
    view->setShowCursor(false);
    view->sendCursorChangedNotification();
    EXPECT_EQ(specs.xCursor(), 41.5);
    EXPECT_FALSE(specs.showCursor());
    view->ruler()->setMinPos({30.0, 1.0});
    view->sendRulerChangedNotification();
    EXPECT_EQ(specs.rulerMinPos().x, 30.0);
    expectGraphFollowsSettings(specs, *view);
}

TEST_F(DocumentWindow, SelectionAnnouncesOnlyChangesAndRequestsOneReplot) {
    auto document = VLDocumentController::shared().newDocument();
    VLWindowController* window = document->windowController();
    auto a = std::make_shared<VLObservedPattern>(
        std::make_shared<const VLPattern::PointList>(VLPattern::PointList{{10, 1}, {20, 5}}), "A");
    auto b = std::make_shared<VLCrystalPattern>();
    b->setTitle("B");
    b->setVisible(true);
    a->setVisible(true);
    document->setContents({a, b});
    window->showPattern(a);

    int announced = 0;
    platform::Observation keys = window->addPropertyObserver(
        VLWindowController::selectionKeys(), nullptr, [&](const platform::PropertyChange&) { ++announced; });
    const int replots = window->replotCount();
    window->selectPatterns({a, b});
    EXPECT_EQ(announced, 7);
    EXPECT_EQ(window->replotCount(), replots + 1);
    EXPECT_EQ(window->selectedPattern(), a);
    EXPECT_FALSE(window->selectedCrystalPattern());
    EXPECT_FALSE(window->selectedObservedPattern());
    EXPECT_TRUE(window->canAddPatterns());
    EXPECT_TRUE(window->canSubtractPatterns());
    EXPECT_TRUE(window->hasVisibleSelection());

    window->selectPatterns({b, a}); // the same set
    EXPECT_EQ(announced, 7);
    EXPECT_EQ(window->replotCount(), replots + 1);

    window->selectPatterns({b});
    EXPECT_EQ(announced, 14);
    EXPECT_EQ(window->selectedCrystalPattern(), b);
    EXPECT_FALSE(window->canAddPatterns());

    // Drawing order follows the document; patterns the graph did not show stay out.
    document->setContents({b, a});
    window->patternOrderChanged();
    ASSERT_EQ(window->diffractionView()->patterns().size(), 1u);
    EXPECT_EQ(window->diffractionView()->patterns().front(), a);
}

TEST_F(DocumentWindow, RedrawRequestsKeepOrDropTheCachedImage) {
    auto document = open(measuredScan("cache.xy"));
    ASSERT_TRUE(document);
    VLWindowController* window = document->windowController();
    VLDiffractionView* view = window->diffractionView();
    view->repaint();
    EXPECT_TRUE(view->isSimulationImageRebuildPending());
    ASSERT_TRUE(pumpUntil([&] { return view->hasSimulationImage(); }));
    const int renders = view->simulationRenderCount();

    // Cursor and ruler redraws copy the cache.
    window->requestCursorUpdate();
    view->repaint();
    window->requestRulerUpdate();
    view->repaint();
    EXPECT_TRUE(view->hasSimulationImage());
    EXPECT_EQ(view->simulationRenderCount(), renders);

    // A replot drops it: the next drawing renders directly.
    window->requestReplot();
    EXPECT_FALSE(view->hasSimulationImage());
    view->repaint();
    EXPECT_EQ(view->simulationRenderCount(), renders + 1);
    ASSERT_TRUE(pumpUntil([&] { return view->hasSimulationImage(); }));
    // So does one from a worker, which returns once the main thread has done it.
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        window->requestReplot();
        returned = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return returned.load(); }));
    worker.join();
    const int direct = view->simulationRenderCount();
    view->repaint();
    EXPECT_GT(view->simulationRenderCount(), renders + 1);
    EXPECT_GE(view->simulationRenderCount(), direct);
    // A new size invalidates the cache at the next drawing.
    ASSERT_TRUE(pumpUntil([&] { return view->hasSimulationImage(); }));
    window->resize(window->width() + 40, window->height());
    pumpEvents();
    EXPECT_FALSE(view->validateSimulationImage());
}

TEST_F(DocumentWindow, ANewSelectionRedrawsTheLegendOverTheCachedCurves) {
    auto document = VLDocumentController::shared().newDocument();
    VLWindowController* window = document->windowController();
    window->resize(900, 600);
    window->show();
    VLPattern::PatternList patterns;
    for (int n = 0; n < 3; ++n) {
        auto points = std::make_shared<VLPattern::PointList>();
        for (int i = 0; i < 200; ++i) points->push_back({10.0 + 0.1 * i, 50.0 + 40.0 * n + (i == 90 + n ? 500.0 : 0.0)});
        auto p = std::make_shared<VLObservedPattern>(std::move(points), "Scan " + std::to_string(n));
        p->setVisible(true);
        patterns.push_back(p);
    }
    document->setContents(patterns);
    window->loadDocumentPatternsIntoDiffractionViewFromSessionFile(false);
    VLDiffractionView* view = window->diffractionView();
    ASSERT_TRUE(document->plotSpecs()->showLegend());
    view->grab();
    ASSERT_TRUE(pumpUntil([&] { return view->hasSimulationImage(); }));

    // The selection moves: no curve is drawn again, and the picture is the one a full drawing gives.
    QImage before;
    for (int chosen : {1, 2}) {
        window->selectPatterns({patterns[static_cast<std::size_t>(chosen)]});
        const int renders = view->simulationRenderCount();
        const QImage cached = view->grab().toImage();
        EXPECT_EQ(view->simulationRenderCount(), renders);
        view->requestSimulationUpdate();
        const QImage drawn = view->grab().toImage();
        EXPECT_GT(view->simulationRenderCount(), renders);
        EXPECT_TRUE(cached == drawn) << "selection " << chosen;
        // The legend shows the new selection.
        EXPECT_FALSE(cached == before);
        before = cached;
        ASSERT_TRUE(pumpUntil([&] { return view->hasSimulationImage(); }));
    }
}

TEST_F(DocumentWindow, PaneVisibilityAndSizesFollowTheWindowState) {
    auto document = VLDocumentController::shared().newDocument();
    VLWindowController* window = document->windowController();
    window->resize(1200, 800);
    pumpEvents();
    VLWindowState state;
    state.setShowSidebar(true);
    state.setShowInspector(false);
    state.setShowReflexionsList(true);
    state.setPatternsListWidth(180);
    state.setReflexionsListRelativeHeight(0.3);
    window->applyWindowState(state);
    pumpEvents();
    EXPECT_TRUE(window->isSidebarVisible());
    EXPECT_FALSE(window->isInspectorVisible());
    EXPECT_TRUE(window->isReflexionsListVisible());
    EXPECT_NEAR(window->reflexionsListRelativeHeight(), 0.3, 0.02);

    // Side by side gives the graph 60 %; nothing happens while the list is hidden.
    window->toggleUseVerticalReflexionsList();
    EXPECT_TRUE(window->isVertical());
    EXPECT_NEAR(window->diffractionView()->width() / double(window->centreSplitView()->width()), 0.6, 0.02);
    window->toggleReflexionsList();
    EXPECT_FALSE(window->isReflexionsListVisible());
    EXPECT_FALSE(document->winState()->showReflexionsList());
    window->toggleUseVerticalReflexionsList();
    EXPECT_TRUE(window->isVertical());

    window->saveWindowState();
    EXPECT_TRUE(document->winState()->showSidebar());
    EXPECT_TRUE(document->winState()->useVerticalReflexionsList());
    EXPECT_EQ(document->winState()->windowFrame().size.width, window->width());

    // Narrowing the window hides the inspector, then the sidebar, before the graph gets under 280.
    window->showInspector(true);
    window->resize(520, 800);
    pumpEvents();
    EXPECT_FALSE(window->isInspectorVisible());
}

TEST_F(DocumentWindow, ASidebarHiddenAtOpeningShowsAtItsStoredWidth) {
    // The state is applied before the window first shows, as when a document opens.
    for (bool animate : {false, true}) {
        auto document = VLDocumentController::shared().newDocument();
        VLWindowController* window = document->windowController();
        window->hide();
        VLWindowState state;
        state.setWindowFrame(platform::Rect{{40, 40}, {1200, 800}});
        state.setShowSidebar(false);
        state.setShowInspector(false);
        state.setPatternsListWidth(200);
        window->applyWindowState(state);
        window->show();
        pumpEvents();
        ASSERT_FALSE(window->isSidebarVisible());
        window->showSidebar(true, animate);
        ASSERT_TRUE(pumpUntil([&] { return window->sidebarView()->width() >= 195; }, std::chrono::seconds(2)))
            << "animate " << animate << ": width " << window->sidebarView()->width();
        EXPECT_NEAR(window->sidebarView()->width(), 200, 5);
        window->close();
        pumpEvents();
    }
}

TEST(DocumentQueries, FlattenedTreeKindsAndAutoscale) {
    VLDocument document;
    auto mixture = std::make_shared<VLMixturePattern>();
    mixture->setTitle("Mixture");
    auto c1 = std::make_shared<VLCrystalPattern>();
    auto c2 = std::make_shared<VLCrystalPattern>();
    c1->setTitle("Quartz");
    c2->setTitle("Quartz 2");
    mixture->setChildren({c1, c2});
    auto scan = std::make_shared<VLObservedPattern>(
        std::make_shared<const VLPattern::PointList>(VLPattern::PointList{{10, 50}, {20, 200}, {30, -10}}), "Scan");
    document.setContents({mixture, scan});

    const VLPattern::PatternList all = document.patterns();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], mixture);
    EXPECT_EQ(all[1], c1);
    EXPECT_EQ(all[2], c2);
    EXPECT_EQ(all[3], scan);
    EXPECT_EQ(document.mixturePatterns(), VLPattern::PatternList{mixture});
    EXPECT_EQ(document.crystalPatterns().size(), 2u);
    EXPECT_TRUE(document.containsObject(c2.get()));
    EXPECT_EQ(document.mixtureForObject(mixture.get()), mixture);
    EXPECT_FALSE(document.mixtureForObject(c1.get()));

    // Nothing visible: the axis spans 0 to 1.
    for (const auto& p : all) p->setVisible(false);
    EXPECT_EQ(document.yMaxForAutoscaleY(), 1.0);
    EXPECT_EQ(document.yMinForAutoscaleY(), 0.0);
    EXPECT_FALSE(document.hasVisiblePattern());

    scan->setVisible(true);
    document.plotSpecs()->setXMinLimit(0.0);
    document.plotSpecs()->setXMaxLimit(100.0);
    document.plotSpecs()->setXMin(5.0);
    document.plotSpecs()->setXMax(35.0);
    EXPECT_DOUBLE_EQ(document.yMaxForAutoscaleY(), 202.0);
    EXPECT_DOUBLE_EQ(document.yMinForAutoscaleY(), -10.1);
    // Only negative data in range: the maximum over the limits.
    document.plotSpecs()->setXMin(29.0);
    document.plotSpecs()->setXMax(31.0);
    EXPECT_EQ(document.yMaxInRange(), 0.0);
    EXPECT_DOUBLE_EQ(document.yMaxForAutoscaleY(), 200.0);
}

TEST(DocumentQueries, UniqueTitles) {
    VLDocument document;
    auto make = [](const char* title) {
        auto p = std::make_shared<VLObservedPattern>();
        p->setTitle(title);
        return p;
    };
    document.setContents({make("Quartz"), make("Quartz 2"), make("Quartz copy"), make("Quartz copy 2")});
    EXPECT_EQ(document.uniquePatternTitleWithString("Quartz"), "Quartz 3");
    EXPECT_EQ(document.uniquePatternTitleWithString("Calcite"), "Calcite");
    struct Case {
        const char* title;
        const char* expected;
    } cases[] = {
        {"Quartz", "Quartz copy 3"},
        {"Quartz copy 2", "Quartz copy 3"},
        {"Quartz copy", "Quartz copy 3"},
        {"A copy of B", "A copy of B copy"},
        {"Calcite", "Calcite copy"},
    };
    for (const Case& c : cases) EXPECT_EQ(document.uniqueTitleForDuplicateOfPattern(*make(c.title)), c.expected) << c.title;
}

TEST(DiffractionView, PreviewSizes) {
    struct Case {
        double w, h, pw, ph;
    } cases[] = {{1000, 500, 640, 320}, {400, 400, 480, 480}, {200, 1000, 480 * 8.0 / 9.0, 480}};
    for (const Case& c : cases) {
        const QSizeF s = VLDiffractionView::previewSizeForGraphSize({c.w, c.h});
        EXPECT_NEAR(s.width(), c.pw, 1e-9);
        EXPECT_NEAR(s.height(), c.ph, 1e-9);
    }
}

namespace {

VLPattern::Ptr crystalPatternFromText(const std::string& text) {
    VLFileImporter::Ptr importer = VLFileImporter::importerForData(platform::Bytes(text.begin(), text.end()), "TWTX");
    if (!importer || !importer->importData() || !importer->patterns() || importer->patterns()->empty()) return nullptr;
    return importer->patterns()->front();
}

} // namespace

TEST_F(DocumentWindow, MixtureFractionsAreRecomputedWhileAChildAsksTheUser) {
    auto document = VLDocumentController::shared().newDocument();
    VLWindowController* window = document->windowController();
    VLPattern::Ptr salt = crystalPatternFromText(kRockSalt);
    // An element without scattering factors: its first computation alerts through the main thread.
    VLPattern::Ptr odd = crystalPatternFromText("TITL odd\nCELL 4 4 4 90 90 90\nSPGR P m -3 m\nATOM\nXq Xq1 0 0 0\n");
    ASSERT_TRUE(salt && odd);
    salt->prepareForPlot(*document->plotSpecs(), false);
    ASSERT_TRUE(salt->points());
    ASSERT_FALSE(odd->points());
    auto mixture = std::make_shared<VLMixturePattern>();
    mixture->setChildren({salt, odd});
    document->setContents({mixture});
    mixture->setVisible(true);

    AlertAnswerer alerts;
    const int replots = window->replotCount();
    // Posted on the main thread, which must not wait for work that needs it.
    platform::NotificationCenter::defaultCenter().post("MixtureFractionsChanged", mixture.get());
    EXPECT_EQ(alerts.texts, std::vector<std::string>{"Error matching atomic scattering factors!"});
    EXPECT_TRUE(odd->points());
    EXPECT_TRUE(mixture->points());
    EXPECT_GT(window->replotCount(), replots);

    // From a worker the handler runs there; the main thread goes on serving it.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        platform::NotificationCenter::defaultCenter().post("MixtureFractionsChanged", mixture.get());
        done = true;
    });
    const int before = window->replotCount();
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_GT(window->replotCount(), before);
    // A mixture of another document is not this window's business.
    const int settled = window->replotCount();
    auto stranger = std::make_shared<VLMixturePattern>();
    platform::NotificationCenter::defaultCenter().post("MixtureFractionsChanged", stranger.get());
    EXPECT_EQ(window->replotCount(), settled);
}

TEST_F(DocumentWindow, SimulatedPatternsLoseTheirXOffsetWhenOpened) {
    auto document = open(writeFile("offset.twtx", kRockSalt));
    ASSERT_TRUE(document);
    document->crystalPatterns().front()->setXOffset(0.1234);
    const std::string path = folder() + "/offset.vmrx";
    QFile::remove(QString::fromStdString(path));
    ASSERT_TRUE(document->writeSafelyToURL(path));
    VLDocumentController::shared().closeAllDocumentsWithoutSaving();

    AlertAnswerer alerts;
    auto reopened = open(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->crystalPatterns().front()->xOffset(), 0.0);
    EXPECT_EQ(alerts.texts, std::vector<std::string>{"Forbidden x-axis offset detected"});
}

TEST_F(DocumentWindow, RevertReadsTheSavedFileAgain) {
    auto document = open(writeFile("revert.twtx", kRockSalt));
    ASSERT_TRUE(document);
    const std::string path = folder() + "/revert.vmrx";
    QFile::remove(QString::fromStdString(path));
    ASSERT_TRUE(document->writeSafelyToURL(path));
    QAction revert("Revert to Saved");
    revert.setObjectName("revertDocumentToSaved:");
    EXPECT_FALSE(document->validateMenuItem(&revert)); // nothing to revert yet

    document->plotSpecs()->setPlotTitle("changed");
    document->windowController()->documentEdited(velmora::Change::Settings);
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_TRUE(document->validateMenuItem(&revert));

    bool asked = false;
    VLDocumentController::shared().confirm = [&](QWidget*, const std::string&, const std::string&,
                                                 const std::string& ok) {
        asked = true;
        EXPECT_EQ(ok, "Revert");
        return true;
    };
    document->revertDocumentToSaved();
    EXPECT_TRUE(asked);
    EXPECT_NE(document->plotSpecs()->plotTitle(), "changed");
    EXPECT_EQ(document->windowController()->diffractionView()->plotTitle(), document->plotSpecs()->plotTitle());
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(document->fileURL(), path);
    EXPECT_FALSE(document->revertToContentsOfURL(folder() + "/no such file.vmrx"));
}

TEST_F(DocumentWindow, ScreenToolReachesEveryWindowAndTheSubtitleOnlyTheSender) {
    auto first = open(writeFile("tool one.twtx", kRockSalt));
    auto second = open(writeFile("tool two.twtx", kRockSalt));
    ASSERT_TRUE(first && second);
    first->plotSpecs()->setScreenTool(2);
    first->windowController()->postScreenToolChangedNotification();
    EXPECT_EQ(second->plotSpecs()->screenTool(), 2);
    EXPECT_TRUE(first->windowController()->isSubtitleVisible());
    EXPECT_FALSE(second->windowController()->isSubtitleVisible());
    EXPECT_FALSE(first->windowController()->subtitleText().isEmpty());
}

TEST_F(DocumentWindow, DocumentsOfTheLastSessionOpenAgain) {
    const std::string structure = writeFile("restored.twtx", kRockSalt);
    const std::string scan = measuredScan("restored.xy");
    auto document = open(structure);
    ASSERT_TRUE(document);
    const std::string saved = folder() + "/restored.vmrx";
    QFile::remove(QString::fromStdString(saved));
    ASSERT_TRUE(document->writeSafelyToURL(saved));
    const std::string gone = writeFile("gone.xy", "10 1\n20 2\n");
    ASSERT_TRUE(open(gone));
    ASSERT_TRUE(open(scan));
    VLDocumentController::shared().saveRestorableState();
    VLDocumentController::shared().closeAllDocumentsWithoutSaving();
    QFile::remove(QString::fromStdString(gone));

    // The saved document is open already; the vanished file is skipped without an alert.
    ASSERT_TRUE(open(saved));
    AlertAnswerer alerts;
    VLDocumentController::shared().restoreDocuments();
    EXPECT_TRUE(alerts.texts.empty());
    const auto& documents = VLDocumentController::shared().documents();
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[1]->importedFileURL(), scan);
    EXPECT_EQ(documents[1]->observedPatterns().size(), 1u);
}

// A time-of-flight scan in microseconds opened on the 2θ axis would show as
// an empty graph: an alert names its range; a 2θ scan opens without one.
TEST_F(DocumentWindow, MeasuredDataBeyondTheAxisAreReported) {
    std::string tof, twoTheta;
    for (int i = 0; i <= 40; ++i) {
        tof += std::to_string(1000 + 475 * i) + " " + std::to_string(100 + i % 7) + " 10\n";
        twoTheta += std::to_string(10 + 2 * i) + " " + std::to_string(100 + i % 7) + " 10\n";
    }
    AlertAnswerer alerts;
    ASSERT_TRUE(open(writeFile("plain.xye", twoTheta)));
    pumpEvents();
    EXPECT_TRUE(alerts.texts.empty());
    ASSERT_TRUE(open(writeFile("tof.xye", tof)));
    ASSERT_TRUE(pumpUntil([&] { return !alerts.texts.empty(); }, std::chrono::seconds(3)));
    EXPECT_EQ(alerts.texts[0],
              "The x values of \u201ctof\u201d (1000 to 20000) cannot be 2\u03b8 in degrees.");
    EXPECT_NE(alerts.infos[0].find("microseconds"), std::string::npos) << alerts.infos[0];
}

// Shift held at launch skips the documents of the last session, each logged;
// a document the user opens with Shift held (a multiple selection in the open
// panel) still opens.
TEST_F(DocumentWindow, ShiftSkipsRestorationButNotAnOpen) {
    const std::string structure = writeFile("shift.twtx", kRockSalt);
    auto document = open(structure);
    ASSERT_TRUE(document);
    VLDocumentController::shared().saveRestorableState();
    VLDocumentController::shared().closeAllDocumentsWithoutSaving();
    pumpEvents();

    QWidget* focus = QApplication::activeWindow() ? QApplication::activeWindow()
                                                  : VLAppDelegate::shared()->logController().window();
    QTest::keyPress(focus, Qt::Key_Shift, Qt::ShiftModifier);
    ASSERT_TRUE(isShiftKeyDown());
    VLDocumentController::shared().restoreDocuments();
    pumpEvents();
    EXPECT_TRUE(VLDocumentController::shared().documents().empty());
    VLLogController& log = VLAppDelegate::shared()->logController();
    log.window();
    pumpEvents();
    EXPECT_TRUE(
        log.textView()->toPlainText().contains("Bypassing automatic state restoration for file: shift.twtx"));
    EXPECT_TRUE(open(structure)) << "an open with Shift held opens the document";
    QTest::keyRelease(focus, Qt::Key_Shift);
    EXPECT_FALSE(isShiftKeyDown());
}

namespace {

// Chooses File ▸ Quit Velmora in the window's menu bar with the mouse, as a
// user would, inside the application's event loop: true when the loop ended
// (the application quit), false when it was still running a second later.
bool quitFromTheFileMenu(QMainWindow* window) {
    window->activateWindow();
    EXPECT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == window; }));
    QMenuBar* bar = window->menuBar();
    QAction* file = bar->actions().value(0);
    QAction* quit = bar->findChild<QAction*>("terminate:");
    EXPECT_TRUE(file && file->menu() && quit);
    if (!file || !file->menu() || !quit) return false;
    QTimer press, giveUp;
    press.setSingleShot(true);
    giveUp.setSingleShot(true);
    QObject::connect(&press, &QTimer::timeout, [bar, file, quit] {
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(file).center());
        QMenu* menu = file->menu();
        if (!pumpUntil([&] { return menu->isVisible(); })) return;
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(quit).center());
    });
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    press.start(0);
    giveUp.start(1000);
    return QApplication::exec() == 0;
}

std::vector<std::string> reopenList() {
    std::vector<std::string> out;
    if (auto urls = platform::UserDefaults::standard().arrayForKey(VLDocumentController::kRestorableDocumentsKey))
        for (const platform::Value& v : *urls)
            if (const std::string* path = v.string()) out.push_back(*path);
    return out;
}

} // namespace

TEST_F(DocumentWindow, QuitAsksOnceAboutAnEditedDocumentAndCancelKeepsItOpen) {
    auto document = open(writeFile("quit cancelled.twtx", kRockSalt));
    ASSERT_TRUE(document);
    ASSERT_TRUE(document->isDocumentEdited());
    platform::UserDefaults::standard().removeObject(VLDocumentController::kRestorableDocumentsKey);
    std::vector<std::string> asked;
    VLDocumentController::shared().askToSaveOnClose = [&](QWidget*, const std::string& name) {
        asked.push_back(name);
        return 2; // Cancel
    };
    EXPECT_FALSE(quitFromTheFileMenu(document->windowController())) << "Cancel cancels the quit";
    EXPECT_EQ(asked, std::vector<std::string>{"quit cancelled"});
    ASSERT_EQ(VLDocumentController::shared().documents().size(), 1u);
    ASSERT_TRUE(document->windowController());
    EXPECT_TRUE(document->windowController()->isVisible());
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_TRUE(reopenList().empty()) << "nothing kept for a launch that does not come";
}

// Of three documents, one is answered "Don't Save", one "Save" (to a new
// file), one has no changes: the next launch reopens the last two only.
TEST_F(DocumentWindow, DocumentsDiscardedAtQuitAreNotReopenedAtTheNextLaunch) {
    auto unchanged = open(writeFile("unchanged.twtx", kRockSalt));
    ASSERT_TRUE(unchanged);
    const std::string unchangedPath = folder() + "/unchanged.vmrx";
    QFile::remove(QString::fromStdString(unchangedPath));
    ASSERT_TRUE(unchanged->writeSafelyToURL(unchangedPath));
    auto discarded = open(writeFile("discarded.twtx", kRockSalt));
    auto saved = open(measuredScan("saved at quit.xy"));
    ASSERT_TRUE(discarded && saved);
    ASSERT_FALSE(unchanged->isDocumentEdited());
    ASSERT_TRUE(discarded->isDocumentEdited());
    ASSERT_TRUE(saved->isDocumentEdited());
    const std::string savedPath = folder() + "/saved at quit.vmrx";
    QFile::remove(QString::fromStdString(savedPath));

    std::vector<std::string> asked;
    VLDocumentController::shared().askToSaveOnClose = [&](QWidget*, const std::string& name) {
        asked.push_back(name);
        return name == "discarded" ? 1 : 0; // Don't Save, Save
    };
    VLDocumentController::shared().savePanel = [&](QWidget*, const std::string&, const std::string& name)
        -> std::optional<std::string> {
        EXPECT_EQ(name, "saved at quit.vmrx");
        return savedPath;
    };
    EXPECT_TRUE(quitFromTheFileMenu(saved->windowController()));
    EXPECT_EQ(asked, (std::vector<std::string>{"discarded", "saved at quit"}));
    EXPECT_TRUE(VLDocumentController::shared().documents().empty());
    EXPECT_EQ(reopenList(), (std::vector<std::string>{unchangedPath, savedPath}));

    // The next launch opens those two, neither of them edited, and asks nothing.
    unchanged.reset();
    discarded.reset();
    saved.reset();
    pumpEvents();
    AlertAnswerer alerts;
    VLDocumentController::shared().restoreDocuments();
    const auto& documents = VLDocumentController::shared().documents();
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[0]->fileURL(), unchangedPath);
    EXPECT_EQ(documents[1]->fileURL(), savedPath);
    for (const auto& document : documents) EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_TRUE(alerts.texts.empty());
}

// A click in the graph places the cursor; its d-spacing read-out above the
// plot area stands whole inside the view: the balloon's top edge, a long
// straight run of ink, is drawn below the view's top.
TEST_F(DocumentWindow, CursorReadOutAboveTheGraphStaysInsideTheView) {
    auto document = open(writeFile("cursor.twtx", kRockSalt));
    ASSERT_TRUE(document);
    VLDiffractionView* view = document->windowController()->diffractionView();
    const platform::Rect g = view->graphBounds();
    ASSERT_GT(g.size.width, 100.0);
    const int plotTop = view->height() - int(std::ceil(g.origin.y + g.size.height));
    const QPoint click(int(g.origin.x + 0.4 * g.size.width), view->height() - int(g.origin.y + g.size.height / 2));
    document->plotSpecs()->setScreenTool(VLScreenTool::ArrowAndCursor); // the arrow tool's click shows it
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, click);
    ASSERT_TRUE(view->showCursor());
    const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.height(), view->height());

    // Rows above the plot area: the longest run of ink near the cursor's x.
    auto inkRun = [&](int y) {
        const QColor background = image.pixelColor(2, y);
        int longest = 0, run = 0;
        for (int x = click.x() - 80; x < click.x() + 80; ++x) {
            const QColor c = image.pixelColor(x, y);
            const bool ink = std::abs(c.red() - background.red()) > 30 || std::abs(c.green() - background.green()) > 30 ||
                             std::abs(c.blue() - background.blue()) > 30;
            run = ink ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        return longest;
    };
    // Edges: rows of a long run (the lower edge runs on through the arrow's
    // sides), shorter than the band, which the plot area's frame crosses.
    ASSERT_TRUE(click.x() >= 80 && click.x() + 80 <= image.width());
    std::vector<std::pair<int, int>> edges; // first and last row of each
    for (int y = 0; y < plotTop; ++y)
        if (const int run = inkRun(y); run >= 30 && run < 160) {
            if (!edges.empty() && edges.back().second == y - 1)
                edges.back().second = y;
            else
                edges.push_back({y, y});
        }
    ASSERT_EQ(edges.size(), 2u) << "the balloon's upper and lower edges; one alone: it is cut off at the view's top";
    EXPECT_GE(edges[0].first, 1) << "the upper edge inside the view";
    // Between the edges stands the text.
    int inked = 0;
    for (int y = edges[0].second + 1; y < edges[1].first; ++y) inked += inkRun(y) > 0;
    EXPECT_GT(inked, 5);
}

TEST(DocumentNotes, NearBlackAndNearWhiteTextFollowTheAppearance) {
    VLDocument document;
    platform::AttributedString notes;
    platform::TextAttributes black, red, white, none;
    black.color = platform::Color{0.02, 0.0, 0.04, 1.0};
    red.color = platform::Color{0.8, 0.1, 0.1, 1.0};
    white.color = platform::Color{0.97, 0.99, 1.0, 1.0};
    notes.append("dark ", black);
    notes.append("red ", red);
    notes.append("light ", white);
    notes.append("plain", none);
    document.setNotes(notes);
    document.updateNoteColorsForDarkMode();
    const platform::AttributedString result = *document.notes();
    EXPECT_EQ(result.string(), "dark red light plain");
    EXPECT_FALSE(result.attributesAt(0).color);
    ASSERT_TRUE(result.attributesAt(5).color);
    EXPECT_EQ(result.attributesAt(5).color->red, 0.8);
    EXPECT_FALSE(result.attributesAt(9).color);
    EXPECT_FALSE(result.attributesAt(15).color);
}
