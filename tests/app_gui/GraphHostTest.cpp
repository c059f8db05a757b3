// The diffraction graph on its own, with a host standing in for the document
// window: what the graph asks of its window is exactly what goes through the
// host, and a graph without a host asks nothing.
#include "GuiTestSupport.h"

#include "core/PlotCodes.h"
#include "pattern/PatternArchive.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "views/graph/GraphHost.h"
#include "views/graph/GraphInteraction.h"
#include "views/graph/VLDiffractionView.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records each call in order, with its numbers where they matter.
class RecordingHost : public GraphHost {
public:
    std::shared_ptr<VLPlotSpecs> specs = std::make_shared<VLPlotSpecs>();
    std::vector<std::string> calls;
    std::vector<double> amounts;
    std::vector<std::string> imported;
    VLPattern::PatternList added;

    velmora::DocumentEditor records;
    std::shared_ptr<VLPlotSpecs> plotSpecs() const override { return specs; }
    velmora::DocumentEditor& editor() override { return records; }
    VLPattern::PatternList selectedPatterns() const override { return {}; }
    VLPattern::PatternList mixturePatterns() const override { return {}; }
    void documentEdited(std::uint32_t, const void*) override { calls.push_back("edited"); }
    void postScreenToolChangedNotification() override { calls.push_back("tool"); }
    void setPlotRange(double, double, double, double) override { calls.push_back("range"); }
    void scrollXAmount(double amount) override {
        calls.push_back("scrollX");
        amounts.push_back(amount);
    }
    void expandXWithFactor(double factor, double, bool) override {
        calls.push_back("expandX");
        amounts.push_back(factor);
    }
    void expandYWithFactor(double factor) override {
        calls.push_back("expandY");
        amounts.push_back(factor);
    }
    void requestRulerUpdate() override { calls.push_back("ruler"); }
    void updatePatternSelection() override { calls.push_back("listSelection"); }
    void patternSelectionChanged() override { calls.push_back("selection"); }
    void highlightReflexion(const VLReflexion*) override { calls.push_back("reflexion"); }
    void editPlotTitle() override { calls.push_back("title"); }
    void drawPeakTipAtPoint(platform::Point, const platform::AttributedString&, const std::string&,
                            const platform::Color&, std::optional<double>) override {
        calls.push_back("tip");
    }
    void hidePeakTipAfterDelay() override { calls.push_back("hideTip"); }
    bool handleSlidingSidebarsMouseMoved(QPoint) override { return false; }
    void graphCursorChanged() override { ++cursorChanges; }
    void graphRulerChanged() override { ++rulerChanges; }
    int cursorChanges = 0, rulerChanges = 0;
    void importPatterns(const VLPattern::PatternList& patterns) override {
        added.insert(added.end(), patterns.begin(), patterns.end());
    }
    void importFiles(const std::vector<std::string>& paths) override { imported = paths; }
    QAction* addCommandItem(QMenu&, std::string_view, int, const QString&) override { return nullptr; }
};

class GraphWithHost : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(400, 300);
        view.setGraphBounds(view.calculateGraphBounds());
        view.setHost(&host);
    }
    RecordingHost host;
    VLDiffractionView view;
};

QMimeData* patternData(const VLPattern::PatternList& patterns) {
    auto* data = new QMimeData;
    const platform::Bytes bytes = velmora::archivedPatterns(patterns);
    data->setData(VLPattern::kPasteboardType,
                  QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    return data;
}

} // namespace

TEST_F(GraphWithHost, DropsGoToTheHostAndAGraphWithoutOneTakesNone) {
    auto points = std::make_shared<VLPattern::PointList>(VLPattern::PointList{{20.0, 5.0}, {21.0, 6.0}});
    const std::unique_ptr<QMimeData> patterns(
        patternData({std::make_shared<VLObservedPattern>(points, "First"),
                     std::make_shared<VLObservedPattern>(points, "Second")}));
    EXPECT_FALSE(view.performDrop(*patterns, true)); // from its own window
    EXPECT_TRUE(host.added.empty());
    EXPECT_TRUE(view.performDrop(*patterns, false));
    ASSERT_EQ(host.added.size(), 2u);
    EXPECT_EQ(host.added[0]->title(), "First");
    EXPECT_EQ(host.added[1]->title(), "Second");

    // Only local files are handed on, in the order dropped.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/data/a.xy"), QUrl("https://example.org/b.xy"),
                   QUrl::fromLocalFile("/data/c")});
    EXPECT_TRUE(view.performDrop(files, false));
    EXPECT_EQ(host.imported, (std::vector<std::string>{"/data/a.xy", "/data/c"}));
    QMimeData remote;
    remote.setUrls({QUrl("https://example.org/b.xy")});
    EXPECT_FALSE(view.performDrop(remote, false));

    view.setHost(nullptr);
    host.added.clear();
    host.imported.clear();
    EXPECT_FALSE(view.performDrop(*patterns, false));
    EXPECT_FALSE(view.performDrop(files, false));
    view.scrollWithDeltaX(10.0, 10.0);
    view.swipeLeft();
    EXPECT_TRUE(host.added.empty());
    EXPECT_TRUE(host.imported.empty());
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(GraphWithHost, ScrollsSwipesAndToolsReachTheHostAsTheyDidTheWindow) {
    const double span = view.xMax() - view.xMin();
    ASSERT_GT(span, 0.0);
    const double channels = double(std::max<unsigned long>(view.numChannels(), 1));

    view.scrollWithDeltaX(8.0, 0.0);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"scrollX", "expandY"}));
    ASSERT_EQ(host.amounts.size(), 2u);
    EXPECT_DOUBLE_EQ(host.amounts[0], 8.0 * span / channels);
    EXPECT_DOUBLE_EQ(host.amounts[1], velmora::verticalZoomFactor(0.0, double(view.pixelHeight())));

    host.calls.clear();
    host.amounts.clear();
    view.scrollWithDeltaX(0.0, 0.0); // no motion: nothing asked
    view.swipeLeft();
    view.swipeRight();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"scrollX", "scrollX"}));
    EXPECT_EQ(host.amounts, (std::vector<double>{span, -span}));

    // A tool key sets the document's tool and has the window announce it.
    host.calls.clear();
    view.selectScreenTool(VLScreenTool::Hand);
    EXPECT_EQ(host.specs->screenTool(), VLScreenTool::Hand);
    EXPECT_EQ(view.screenTool(), VLScreenTool::Hand);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"tool"}));

    // A double click above the plot area edits the title through the window.
    host.calls.clear();
    const platform::Rect g = view.graphBounds();
    view.doubleClickAtPoint({g.origin.x + 10.0, g.origin.y + g.size.height + 5.0});
    EXPECT_EQ(host.calls, (std::vector<std::string>{"title"}));
}
